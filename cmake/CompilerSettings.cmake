# Compiler settings shared by every target of the project.

# Results must not change with compiler or optimisation level: no fused multiply-adds,
# no fast-math, for the plug-in and the framework alike.
add_compile_options(-ffp-contract=off)
if(MSVC)
    add_compile_options(/fp:precise)
endif()

# Warnings for the plug-in's own sources only: the framework's module sources compile
# inside our targets too, and their warnings are not ours to fix.
set(TOLVANE_WARNING_FLAGS
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wconversion
    -Wsign-conversion -Wdouble-promotion -Wunused -Wcast-align -Wnull-dereference)
# The engine's kernels pass 256-bit vectors by value only between functions inlined into
# one another; GCC's note that such calls would change the calling convention (-Wpsabi)
# does not apply to them (Clang gives the same warning).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    list(APPEND TOLVANE_WARNING_FLAGS -Wno-psabi)
endif()
if(TOLVANE_WERROR)
    list(APPEND TOLVANE_WARNING_FLAGS -Werror)
endif()

# The framework's headers are read as system headers from our sources, so that these
# warnings speak of our code only.
if(NOT JUCE_MODULES_DIR)
    set(JUCE_MODULES_DIR "${TOLVANE_JUCE_DIR}/modules")
endif()

# Marks sources of targets made in the calling folder (source properties belong to a folder):
#   tolvane_own_sources([FRAMEWORK_FREE] <sources>...)
# They get the project's warnings and, unless FRAMEWORK_FREE, the framework's headers as
# system headers; framework-free sources are compiled with no framework on their path.
function(tolvane_own_sources)
    cmake_parse_arguments(PARSE_ARGV 0 own "FRAMEWORK_FREE" "" "")
    if(MSVC)
        return()
    endif()
    set(options ${TOLVANE_WARNING_FLAGS})
    if(NOT own_FRAMEWORK_FREE)
        list(PREPEND options -isystem "${JUCE_MODULES_DIR}")
    endif()
    set_source_files_properties(${own_UNPARSED_ARGUMENTS} PROPERTIES COMPILE_OPTIONS "${options}")
endfunction()

if(TOLVANE_SANITIZE)
    list(JOIN TOLVANE_SANITIZE "," sanitizers)
    add_compile_options(-fsanitize=${sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${sanitizers})
    if("address" IN_LIST TOLVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        # Every object can then also be linked into the fuzz target.
        add_compile_options(-fsanitize=fuzzer-no-link)
        set(TOLVANE_FUZZ ON)
    endif()
endif()
