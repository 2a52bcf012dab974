// The built VST3 and LV2 bundles, loaded by the framework's own hosting classes in a separate
// program (tolvane-host), as a host application sees them.

#include "AudioChecks.h"
#include "HostTestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>

using namespace tolvane::hosts;
using testing::ElementsAreArray;
using testing::UnorderedElementsAreArray;

using tolvane::test::allFinite;

namespace
{
// Adds nothing to the fixture; each test runs once per format given at the end of the file.
class HostedPlugin : public testing::TestWithParam<HostFormat>
{
};

float valueOf (const juce::var& parameter)
{
    // The report's numbers come back as doubles from JSON and are narrowed to float.
    return static_cast<float> (static_cast<double> (parameter["value"]));
}

// Mean square over [start, end) in double precision; end must be greater than start.
double rms (const juce::AudioBuffer<float>& audio, int channel, int start, int end)
{
    double sum = 0.0;

    for (int i = start; i < end; ++i)
        sum += juce::square (static_cast<double> (audio.getSample (channel, i)));

    return std::sqrt (sum / (end - start));
}

// Counts samples where the two channels are not exactly equal.
int differingSamples (const juce::AudioBuffer<float>& stereo, int start, int end)
{
    int count = 0;

    for (int i = start; i < end; ++i)
        if (stereo.getSample (0, i) != stereo.getSample (1, i))
            ++count;

    return count;
}

int seconds (double s)
{
    // Converts to samples at kSampleRate: seconds (0.1) is 4800 and seconds (1.1) is 52800.
    return juce::roundToInt (s * kSampleRate);
}
} // namespace

TEST_P (HostedPlugin, IsTheTolvaneEffectWithStereoInAndOut)
{
    const auto& format = GetParam();
    // The report shared by all tests of this format, so the host runs once for them.
    const auto& report = describeAtDefaults (format);

    EXPECT_EQ (report["name"].toString(), "Tolvane");
    EXPECT_EQ (report["identifier"].toString(), format.pluginIdentifier);
    EXPECT_EQ (report["manufacturer"].toString(), "Tolvane Audio");
    EXPECT_FALSE (static_cast<bool> (report["isInstrument"]));
    EXPECT_FALSE (static_cast<bool> (report["acceptsMidi"]));
    EXPECT_FALSE (static_cast<bool> (report["producesMidi"]));
    EXPECT_EQ (static_cast<int> (report["inputs"]), 2);
    EXPECT_EQ (static_cast<int> (report["outputs"]), 2);

    const auto& layouts = report["layouts"];
    EXPECT_TRUE (static_cast<bool> (layouts["stereo"]));
    // Only formats whose host offers mono should report it.
    EXPECT_EQ (static_cast<bool> (layouts["mono"]), format.offersMono);
    EXPECT_FALSE (static_cast<bool> (layouts["monoToStereo"]));

    EXPECT_EQ (static_cast<int> (report["latencySamples"]), 0);

    // The LV2 host can't be asked for a tail, so this check runs for VST3 only.
    if (format.tailSeconds.has_value())
    {
        EXPECT_DOUBLE_EQ (static_cast<double> (report["tailSeconds"]), *format.tailSeconds);
    }
}

TEST_P (HostedPlugin, ListsTheThirteenParametersAndOnlyWhatTheWrapperAdds)
{
    const auto& format = GetParam();
    const auto& parameters = describeAtDefaults (format)["parameters"];

    // Compares names in order, so the wrapper's additions must be in their expected places too.
    EXPECT_THAT (propertyOfEach (parameters, "name"), ElementsAreArray (format.parameterNamesInHostOrder));
}

TEST_P (HostedPlugin, ShowsEachParameterUnderItsIdentifierWithItsDefaultText)
{
    const auto& format = GetParam();
    const auto& parameters = describeAtDefaults (format)["parameters"];

    for (const auto& expected : expectedParameters())
    {
        SCOPED_TRACE (expected.id);
        // A missing parameter throws, and the test fails with a message naming the format and
        // identifier.
        const auto parameter = parameterOf (parameters, format, expected.id);

        EXPECT_EQ (parameter["name"].toString(), expected.name);
        EXPECT_EQ (parameter["text"].toString(), hostText (format, expected.text, expected.defaultValue));
        EXPECT_EQ (parameter["label"].toString(), hostLabel (format, expected.label));
    }
}

TEST_P (HostedPlugin, OffersTheNineFactoryPresetsAsPrograms)
{
    const auto& format = GetParam();
    const auto programs = stringsOf (describeAtDefaults (format)["programs"]);

    // Where the host numbers presets in a changing order, only the set of names is checked.
    if (format.programsInPluginOrder)
    {
        EXPECT_THAT (programs, ElementsAreArray (factoryPresetNames()));
    }
    else
    {
        EXPECT_THAT (programs, UnorderedElementsAreArray (factoryPresetNames()));
    }
}

