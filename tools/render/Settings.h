#pragma once

#include "CommandLine.h"

#include "PluginProcessor.h"

#include <vector>

namespace tolvane::render
{
// A --set checked against the processor's parameter: the value is plain, in range.
struct ResolvedAssignment
{
    juce::RangedAudioParameter* parameter;
    float value;
};

// Everything that changes the processor's settings, checked and in the order it applies:
// the state block, then the preset, then each --set from left to right.
struct Settings
{
    std::optional<juce::MemoryBlock> state;
    juce::String stateFileName;
    std::optional<int> program;
    std::vector<ResolvedAssignment> assignments;
};

// The factory preset a --preset names, by name (any letter case) or by program number.
int findProgram (TolvaneProcessor& processor, const juce::String& nameOrNumber);

ResolvedAssignment resolveAssignment (TolvaneProcessor& processor, const ParameterAssignment& assignment);

// Applies the settings; a state block the processor refuses is reported, not skipped.
void applySettings (TolvaneProcessor& processor, const Settings& settings);

juce::String describePresets (TolvaneProcessor& processor);
juce::String describeParameters (TolvaneProcessor& processor);
} // namespace tolvane::render
