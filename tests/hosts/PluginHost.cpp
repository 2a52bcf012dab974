/*
 * Loads a VST3 or LV2 plug-in from a bundle through the framework's format manager, and provides
 * helpers that prepare the instance, apply settings, process audio in blocks and flush queued
 * messages. LV2 descriptions are cached per bundle path, because finding them means diffing
 * plug-in scans before and after adding the bundle's folder. VST3 component state is read and
 * written by unpacking and rebuilding the framework host's XML wrapper around it. Every failure
 * surfaces as std::runtime_error through fail. Callers load, then prepare, then apply settings,
 * then process.
 */
#include "PluginHost.h"

#include "MessagePump.h"

#include <stdexcept>

namespace
{
// Being noreturn lets formatNamed end on this call without a return statement.
[[noreturn]] void fail (const juce::String& message)
{
    throw std::runtime_error (message.toStdString());
}

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

// Lets the framework deliver what it queued for the message thread (the VST3 host's
// parameter dispatch, the plug-ins' notifications), as a host's event loop would.
void deliverPendingMessages()
{
    tolvane::test::runMessageLoopFor (50);
}

// This compares File objects for equality, so a folder spelled another way than the default entry
// is not treated as a default location.
bool isDefaultLocation (juce::AudioPluginFormat& format, const juce::File& folder)
{
    const auto defaults = format.getDefaultLocationsToSearch();

    for (int i = 0; i < defaults.getNumPaths(); ++i)
        if (defaults[i] == folder)
            return true;

    return false;
}
} // namespace

// Newer framework versions take ownership through unique_ptr, older ones through a raw pointer.
PluginHost::PluginHost()
{
#if JUCE_MAJOR_VERSION >= 8
    formats.addFormat (std::make_unique<juce::VST3PluginFormat>());
    formats.addFormat (std::make_unique<juce::LV2PluginFormat>());
#else
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
#endif
}

juce::AudioPluginFormat& PluginHost::formatNamed (const juce::String& name)
{
    // The match ignores case, so "lv2" finds the LV2 format.
    for (auto* format : formats.getFormats())
        if (format->getName().equalsIgnoreCase (name))
            return *format;

    fail ("unknown plug-in format '" + name + "' (VST3 or LV2)");
}

juce::PluginDescription PluginHost::findVst3Plugin (juce::AudioPluginFormat& format, const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    // Zero or several types in one file are both refused, since callers expect a single plug-in.
    if (types.size() != 1)
        fail ("expected one plug-in in " + bundle.getFullPathName() + ", found " + juce::String (types.size()));

    return *types[0];
}

// The framework's LV2 host reads its default folders (~/.lv2, /usr/lib/lv2, /usr/local/lib/lv2)
// when it starts and ignores LV2_PATH; the bundle's folder has to be added to the same set of
// plug-ins as a search path. A plug-in with the same URI that was found first would shadow the
// bundle's, so the plug-in is taken to be the one that adding the bundle's folder brought in.
juce::PluginDescription PluginHost::findLv2Plugin (juce::AudioPluginFormat& format, const juce::File& bundle)
{
    const auto key = bundle.getFullPathName();

    // Repeat loads of a bundle return the first description found, without scanning again.
    if (const auto found = lv2PluginsByBundle.find (key); found != lv2PluginsByBundle.end())
        return found->second;

    if (! bundle.getChildFile ("manifest.ttl").existsAsFile())
        fail ("no LV2 bundle at " + bundle.getFullPathName());

    const auto knownBefore = format.searchPathsForPlugins ({}, false);
    // The URIs known after the search minus those known before are the plug-ins the folder brought
    // in. For example, before {A, B} and after {A, B, C} gives {C}.
    const auto knownAfter = format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false);

    juce::StringArray added;

    for (const auto& uri : knownAfter)
        if (! knownBefore.contains (uri))
            added.add (uri);

    // A bundle installed in one of the host's own folders (by the package) was found when the
    // host started, as other hosts find it: it is the plug-in that the bundle's manifest names.
    if (added.isEmpty() && isDefaultLocation (format, bundle.getParentDirectory()))
    {
        const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();

        for (const auto& uri : knownBefore)
            if (manifest.contains ("<" + uri + ">\n\ta lv2:Plugin"))
                added.add (uri);
    }

    if (added.size() != 1)
        fail ("expected the folder of " + bundle.getFullPathName() + " to add one LV2 plug-in, it added "
              + juce::String (added.size()) + " [" + added.joinIntoString (", ") + "]; a copy with the same URI in "
              + format.getDefaultLocationsToSearch().toString() + " hides it");

    juce::OwnedArray<juce::PluginDescription> types;
    // For LV2 the discovered URI is what serves as the file identifier.
    format.findAllTypesForFile (types, added[0]);

    if (types.size() != 1)
        fail ("the LV2 host cannot describe " + added[0]);

    return lv2PluginsByBundle[key] = *types[0];
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::load (const juce::String& formatName,
    const juce::File& bundle,
    double sampleRate,
    int blockSize)
{
    auto& format = formatNamed (formatName);
    // Any format other than LV2 is described as a VST3 bundle.
    const auto description = format.getName() == "LV2" ? findLv2Plugin (format, bundle)
                                                       : findVst3Plugin (format, bundle);

    juce::String error;
    auto instance = formats.createPluginInstance (description, sampleRate, blockSize, error);

    if (instance == nullptr)
        fail ("cannot open " + bundle.getFullPathName() + ": " + error);

    return instance;
}