// JUCE's VST3 host passes the values that the plug-in changes itself on to the plug-in's
// controller but does not update its own view of them, so the values are read as a host
// reads them when it reopens a project: from the state it saved, in a new instance.
TEST_P (HostedPlugin, ChoosingBraskSirenThroughTheHostAppliesItsValues)
{
    const auto& format = GetParam();
    const juce::StringArray choice { "--program", "Brask Siren" };
    const auto report = runHost ("describe", format, choice);
    // The host's current program, as an index into this same report's program list.
    const auto current = static_cast<int> (report["currentProgram"]);
    EXPECT_EQ (report["programs"][current].toString(), "Brask Siren");

    if (format.programsInPluginOrder)
    {
        // Its position in the plug-in's own order, valid only where the host keeps that order.
        EXPECT_EQ (current, 6);
    }

    const auto restored = runHost ("state-roundtrip", format, choice)["restored"];
    // VST3 expects the plug-in's text, such as "105 %"; LV2 the plain value.
    EXPECT_EQ (parameterOf (restored, format, "delayFb")["text"].toString(), hostText (format, "105 %", 1.05f));
    EXPECT_EQ (parameterOf (restored, format, "outGain")["text"].toString(), hostText (format, "-3.0", -3.0f));
    EXPECT_EQ (parameterOf (restored, format, "delayTime")["text"].toString(), hostText (format, "350", 350.0f));
}

TEST_P (HostedPlugin, KeepsAChangeMadeRightAfterAProgramChange)
{
    const auto& format = GetParam();
    juce::StringArray actions { "--program", "Brask Siren" };
    // Settings apply the program first and then --set, so mix at its top must survive the
    // program's values.
    actions.addArray (setting (format, "mix", 1.0f));

    const auto restored = runHost ("state-roundtrip", format, actions)["restored"];
    EXPECT_EQ (parameterOf (restored, format, "mix")["text"].toString(), hostText (format, "100 %", 1.0f));
    EXPECT_EQ (parameterOf (restored, format, "delayFb")["text"].toString(), hostText (format, "105 %", 1.05f));
}

TEST_P (HostedPlugin, RestoresTheStateSavedThroughTheHostIntoANewInstance)
{
    const auto& format = GetParam();
    juce::StringArray changes;

    // Every parameter is moved to 0.8 of its range; each setting() call reads the cached default
    // report.
    for (const auto& parameter : expectedParameters())
        changes.addArray (setting (format, parameter.id, 0.8f));

    const auto report = runHost ("state-roundtrip", format, changes);

    for (const auto& expected : expectedParameters())
    {
        SCOPED_TRACE (expected.id);
        const auto before = parameterOf (report["defaults"], format, expected.id);
        const auto saved = parameterOf (report["saved"], format, expected.id);
        const auto restored = parameterOf (report["restored"], format, expected.id);

        EXPECT_NE (saved["text"].toString(), before["text"].toString()) << "the change did not reach the plug-in";
        EXPECT_EQ (restored["text"].toString(), saved["text"].toString());
        // A VST3 host keeps the position it set; the plug-in snaps it to the parameter's step.
        EXPECT_NEAR (valueOf (restored), valueOf (saved), 1.0e-3f);
    }
}

TEST_P (HostedPlugin, AnImpulseComesBackAsAFiniteStereoReverbTail)
{
    const auto& format = GetParam();
    // 4800 samples at kSampleRate, with a unit impulse at the first sample of both channels.
    juce::AudioBuffer<float> impulse (2, seconds (0.1));
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);

    // One second of tail makes 1.1 seconds, 52800 samples, in all.
    const auto output = renderThroughHost (format, impulse, { "--tail", "1" });

    ASSERT_EQ (output.audio.getNumChannels(), 2);
    ASSERT_EQ (output.audio.getNumSamples(), seconds (1.1));
    EXPECT_TRUE (allFinite (output.audio));

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        // The direct sound must show within the first 50 ms (2400 samples).
        EXPECT_GT (output.audio.getMagnitude (ch, 0, seconds (0.05)), 0.1f) << "no direct sound";
        // Energy still present between 0.5 and 1.0 s, after the impulse has ended.
        EXPECT_GT (rms (output.audio, ch, seconds (0.5), seconds (1.0)), 1.0e-5) << "no reverberation half a second on";
    }

    // The two channels' springs are tuned slightly apart.
    EXPECT_GT (differingSamples (output.audio, seconds (0.05), seconds (1.0)), seconds (0.5));
}

TEST_P (HostedPlugin, WithMixAtZeroTheOutputIsTheInputTimesTheOutputGain)
{
    const auto& format = GetParam();
    // 12000 samples of the fixed test signal.
    const auto input = makeTestSignal (seconds (0.25));

    // The output gain's range, -24 to 12 dB, is linear: its middle is -6 dB.
    auto arguments = setting (format, "mix", 0.0f);
    arguments.addArray (setting (format, "outGain", 0.5f));
    arguments.addArray ({ "--tail", "0.1" });

    const auto output = renderThroughHost (format, input, arguments);
    ASSERT_EQ (output.audio.getNumChannels(), 2);
    ASSERT_EQ (output.audio.getNumSamples(), input.getNumSamples() + seconds (0.1));

    // 10^(-6/20), about 0.501, the gain that the output gain's midpoint should give.
    const auto gain = static_cast<float> (std::pow (10.0, -6.0 / 20.0));
    auto largestError = 0.0f;

    // Only the input's length is compared; the tail is checked below.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            largestError = std::max (largestError, std::abs (output.audio.getSample (ch, i) - input.getSample (ch, i) * gain));

    EXPECT_LT (largestError, 1.0e-6f);
    // With no wet signal, the 4800 tail samples in both channels must be exactly zero.
    EXPECT_EQ (output.audio.getMagnitude (input.getNumSamples(), seconds (0.1)), 0.0f) << "a wet tail came through";
}

// Test names end in the format's name, such as .../VST3 and .../LV2.
INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, testing::Values (vst3Format(), lv2Format()),
    [] (const auto& test)
    { return test.param.name.toStdString(); });
