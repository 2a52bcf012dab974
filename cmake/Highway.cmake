# Highway, the library the engine's vector kernels (src/dsp/fast/Kernels.cpp) are written on.
#
# On Linux the installed Highway (Debian's libhwy-dev) is used. On macOS and Windows, or where
# none is installed, the same release is built from its source archive with the project and
# linked statically: the archive is fetched from TOLVANE_HIGHWAY_URL and must match the
# SHA-256 below. A local copy of the archive can be named instead of the URL.

set(TOLVANE_HIGHWAY_URL "https://github.com/google/highway/archive/refs/tags/1.0.3.tar.gz" CACHE STRING
    "Where the source archive of Highway 1.0.3 comes from when it is built with the project (a URL or a file)")
set(TOLVANE_HIGHWAY_SHA256 566fc77315878473d9a6bd815f7de78c73734acdcb745c3dde8579560ac5440e)

if(APPLE OR WIN32)
    set(build_highway_by_default ON)
else()
    set(build_highway_by_default OFF)
endif()
option(TOLVANE_BUILD_HIGHWAY
    "Build Highway from its source archive and link it statically, instead of using an installed one"
    ${build_highway_by_default})

if(NOT TOLVANE_BUILD_HIGHWAY)
    find_package(hwy 1.0.3 QUIET)
    if(NOT hwy_FOUND)
        message(STATUS "No installed Highway found: building it from ${TOLVANE_HIGHWAY_URL}")
    endif()
endif()

if(TOLVANE_BUILD_HIGHWAY OR NOT hwy_FOUND)
    include(FetchContent)
    FetchContent_Declare(highway URL "${TOLVANE_HIGHWAY_URL}" URL_HASH SHA256=${TOLVANE_HIGHWAY_SHA256})
    FetchContent_GetProperties(highway)
    if(NOT highway_POPULATED)
        FetchContent_Populate(highway)
        # The library alone, static, and nothing of it installed with the plug-in.
        set(HWY_FORCE_STATIC_LIBS ON CACHE INTERNAL "")
        set(HWY_ENABLE_CONTRIB OFF CACHE INTERNAL "")
        set(HWY_ENABLE_EXAMPLES OFF CACHE INTERNAL "")
        set(HWY_ENABLE_INSTALL OFF CACHE INTERNAL "")
        set(HWY_ENABLE_TESTS OFF CACHE INTERNAL "")
        add_subdirectory("${highway_SOURCE_DIR}" "${highway_BINARY_DIR}" EXCLUDE_FROM_ALL)
    endif()
    # Its headers are read as system headers, so that warnings speak of our code only.
    get_target_property(highway_includes hwy INTERFACE_INCLUDE_DIRECTORIES)
    set_target_properties(hwy PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${highway_includes}")
    add_library(hwy::hwy ALIAS hwy)
endif()

