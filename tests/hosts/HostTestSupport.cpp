/*
 * Supports the hosted-plug-in tests: it finds the built artefacts, describes what the VST3 and LV2
 * hosts should show of the plug-in, runs tolvane-host and the offline renderer as child processes
 * and compares renders to the bit. Expected parameters and presets are built once from the
 * plug-in's own tables and kept in function statics. A test gets a format's default report through
 * describeAtDefaults, which runs tolvane-host once per format name and keeps the result; setting()
 * reads that report to turn an identifier into the host index that --set takes. Every tolvane-host
 * run gets a HOME folder of its own.
 */
#include "HostTestSupport.h"

#include "BuiltArtefacts.h"

#include "ParameterTexts.h"
#include "Parameters.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

namespace tolvane::hosts
{
juce::File hostProgram() { return juce::File (TOLVANE_HOST_PROGRAM); }
juce::File renderProgram() { return juce::File (TOLVANE_ARTEFACT (TOLVANE_RENDER_PROGRAM)); }
juce::File vst3Bundle() { return juce::File (TOLVANE_ARTEFACT (TOLVANE_VST3_BUNDLE)); }
juce::File lv2Bundle() { return juce::File (TOLVANE_ARTEFACT (TOLVANE_LV2_BUNDLE)); }

const std::vector<ExpectedParameter>& expectedParameters()
{
    // Built on the first call, in the table's order, with the text and label the plug-in should
    // show at each default; the identifier is copied by pointer and length.
    static const auto parameters = []
    {
        std::vector<ExpectedParameter> list;

        for (const auto& info : kParameters)
            list.push_back ({ juce::String (info.identifier.data(), info.identifier.size()), info.name,
                test::expectedText (info, info.defaultValue), test::expectedLabel (info),
                info.defaultValue });

        return list;
    }();

    return parameters;
}

const std::vector<juce::String>& factoryPresetNames()
{
    // Built once, in the order of kFactoryPresets.
    static const auto names = []
    {
        std::vector<juce::String> list;

        for (const auto& preset : kFactoryPresets)
            list.emplace_back (preset.name);

        return list;
    }();

    return names;
}

//==============================================================================
namespace
{
// Keeps only the names, in the order given.
std::vector<juce::String> parameterNames (std::vector<ExpectedParameter> parameters)
{
    std::vector<juce::String> names;

    for (const auto& parameter : parameters)
        names.emplace_back (parameter.name);

    return names;
}

// LV2 gives no order to the parameters that a plug-in publishes as properties; JUCE's LV2
// host lists them by URI, which here means by identifier.
std::vector<ExpectedParameter> parametersByIdentifier()
{
    auto parameters = expectedParameters();
    // std::string comparison orders by bytes, so capitals sort before lower case: "delayFb" comes
    // before "delayTime" because 'F' < 'T'.
    std::sort (parameters.begin(), parameters.end(),
        [] (const auto& a, const auto& b)
        { return a.id.toStdString() < b.id.toStdString(); });
    return parameters;
}

// Takes the first list by value and returns it with the second appended.
std::vector<juce::String> concatenate (std::vector<juce::String> first, const std::vector<juce::String>& second)
{
    first.insert (first.end(), second.begin(), second.end());
    return first;
}
} // namespace

const HostFormat& vst3Format()
{
    // Fields in HostFormat's order: the VST3 host shows the plug-in's texts, lists programs in
    // plug-in order, offers mono and should report a 6 second tail.
    static const HostFormat format
    {
        "VST3",
            vst3Bundle(),
        // JUCE 7's host names the bundle, JUCE 8's the library inside it.
#if JUCE_MAJOR_VERSION >= 8
            TOLVANE_ARTEFACT (TOLVANE_VST3_LIBRARY),
#else
            vst3Bundle().getFullPathName(),
#endif
            // The wrapper derives a parameter's VST3 ID from its identifier's hash, top bit clear.
            [] (const juce::String& id)
        { return juce::String (id.hashCode() & 0x7fffffff); },
            // The wrapper adds a bypass parameter and a program parameter after the plug-in's own.
            concatenate (parameterNames (expectedParameters()), { "Bypass", "Program" }),
            true,
            true,
            true,
            6.0,
    };

    return format;
}

const HostFormat& lv2Format()
{
    // Parameter IDs are the identifier joined after the URI; the last field is empty because this
    // host cannot be asked for a tail, which makes the tail check skip LV2.
    static const HostFormat format {
        "LV2",
        lv2Bundle(),
        kLv2Uri,
        [] (const juce::String& id)
        { return "des:" + kLv2Uri + ":" + id; },
        // The host makes a bypass parameter of the wrapper's lv2:enabled port, listed first.
        concatenate ({ "Bypass" }, parameterNames (parametersByIdentifier())),
        // LV2 has no call for a value's text: the host prints the plain value, with no label.
        false,
        // The host numbers the presets in the order its LV2 library returns them, which
        // changes from one process to the next: a program is chosen by name.
        false,
        // An LV2 plug-in's ports are fixed: the wrapper publishes the stereo layout only.
        false,
        std::nullopt,
    };

    return format;
}

// Lets GoogleTest print a format by its name in failure messages.
void PrintTo (const HostFormat& format, std::ostream* os)
{
    *os << format.name;
}

juce::String hostText (const HostFormat& format, const juce::String& pluginText, float plainValue)
{
    // With the plug-in's own texts hidden, the expected text is the plain value as juce::String
    // formats a float.
    return format.showsPluginTexts ? pluginText : juce::String (plainValue);
}

juce::String hostLabel (const HostFormat& format, const juce::String& pluginLabel)
{
    return format.showsPluginTexts ? pluginLabel : juce::String();
}

//==============================================================================
ProgramResult runProgram (const juce::StringArray& command)
{
    // The framework's child process gives no separate stream for errors: a shell sends them
    // to a file.
    const juce::TemporaryFile errorFile;
    // sh runs the script with $0 = "sh" and $1 = the error file: the script stores $1, shifts it
    // off and execs the command with standard error sent there, so the exit code is the command's
    // own.
    juce::StringArray commandLine { "/bin/sh", "-c", "f=$1; shift; exec \"$@\" 2>\"$f\"", "sh",
        errorFile.getFile().getFullPathName() };
    commandLine.addArray (command);

    juce::ChildProcess process;

    // A shell that won't start gives exit code -1 and the message in errors.
    if (! process.start (commandLine, juce::ChildProcess::wantStdOut))
        return { -1, {}, "cannot start /bin/sh" };

    ProgramResult result;
    // Standard output is read until the child closes it; only then is the exit code collected.
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1); // ctest's time limit guards against a hang
    result.exitCode = static_cast<int> (process.getExitCode());
    // Read after the child has exited, when the redirected stream is complete; the temporary file
    // is deleted when errorFile goes out of scope.
    result.errors = errorFile.getFile().loadFileAsString();
    return result;
}

