# The Debian packages, built by CPack from the install rules, one a component:
#   cmake --build --preset release --target package
# gives in build/release/
#   velmora-banned-ip-list-cli_<version>_<arch>.deb  the command line, its manual page and its
#                                                    completion, for a server without a desktop
#   velmora-banned-ip-list_<version>_<arch>.deb      the window program, which depends on the first
# (the names are set in CMakeLists.txt). A build without the window program makes the first only.
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(VELMORA_BUILD_GUI)
    list(APPEND CPACK_COMPONENTS_ALL gui)
endif()
set(CPACK_PACKAGE_NAME ${VELMORA_GUI_PACKAGE})
set(CPACK_DEBIAN_CLI_PACKAGE_NAME ${VELMORA_CLI_PACKAGE})
set(CPACK_DEBIAN_GUI_PACKAGE_NAME ${VELMORA_GUI_PACKAGE})
set(CPACK_DEBIAN_PACKAGE_SOURCE ${VELMORA_GUI_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${VELMORA_MAKER_NAME})
set(CPACK_PACKAGE_CONTACT "${VELMORA_MAKER_NAME} <${VELMORA_MAKER_EMAIL}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELMORA_HOMEPAGE})
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The libraries the executables are linked with, as dpkg-shlibdeps finds them: for the command
# line libc, PCRE2, zlib and expat alone. The window program needs the command line's package
# of the same build, and Qt's translations at run time; xdg-open for the web and mail links
# and the fonts that stand in for Tahoma and Palatino Linotype are recommended, since the
# window works without them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "")
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS
    "${VELMORA_CLI_PACKAGE} (= ${PROJECT_VERSION}), qt6-translations-l10n")
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS "xdg-utils, fonts-wine, fonts-urw-base35")

# Debian's descriptions: the summary line, then the extended description in lines of at most 79
# characters, an empty line between paragraphs.
string(CONCAT velmora_about_lists
              "It finds every IPv4 address in a server log or any other text file, drops\n"
              "every address that occurs more than once and keeps the rest. It writes them\n"
              "as the discouraged or the banned XML import document of a web forum's IP-ban\n"
              "administration, every entry carrying the reason given.\n")
string(CONCAT CPACK_DEBIAN_CLI_DESCRIPTION
              "IP ban lists for web forums from the addresses in a log (command line)\n"
              "${velmora_about_lists}"
              "\n"
              "The package holds velmora-banned-ip-list, for cron jobs and shell pipelines\n"
              "on a server: plain and gzip logs, exclusion lists, earlier exports. It needs\n"
              "no desktop; the window program is in the package ${VELMORA_GUI_PACKAGE}.")
string(CONCAT CPACK_DEBIAN_GUI_DESCRIPTION
              "IP ban lists for web forums from the addresses in a log\n"
              "${velmora_about_lists}"
              "\n"
              "The package holds the desktop program VelmoraBannedIPList, which shows the\n"
              "list for editing before it is written. The command line,\n"
              "velmora-banned-ip-list, comes with it from ${VELMORA_CLI_PACKAGE}.")

include(CPack)
