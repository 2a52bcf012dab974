# The plug-in: its identity, its formats and the processor library that every format,
# the renderer and the tests link.

# The LV2 URI is the plug-in's identity in saved LV2 sessions: it must never change.
set(TOLVANE_LV2_URI "https://tolvane.audio/plugins/tolvane")

# The licence as the LV2 bundle names it (see LICENSE).
set(TOLVANE_LICENCE_IRI "http://spdx.org/licenses/GPL-3.0-or-later")

set(TOLVANE_SOURCES
    src/PluginProcessor.cpp
    src/FiniteParameter.cpp
    src/SavedState.cpp
    src/PluginEditor.cpp)

# tolvane_export_entry_points(TARGET FORMAT): the bundle shows its host the format's entry
# points and nothing else (cmake/exports/<format>.ver): the engine's and the libraries' own
# symbols stay inside, so that they never meet another plug-in's of the same names in a
# host's process, and the checkers that packagers run on LV2 bundles pass it. Elsewhere the
# framework exports only the entry points, and the project's code is compiled hidden.
function(tolvane_export_entry_points target format)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        string(TOLOWER "${format}" name)
        set(script "${PROJECT_SOURCE_DIR}/cmake/exports/${name}.ver")
        target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
    endif()
endfunction()

if(TOLVANE_PLUGIN OR TOLVANE_SANITIZED_BUNDLES)
    if(NOT TOLVANE_PLUGIN)
        # The sanitized bundles: only the formats that the tests' own hosts load.
        set(formats VST3 LV2)
    elseif(APPLE)
        set(formats AU VST3 Standalone)
    elseif(WIN32)
        set(formats VST3 Standalone)
    else()
        set(formats VST3 LV2 Standalone)
    endif()

    juce_add_plugin(Tolvane
        PRODUCT_NAME "Tolvane"
        COMPANY_NAME "Tolvane Audio"
        COMPANY_WEBSITE "https://tolvane.audio"
        BUNDLE_ID "audio.tolvane.Tolvane"
        PLUGIN_MANUFACTURER_CODE Tlvn
        PLUGIN_CODE Tlvs
        FORMATS ${formats}
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        AU_EXPORT_PREFIX TolvaneAU
        AU_MAIN_TYPE kAudioUnitType_Effect
        VST3_CATEGORIES Fx Reverb Delay
        LV2URI "${TOLVANE_LV2_URI}"
        COPY_PLUGIN_AFTER_BUILD FALSE)

    # The Standalone's audio settings and the file formats are the whole plug-in's only.
    if(TOLVANE_PLUGIN)
        set(juce_modules juce::juce_audio_utils juce::juce_audio_formats)
    else()
        set(juce_modules "")
    endif()

    foreach(format IN ITEMS VST3 LV2)
        if(TARGET Tolvane_${format})
            tolvane_export_entry_points(Tolvane_${format} ${format})
        endif()
    endforeach()

    # A sanitized bundle leaves the sanitizers' runtime to the program that loads it (the
    # tests' hosts and the framework's LV2 helper are built with the same sanitizers), as
    # clang links that runtime into programs only: the framework's --no-undefined would
    # refuse the bundle's calls into it.
    if(TOLVANE_SANITIZE)
        foreach(format IN LISTS formats)
            target_link_options(Tolvane_${format} PRIVATE LINKER:-z,undefs)
        endforeach()
    endif()

    # Built for another processor, the framework's LV2 helper runs under the emulator, where a
    # child process it forks hangs and would hold the build's output open (see the script).
    if(TARGET juce_lv2_helper AND CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR AND CMAKE_HOST_UNIX)
        set_property(TARGET juce_lv2_helper PROPERTY CROSSCOMPILING_EMULATOR
            "${PROJECT_SOURCE_DIR}/cmake/toolchains/lv2-helper-under-qemu" ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()

    # The framework writes the LV2 bundle's Turtle after each link; tools/lv2 then completes
    # it (float literals, classes, licence, units) before anything reads the bundle.
    if(TARGET Tolvane_LV2)
        add_custom_command(TARGET Tolvane_LV2 POST_BUILD
            COMMAND tolvane-lv2-metadata "$<TARGET_FILE_DIR:Tolvane_LV2>" "${TOLVANE_LICENCE_IRI}"
            VERBATIM)
        add_dependencies(Tolvane_LV2 tolvane-lv2-metadata)
    endif()
else()
    # Only what the in-process tests need: no wrappers, no Standalone, no file formats.
    add_library(Tolvane STATIC)
    set(juce_modules "")

    # Debian's JUCE draws images with the system libpng and libjpeg, which it links only
    # into the targets it creates itself.
    if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
        set(juce_modules juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()
endif()

target_sources(Tolvane PRIVATE ${TOLVANE_SOURCES})
tolvane_own_sources(${TOLVANE_SOURCES})
target_include_directories(Tolvane PUBLIC "${PROJECT_SOURCE_DIR}/src")

# Debian's JUCE 7 defines the LV2 URI as the bare product name before reading the generated
# settings, which gives the bundle a relative URI that no host opens. A JUCE checkout passes
# the URI given to juce_add_plugin on as it should.
if(NOT TOLVANE_JUCE_DIR)
    target_compile_definitions(Tolvane PUBLIC JucePlugin_LV2URI="${TOLVANE_LV2_URI}")
endif()

target_compile_definitions(Tolvane
    PUBLIC
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# The saved state is read by expat (Debian's libexpat1-dev; the system's own on macOS; built
# from its source archive for MinGW).
include(cmake/Expat.cmake)

target_link_libraries(Tolvane
    PRIVATE
        juce::juce_audio_processors
        EXPAT::EXPAT
        ${juce_modules}
    PUBLIC
        tolvane-parameters
        juce::juce_recommended_config_flags)

# Debian builds its JUCE against the system FLAC and Ogg Vorbis but does not link them;
# a JUCE checkout brings its own copies.
if(TOLVANE_PLUGIN AND NOT TOLVANE_JUCE_DIR AND NOT APPLE AND NOT WIN32)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(TOLVANE_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
    target_link_libraries(Tolvane PUBLIC PkgConfig::TOLVANE_CODECS)
endif()

# Lets another target (tests, tools) compile against the processor with exactly the
# framework configuration that the plug-in's own code was compiled with.
function(tolvane_link_processor target)
    target_link_libraries(${target} PRIVATE Tolvane)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Tolvane,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Tolvane,COMPILE_DEFINITIONS>)
endfunction()
