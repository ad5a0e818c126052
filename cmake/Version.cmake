# The one source of the version and the copyright: project(VERSION) in CMakeLists.txt, LICENSE's
# copyright line and kMakerName (cmake/MakerSettings.cmake). Sets VELMORA_COPYRIGHT ("2026
# Example Maker", as LICENSE has it), VELMORA_COPYRIGHT_YEARS and VELMORA_LICENCE_TEXT (the
# licence's text as Debian's copyright file indents it), and generates include/generated/Version.h
# in the build tree for the programs, which link the target project_version to find it.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE velmora_licence)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT velmora_licence MATCHES "\nCopyright \\(c\\) ([0-9, -]+) ([^\n]+)\n\n(Permission is hereby granted.*)$")
    message(FATAL_ERROR "LICENSE: wanted a line 'Copyright (c) YEAR NAME', an empty line and "
                        "the MIT licence's text")
endif()
set(VELMORA_COPYRIGHT_YEARS "${CMAKE_MATCH_1}")
set(VELMORA_COPYRIGHT "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
string(STRIP "${CMAKE_MATCH_3}" velmora_licence_text)
string(REGEX REPLACE "\n\n" "\n.\n" velmora_licence_text "${velmora_licence_text}")
string(REPLACE "\n" "\n " VELMORA_LICENCE_TEXT "${velmora_licence_text}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in
               ${PROJECT_BINARY_DIR}/include/generated/Version.h @ONLY)
add_library(project_version INTERFACE)
target_include_directories(project_version INTERFACE ${PROJECT_BINARY_DIR}/include)
