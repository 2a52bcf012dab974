# Runs the fuzzer over a fresh copy of the committed corpus; fails when the fuzzer does.
file(REMOVE_RECURSE "${WORK}")
file(COPY "${CORPUS}/" DESTINATION "${WORK}")
execute_process(COMMAND "${FUZZER}" ${ARGS} "${WORK}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the state fuzzer failed (${result})")
endif()
