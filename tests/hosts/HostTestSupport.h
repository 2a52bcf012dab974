#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "WavFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tolvane::hosts
{
// The plug-in's identity in LV2 hosts and saved LV2 sessions; it must never change.
inline const juce::String kLv2Uri { "https://tolvane.audio/plugins/tolvane" };

// The build's artefacts and programs, as CMake passed them in, or as the environment names
// them (BuiltArtefacts.h).
juce::File hostProgram();
juce::File renderProgram();
juce::File vst3Bundle();
juce::File lv2Bundle();

//==============================================================================
// One of the plug-in's parameters as the plug-in itself presents it, at its default.
struct ExpectedParameter
{
    juce::String id;
    juce::String name;
    juce::String text;
    juce::String label;
    float defaultValue; // plain
};

// In the plug-in's order: the parameter table as a host should see it.
const std::vector<ExpectedParameter>& expectedParameters();

// In the plug-in's program order.
const std::vector<juce::String>& factoryPresetNames();

//==============================================================================
// A plug-in format as the framework's host presents the built bundle.
struct HostFormat
{
    juce::String name; // as tolvane-host takes it
    juce::File bundle;
    juce::String pluginIdentifier; // the host's PluginDescription::fileOrIdentifier

    std::function<juce::String (const juce::String& id)> hostParameterId;

    // The plug-in's parameters and those that the format's wrapper adds, in host order.
    std::vector<juce::String> parameterNamesInHostOrder;

    // Whether the host shows the plug-in's own value texts and unit labels.
    bool showsPluginTexts;
    bool programsInPluginOrder;
    bool offersMono;
    std::optional<double> tailSeconds; // empty where the format's host cannot ask for it
};

const HostFormat& vst3Format();
const HostFormat& lv2Format();

void PrintTo (const HostFormat& format, std::ostream* os);

// What the format's host shows for a parameter whose plug-in text is pluginText.
juce::String hostText (const HostFormat& format, const juce::String& pluginText, float plainValue);
juce::String hostLabel (const HostFormat& format, const juce::String& pluginLabel);

//==============================================================================
struct ProgramResult
{
    int exitCode = -1;
    juce::String output, errors;
};

// Runs a program to its end, collecting its standard output and standard error apart.
ProgramResult runProgram (const juce::StringArray& command);

// Runs tolvane-host COMMAND FORMAT BUNDLE [arguments] and parses its JSON report. Throws with
// the host's own message when it fails.
juce::var runHost (const juce::String& command, const HostFormat& format, const juce::StringArray& arguments = {});

// The report of a plug-in freshly loaded by the format's host, asked for once.
const juce::var& describeAtDefaults (const HostFormat& format);

// One of the plug-in's parameters in a report's list of parameters, by identifier.
juce::var parameterOf (const juce::var& parameters, const HostFormat& format, const juce::String& id);

// "--set INDEX=VALUE" for one of the plug-in's parameters in the format's host.
juce::StringArray setting (const HostFormat& format, const juce::String& id, float normalised);

std::vector<juce::String> propertyOfEach (const juce::var& array, const char* property);
std::vector<juce::String> stringsOf (const juce::var& array);

//==============================================================================
constexpr double kSampleRate = 48000.0;

// A host sets a parameter by its normalised position, the renderer by its plain value.
struct Setting
{
    const char* id;
    float normalised;
    const char* plain;
};

// "--set ID=PLAIN" for each, as the renderer takes them.
juce::StringArray rendererSettings (const std::vector<Setting>& settings);

// Runs the input through the plug-in loaded by the format's host: tolvane-host render.
AudioFile renderThroughHost (const HostFormat& format, const juce::AudioBuffer<float>& input,
    const juce::StringArray& arguments);

// Runs the input through the processor in the offline renderer (tolvane-render), at
// kSampleRate, with the renderer's arguments after the files.
AudioFile renderWithRenderer (const juce::AudioBuffer<float>& input, const juce::StringArray& arguments);

// Where two renders' samples differ to the bit.
struct BitDifference
{
    int count = 0;
    int channel = -1, sample = -1;
    float first = 0.0f, second = 0.0f;
};

void PrintTo (const BitDifference& difference, std::ostream* os);

// Both buffers have the same shape.
BitDifference compareBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

// A stereo signal that sets the two channels apart: a decaying noise burst from a fixed
// random start value, and an impulse of opposite sign in each channel.
juce::AudioBuffer<float> makeTestSignal (int numSamples);
} // namespace tolvane::hosts
