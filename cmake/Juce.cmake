# Where the framework comes from: Debian's JUCE 7 by default, or a source tree (JUCE 8 on
# macOS and Windows, a checkout or an unpacked release) named by TOLVANE_JUCE_DIR. Either
# way the build compiles a patched copy of it in the build folder (cmake/JucePatches.cmake).
include(cmake/JucePatches.cmake)

if(TOLVANE_JUCE_DIR)
    tolvane_patched_juce_copy("${TOLVANE_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce-source" modules TOLVANE_JUCE_MAJOR
        ITEMS CMakeLists.txt LICENSE.md modules extras/Build)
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
