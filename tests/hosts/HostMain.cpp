// tolvane-host: loads a built Tolvane bundle with the framework's hosting classes and reports
// what a host sees. The host tests drive it; it can also be run by hand.

#include "PluginHost.h"
#include "WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <optional>
#include <stdexcept>

using tolvane::hosts::readAudioFile;
using tolvane::hosts::writeFloatWav;

namespace
{
// Printed after every usage error, so the commands and options listed here should match what
// parseArguments and run accept.
constexpr auto kUsage = R"(usage:
  tolvane-host describe FORMAT BUNDLE [SETTINGS] [--save-component-state FILE]
      prints, as JSON, the plug-in's identity, layouts, parameters and programs; with
      --save-component-state (VST3) also writes the component's state as the plug-in hands it over
  tolvane-host state-roundtrip FORMAT BUNDLE [SETTINGS]
      applies the settings, saves the state through the host, restores it into a new
      instance and prints the parameters of both (and of a fresh instance) as JSON
  tolvane-host render FORMAT BUNDLE INPUT.wav OUTPUT.wav [SETTINGS] [--block N] [--tail SECONDS]
      processes the input followed by the tail's length of silence, writes 32-bit float WAV
      and prints what it wrote as JSON

FORMAT is VST3 or LV2, BUNDLE the .vst3 or .lv2 folder.
SETTINGS: [--component-state FILE] [--program NAME] [--set INDEX=NORMALISED ...], applied in this
order: a VST3 component's saved state, a program, parameters by host index.
)";

// Used where no audio file sets them.
constexpr double kSampleRate = 48000.0;
// Used unless --block is given; the same size goes to load, preparePlugin, settle and
// processInBlocks.
constexpr int kDefaultBlockSize = 512;

// Everything parseArguments reads from the command line; each command receives all of it and
// ignores the options it has no use for.
struct Arguments
{
    juce::String command;
    juce::StringArray positional;
    HostSettings settings;
    // Empty unless --save-component-state was given; only describe writes it.
    std::optional<juce::File> savedComponentState;
    int blockSize = kDefaultBlockSize;
    // Zero means render writes exactly as many samples as the input has.
    double tailSeconds = 0.0;
};

// Lets main tell command-line mistakes (usage text, exit code 2) apart from failures while running
// (exit code 1).
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Relative paths are taken from the working directory, as a shell user expects.
juce::File fileArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Reads the whole file into memory; an unreadable file is a runtime failure, not a usage error.
juce::MemoryBlock readFile (const juce::File& file)
{
    juce::MemoryBlock contents;

    if (! file.loadFileAsData (contents))
        throw std::runtime_error (("cannot read " + file.getFullPathName()).toStdString());

    return contents;
}

// Overwrites the file with the block's bytes and throws if that fails.
void writeFile (const juce::File& file, const juce::MemoryBlock& contents)
{
    if (! file.replaceWithData (contents.getData(), contents.getSize()))
        throw std::runtime_error (("cannot write " + file.getFullPathName()).toStdString());
}

// Takes the argument after an option as its value and advances i past it, so the caller's loop
// skips it: for {"render", "--block", "256"} with i = 1 it returns "256" and leaves i at 2. An
// option given last has no value and is a usage error.
juce::String valueOf (const juce::StringArray& args, int& i)
{
    if (i + 1 >= args.size())
        throw UsageError ((args[i] + " needs a value").toStdString());

    return args[++i];
}

// Splits at the first '=': "3=0.25" gives {3, 0.25f}. Only the '=' is checked; text around it that
// isn't a number reads as 0.
std::pair<int, float> parseAssignment (const juce::String& text)
{
    if (! text.containsChar ('='))
        throw UsageError (("--set takes INDEX=NORMALISED, not " + text).toStdString());

    return { text.upToFirstOccurrenceOf ("=", false, false).getIntValue(),
        text.fromFirstOccurrenceOf ("=", false, false).getFloatValue() };
}

