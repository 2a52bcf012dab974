# Fails unless the Windows DLL BINARY imports only DLLs named in ALLOWED_IMPORTS (a list,
# compared without regard to case, as Windows names them) and exports exactly the names in
# EXPORTS (a list): a bundle that needs another DLL (MinGW's runtime, a library linked as a
# DLL) does not load on a machine without it, and a name it exported besides its format's
# entry points could meet another plug-in's in a host's process. Read from OBJDUMP -p.
# Run by ctest:
#   cmake -D OBJDUMP=... -D BINARY=... -D ALLOWED_IMPORTS=a;b -D EXPORTS=c;d -P PortableExecutable.cmake
# scripts/package runs it on what it ships.
execute_process(COMMAND "${OBJDUMP}" -p "${BINARY}"
    RESULT_VARIABLE result OUTPUT_VARIABLE headers ERROR_VARIABLE error)

if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot read the headers of ${BINARY}: ${error}")
endif()

string(REGEX MATCHALL "[^\n]+" lines "${headers}")

# The imports: "DLL Name: KERNEL32.dll" for each DLL, the delay-loaded ones included.
# The exports: after "[Ordinal/Name Pointer] Table", one "[   0] Name" line each.
set(imports "")
set(exports "")
set(in_export_names FALSE)

foreach(line IN LISTS lines)
    if(line MATCHES "DLL Name: (.+)$")
        string(STRIP "${CMAKE_MATCH_1}" dll)
        string(TOLOWER "${dll}" dll)
        list(APPEND imports "${dll}")
    elseif(line MATCHES "\\[Ordinal/Name Pointer\\] Table")
        set(in_export_names TRUE)
    elseif(in_export_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
        string(STRIP "${CMAKE_MATCH_1}" name)
        list(APPEND exports "${name}")
    else()
        set(in_export_names FALSE)
    endif()
endforeach()

if(NOT imports)
    message(FATAL_ERROR "No import table read from ${BINARY}: not a DLL that ${OBJDUMP} reads?")
endif()

string(TOLOWER "${ALLOWED_IMPORTS}" allowed)
list(REMOVE_DUPLICATES imports)
set(foreign_imports ${imports})
list(REMOVE_ITEM foreign_imports ${allowed})

# (A program exports nothing: EXPORTS empty.)
set(unexpected_exports ${exports})
set(missing_exports ${EXPORTS})
foreach(name IN LISTS EXPORTS)
    list(REMOVE_ITEM unexpected_exports "${name}")
endforeach()
foreach(name IN LISTS exports)
    list(REMOVE_ITEM missing_exports "${name}")
endforeach()

set(faults "")
if(foreign_imports)
    list(JOIN foreign_imports ", " names)
    string(APPEND faults "Imports DLLs that are not Windows' own: ${names}\n")
endif()
if(missing_exports)
    list(JOIN missing_exports ", " names)
    string(APPEND faults "Does not export: ${names}\n")
endif()
if(unexpected_exports)
    list(JOIN unexpected_exports ", " names)
    string(APPEND faults "Exports besides its entry points: ${names}\n")
endif()

if(faults)
    message(FATAL_ERROR "${BINARY}:\n${faults}")
endif()

list(JOIN imports ", " import_names)
list(JOIN exports ", " export_names)
message(STATUS "${BINARY}\n  imports: ${import_names}\n  exports: ${export_names}")
