#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Loads a built plug-in bundle through the framework's own hosting classes, the way a host
// application does, and drives it as a host would: programs, parameters, state and audio.
// Every failure is reported as a std::runtime_error with a message for the user.
class PluginHost
{
public:
    PluginHost();

    // format is "VST3" or "LV2"; bundle is the .vst3 or .lv2 folder.
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& format,
        const juce::File& bundle,
        double sampleRate,
        int blockSize);

private:
    juce::AudioPluginFormat& formatNamed (const juce::String& name);
    juce::PluginDescription findVst3Plugin (juce::AudioPluginFormat& format, const juce::File& bundle);
    juce::PluginDescription findLv2Plugin (juce::AudioPluginFormat& format, const juce::File& bundle);

    juce::AudioPluginFormatManager formats;
    std::map<juce::String, juce::PluginDescription> lv2PluginsByBundle;
};

// What a host changes before it plays: a VST3 component's state restored (as a host reopening
// a project does), a program chosen through the host's program list (by name: an LV2 host's
// list comes in a different order in every process), then parameters set by host index to
// normalised values.
struct HostSettings
{
    std::optional<juce::MemoryBlock> componentState;
    std::optional<juce::String> programName;
    std::vector<std::pair<int, float>> normalisedValues;
};

// A VST3 plug-in's state as its component hands it over (IComponent::getState) and takes it
// back (IComponent::setState, then the controller's setComponentState), as a VST3 host keeps it
// in a project: for this plug-in, its own state block followed by the wrapper's private data.
juce::MemoryBlock getComponentState (juce::AudioPluginInstance& plugin);
void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state);

// Gives the plug-in one bus of the given width on each side and prepares it to play.
void preparePlugin (juce::AudioPluginInstance& plugin, int numChannels, double sampleRate, int blockSize);

void applySettings (juce::AudioPluginInstance& plugin, const HostSettings& settings);

// Runs one block of silence and lets pending messages through. An LV2 plug-in receives the
// host's parameter changes during its next block and reports its own changes (a program,
// a restored state) on its output port during that block; a host sees them only after it.
void settle (juce::AudioPluginInstance& plugin, int blockSize);

// Runs `audio` through the plug-in in place, in blocks of at most blockSize samples.
void processInBlocks (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio, int blockSize);

bool supportsLayout (const juce::AudioPluginInstance& plugin,
    const juce::AudioChannelSet& input,
    const juce::AudioChannelSet& output);
