# Where the framework comes from: Debian's JUCE 7 by default, or a source checkout
# (JUCE 8 on macOS and Windows) named by TOLVANE_JUCE_DIR.
if(TOLVANE_JUCE_DIR)
    add_subdirectory("${TOLVANE_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
else()
    find_package(JUCE CONFIG REQUIRED)
endif()
