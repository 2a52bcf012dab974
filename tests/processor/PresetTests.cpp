// The nine factory presets as the host's programs: names, values, what choosing one
// changes and tells, and what it leaves alone.

#include "PluginProcessor.h"
#include "ProcessorProbes.h"

#include <gtest/gtest.h>

#include <map>

using tolvane::test::NotificationCounter;

namespace
{
const std::vector<const char*> kIds { "mix", "decay", "tension", "wobbleDepth", "wobbleRate", "springDamp", "delayTime",
                                      "delayFb", "delayMix", "drive", "lowCut", "highCut", "outGain" };

struct PresetCase
{
    const char* name;
    std::vector<float> values; // in kIds order
};

const std::vector<PresetCase> kFactory {
    { "Init", { 0.35f, 0.55f, 0.5f, 0.4f, 0.8f, 3500, 375, 0.4f, 0.3f, 0.3f, 80, 9000, 0 } },
    { "Skank Spring", { 0.28f, 0.35f, 0.78f, 0.2f, 1.0f, 6500, 180, 0.18f, 0.12f, 0.2f, 140, 11000, 0 } },
    { "One Drop Tank", { 0.4f, 0.55f, 0.5f, 0.45f, 0.75f, 3500, 300, 0.15f, 0.1f, 0.3f, 90, 8000, 0 } },
    { "Boing Spring", { 0.45f, 0.7f, 0.88f, 0.9f, 1.6f, 5000, 250, 0.3f, 0.2f, 0.4f, 110, 9000, 0 } },
    { "Brask Echo Chamber", { 0.45f, 0.6f, 0.45f, 0.5f, 0.6f, 3000, 500, 0.75f, 0.5f, 0.5f, 100, 4500, 0 } },
    { "Deep Brask Cavern", { 0.55f, 0.9f, 0.4f, 0.6f, 0.5f, 2200, 666, 0.7f, 0.45f, 0.55f, 80, 3500, 0 } },
    { "Brask Siren", { 0.5f, 0.8f, 0.6f, 0.7f, 2.2f, 4000, 350, 1.05f, 0.4f, 0.6f, 100, 5000, -3 } },
    { "Vocal Throw", { 0.32f, 0.5f, 0.5f, 0.3f, 0.9f, 4500, 444, 0.55f, 0.35f, 0.35f, 120, 7000, 0 } },
    { "Steppers Wash", { 0.5f, 0.8f, 0.55f, 0.55f, 0.7f, 2800, 250, 0.45f, 0.3f, 0.45f, 90, 5500, 0 } },
};

juce::RangedAudioParameter& parameter (TolvaneProcessor& processor, const char* id)
{
    return *processor.apvts.getParameter (id);
}

float plainValue (TolvaneProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

std::vector<float> allPlainValues (TolvaneProcessor& processor)
{
    std::vector<float> values;

    for (const auto* id : kIds)
        values.push_back (plainValue (processor, id));

    return values;
}


TEST (Presets, NamesAsTheHostListsThem)
{
    TolvaneProcessor processor;

    ASSERT_EQ (processor.getNumPrograms(), static_cast<int> (kFactory.size()));

    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        EXPECT_EQ (processor.getProgramName (i), kFactory[static_cast<size_t> (i)].name);
        EXPECT_TRUE (processor.getProgramName (i).isNotEmpty()) << "validators reject an empty program name";
    }

    for (const int outside : { -1, 9, 100, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        EXPECT_EQ (processor.getProgramName (outside), "") << outside;
}

TEST (Presets, InitEqualsTheDefaults)
{
    TolvaneProcessor processor;

    for (size_t i = 0; i < kIds.size(); ++i)
    {
        auto& p = parameter (processor, kIds[i]);
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getDefaultValue()), kFactory[0].values[i]) << kIds[i];
    }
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
    for (int index = 0; index < static_cast<int> (kFactory.size()); ++index)
    {
        const auto& expected = kFactory[static_cast<size_t> (index)];
        SCOPED_TRACE (expected.name);

        TolvaneProcessor processor;
        processor.setCurrentProgram (index);

        EXPECT_EQ (processor.getCurrentProgram(), index);
        const auto values = allPlainValues (processor);

        for (size_t i = 0; i < kIds.size(); ++i)
            EXPECT_FLOAT_EQ (values[i], expected.values[i]) << kIds[i];
    }
}

TEST (Presets, SirenDrivesTheEchoPastUnityAndLowersTheOutput)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (6);

    EXPECT_EQ (processor.getCurrentProgram(), 6);
    EXPECT_FLOAT_EQ (plainValue (processor, "outGain"), -3.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "delayFb"), 1.05f);
    EXPECT_EQ (parameter (processor, "delayFb").getCurrentValueAsText(), "105 %");
    EXPECT_EQ (parameter (processor, "outGain").getCurrentValueAsText(), "-3.0");
}

TEST (Presets, ChoosingOneNotifiesEveryParameterOnceWithoutGestures)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (3);

    // Choosing the same preset again changes nothing, yet still tells about all thirteen.
    NotificationCounter counter (processor);
    processor.setCurrentProgram (3);

    ASSERT_EQ (counter.counts.size(), kIds.size());

    for (const auto& [index, count] : counter.counts)
        EXPECT_EQ (count, 1) << kIds[static_cast<size_t> (index)];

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
    parameter (processor, "mix").setValueNotifyingHost (0.9f);
    const auto before = allPlainValues (processor);

    NotificationCounter counter (processor);

    for (const int outside : { -1, 9, 10, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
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
    processor.changeProgramName (8, "");
    processor.changeProgramName (42, "Elsewhere");

    EXPECT_EQ (processor.getProgramName (0), "Init");
    EXPECT_EQ (processor.getProgramName (8), "Steppers Wash");
    EXPECT_EQ (processor.getNumPrograms(), 9);
}

TEST (Presets, KnobsAndAutomationLeaveTheCurrentProgramAlone)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (4);

    parameter (processor, "decay").setValueNotifyingHost (0.1f);
    parameter (processor, "highCut").beginChangeGesture();
    parameter (processor, "highCut").setValueNotifyingHost (0.9f);
    parameter (processor, "highCut").endChangeGesture();

    EXPECT_EQ (processor.getCurrentProgram(), 4);
}
} // namespace
