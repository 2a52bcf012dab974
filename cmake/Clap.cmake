# The CLAP: the open-source CLAP extension for JUCE (clap-juce-extensions, with the CLAP
# headers and helpers it takes; all MIT-licensed) wraps the same processor as the other
# formats. Its archive sits beside the checkout and is extracted into the build folder,
# again whenever the archive is newer than the last extraction; without the archive there
# is no CLAP, and configuring says so in one line.
if(NOT TOLVANE_PLUGIN)
    return()
endif()

get_filename_component(default_archive
    "${PROJECT_SOURCE_DIR}/../shared/clap/clap-juce-extensions-51a9359.tar.gz" ABSOLUTE)
set(TOLVANE_CLAP_ARCHIVE "${default_archive}" CACHE FILEPATH
    "The CLAP extension's archive (a clap-juce-extensions folder with clap-libs/clap and clap-libs/clap-helpers); empty or missing builds no CLAP")

if(NOT EXISTS "${TOLVANE_CLAP_ARCHIVE}")
    message(NOTICE "CLAP skipped: no extension archive at '${TOLVANE_CLAP_ARCHIVE}' (TOLVANE_CLAP_ARCHIVE)")
    return()
endif()

# A newer archive is extracted at the next build, not only at the next configure.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TOLVANE_CLAP_ARCHIVE}")

set(clap_extension_dir "${CMAKE_BINARY_DIR}/clap-juce-extensions")
set(clap_extracted_stamp "${CMAKE_BINARY_DIR}/.clap-extracted")

if("${TOLVANE_CLAP_ARCHIVE}" IS_NEWER_THAN "${clap_extracted_stamp}" OR NOT EXISTS "${clap_extension_dir}")
    file(REMOVE_RECURSE "${clap_extension_dir}")
    file(ARCHIVE_EXTRACT INPUT "${TOLVANE_CLAP_ARCHIVE}" DESTINATION "${CMAKE_BINARY_DIR}")

    if(NOT EXISTS "${clap_extension_dir}/CMakeLists.txt")
        message(FATAL_ERROR "${TOLVANE_CLAP_ARCHIVE} holds no clap-juce-extensions folder")
    endif()

    file(TOUCH "${clap_extracted_stamp}")
endif()

# Excluded from `all` and from `cmake --install`: only the CLAP target below is built,
# and neither the headers nor the helpers are installed.
add_subdirectory("${clap_extension_dir}" "${CMAKE_BINARY_DIR}/clap" EXCLUDE_FROM_ALL)

# The extension ties each parameter to a CLAP id made from its identifier, as the VST3
# wrapper does. Hosts see every parameter on a 0 to 1 scale (the extension's default,
# named here because it is a choice): CLAP has no skew, so the plug-in's own ranges would
# give the five skewed parameters host lanes and generic sliders that move differently
# from the knobs. The values' texts are the plug-in's own. The CLAP's only audio ports
# are the buses' default stereo layout, so it names no mono feature.
clap_juce_extensions_plugin(TARGET Tolvane
    CLAP_ID "audio.tolvane.tolvane"
    CLAP_FEATURES audio-effect reverb delay stereo
    CLAP_USE_JUCE_PARAMETER_RANGES OFF)

# Built with the other formats, by scripts/run and scripts/package too.
add_dependencies(Tolvane_All Tolvane_CLAP)

# For the test host, which needs the CLAP's C headers only.
set(TOLVANE_CLAP_INCLUDE_DIR "${clap_extension_dir}/clap-libs/clap/include")
