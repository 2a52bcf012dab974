// The nine factory presets as the host's programs: names, values, what choosing one
// changes and tells, and what it leaves alone.

#include "ParameterAccess.h"
#include "PluginProcessor.h"
#include "ProcessorProbes.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

using tolvane::test::NotificationCounter;

namespace
{
using tolvane::kFactoryPresets;
using tolvane::kParameters;
using tolvane::ParameterId;
using tolvane::test::allPlainValues;
using tolvane::test::parameter;
using tolvane::test::plainValue;
using tolvane::test::setPlainValue;

// The preset count as an int, for comparing with getNumPrograms and for program indices.
constexpr int kNumPresets = static_cast<int> (kFactoryPresets.size());

// Program names must match the preset table, be non-empty, have no spaces at either end and all
// differ, and indices outside the list give an empty name.
TEST (Presets, NamesAsTheHostListsThem)
{
    TolvaneProcessor processor;

    ASSERT_EQ (processor.getNumPrograms(), kNumPresets);
    std::set<juce::String> distinct;

    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        const auto name = processor.getProgramName (i);
        EXPECT_EQ (name, kFactoryPresets[static_cast<size_t> (i)].name);
        EXPECT_TRUE (name.isNotEmpty()) << "validators reject an empty program name";
        EXPECT_EQ (name, name.trim()) << "no stray spaces";
        distinct.insert (name);
    }

    // The set's size equals the table's only if no two names are the same.
    EXPECT_EQ (distinct.size(), kFactoryPresets.size()) << "a host lists presets by name";

    // Includes the int extremes, so the bounds check must hold at both ends of int.
    for (const int outside : { -1, kNumPresets, 100, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        EXPECT_EQ (processor.getProgramName (outside), "") << outside;
}

// Preset 0 must equal every parameter's default, both as the converted normalised default and as
// the current plain value, and program 0 is current from construction.
TEST (Presets, FirstIsTheDefaults)
{
    TolvaneProcessor processor;

    for (const auto& info : kParameters)
    {
        auto& p = parameter (processor, info.id);
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getDefaultValue()), kFactoryPresets[0].values[tolvane::indexOf (info.id)])
            << info.name;
        EXPECT_FLOAT_EQ (plainValue (processor, info.id), kFactoryPresets[0].values[tolvane::indexOf (info.id)])
            << info.name;
    }

    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

// Every preset value must lie within its parameter's range and on its step grid: its steps from
// the start must be an integer within 1e-3, and snapToLegalValue must leave it unchanged.
TEST (Presets, EveryValueLiesInRangeAndOnItsGrid)
{
    TolvaneProcessor processor;

    for (const auto& preset : tolvane::kFactoryPresets)
    {
        for (const auto& info : tolvane::kParameters)
        {
            const auto value = preset.values[tolvane::indexOf (info.id)];
            SCOPED_TRACE (juce::String (preset.name) + " " + info.name);
            const auto& range = processor.parameter (info.id).getNormalisableRange();

            EXPECT_GE (value, range.start);
            EXPECT_LE (value, range.end);

            const auto steps = (value - range.start) / range.interval;
            EXPECT_NEAR (steps, std::round (steps), 1.0e-3f) << "off the step grid";
            EXPECT_FLOAT_EQ (range.snapToLegalValue (value), value);
        }
    }
}

TEST (Presets, ChoosingOneAppliesItsValuesAndRecordsIt)
{
    // Starting from another preset, so that a value left over would show.
    for (int index = 0; index < kNumPresets; ++index)
    {
        // A fresh processor per preset, so no earlier iteration's values carry over.
        const auto& expected = kFactoryPresets[static_cast<size_t> (index)];
        SCOPED_TRACE (expected.name);

        TolvaneProcessor processor;
        // The preset chosen first is the next one; for the last index it wraps to 0.
        processor.setCurrentProgram ((index + 1) % kNumPresets);
        processor.setCurrentProgram (index);

        EXPECT_EQ (processor.getCurrentProgram(), index);
        const auto values = allPlainValues (processor);

        for (const auto& info : kParameters)
            EXPECT_FLOAT_EQ (values[tolvane::indexOf (info.id)], expected.values[tolvane::indexOf (info.id)]) << info.name;
    }
}

// Preset 6 sets feedback above 1 and a lower output, and the shown texts are "105 %" and "-3.0".
TEST (Presets, SirenDrivesTheEchoPastUnityAndLowersTheOutput)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (6);

    EXPECT_EQ (processor.getCurrentProgram(), 6);
    EXPECT_EQ (processor.getProgramName (6), "Brask Siren");
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::outGain), -3.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterId::delayFb), 1.05f);
    EXPECT_EQ (parameter (processor, ParameterId::delayFb).getCurrentValueAsText(), "105 %");
    EXPECT_EQ (parameter (processor, ParameterId::outGain).getCurrentValueAsText(), "-3.0");
}

