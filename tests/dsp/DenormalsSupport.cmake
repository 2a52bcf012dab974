# Which way Denormals.h flushes denormals on each processor and compiler, checked by compiling
# it with clang for each target (syntax only; MSVC's <float.h> stood in for by a stub). A
# target with no known way must stop the build: the engine would give other bits there.
#   cmake -D CLANG=<clang++> -D HEADER=<Denormals.h> -D MSVC_STUB=<folder> -P DenormalsSupport.cmake
execute_process(COMMAND "${CLANG}" -print-resource-dir OUTPUT_VARIABLE resource_dir
    OUTPUT_STRIP_TRAILING_WHITESPACE)

# target | the way chosen, or "stops"
set(cases
    "x86_64-linux-gnu|SSE"
    "x86_64-apple-darwin|SSE"
    "x86_64-pc-windows-msvc|SSE"
    "aarch64-linux-gnu|AARCH64_ASM"
    "aarch64-apple-darwin|AARCH64_ASM"
    "aarch64-pc-windows-msvc|MSVC_ARM64"
    "arm64ec-pc-windows-msvc|MSVC_ARM64"
    "armv7-linux-gnueabihf|stops"
    "riscv64-linux-gnu|stops")

set(source "${CMAKE_CURRENT_BINARY_DIR}/denormals-support.cpp")
file(WRITE "${source}" "#include \"${HEADER}\"\nvoid flush() { tolvane::ScopedFlushDenormals scope; }\n")
set(failures "")

foreach(case IN LISTS cases)
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 target)
    list(GET case 1 expected)
    set(compile "${CLANG}" --target=${target} -std=c++17 -ffreestanding -nostdinc
        -isystem "${MSVC_STUB}" -isystem "${resource_dir}/include")

    execute_process(COMMAND ${compile} -fsyntax-only "${source}"
        RESULT_VARIABLE failed ERROR_VARIABLE errors)
    execute_process(COMMAND ${compile} -E -dM "${source}" OUTPUT_VARIABLE macros ERROR_QUIET)
    string(REGEX MATCH "TOLVANE_DENORMALS_([A-Z0-9_]+)" chosen "${macros}")
    set(chosen "${CMAKE_MATCH_1}")

    if(expected STREQUAL "stops")
        if(NOT failed OR NOT errors MATCHES "no way to flush denormals")
            list(APPEND failures "${target}: compiles (${chosen}), should stop the build")
        endif()
    elseif(failed)
        list(APPEND failures "${target}: does not compile:\n${errors}")
    elseif(NOT chosen STREQUAL expected)
        list(APPEND failures "${target}: flushes by '${chosen}', expected '${expected}'")
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n" failures)
    message(FATAL_ERROR "${failures}")
endif()
list(LENGTH cases count)
message(STATUS "Denormals.h: the expected way, or a stop, on all ${count} targets")
