# Runs a benchmark at its smallest size and passes when it ends well and has
# printed its table: the header and the closing line (or, for the file-limit
# benchmark, a row that wrote its file back). No figure is judged here.
# -DBENCH=<program> -DARGS="<arguments>" -DTABLE=<regex> -DEND=<regex>
separate_arguments(arguments UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${BENCH} ${arguments}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the benchmark ended with ${status}")
endif()
if(NOT output MATCHES "${TABLE}")
    message(FATAL_ERROR "the benchmark printed no table header")
endif()
if(NOT output MATCHES "${END}")
    message(FATAL_ERROR "the benchmark did not finish its table")
endif()
