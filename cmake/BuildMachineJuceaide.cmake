# Put in place of the framework's extras/Build/juceaide/CMakeLists.txt in the build folder's
# copy of a release archive that is cross-compiled (cmake/Juce.cmake): the build machine's
# juceaide of the same release, Debian's, makes the framework's generated files, where the
# release would configure and build one of its own for this machine first (a minute of two
# cores on every fresh build folder).
add_executable(juceaide IMPORTED GLOBAL)
set_target_properties(juceaide PROPERTIES IMPORTED_LOCATION "${TOLVANE_BUILD_MACHINE_JUCEAIDE}")
add_executable(juce::juceaide ALIAS juceaide)

# What the framework's own file would have set, for its package files.
set(JUCE_TOOL_INSTALL_DIR "bin/JUCE-${JUCE_VERSION}" CACHE STRING
    "The location, relative to the install prefix, where juceaide will be installed")
get_filename_component(binary_name "${TOLVANE_BUILD_MACHINE_JUCEAIDE}" NAME)
set(JUCE_JUCEAIDE_NAME "${binary_name}" CACHE INTERNAL "The name of the juceaide program")
