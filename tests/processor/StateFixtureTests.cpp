// Old projects keep loading: saved-state blocks as this version wrote them, kept as files,
// restore to exactly the values they held and save back to the same bytes. A change that
// would open an existing project differently fails here.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
// Plain values in the parameter table's order: mix, decay, tension, wobbleDepth, wobbleRate,
// springDamp, delayTime, delayFb, delayMix, drive, lowCut, highCut, outGain. Nine digits give
// each single-precision value exactly.
using Values = std::array<float, TolvaneProcessor::numParameters>;

struct Fixture
{
    const char* file;
    Values values;
    const char* savesAs; // the file whose bytes a save gives after the restore
};

// clang-format off
const Fixture kFixtures[] {
    { "default.state",
      { 0.350000024f, 0.550000012f, 0.5f, 0.400000006f, 0.800000012f, 3500.0f, 375.0f, 0.400000006f, 0.300000012f, 0.300000012f, 80.0f, 9000.0f, 0.0f },
      "default.state" },
    { "preset-1-init.state",
      { 0.350000024f, 0.550000012f, 0.5f, 0.400000006f, 0.800000012f, 3500.0f, 375.0f, 0.400000006f, 0.300000012f, 0.300000012f, 80.0f, 9000.0f, 0.0f },
      "preset-1-init.state" },
    { "preset-2-skank-spring.state",
      { 0.280000001f, 0.350000024f, 0.780000031f, 0.200000003f, 1.0f, 6500.0f, 180.0f, 0.180000007f, 0.120000005f, 0.200000003f, 140.0f, 11000.0f, 0.0f },
      "preset-2-skank-spring.state" },
    { "preset-3-one-drop-tank.state",
      { 0.400000006f, 0.550000012f, 0.5f, 0.450000018f, 0.75f, 3500.0f, 300.0f, 0.150000006f, 0.100000001f, 0.300000012f, 90.0f, 8000.0f, 0.0f },
      "preset-3-one-drop-tank.state" },
    { "preset-4-boing-spring.state",
      { 0.450000018f, 0.700000048f, 0.880000055f, 0.900000036f, 1.5999999f, 5000.0f, 250.0f, 0.300000012f, 0.200000003f, 0.400000006f, 110.0f, 9000.0f, 0.0f },
      "preset-4-boing-spring.state" },
    { "preset-5-brask-echo-chamber.state",
      { 0.450000018f, 0.600000024f, 0.450000018f, 0.5f, 0.600000024f, 3000.0f, 500.0f, 0.75000006f, 0.5f, 0.5f, 100.0f, 4500.0f, 0.0f },
      "preset-5-brask-echo-chamber.state" },
    { "preset-6-deep-brask-cavern.state",
      { 0.550000012f, 0.900000036f, 0.400000006f, 0.600000024f, 0.5f, 2200.0f, 666.0f, 0.700000048f, 0.450000018f, 0.550000012f, 80.0f, 3500.0f, 0.0f },
      "preset-6-deep-brask-cavern.state" },
    { "preset-7-brask-siren.state",
      { 0.5f, 0.800000012f, 0.600000024f, 0.700000048f, 2.19999981f, 4000.0f, 350.0f, 1.05000007f, 0.400000006f, 0.600000024f, 100.0f, 5000.0f, -3.0f },
      "preset-7-brask-siren.state" },
    { "preset-8-vocal-throw.state",
      { 0.320000023f, 0.5f, 0.5f, 0.300000012f, 0.899999976f, 4500.0f, 444.0f, 0.550000012f, 0.350000024f, 0.350000024f, 120.0f, 7000.0f, 0.0f },
      "preset-8-vocal-throw.state" },
    { "preset-9-steppers-wash.state",
      { 0.5f, 0.800000012f, 0.550000012f, 0.550000012f, 0.699999988f, 2800.0f, 250.0f, 0.450000018f, 0.300000012f, 0.450000018f, 90.0f, 5500.0f, 0.0f },
      "preset-9-steppers-wash.state" },
    // Every range's ends and values between the steps' round numbers.
    { "edited.state",
      { 0.123000003f, 1.0f, 0.0f, 0.77700001f, 12.0f, 800.0f, 1234.0f, 1.14999998f, 0.5f, 0.999000072f, 1000.0f, 1000.0f, -24.0f },
      "edited.state" },
    // Names only delayTime and mix; restored into a fresh instance, the others keep their
    // defaults and are appended to what it saves.
    { "partial.state",
      { 0.600000024f, 0.550000012f, 0.5f, 0.400000006f, 0.800000012f, 3500.0f, 500.0f, 0.400000006f, 0.300000012f, 0.300000012f, 80.0f, 9000.0f, 0.0f },
      "partial-saved.state" },
};
// clang-format on

juce::MemoryBlock fixtureBytes (const char* file)
{
    juce::MemoryBlock block;
    const auto path = juce::File (TOLVANE_STATE_FIXTURES).getChildFile (file);

    if (! path.loadFileAsData (block))
        ADD_FAILURE() << "cannot read " << path.getFullPathName();

    return block;
}

Values plainValues (TolvaneProcessor& processor)
{
    Values values {};
    const auto& parameters = processor.getParameters();

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[static_cast<int> (i)]);
        values[i] = ranged->convertFrom0to1 (ranged->getValue());
    }

    return values;
}

std::string textOf (const juce::MemoryBlock& block)
{
    return block.getSize() > 8 ? std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 8) : std::string();
}
} // namespace

TEST (StateFixtures, EachRestoresExactlyAndSavesTheSameBytes)
{
    for (const auto& fixture : kFixtures)
    {
        SCOPED_TRACE (fixture.file);
        const auto block = fixtureBytes (fixture.file);
        ASSERT_GT (block.getSize(), 8u);

        // A partial block keeps what it does not name, so it starts from the defaults; a full
        // one must set every value, so it starts from values that none of them holds.
        TolvaneProcessor processor;
        const auto isPartial = std::string (fixture.file) != fixture.savesAs;

        if (! isPartial)
            for (auto* parameter : processor.getParameters())
                parameter->setValueNotifyingHost (0.777f);

        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        const auto restored = plainValues (processor);

        for (size_t i = 0; i < restored.size(); ++i)
            EXPECT_EQ (restored[i], fixture.values[i]) << processor.getParameters()[static_cast<int> (i)]->getName (64);

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        EXPECT_EQ (textOf (saved), textOf (fixtureBytes (fixture.savesAs)));
        EXPECT_TRUE (saved == fixtureBytes (fixture.savesAs)) << "the saved bytes differ";
    }
}
