# The tests compare the platform's messages in German. velmora_german_messages() runs every test
# of the calling folder with them: LANGUAGE under the C.UTF-8 locale that every Debian system
# has, so no German locale needs to be installed, and LC_ALL overrides the caller's locale.
# Its arguments name the test lists of gtest_discover_tests, whose tests exist only when ctest
# runs. A test of the language itself sets the variables it tests.
set(VELMORA_GERMAN_MESSAGES LC_ALL=C.UTF-8 LANGUAGE=de)

function(velmora_german_messages)
    get_property(tests DIRECTORY PROPERTY TESTS)
    if(tests)
        set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT ${VELMORA_GERMAN_MESSAGES})
    endif()
    foreach(list IN LISTS ARGN)
        set(script ${CMAKE_CURRENT_BINARY_DIR}/${list}_german_messages.cmake)
        file(WRITE ${script}
             "if(${list})\n"
             "    set_tests_properties(\${${list}} PROPERTIES ENVIRONMENT \"${VELMORA_GERMAN_MESSAGES}\")\n"
             "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    endforeach()
endfunction()
