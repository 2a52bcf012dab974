# Where the built plug-in lands, for scripts (scripts/package) and programs that take a bundle:
# <build>/artefacts.txt holds one FORMAT=path line per format this build makes, read from
# the targets at generation time. The VST3 and the LV2 are bundle folders, the CLAP and the
# Standalone single files.
set(artefact_lines "")
foreach(format IN ITEMS VST3 LV2 AU)
    if(TARGET Tolvane_${format})
        string(APPEND artefact_lines
            "${format}=$<GENEX_EVAL:$<TARGET_PROPERTY:Tolvane_${format},JUCE_PLUGIN_ARTEFACT_FILE>>\n")
    endif()
endforeach()
foreach(format IN ITEMS CLAP Standalone)
    if(TARGET Tolvane_${format})
        string(APPEND artefact_lines "${format}=$<TARGET_FILE:Tolvane_${format}>\n")
    endif()
endforeach()
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/artefacts.txt" CONTENT "${artefact_lines}")
