// The nine factory presets as the host's programs: names, values, what choosing one
// changes and tells, and what it leaves alone.

#include "ParameterAccess.h"
#include "PluginProcessor.h"
#include "ProcessorProbes.h"

#include <gtest/gtest.h>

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

constexpr int kNumPresets = static_cast<int> (kFactoryPresets.size());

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

    EXPECT_EQ (distinct.size(), kFactoryPresets.size()) << "a host lists presets by name";

    for (const int outside : { -1, kNumPresets, 100, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        EXPECT_EQ (processor.getProgramName (outside), "") << outside;
}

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
        const auto& expected = kFactoryPresets[static_cast<size_t> (index)];
        SCOPED_TRACE (expected.name);

        TolvaneProcessor processor;
        processor.setCurrentProgram ((index + 1) % kNumPresets);
        processor.setCurrentProgram (index);

        EXPECT_EQ (processor.getCurrentProgram(), index);
        const auto values = allPlainValues (processor);

        for (const auto& info : kParameters)
            EXPECT_FLOAT_EQ (values[tolvane::indexOf (info.id)], expected.values[tolvane::indexOf (info.id)]) << info.name;
    }
}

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
    processor.setCurrentProgram (3);

    // Choosing the same preset again changes nothing, yet still tells about all thirteen.
    NotificationCounter counter (processor);
    processor.setCurrentProgram (3);

    ASSERT_EQ (counter.counts.size(), kParameters.size());

    for (const auto& [index, count] : counter.counts)
        EXPECT_EQ (count, 1) << kParameters[static_cast<size_t> (index)].name;

    EXPECT_EQ (counter.gestures, 0);
}

TEST (Presets, ChoosingTheCurrentOneAgainUndoesKnobChanges)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (5);
    const auto applied = allPlainValues (processor);

    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (0.123f);

    ASSERT_NE (allPlainValues (processor), applied);

    processor.setCurrentProgram (5);
    EXPECT_EQ (allPlainValues (processor), applied);
}

TEST (Presets, InitPutsEveryParameterBackToItsDefault)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (8);
    processor.setCurrentProgram (0);

    for (auto* p : processor.getParameters())
        EXPECT_EQ (p->getValue(), p->getDefaultValue()) << p->getName (64);
}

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
} // namespace
