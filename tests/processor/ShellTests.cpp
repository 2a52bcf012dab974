// What a host learns from the processor before it plays a note: identity, buses, the
// layouts it accepts and the fixed answers to its queries.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// One row of the layout table: the channel set of each input and each output bus, in bus order,
// and whether the processor must accept the layout they make. An empty list gives a layout with no
// bus on that side.
struct LayoutCase
{
    const char* description;
    std::vector<Set> inputs;
    std::vector<Set> outputs;
    bool accepted;
};

// Two channels that are not left and right, so a layout can have stereo's channel count and still
// not be stereo.
Set surroundPair()
{
    Set set;
    set.addChannel (Set::leftSurround);
    set.addChannel (Set::rightSurround);
    return set;
}

// Adds one bus per listed set, in the order given; the cases with an empty list rely on this to
// produce a layout with zero buses on that side.
juce::AudioProcessor::BusesLayout makeLayout (const LayoutCase& c)
{
    juce::AudioProcessor::BusesLayout layout;

    for (const auto& set : c.inputs)
        layout.inputBuses.add (set);

    for (const auto& set : c.outputs)
        layout.outputBuses.add (set);

    return layout;
}

class LayoutRule : public testing::TestWithParam<LayoutCase>
{
};

// A fresh processor for each row, so one case's verdict cannot depend on another's.
TEST_P (LayoutRule, AcceptsOnlyMatchingMonoOrStereo)
{
    const TolvaneProcessor processor;
    EXPECT_EQ (processor.isBusesLayoutSupported (makeLayout (GetParam())), GetParam().accepted);
}

// Only the first two rows are accepted: input and output must be the same set, and that set mono
// or stereo. Matching surround, quadraphonic or discrete sets are refused as well.
INSTANTIATE_TEST_SUITE_P (
    Layouts,
    LayoutRule,
    testing::Values (
        LayoutCase { "stereo to stereo", { Set::stereo() }, { Set::stereo() }, true },
        LayoutCase { "mono to mono", { Set::mono() }, { Set::mono() }, true },
        LayoutCase { "mono to stereo", { Set::mono() }, { Set::stereo() }, false },
        LayoutCase { "stereo to mono", { Set::stereo() }, { Set::mono() }, false },
        LayoutCase { "disabled input, stereo out", { Set::disabled() }, { Set::stereo() }, false },
        LayoutCase { "stereo in, disabled output", { Set::stereo() }, { Set::disabled() }, false },
        LayoutCase { "both disabled", { Set::disabled() }, { Set::disabled() }, false },
        LayoutCase { "no input bus, stereo out", {}, { Set::stereo() }, false },
        LayoutCase { "stereo in, no output bus", { Set::stereo() }, {}, false },
        LayoutCase { "no buses at all", {}, {}, false },
        LayoutCase { "5.1 to 5.1", { Set::create5point1() }, { Set::create5point1() }, false },
        LayoutCase { "surround pair to surround pair", { surroundPair() }, { surroundPair() }, false },
        LayoutCase { "two discrete channels", { Set::discreteChannels (2) }, { Set::discreteChannels (2) }, false },
        LayoutCase { "quadraphonic", { Set::quadraphonic() }, { Set::quadraphonic() }, false }),
    [] (const testing::TestParamInfo<LayoutCase>& testInfo)
    {
        // Test names may hold only letters, digits and underscores, so the description keeps
        // lower-case letters, digits and spaces, then turns spaces into underscores: "5.1 to 5.1"
        // becomes "51_to_51". Upper-case letters would be dropped, and two descriptions that end
        // up the same would clash.
        return juce::String (testInfo.param.description).retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ").replaceCharacter (' ', '_').toStdString();
    });

TEST (Layout, HostCanSwitchToMonoAndBack)
{
    TolvaneProcessor processor;
    // Starting from the current layout keeps the bus count the processor already has; only the
    // first bus on each side is replaced.
    auto mono = processor.getBusesLayout();
    mono.inputBuses.getReference (0) = Set::mono();
    mono.outputBuses.getReference (0) = Set::mono();

    // Asserted, since the channel counts below mean nothing if the switch was refused.
    ASSERT_TRUE (processor.setBusesLayout (mono));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);

    auto refused = mono;
    // Mono in with stereo out is the mismatched case the table refuses.
    refused.outputBuses.getReference (0) = Set::stereo();
    EXPECT_FALSE (processor.setBusesLayout (refused));
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1) << "a refused layout keeps the previous one";
}

TEST (Identity, OneStereoInputAndOutputBusNamedForTheHost)
{
    const TolvaneProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);

    const auto* input = processor.getBus (true, 0);
    const auto* output = processor.getBus (false, 0);
    EXPECT_EQ (input->getName(), "Input");
    EXPECT_EQ (output->getName(), "Output");
    EXPECT_EQ (input->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (output->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (input->isEnabled());
    EXPECT_TRUE (output->isEnabled());

    // The bus count stays fixed at one per side.
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canAddBus (false));
    EXPECT_FALSE (processor.canRemoveBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));
}

TEST (Identity, EveryInstanceIsNamedTolvane)
{
    const TolvaneProcessor first, second;
    EXPECT_EQ (first.getName(), "Tolvane");
    EXPECT_EQ (second.getName(), "Tolvane");
}

TEST (Identity, FreshInstanceStartsAtTheFirstProgramWithDefaults)
{
    TolvaneProcessor processor;

    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getNumPrograms(), 9);
    // The count is checked both as a number and against the factory table, so adding a preset to
    // the table also needs the literal changed.
    EXPECT_EQ (processor.getNumPrograms(), static_cast<int> (tolvane::kFactoryPresets.size()));

    for (auto* parameter : processor.getParameters())
        EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (64);
}

TEST (HostQueries, FixedAnswersBeforeAndAfterPreparing)
{
    TolvaneProcessor processor;

    // The same checks run before preparing, while prepared and after release, so no answer may
    // depend on preparation.
    const auto expectFixedAnswers = [&processor]
    {
        EXPECT_FALSE (processor.acceptsMidi());
        EXPECT_FALSE (processor.producesMidi());
        EXPECT_FALSE (processor.isMidiEffect());
        EXPECT_TRUE (processor.hasEditor());
        EXPECT_EQ (processor.getTailLengthSeconds(), 6.0);
        EXPECT_EQ (processor.getLatencySamples(), 0);
        EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    };

    expectFixedAnswers();
    processor.prepareToPlay (48000.0, 512);
    expectFixedAnswers();
    processor.releaseResources();
    expectFixedAnswers();
}
} // namespace