// args[0] is the command; options and file arguments may be mixed in any order after it, and
// anything not starting with "--" is a file argument. Repeated --set options pile up in order,
// while a repeated option of any other kind keeps its last value. --component-state is read here,
// so a missing file fails before any plug-in loads.
Arguments parseArguments (const juce::StringArray& args)
{
    if (args.isEmpty())
        throw UsageError ("no command");

    Arguments parsed;
    parsed.command = args[0];

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (arg == "--component-state")
            parsed.settings.componentState = readFile (fileArgument (valueOf (args, i)));
        else if (arg == "--save-component-state")
            parsed.savedComponentState = fileArgument (valueOf (args, i));
        else if (arg == "--program")
            parsed.settings.programName = valueOf (args, i);
        else if (arg == "--set")
            parsed.settings.normalisedValues.push_back (parseAssignment (valueOf (args, i)));
        else if (arg == "--block")
            parsed.blockSize = valueOf (args, i).getIntValue();
        else if (arg == "--tail")
            parsed.tailSeconds = valueOf (args, i).getDoubleValue();
        else if (arg.startsWith ("--"))
            throw UsageError (("unknown option " + arg).toStdString());
        else
            parsed.positional.add (arg);
    }

    // Checked after the loop, on the final values; a --block that isn't a number reads as 0 and is
    // rejected here.
    if (parsed.blockSize <= 0 || parsed.tailSeconds < 0.0)
        throw UsageError ("the block size must be positive and the tail not negative");

    return parsed;
}

// The count excludes the command itself, so describe expects 2 (FORMAT, BUNDLE) and render 4.
void expectPositional (const Arguments& args, int count)
{
    if (args.positional.size() != count)
        throw UsageError ((args.command + " takes " + juce::String (count) + " file arguments").toStdString());
}

//==============================================================================
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // The var takes the reference-counted object, so the properties live as long as the returned
    // var.
    auto* result = new juce::DynamicObject();

    for (const auto& [name, value] : properties)
        result->setProperty (name, value);

    return juce::var (result);
}

// The "id" is filled only for parameters the hosting classes wrap; the tests look parameters up by
// comparing it with the format's hostParameterId.
juce::var describeParameter (juce::AudioProcessorParameter& parameter)
{
    const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter);

    return object ({
        { "index", parameter.getParameterIndex() },
        { "id", hosted != nullptr ? hosted->getParameterID() : juce::String() },
        { "name", parameter.getName (1024) },
        { "label", parameter.getLabel() },
        { "text", parameter.getCurrentValueAsText() },
        { "value", parameter.getValue() },
    });
}

juce::var describeParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::var> list;

    // Null entries are skipped, so a parameter's place in the list need not equal its "index";
    // --set takes the "index".
    for (auto* parameter : plugin.getParameters())
        if (parameter != nullptr)
            list.add (describeParameter (*parameter));

    return list;
}

juce::var describePrograms (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::var> names;

    // Names in the host's own program numbering, which "currentProgram" indexes into.
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        names.add (plugin.getProgramName (i));

    return names;
}

// Asked before preparing: a VST3 plug-in can be asked about layouts only while inactive.
juce::var describeLayouts (const juce::AudioPluginInstance& plugin)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    return object ({
        { "stereo", supportsLayout (plugin, stereo, stereo) },
        { "mono", supportsLayout (plugin, mono, mono) },
        { "monoToStereo", supportsLayout (plugin, mono, stereo) },
    });
}

void printJson (const juce::var& value)
{
    // The whole report is one JSON value on standard output; runHost parses everything written
    // there, so other output on stdout would break parsing.
    std::cout << juce::JSON::toString (value).toStdString() << std::endl;
}

//==============================================================================
int describe (PluginHost& host, const Arguments& args)
{
    // The two file arguments are FORMAT and BUNDLE.
    expectPositional (args, 2);
    auto plugin = host.load (args.positional[0], fileArgument (args.positional[1]), kSampleRate, args.blockSize);
    // Taken now, while the plug-in is still inactive; preparing it first would make the query
    // invalid.
    const auto layouts = describeLayouts (*plugin);

    // Prepared as stereo at kSampleRate, since describe has no audio file to take these from.
    preparePlugin (*plugin, 2, kSampleRate, args.blockSize);
    applySettings (*plugin, args.settings);
    settle (*plugin, args.blockSize);

    // Written after the settings were applied, so the saved state includes them.
    if (args.savedComponentState.has_value())
        writeFile (*args.savedComponentState, getComponentState (*plugin));

    const auto description = plugin->getPluginDescription();

    printJson (object ({
        { "name", plugin->getName() },
        { "identifier", description.fileOrIdentifier },
        { "manufacturer", description.manufacturerName },
        { "category", description.category },
        { "isInstrument", description.isInstrument },
        { "inputs", description.numInputChannels },
        { "outputs", description.numOutputChannels },
        { "acceptsMidi", plugin->acceptsMidi() },
        { "producesMidi", plugin->producesMidi() },
        { "layouts", layouts },
        { "tailSeconds", plugin->getTailLengthSeconds() },
        { "latencySamples", plugin->getLatencySamples() },
        { "parameters", describeParameters (*plugin) },
        { "programs", describePrograms (*plugin) },
        { "currentProgram", plugin->getCurrentProgram() },
    }));

    return 0;
}

