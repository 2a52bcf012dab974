# What `cmake --install` puts where. The defaults are the current user's folders, where
# scripts/run installs and where hosts look for a user's plug-ins; the Debian package
# (CMakePresets.json, preset "package") sets the system folders.
if(NOT TOLVANE_PLUGIN)
    return()
endif()

if(APPLE)
    set(user_plugins "$ENV{HOME}/Library/Audio/Plug-Ins")
    set(default_vst3_dir "${user_plugins}/VST3")
    set(default_clap_dir "${user_plugins}/CLAP")
    set(default_lv2_dir "${user_plugins}/LV2")
    set(default_standalone_dir "$ENV{HOME}/Applications")
elseif(WIN32)
    # The per-user folders that VST3 and CLAP hosts search besides the system-wide ones.
    file(TO_CMAKE_PATH "$ENV{LOCALAPPDATA}" local_app_data)
    set(default_vst3_dir "${local_app_data}/Programs/Common/VST3")
    set(default_clap_dir "${local_app_data}/Programs/Common/CLAP")
    set(default_lv2_dir "$ENV{APPDATA}/LV2")
    set(default_standalone_dir "${local_app_data}/Programs/Tolvane")
else()
    set(default_vst3_dir "$ENV{HOME}/.vst3")
    set(default_clap_dir "$ENV{HOME}/.clap")
    set(default_lv2_dir "$ENV{HOME}/.lv2")
    set(default_standalone_dir "")
endif()

set(TOLVANE_VST3_INSTALL_DIR "${default_vst3_dir}" CACHE PATH "Where the VST3 bundle is installed")
set(TOLVANE_LV2_INSTALL_DIR "${default_lv2_dir}" CACHE PATH "Where the LV2 bundle is installed")
set(TOLVANE_CLAP_INSTALL_DIR "${default_clap_dir}" CACHE PATH "Where the CLAP is installed")
if(APPLE)
    set(TOLVANE_AU_INSTALL_DIR "${user_plugins}/Components" CACHE PATH "Where the Audio Unit component is installed")
endif()
set(TOLVANE_BIN_INSTALL_DIR "$ENV{HOME}/.local/bin" CACHE PATH
    "Where tolvane-render (and on Linux the Standalone, as tolvane) is installed")
# On Linux the Standalone is a program among the others (the Debian package's /usr/bin).
if(NOT default_standalone_dir)
    set(default_standalone_dir "${TOLVANE_BIN_INSTALL_DIR}")
endif()
set(TOLVANE_STANDALONE_INSTALL_DIR "${default_standalone_dir}" CACHE PATH
    "Where the Standalone is installed: the .app on macOS, the program elsewhere")

# Bundles (the VST3 and LV2 everywhere, the AU, and the CLAP and the Standalone .app on
# macOS) are folders, installed whole.
function(tolvane_install_bundle format destination)
    if(TARGET Tolvane_${format})
        install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Tolvane_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
            DESTINATION "${destination}"
            USE_SOURCE_PERMISSIONS)
    endif()
endfunction()

tolvane_install_bundle(VST3 "${TOLVANE_VST3_INSTALL_DIR}")
tolvane_install_bundle(LV2 "${TOLVANE_LV2_INSTALL_DIR}")
tolvane_install_bundle(AU "${TOLVANE_AU_INSTALL_DIR}")

# A single library on Linux and Windows, a bundle on macOS (installed whole as a library
# target of its own).
if(TARGET Tolvane_CLAP)
    install(TARGETS Tolvane_CLAP LIBRARY DESTINATION "${TOLVANE_CLAP_INSTALL_DIR}")
endif()

if(TARGET Tolvane_Standalone)
    if(APPLE)
        tolvane_install_bundle(Standalone "${TOLVANE_STANDALONE_INSTALL_DIR}")
    elseif(WIN32)
        install(PROGRAMS "$<TARGET_FILE:Tolvane_Standalone>" DESTINATION "${TOLVANE_STANDALONE_INSTALL_DIR}")
    else()
        install(PROGRAMS "$<TARGET_FILE:Tolvane_Standalone>" DESTINATION "${TOLVANE_STANDALONE_INSTALL_DIR}"
            RENAME tolvane)
    endif()
endif()

if(TARGET tolvane-render)
    install(TARGETS tolvane-render DESTINATION "${TOLVANE_BIN_INSTALL_DIR}")
endif()