// The framework's LV2 host always reads ~/.lv2, where scripts/run installs the plug-in: a copy
// there, older or not, would hide the build's bundle. The host program gets a home of its own.
const juce::File& emptyHome()
{
    // Created with a new name on the first call and deleted with everything in it when the
    // program's statics are destroyed.
    struct Folder
    {
        Folder() { folder.createDirectory(); }
        ~Folder() { folder.deleteRecursively(); }
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("tolvane-host-home", {}, false);
    };

    static const Folder home;
    return home.folder;
}

juce::var runHost (const juce::String& command, const HostFormat& format, const juce::StringArray& arguments)
{
    // env sets HOME for the child only, then runs tolvane-host with COMMAND FORMAT BUNDLE before
    // the extra arguments.
    juce::StringArray commandLine { "/usr/bin/env", "HOME=" + emptyHome().getFullPathName(),
        hostProgram().getFullPathName(), command, format.name,
        format.bundle.getFullPathName() };
    commandLine.addArray (arguments);

    const auto result = runProgram (commandLine);

    // Covers -1 from a shell that didn't start as well as the host's own failures; the message
    // carries the full command line and standard error.
    if (result.exitCode != 0)
        throw std::runtime_error ((commandLine.joinIntoString (" ") + " failed with exit code "
                                   + juce::String (result.exitCode) + ": " + result.errors)
                                      .toStdString());

    // The whole standard output must parse to a JSON object; empty or invalid output throws with
    // both streams.
    auto report = juce::JSON::parse (result.output);

    if (! report.isObject())
        throw std::runtime_error (("tolvane-host wrote no report: " + result.output + result.errors).toStdString());

    return report;
}

const juce::var& describeAtDefaults (const HostFormat& format)
{
    // Keyed by format name. If runHost throws, the entry stays void and the next call tries again.
    static std::map<juce::String, juce::var> reports;
    auto& report = reports[format.name];

    if (report.isVoid())
        report = runHost ("describe", format);

    return report;
}

juce::var parameterOf (const juce::var& parameters, const HostFormat& format, const juce::String& id)
{
    // Translates the identifier as the format's host names it, then searches the list for it; not
    // finding it throws.
    const auto hostId = format.hostParameterId (id);

    if (const auto* list = parameters.getArray())
        for (const auto& parameter : *list)
            if (parameter["id"].toString() == hostId)
                return parameter;

    throw std::runtime_error ((format.name + " host lists no parameter " + hostId + " for " + id).toStdString());
}