int stateRoundTrip (PluginHost& host, const Arguments& args)
{
    expectPositional (args, 2);
    const auto format = args.positional[0];
    const auto bundle = fileArgument (args.positional[1]);

    // The same settings as describe, applied to the instance whose state is saved.
    auto original = host.load (format, bundle, kSampleRate, args.blockSize);
    preparePlugin (*original, 2, kSampleRate, args.blockSize);
    applySettings (*original, args.settings);
    settle (*original, args.blockSize);

    juce::MemoryBlock state;
    original->getStateInformation (state);

    // A second instance from the same bundle gets no settings: only the saved state carries them
    // over.
    auto restored = host.load (format, bundle, kSampleRate, args.blockSize);
    preparePlugin (*restored, 2, kSampleRate, args.blockSize);
    settle (*restored, args.blockSize);
    // Read before the state is restored, so "defaults" shows a fresh instance for comparison.
    const auto defaults = describeParameters (*restored);

    // The state's size is narrowed to int, as setStateInformation takes it.
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    settle (*restored, args.blockSize);

    printJson (object ({
        { "stateBytes", static_cast<int> (state.getSize()) },
        { "defaults", defaults },
        { "saved", describeParameters (*original) },
        { "restored", describeParameters (*restored) },
    }));

    return 0;
}

//==============================================================================
int render (PluginHost& host, const Arguments& args)
{
    // The four file arguments are FORMAT, BUNDLE, INPUT.wav and OUTPUT.wav.
    expectPositional (args, 4);
    const auto input = readAudioFile (fileArgument (args.positional[2]));
    // The tail is measured at the input's rate: --tail 0.5 on a 44100 Hz file gives 22050 samples.
    const auto tailSamples = juce::roundToInt (args.tailSeconds * input.sampleRate);
    const auto numChannels = input.audio.getNumChannels();

    // The plug-in runs at the input file's rate and channel count, not at kSampleRate.
    auto plugin = host.load (args.positional[0], fileArgument (args.positional[1]), input.sampleRate, args.blockSize);
    preparePlugin (*plugin, numChannels, input.sampleRate, args.blockSize);
    applySettings (*plugin, args.settings);

    // Sized for the input plus the tail and cleared, so after the input is copied to its start the
    // tail is silence.
    juce::AudioBuffer<float> audio (numChannels, input.audio.getNumSamples() + tailSamples);
    audio.clear();

    for (int ch = 0; ch < numChannels; ++ch)
        audio.copyFrom (ch, 0, input.audio, ch, 0, input.audio.getNumSamples());

    // Processed in place: the buffer then holds the output that is written and counted in the
    // report.
    processInBlocks (*plugin, audio, args.blockSize);
    const auto output = fileArgument (args.positional[3]);
    writeFloatWav (output, audio, input.sampleRate);

    printJson (object ({
        { "output", output.getFullPathName() },
        { "channels", numChannels },
        { "samples", audio.getNumSamples() },
        { "sampleRate", input.sampleRate },
    }));

    return 0;
}

int run (const Arguments& args)
{
    // One host object serves every load a command makes, including state-roundtrip's two
    // instances.
    PluginHost host;

    if (args.command == "describe")
        return describe (host, args);
    if (args.command == "state-roundtrip")
        return stateRoundTrip (host, args);
    if (args.command == "render")
        return render (host, args);

    // Reached only after parseArguments succeeded, so a bad option is reported before an unknown
    // command.
    throw UsageError (("unknown command " + args.command).toStdString());
}
} // namespace

int main (int argc, char** argv)
{
    // Keeps the framework initialised for the whole run, before any plug-in is loaded and until
    // main returns.
    const juce::ScopedJuceInitialiser_GUI framework;

    juce::StringArray args;

    // argv[0], the program's own path, is skipped so args[0] is the command.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (parseArguments (args));
    }
    catch (const UsageError& error)
    {
        std::cerr << "tolvane-host: " << error.what() << "\n\n"
                  << kUsage;
        // Exit code 2 marks a usage error; runHost treats any non-zero code as failure and shows
        // standard error.
        return 2;
    }
    catch (const std::exception& error)
    {
        std::cerr << "tolvane-host: " << error.what() << "\n";
        // Any other failure (unreadable file, load or write error) exits with 1 and a one-line
        // message.
        return 1;
    }
}
