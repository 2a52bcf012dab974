# Where the framework comes from: Debian's JUCE 7 by default, a source tree (JUCE 8 on
# macOS and Windows, a checkout or an unpacked release) named by TOLVANE_JUCE_DIR, or a
# release archive named by TOLVANE_JUCE_ARCHIVE, extracted into the build folder. Either
# way the build compiles a patched copy of it in the build folder (cmake/JucePatches.cmake).
include(cmake/JucePatches.cmake)

set(TOLVANE_JUCE_ARCHIVE "" CACHE FILEPATH
    "A framework release archive (juce-7.0.5.tar.gz: the MinGW build; juce-8.0.12.tar.gz: the second framework's tree) to extract into the build folder and build against; it wins over TOLVANE_JUCE_DIR")

# The archives known here, by SHA-256: another archive of the same name is not the one the
# patches were checked against.
set(TOLVANE_JUCE_ARCHIVE_SHA256_juce-7.0.5 9fe975f379ce28466c219839ba2f3f228e0b0ba2dbc76520638418d158784331)
set(TOLVANE_JUCE_ARCHIVE_SHA256_juce-8.0.12 afb5a83b967a5293f55789b871fc4f01eef26a7792d1c827d111016976dab75e)

# Extracts ARCHIVE into the build folder once (again when the archive changes) and sets
# TOLVANE_JUCE_DIR to the tree it holds.
function(tolvane_extract_juce_archive archive)
    get_filename_component(name "${archive}" NAME)
    string(REGEX REPLACE "\\.tar\\.gz$" "" name "${name}")
    set(expected "${TOLVANE_JUCE_ARCHIVE_SHA256_${name}}")
    if(NOT expected)
        message(FATAL_ERROR "${archive}: no known SHA-256 for a framework archive named ${name}")
    endif()
    file(SHA256 "${archive}" actual)
    if(NOT actual STREQUAL expected)
        message(FATAL_ERROR "${archive} is not the published ${name}: its SHA-256 is ${actual}, expected ${expected}")
    endif()

    string(REGEX REPLACE "^juce-" "JUCE-" top "${name}")
    set(tree "${CMAKE_BINARY_DIR}/${top}")
    set(stamp "${CMAKE_BINARY_DIR}/.${name}-extracted")
    set(previous "")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" previous)
    endif()
    if(NOT previous STREQUAL actual OR NOT EXISTS "${tree}/modules")
        message(STATUS "Extracting ${archive}")
        file(REMOVE "${stamp}")
        file(REMOVE_RECURSE "${tree}")
        file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${CMAKE_BINARY_DIR}")
        file(WRITE "${stamp}" "${actual}")
    endif()
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${archive}")
    set(TOLVANE_JUCE_DIR "${tree}" PARENT_SCOPE)
endfunction()

if(TOLVANE_JUCE_ARCHIVE)
    tolvane_extract_juce_archive("${TOLVANE_JUCE_ARCHIVE}")
endif()

# Cross-compiling a framework tree of the release that the build machine's Debian JUCE package
# is (7.0.5), puts that package's juceaide in place of the one the tree would build first.
function(tolvane_build_machine_juceaide tree)
    if(NOT CMAKE_CROSSCOMPILING)
        return()
    endif()
    file(STRINGS "${tree}/CMakeLists.txt" project_line REGEX "^project\\(JUCE VERSION")
    find_program(TOLVANE_BUILD_MACHINE_JUCEAIDE juceaide NO_CACHE NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
        PATHS "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/juce")
    if(NOT project_line MATCHES "VERSION 7\\.0\\.5[ )]" OR NOT TOLVANE_BUILD_MACHINE_JUCEAIDE
       OR NOT EXISTS "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake/JUCE-7.0.5")
        return()
    endif()
    message(STATUS "The framework's generated files come from the build machine's juceaide: ${TOLVANE_BUILD_MACHINE_JUCEAIDE}")
    file(COPY_FILE "${PROJECT_SOURCE_DIR}/cmake/BuildMachineJuceaide.cmake"
        "${CMAKE_BINARY_DIR}/juce-source/extras/Build/juceaide/CMakeLists.txt" ONLY_IF_DIFFERENT)
    set(TOLVANE_BUILD_MACHINE_JUCEAIDE "${TOLVANE_BUILD_MACHINE_JUCEAIDE}" PARENT_SCOPE)
endfunction()

if(TOLVANE_JUCE_DIR)
    tolvane_patched_juce_copy("${TOLVANE_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce-source" modules TOLVANE_JUCE_MAJOR
        ITEMS CMakeLists.txt LICENSE.md modules extras/Build)
    # Cross-compiling a release that Debian packages for the build machine too, its juceaide
    # serves (cmake/BuildMachineJuceaide.cmake).
    tolvane_build_machine_juceaide("${TOLVANE_JUCE_DIR}")
    # Otherwise, cross-compiling, the framework configures and builds its juceaide for this
    # machine in a build of its own, which takes the compiler cache from the environment.
    if(CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER_LAUNCHER)
        set(ENV{CMAKE_CXX_COMPILER_LAUNCHER} "${CMAKE_CXX_COMPILER_LAUNCHER}")
        set(ENV{CMAKE_C_COMPILER_LAUNCHER} "${CMAKE_C_COMPILER_LAUNCHER}")
    endif()
    add_subdirectory("${CMAKE_BINARY_DIR}/juce-source" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
else()
    # Debian's CMake package names its modules folder in its config file: the build reads a
    # copy of that file which names the patched modules instead.
    # Built for another processor, the build machine's package serves: its sources are the
    # same for every processor, and its juceaide must run here.
    find_file(TOLVANE_DEBIAN_JUCE_CONFIG JUCEConfig.cmake REQUIRED NO_CACHE
        HINTS "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake" "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake"
        PATH_SUFFIXES JUCE-7.0.5 NO_CMAKE_FIND_ROOT_PATH)
    get_filename_component(debian_config_dir "${TOLVANE_DEBIAN_JUCE_CONFIG}" DIRECTORY)
    file(READ "${TOLVANE_DEBIAN_JUCE_CONFIG}" config)
    if(NOT config MATCHES "set\\(JUCE_MODULES_DIR \"([^\"]+)\"")
        message(FATAL_ERROR "${TOLVANE_DEBIAN_JUCE_CONFIG} names no modules folder")
    endif()
    set(debian_modules "${CMAKE_MATCH_1}")

    set(patched_modules "${CMAKE_BINARY_DIR}/juce-modules/modules")
    tolvane_patched_juce_copy("${debian_modules}/.." "${CMAKE_BINARY_DIR}/juce-modules" modules TOLVANE_JUCE_MAJOR
        ITEMS modules)
    string(REPLACE "${debian_modules}" "${patched_modules}" config "${config}")
    string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${debian_config_dir}" config "${config}")
    file(WRITE "${CMAKE_BINARY_DIR}/juce-modules/JUCEConfig.cmake" "${config}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TOLVANE_DEBIAN_JUCE_CONFIG}")
    include("${CMAKE_BINARY_DIR}/juce-modules/JUCEConfig.cmake")
endif()