//==============================================================================
bool supportsLayout (const juce::AudioPluginInstance& plugin,
    const juce::AudioChannelSet& input,
    const juce::AudioChannelSet& output)
{
    return plugin.checkBusesLayoutSupported (layoutOf (input, output));
}

void preparePlugin (juce::AudioPluginInstance& plugin, int numChannels, double sampleRate, int blockSize)
{
    // One channel gives mono and two give stereo, used for both input and output.
    const auto channels = juce::AudioChannelSet::canonicalChannelSet (numChannels);

    if (! plugin.setBusesLayout (layoutOf (channels, channels)))
        fail ("the plug-in refuses " + juce::String (numChannels) + " channel(s) in and out");

    plugin.prepareToPlay (sampleRate, blockSize);
}

int programIndexOf (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // Returns the first program whose name matches exactly, or -1 if none matches.
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        if (plugin.getProgramName (i) == name)
            return i;

    return -1;
}

namespace
{
// The framework's VST3 host saves the component's and the controller's states, base64-encoded,
// in a document of its own.
const juce::Identifier kVst3HostState { "VST3PluginState" };
const juce::Identifier kComponentState { "IComponent" };

void expectVst3 (juce::AudioPluginInstance& plugin)
{
    if (plugin.getPluginDescription().pluginFormatName != "VST3")
        fail ("a component state is a VST3 plug-in's");
}
} // namespace

juce::MemoryBlock getComponentState (juce::AudioPluginInstance& plugin)
{
    expectVst3 (plugin);
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);

    const auto document = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    // getXmlFromBinary yields null for data not in the framework's XML form, which then fails like
    // a missing element.
    const auto* component = document != nullptr ? document->getChildByName (kComponentState) : nullptr;
    juce::MemoryBlock state;

    if (component == nullptr || ! state.fromBase64Encoding (component->getAllSubText()))
        fail ("the VST3 host saved no component state");

    return state;
}

void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    expectVst3 (plugin);
    // The rebuilt document carries only the component state, with no controller state.
    juce::XmlElement document (kVst3HostState);
    document.createNewChildElement (kComponentState)->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (document, hostState);
    plugin.setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
}

void applySettings (juce::AudioPluginInstance& plugin, const HostSettings& settings)
{
    // The order matters: the component state is applied first, then the program, then individual
    // parameter values, so each later step overrides the earlier ones.
    if (settings.componentState.has_value())
        setComponentState (plugin, *settings.componentState);

    if (settings.programName.has_value())
    {
        const auto program = programIndexOf (plugin, *settings.programName);

        if (program < 0)
            fail ("no program " + *settings.programName);

        plugin.setCurrentProgram (program);
    }

    const auto& parameters = plugin.getParameters();

    for (const auto& [index, value] : settings.normalisedValues)
    {
        // The index must lie in [0, size); an index equal to the parameter count fails.
        if (! juce::isPositiveAndBelow (index, parameters.size()))
            fail ("no parameter " + juce::String (index));

        parameters[index]->setValueNotifyingHost (value);
    }

    deliverPendingMessages();
}

void processInBlocks (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;

    // For 1000 samples in blocks of 256, the plug-in sees blocks of 256, 256, 256 and 232.
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, audio.getNumSamples() - start);
        // This buffer refers to the caller's channel memory at the given offset, so processing
        // happens in place in audio.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        plugin.processBlock (block, midi);
        // Clearing the MIDI buffer keeps events the plug-in wrote in one block from being fed to
        // the next.
        midi.clear();
    }
}

void settle (juce::AudioPluginInstance& plugin, int blockSize)
{
    // A single block of silence is sized to the plug-in's output channel count and processed in
    // place.
    juce::AudioBuffer<float> silence (plugin.getTotalNumOutputChannels(), blockSize);
    silence.clear();
    processInBlocks (plugin, silence, blockSize);
    deliverPendingMessages();
}
