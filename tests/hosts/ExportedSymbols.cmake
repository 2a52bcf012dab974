# Fails unless the shared library BINARY defines exactly the dynamic symbols EXPECTED (a
# list): its format's entry points. Anything else it exported could meet another plug-in's
# symbol of the same name in a host's process. Run by ctest: cmake -D NM=... -D BINARY=...
# -D EXPECTED=a;b -P ExportedSymbols.cmake
execute_process(COMMAND "${NM}" --dynamic --defined-only "${BINARY}"
    RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE error)

if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} cannot list the symbols of ${BINARY}: ${error}")
endif()

# Each line: an address, the symbol's type letter, its name.
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(exported "")

foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND exported "${name}")
endforeach()

set(unexpected ${exported})
list(REMOVE_ITEM unexpected ${EXPECTED})
set(missing ${EXPECTED})
list(REMOVE_ITEM missing ${exported})

if(unexpected OR missing)
    list(JOIN unexpected "\n  " unexpected_lines)
    list(JOIN missing ", " missing_names)
    message(FATAL_ERROR "${BINARY} does not export its entry points alone.\n"
        "Missing: ${missing_names}\nExported besides them:\n  ${unexpected_lines}")
endif()
