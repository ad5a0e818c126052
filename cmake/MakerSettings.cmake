# The maker's settings that the package needs as well, read from src/ui/MakerSettings.h, the one
# place where a maker replaces them. Sets VELMORA_APP_ID, VELMORA_MAKER_NAME, VELMORA_MAKER_EMAIL
# and VELMORA_HOMEPAGE; a changed header configures the build again.
set(velmora_maker_header ${PROJECT_SOURCE_DIR}/src/ui/MakerSettings.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${velmora_maker_header})

# `out` = the text of the one-line setting `name` (inline constexpr char name[] = "...";).
function(velmora_read_maker_setting out name)
    file(STRINGS ${velmora_maker_header} lines REGEX "constexpr char ${name}\\[\\] = \"")
    list(LENGTH lines count)
    if(NOT count EQUAL 1 OR NOT lines MATCHES "= \"([^\"]*)\"")
        message(FATAL_ERROR "${velmora_maker_header}: wanted ${name} as one line "
                            "'inline constexpr char ${name}[] = \"...\";'")
    endif()
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

velmora_read_maker_setting(VELMORA_APP_ID kApplicationId)
velmora_read_maker_setting(VELMORA_MAKER_NAME kMakerName)
velmora_read_maker_setting(VELMORA_MAKER_EMAIL kEmailAddress)
velmora_read_maker_setting(VELMORA_HOMEPAGE kHomepageUrl)

# Desktop entries and AppStream take a reverse-DNS name of at least two parts, each beginning
# with a letter.
if(NOT VELMORA_APP_ID MATCHES "^[A-Za-z][A-Za-z0-9_]*(\\.[A-Za-z][A-Za-z0-9_]*)+$")
    message(FATAL_ERROR "${velmora_maker_header}: kApplicationId \"${VELMORA_APP_ID}\" is not a "
                        "reverse-DNS name such as com.example.VelmoraBannedIPList")
endif()
