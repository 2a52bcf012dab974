# Runs a fuzzer over a fresh copy of its committed corpus; fails when the fuzzer does.
file(REMOVE_RECURSE "${WORK}")
file(COPY "${CORPUS}/" DESTINATION "${WORK}")
execute_process(COMMAND "${FUZZER}" ${ARGS} "${WORK}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    get_filename_component(name "${FUZZER}" NAME)
    message(FATAL_ERROR "${name} failed (${result})")
endif()
