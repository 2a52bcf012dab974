# What `cmake --install` puts where. The defaults are the current user's folders, where
# scripts/run installs and where hosts look for a user's plug-ins; the Debian package
# (CMakePresets.json, preset "package") sets the system folders.
if(NOT TOLVANE_PLUGIN)
    return()
endif()

set(TOLVANE_VST3_INSTALL_DIR "$ENV{HOME}/.vst3" CACHE PATH "Where the VST3 bundle is installed")
set(TOLVANE_LV2_INSTALL_DIR "$ENV{HOME}/.lv2" CACHE PATH "Where the LV2 bundle is installed")
set(TOLVANE_CLAP_INSTALL_DIR "$ENV{HOME}/.clap" CACHE PATH "Where the CLAP is installed")
set(TOLVANE_BIN_INSTALL_DIR "$ENV{HOME}/.local/bin" CACHE PATH
    "Where the Standalone app (as tolvane) and tolvane-render are installed")

foreach(format VST3 LV2)
    if(TARGET Tolvane_${format})
        install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Tolvane_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
            DESTINATION "${TOLVANE_${format}_INSTALL_DIR}"
            USE_SOURCE_PERMISSIONS)
    endif()
endforeach()

# A single library on Linux and Windows, a bundle on macOS.
if(TARGET Tolvane_CLAP)
    install(TARGETS Tolvane_CLAP LIBRARY DESTINATION "${TOLVANE_CLAP_INSTALL_DIR}")
endif()

if(TARGET Tolvane_Standalone)
    install(PROGRAMS "$<TARGET_FILE:Tolvane_Standalone>" DESTINATION "${TOLVANE_BIN_INSTALL_DIR}" RENAME tolvane)
endif()

if(TARGET tolvane-render)
    install(TARGETS tolvane-render DESTINATION "${TOLVANE_BIN_INSTALL_DIR}")
endif()