juce::StringArray setting (const HostFormat& format, const juce::String& id, float normalised)
{
    // The index comes from the default report: a parameter at host index 3 set to 0.5 gives
    // {"--set", "3=0.5"}.
    const auto index = static_cast<int> (parameterOf (describeAtDefaults (format)["parameters"], format, id)["index"]);
    return { "--set", juce::String (index) + "=" + juce::String (normalised) };
}

std::vector<juce::String> propertyOfEach (const juce::var& array, const char* property)
{
    std::vector<juce::String> values;

    // Anything but an array yields an empty vector; an element lacking the property contributes an
    // empty string.
    if (const auto* list = array.getArray())
        for (const auto& element : *list)
            values.push_back (element[property].toString());

    return values;
}

std::vector<juce::String> stringsOf (const juce::var& array)
{
    std::vector<juce::String> values;

    if (const auto* list = array.getArray())
        for (const auto& element : *list)
            values.push_back (element.toString());

    return values;
}

//==============================================================================
AudioFile renderThroughHost (const HostFormat& format, const juce::AudioBuffer<float>& input,
    const juce::StringArray& arguments)
{
    // Both files end in .wav, and the input is written at kSampleRate, which render then runs at.
    const juce::TemporaryFile inputFile (".wav"), outputFile (".wav");
    writeFloatWav (inputFile.getFile(), input, kSampleRate);

    juce::StringArray files { inputFile.getFile().getFullPathName(), outputFile.getFile().getFullPathName() };
    files.addArray (arguments);
    // The report is dropped; runHost still throws if the render failed or printed no report.
    runHost ("render", format, files);

    return readAudioFile (outputFile.getFile());
}

juce::StringArray rendererSettings (const std::vector<Setting>& settings)
{
    juce::StringArray arguments;

    // The renderer takes the identifier and plain text, so {"mix", 1.0f, "1"} becomes "--set"
    // "mix=1"; the normalised value is not used here.
    for (const auto& setting : settings)
        arguments.addArray ({ "--set", juce::String (setting.id) + "=" + setting.plain });

    return arguments;
}

AudioFile renderWithRenderer (const juce::AudioBuffer<float>& input, const juce::StringArray& arguments)
{
    const juce::TemporaryFile inputFile (".wav"), outputFile (".wav");
    writeFloatWav (inputFile.getFile(), input, kSampleRate);

    // The renderer's order is input file, "-o" and output file, then its settings.
    juce::StringArray command { renderProgram().getFullPathName(), inputFile.getFile().getFullPathName(), "-o",
        outputFile.getFile().getFullPathName() };
    command.addArray (arguments);

    const auto result = runProgram (command);

    if (result.exitCode != 0)
        throw std::runtime_error ((command.joinIntoString (" ") + " failed: " + result.errors).toStdString());

    return readAudioFile (outputFile.getFile());
}

// Used by GoogleTest to print a BitDifference in failure messages.
void PrintTo (const BitDifference& difference, std::ostream* os)
{
    *os << difference.count << " samples differ";

    if (difference.count > 0)
        *os << ", the first at channel " << difference.channel << " sample " << difference.sample << ": "
            << difference.first << " against " << difference.second;
}

namespace
{
bool sameBits (float a, float b)
{
    // Compares the stored bits, so 0.0f and -0.0f count as different and two NaNs with the same
    // bits as equal, unlike ==.
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

// Walks a's shape channel by channel; the fields record the first differing sample and count every
// one.
BitDifference compareBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    BitDifference difference;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
    {
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            if (sameBits (a.getSample (ch, i), b.getSample (ch, i)))
                continue;

            // The first difference is stored with count 0, and the increment below makes it 1.
            if (difference.count == 0)
                difference = { 0, ch, i, a.getSample (ch, i), b.getSample (ch, i) };

            ++difference.count;
        }
    }

    return difference;
}

juce::AudioBuffer<float> makeTestSignal (int numSamples)
{
    juce::AudioBuffer<float> signal (2, numSamples);
    // A fixed seed, so every call yields the same signal and renders can be compared bit for bit.
    juce::Random random (20240611);

    for (int ch = 0; ch < signal.getNumChannels(); ++ch)
    {
        auto* samples = signal.getWritePointer (ch);

        for (int i = 0; i < numSamples; ++i)
        {
            // Falls from 1 at the start to e^-6, about 0.0025, at the end; the noise lies in
            // [-0.5, 0.5).
            const auto envelope = std::exp (-6.0f * static_cast<float> (i) / static_cast<float> (numSamples));
            samples[i] = 0.5f * envelope * (2.0f * random.nextFloat() - 1.0f);
        }
    }

    // Overwrites the noise at the midpoint: +1 on the left and -1 on the right, at sample 6000 for
    // 12000 samples.
    signal.setSample (0, numSamples / 2, 1.0f);
    signal.setSample (1, numSamples / 2, -1.0f);
    return signal;
}
} // namespace tolvane::hosts
