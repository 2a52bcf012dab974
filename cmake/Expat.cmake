# expat, the XML parser that reads saved states.
#
# Found as installed (Debian's libexpat1-dev; the system's own on macOS), or, where none is
# installed for the target (MinGW), built from its source archive with the plug-in as a
# static library: TOLVANE_EXPAT_ARCHIVE names the release 2.5.0 (the one Debian 12 has),
# checked against its SHA-256 and extracted into the build folder. Code that includes
# expat.h against a static expat must define XML_STATIC, or its declarations ask for a DLL.

set(TOLVANE_EXPAT_ARCHIVE "" CACHE FILEPATH
    "expat 2.5.0's source archive, to build expat statically with the plug-in; empty uses an installed expat")
set(TOLVANE_EXPAT_SHA256 4b7cc18d94795bc2bf7def3fc7e4d66fa34fcf060b8abef62dd58cef23c5ee94)

if(NOT TOLVANE_EXPAT_ARCHIVE)
    find_package(EXPAT REQUIRED)
    return()
endif()

include(FetchContent)
FetchContent_Declare(expat URL "${TOLVANE_EXPAT_ARCHIVE}" URL_HASH SHA256=${TOLVANE_EXPAT_SHA256})
FetchContent_GetProperties(expat)
if(NOT expat_POPULATED)
    FetchContent_Populate(expat)
    # The library alone, static, and nothing of it installed with the plug-in.
    set(EXPAT_SHARED_LIBS OFF CACHE INTERNAL "")
    set(EXPAT_BUILD_TOOLS OFF CACHE INTERNAL "")
    set(EXPAT_BUILD_EXAMPLES OFF CACHE INTERNAL "")
    set(EXPAT_BUILD_TESTS OFF CACHE INTERNAL "")
    set(EXPAT_BUILD_DOCS OFF CACHE INTERNAL "")
    set(EXPAT_BUILD_PKGCONFIG OFF CACHE INTERNAL "")
    set(EXPAT_ENABLE_INSTALL OFF CACHE INTERNAL "")
    add_subdirectory("${expat_SOURCE_DIR}" "${expat_BINARY_DIR}" EXCLUDE_FROM_ALL)
endif()

add_library(tolvane-expat INTERFACE)
target_link_libraries(tolvane-expat INTERFACE expat)
target_compile_definitions(tolvane-expat INTERFACE XML_STATIC)
add_library(EXPAT::EXPAT ALIAS tolvane-expat)