TEST (Presets, ChoosingOneNotifiesEveryParameterOnceWithoutGestures)
{
    TolvaneProcessor processor;
    // Program 3 is chosen once first, so the second choice below finds every value already in
    // place.
    processor.setCurrentProgram (3);

    // Choosing the same preset again changes nothing, yet still tells about all thirteen.
    NotificationCounter counter (processor);
    processor.setCurrentProgram (3);

    // counts is keyed by parameter index: one entry per parameter, each counted once, and no
    // gesture is begun.
    ASSERT_EQ (counter.counts.size(), kParameters.size());

    for (const auto& [index, count] : counter.counts)
        EXPECT_EQ (count, 1) << kParameters[static_cast<size_t> (index)].name;

    EXPECT_EQ (counter.gestures, 0);
}

// Choosing the program that is already current must still put back its values after knob changes.
TEST (Presets, ChoosingTheCurrentOneAgainUndoesKnobChanges)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (5);
    const auto applied = allPlainValues (processor);

    // Every parameter is set to normalised 0.123 by the host route; the ASSERT_NE below confirms
    // that at least one value moved.
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (0.123f);

    ASSERT_NE (allPlainValues (processor), applied);

    processor.setCurrentProgram (5);
    EXPECT_EQ (allPlainValues (processor), applied);
}

// Going to preset 8 first ensures the defaults come from choosing Init, not from construction; the
// check is on exact normalised defaults.
TEST (Presets, InitPutsEveryParameterBackToItsDefault)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (8);
    processor.setCurrentProgram (0);

    for (auto* p : processor.getParameters())
        EXPECT_EQ (p->getValue(), p->getDefaultValue()) << p->getName (64);
}

// Indices outside the list, int extremes included, keep program 2 current, keep the mix edit and
// send no notification.
TEST (Presets, OutOfRangeIndicesChangeNothing)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (2);
    parameter (processor, ParameterId::mix).setValueNotifyingHost (0.9f);
    const auto before = allPlainValues (processor);

    NotificationCounter counter (processor);

    for (const int outside : { -1, kNumPresets, kNumPresets + 1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        processor.setCurrentProgram (outside);
        EXPECT_EQ (processor.getCurrentProgram(), 2) << outside;
        EXPECT_EQ (allPlainValues (processor), before) << outside;
    }

    EXPECT_TRUE (counter.counts.empty());
}

// changeProgramName is ignored for the first, the last and an out-of-range index, and the count
// stays as before.
TEST (Presets, NamesCannotBeChanged)
{
    TolvaneProcessor processor;

    processor.changeProgramName (0, "Mine");
    processor.changeProgramName (kNumPresets - 1, "");
    processor.changeProgramName (42, "Elsewhere");

    EXPECT_EQ (processor.getProgramName (0), kFactoryPresets.front().name);
    EXPECT_EQ (processor.getProgramName (kNumPresets - 1), kFactoryPresets.back().name);
    EXPECT_EQ (processor.getNumPrograms(), kNumPresets);
}

// A plain host edit and one inside a gesture both leave program 4 as the current program.
TEST (Presets, KnobsAndAutomationLeaveTheCurrentProgramAlone)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (4);

    parameter (processor, ParameterId::decay).setValueNotifyingHost (0.1f);
    parameter (processor, ParameterId::highCut).beginChangeGesture();
    parameter (processor, ParameterId::highCut).setValueNotifyingHost (0.9f);
    parameter (processor, ParameterId::highCut).endChangeGesture();

    EXPECT_EQ (processor.getCurrentProgram(), 4);
}

//==============================================================================
// A VST3 host hears a program change's edits only after the next block and applies them
// then: Ardour, reopening a project, re-selects the project's program, restores the state,
// and at its first process call applies the program's edits over it. What a host does
// before that block, and what the block must play.
constexpr int kVocalThrow = 7;

// One 64-sample stereo block of silence with no MIDI, through the normal or the bypassed route.
void processOneBlock (TolvaneProcessor& processor, bool bypassed = false)
{
    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();
    juce::MidiBuffer midi;

    if (bypassed)
        processor.processBlockBypassed (silence, midi);
    else
        processor.processBlock (silence, midi);
}

// Compares every parameter's plain value with the expected set, within float tolerance.
void expectPlays (TolvaneProcessor& processor, const tolvane::ParameterValues& expected)
{
    const auto values = allPlainValues (processor);

    for (const auto& info : kParameters)
        EXPECT_FLOAT_EQ (values[tolvane::indexOf (info.id)], expected[tolvane::indexOf (info.id)]) << info.name;
}

// The state a project would hold: preset 7 with mix, delayTime and drive edited after choosing it.
tolvane::ParameterValues vocalThrowEdited()
{
    auto values = kFactoryPresets[kVocalThrow].values;
    values[tolvane::indexOf (ParameterId::mix)] = 0.6f;
    values[tolvane::indexOf (ParameterId::delayTime)] = 600.0f;
    values[tolvane::indexOf (ParameterId::drive)] = 0.7f;
    return values;
}

