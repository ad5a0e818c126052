# Compiles the Windows resource script with the MinGW resource compiler, reads the result back
# and checks that the icon, the version resource and the manifest arrived.
execute_process(COMMAND ${WINDRES} --preprocessor=cpp -O res -i ${RC} -o ${OUT}
                RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed)
    message(FATAL_ERROR "windres could not compile ${RC}: ${errors}")
endif()
execute_process(COMMAND ${WINDRES} -J res -i ${OUT} -O rc
                RESULT_VARIABLE failed OUTPUT_VARIABLE text ERROR_VARIABLE errors)
if(failed)
    message(FATAL_ERROR "windres could not read ${OUT} back: ${errors}")
endif()
set(expected
    "\"MAINICON\" 14"
    "\"\\264\\264\\000\\000\", 1, 32"
    "FILEVERSION 1, 0, 0, 0"
    "PRODUCTVERSION 1, 0, 0, 0"
    "FILEOS 0x4"
    "FILETYPE 0x1"
    "BLOCK \"040904E4\""
    "VALUE \"InternalName\", \"Velmora Banned IP List\""
    "VALUE \"Translation\", 0x409, 1252"
    "1 24 /* RT_MANIFEST */"
    "Microsoft.Windows.Common-Controls\"\" version=\"\"6.0.0.0"
    "level=\"\"asInvoker\"\""
    "True/PM"
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")
foreach(piece IN LISTS expected)
    string(FIND "${text}" "${piece}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the compiled resources lack: ${piece}")
    endif()
endforeach()
