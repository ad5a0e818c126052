# The Debian package, built by CPack from the install rules:
#   cmake --build --preset release --target package
# gives build/release/velmora-banned-ip-list_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME velmora-banned-ip-list)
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

# The libraries the executables are linked with, as dpkg-shlibdeps finds them, and what is only
# used at run time: Qt's translations, xdg-open for the web and mail links, and the fonts that
# stand in for Tahoma and Palatino Linotype.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, xdg-utils, fonts-wine, fonts-urw-base35")

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "IP ban lists for web forums from the addresses in a log")
# Debian's extended description: lines of at most 79 characters, an empty line between paragraphs.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
              "VelmoraBannedIPList finds every IPv4 address in a server log or any other\n"
              "text file, drops every address that occurs more than once and shows the\n"
              "rest as an editable list. It writes them as the discouraged or the banned\n"
              "XML import document of a web forum's IP-ban administration, every entry\n"
              "carrying the reason given.\n"
              "\n"
              "The package holds the desktop program and velmora-banned-ip-list, which\n"
              "gives the same lists and documents on the command line, for cron jobs and\n"
              "shell pipelines.")

include(CPack)