// The saved block is made on a separate processor (program 7, then the three edits) and loaded
// into the target, as reopening a project does.
void restoreVocalThrowEdited (TolvaneProcessor& processor)
{
    TolvaneProcessor saving;
    saving.setCurrentProgram (kVocalThrow);

    for (const auto id : { ParameterId::mix, ParameterId::delayTime, ParameterId::drive })
        setPlainValue (saving, id, vocalThrowEdited()[tolvane::indexOf (id)]);

    juce::MemoryBlock state;
    saving.getStateInformation (state);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

// The program's edits as the host applies them at the start of its next process call.
void applyProgramEditsAgain (TolvaneProcessor& processor, int program)
{
    // Writes every parameter of the program's preset again through setPlainValue.
    for (const auto& info : kParameters)
        setPlainValue (processor, info.id, kFactoryPresets[static_cast<size_t> (program)].values[tolvane::indexOf (info.id)]);
}

// Takes the values by copy, so the caller's set stays unchanged.
tolvane::ParameterValues withMix (tolvane::ParameterValues values, float mix)
{
    values[tolvane::indexOf (ParameterId::mix)] = mix;
    return values;
}

// One host sequence: its name for the test's name, the steps after the program choice, and the
// values the next block must play.
struct AfterAProgram
{
    const char* name;
    std::function<void (TolvaneProcessor&)> hostSteps;
    tolvane::ParameterValues played;
};

// Lets googletest print a case by its name instead of its raw bytes.
void PrintTo (const AfterAProgram& steps, std::ostream* os)
{
    *os << steps.name;
}

// Restore then the program's edits must play the restored edits, and a later knob must win over
// both. Another program chosen after the restore plays that program. With a block processed before
// the restore, the re-applied edits play as the preset's values.
const AfterAProgram kStepsAfterAProgram[] = {
    { "RestoreThenTheProgramsEdits",
        [] (TolvaneProcessor& p)
        {
            restoreVocalThrowEdited (p);
            applyProgramEditsAgain (p, kVocalThrow);
        },
        vocalThrowEdited() },
    { "RestoreThenTheProgramsEditsThenAKnob",
        [] (TolvaneProcessor& p)
        {
            restoreVocalThrowEdited (p);
            applyProgramEditsAgain (p, kVocalThrow);
            setPlainValue (p, ParameterId::mix, 0.9f);
        },
        withMix (vocalThrowEdited(), 0.9f) },
    { "RestoreThenAnotherProgram",
        [] (TolvaneProcessor& p)
        {
            restoreVocalThrowEdited (p);
            p.setCurrentProgram (2);
        },
        kFactoryPresets[2].values },
    { "ABlockThenARestoreThenTheSameValuesAgain",
        [] (TolvaneProcessor& p)
        {
            processOneBlock (p);
            restoreVocalThrowEdited (p);
            applyProgramEditsAgain (p, kVocalThrow);
        },
        kFactoryPresets[kVocalThrow].values },
};

class ProgramThenHost : public testing::TestWithParam<AfterAProgram>
{
};

// Prepared at 48 kHz with 64-sample blocks, program 7 chosen, then the case's host steps; only
// after one block are the played values checked.
TEST_P (ProgramThenHost, TheNextBlockPlaysWhatTheHostMeantLast)
{
    const auto& steps = GetParam();
    TolvaneProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    processor.setCurrentProgram (kVocalThrow);
    steps.hostSteps (processor);
    processOneBlock (processor);
    expectPlays (processor, steps.played);
}

// A host that bypasses the plug-in runs the bypassed block instead, which settles them too.
TEST (Presets, ABypassedBlockAlsoPutsARestoreBackOverTheProgramsEdits)
{
    TolvaneProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    processor.setCurrentProgram (kVocalThrow);
    restoreVocalThrowEdited (processor);
    applyProgramEditsAgain (processor, kVocalThrow);
    processOneBlock (processor, true);
    expectPlays (processor, vocalThrowEdited());
}

// Each instance is named by its case's name field.
INSTANTIATE_TEST_SUITE_P (Steps, ProgramThenHost, testing::ValuesIn (kStepsAfterAProgram),
    [] (const testing::TestParamInfo<AfterAProgram>& test)
    { return std::string (test.param.name); });

// The host then hears every value again from that block, so what it applied last from the
// program's edits is replaced by what the block plays; the block after is quiet.
TEST (Presets, TheBlockAfterAProgramChangeTellsEveryValueOnceMore)
{
    TolvaneProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    processor.setCurrentProgram (3);

    // Counting starts after the program choice, and two blocks are run: across both, each
    // parameter is told once, so the second block tells nothing.
    NotificationCounter counter (processor);
    processOneBlock (processor);
    processOneBlock (processor);

    ASSERT_EQ (counter.counts.size(), kParameters.size());

    for (const auto& [index, count] : counter.counts)
        EXPECT_EQ (count, 1) << kParameters[static_cast<size_t> (index)].name;

    EXPECT_EQ (counter.gestures, 0);
}
} // namespace
