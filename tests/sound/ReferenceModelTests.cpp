// The processor against the reference chain: every preset and the edge settings at the
// rates hosts use, settings that change from block to block, and the unit settings that the
// edge values must produce. The engine computes every sample as the reference does but with
// its own tanh and exponentials, which round differently from the C library's now and then:
// the outputs agree within 1e-6 for the presets and 1e-5 wherever the settings are pushed
// to their ends or move (a self-oscillating echo lets a difference grow). A fault in the
// wiring, the order of the steps or the timing of a setting is many times larger.

#include "ReferenceChain.h"

namespace
{
using namespace sound;

constexpr double kRates[] { 22050.0, 44100.0, 48000.0, 96000.0 };

// The edge settings run at the rate where the filters' upper limit binds hardest and at one
// of the other family; the presets cover every rate.
constexpr double kEdgeRates[] { 22050.0, 48000.0 };

constexpr float kPresetBound = 1.0e-6f;
constexpr float kPushedBound = 1.0e-5f;

// Long enough for the echo's second repeat, which is the first to pass its feedback path.
double runSecondsFor (TolvaneProcessor& processor)
{
    return std::max (0.5, 2.2 * static_cast<double> (plainValue (processor, P::delayTime)) * 0.001 + 0.05);
}

// Different signals on the two channels, so that a swapped or shared unit shows.
Channels stereoInput (double sampleRate, double seconds)
{
    const auto length = samplesFor (seconds, sampleRate);
    return { burstToneSilence (length, sampleRate, 11u), burstToneSilence (length, sampleRate, 23u) };
}

// Prepares both and runs them over the blocks, each with its own changes.
testing::AssertionResult matchesModel (TolvaneProcessor& processor, double sampleRate, const Channels& input,
    const std::vector<Block>& blocks, float bound)
{
    ReferenceChain model;
    model.prepare (sampleRate);
    processor.prepareToPlay (sampleRate, 4096);

    const auto run = runAgainstModel (processor, model, input, blocks);
    return closeTo (run.processorOutput, run.modelOutput, bound);
}

testing::AssertionResult matchesModel (TolvaneProcessor& processor, double sampleRate, const Channels& input, float bound)
{
    return matchesModel (processor, sampleRate, input, irregularBlocks (static_cast<int> (input[0].size())), bound);
}

TEST (AgainstModel, EveryPresetAtEveryRate)
{
    for (const auto rate : kRates)
    {
        for (int preset = 0; preset < kNumPresets; ++preset)
        {
            TolvaneProcessor processor;
            processor.setCurrentProgram (preset);
            SCOPED_TRACE (processor.getProgramName (preset) + " at " + juce::String (rate) + " Hz");

            EXPECT_TRUE (matchesModel (processor, rate, stereoInput (rate, runSecondsFor (processor)), kPresetBound));
        }
    }
}

struct EdgeCase
{
    const char* description;
    Settings settings; // on top of the defaults
};

const std::vector<EdgeCase> kEdgeCases {
    { "low cut 50 Hz: below the echo's 120 Hz", { { P::lowCut, 50 } } },
    { "low cut 20 Hz", { { P::lowCut, 20 } } },
    { "low cut 1000 Hz: above the echo's 120 Hz", { { P::lowCut, 1000 } } },
    { "high cut 15000 Hz: above the echo's 6000 Hz", { { P::highCut, 15000 } } },
    { "high cut 20000 Hz: beyond 0.49 x rate at 22.05 kHz", { { P::highCut, 20000 } } },
    { "high cut 1000 Hz", { { P::highCut, 1000 } } },
    { "tension 1: channel 1 held at 1", { { P::tension, 1 } } },
    { "tension 0", { { P::tension, 0 } } },
    { "tension 0.99: only channel 1 held", { { P::tension, 0.99f } } },
    { "wobble rate 12 Hz: channel 1 held at 12 Hz", { { P::wobbleRate, 12 } } },
    { "wobble rate 0.05 Hz", { { P::wobbleRate, 0.05f } } },
    { "wobble depth 0", { { P::wobbleDepth, 0 } } },
    { "wobble depth 1", { { P::wobbleDepth, 1 } } },
    { "decay 0", { { P::decay, 0 } } },
    { "decay 1", { { P::decay, 1 } } },
    { "spring damp 800 Hz", { { P::springDamp, 800 } } },
    { "spring damp 12000 Hz", { { P::springDamp, 12000 } } },
    { "delay time 20 ms", { { P::delayTime, 20 } } },
    { "delay time 2000 ms", { { P::delayTime, 2000 } } },
    { "echo feedback 1.15 at full drive", { { P::delayFb, 1.15f }, { P::drive, 1 }, { P::delayTime, 60 } } },
    { "echo feedback 0, drive 0", { { P::delayFb, 0 }, { P::drive, 0 } } },
    { "delay mix 0", { { P::delayMix, 0 } } },
    { "delay mix 1", { { P::delayMix, 1 } } },
    { "mix 0", { { P::mix, 0 } } },
    { "mix 1", { { P::mix, 1 } } },
    { "output -24 dB", { { P::outGain, -24 } } },
    { "output +12 dB", { { P::outGain, 12 } } },
};

TEST (AgainstModel, EdgeSettings)
{
    for (const auto rate : kEdgeRates)
    {
        for (const auto& edge : kEdgeCases)
        {
            SCOPED_TRACE (juce::String (edge.description) + " at " + juce::String (rate) + " Hz");
            Prepared prepared (rate, edge.settings);

            EXPECT_TRUE (matchesModel (prepared.processor, rate, stereoInput (rate, runSecondsFor (prepared.processor)), kPushedBound));
        }
    }
}

TEST (AgainstModel, EveryParameterAtEitherEndOfItsRange)
{
    for (const auto normalised : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (normalised == 0.0f ? "all at minimum" : "all at maximum");
        TolvaneProcessor processor;
        setAllNormalised (processor, normalised);

        EXPECT_TRUE (matchesModel (processor, 44100.0, stereoInput (44100.0, runSecondsFor (processor)), kPushedBound));
    }
}

// Automation and preset changes land between blocks: each block runs with the values read
// at its start, while the echo's glide and every unit's state carry over.
TEST (AgainstModel, SettingsThatChangeBetweenBlocks)
{
    constexpr double rate = 48000.0;
    const auto input = stereoInput (rate, 2.0);
    const auto length = static_cast<int> (input[0].size());

    std::mt19937 random (5u);
    std::uniform_int_distribution<int> blockLength (0, 3000);
    std::uniform_real_distribution<float> position (0.0f, 1.0f);
    std::uniform_int_distribution<size_t> whichParameter (0, tolvane::kParameters.size() - 1);

    TolvaneProcessor processor;
    std::vector<Block> blocks;

    for (int pos = 0; pos < length;)
    {
        Block block { std::min (blockLength (random), length - pos) };

        // A few parameters at random positions, mapped back to plain values.
        for (int k = 0; k < 3; ++k)
        {
            const auto id = tolvane::kParameters[whichParameter (random)].id;
            block.settings.push_back ({ id, processor.parameter (id).convertFrom0to1 (position (random)) });
        }

        blocks.push_back (block);
        pos += block.length;
    }

    EXPECT_TRUE (matchesModel (processor, rate, input, blocks, kPushedBound));
}

TEST (AgainstModel, PresetChangesWhileTheTailRings)
{
    constexpr double rate = 44100.0;
    const auto input = stereoInput (rate, 3.0);
    const auto length = static_cast<int> (input[0].size());

    // Another preset every tenth of a second.
    std::vector<Block> blocks;

    for (int pos = 0, k = 0; pos < length; pos += 4410, ++k)
    {
        Block block { std::min (4410, length - pos) };
        block.program = (4 * k) % kNumPresets;
        blocks.push_back (block);
    }

    TolvaneProcessor processor;
    EXPECT_TRUE (matchesModel (processor, rate, input, blocks, kPushedBound));
}

TEST (AgainstModel, MonoAndFourChannelBuffers)
{
    constexpr double rate = 44100.0;
    const auto stereo = stereoInput (rate, 1.0);

    const Channels mono { stereo[0] };
    const Channels four { stereo[0], stereo[1], noise (static_cast<int> (stereo[0].size()), 3u), noise (static_cast<int> (stereo[0].size()), 4u) };

    for (const auto* input : { &mono, &four })
    {
        SCOPED_TRACE (testing::Message() << input->size() << " channels");
        TolvaneProcessor processor;
        EXPECT_TRUE (matchesModel (processor, rate, *input, kPresetBound));
    }
}

//==============================================================================
// The unit settings that the edge values stand for, as the model derives them. Together
// with the comparisons above, they show that the processor uses these numbers.
struct ExpectedSettings
{
    const char* description;
    Settings settings;
    std::array<std::vector<std::pair<float ChannelSettings::*, float>>, 2> expected; // channel 0, channel 1
};

TEST (AgainstModel, EdgeValuesBecomeTheseUnitSettings)
{
    using C = ChannelSettings;

    const std::vector<ExpectedSettings> cases {
        { "defaults",
            {},
            { { { { &C::tension, 0.5f }, { &C::dispersionCoefficient, 0.71f }, { &C::baseDelayMs, 45.0f }, { &C::loopFeedback, 0.7865f },
                    { &C::wobbleRateHz, 0.8f }, { &C::echoDelayMs, 373.875f }, { &C::echoDrive, 1.9f },
                    { &C::echoLowCutHz, 120.0f }, { &C::outLowCutHz, 80.0f }, { &C::echoHighCutHz, 6000.0f }, { &C::outHighCutHz, 9000.0f } },
                { { &C::tension, 0.52f }, { &C::dispersionCoefficient, 0.7184f }, { &C::baseDelayMs, 44.2f },
                    { &C::wobbleRateHz, 0.856f }, { &C::echoDelayMs, 375.0f } } } } },
        { "low cut 50 Hz",
            { { P::lowCut, 50 } },
            { { { { &C::outLowCutHz, 50.0f }, { &C::echoLowCutHz, 120.0f } }, { { &C::outLowCutHz, 50.0f }, { &C::echoLowCutHz, 120.0f } } } } },
        { "low cut 500 Hz",
            { { P::lowCut, 500 } },
            { { { { &C::outLowCutHz, 500.0f }, { &C::echoLowCutHz, 500.0f } }, { { &C::outLowCutHz, 500.0f }, { &C::echoLowCutHz, 500.0f } } } } },
        { "high cut 15000 Hz",
            { { P::highCut, 15000 } },
            { { { { &C::outHighCutHz, 15000.0f }, { &C::echoHighCutHz, 6000.0f } }, { { &C::outHighCutHz, 15000.0f }, { &C::echoHighCutHz, 6000.0f } } } } },
        { "high cut 3000 Hz",
            { { P::highCut, 3000 } },
            { { { { &C::outHighCutHz, 3000.0f }, { &C::echoHighCutHz, 3000.0f } }, { { &C::outHighCutHz, 3000.0f }, { &C::echoHighCutHz, 3000.0f } } } } },
        { "tension 1",
            { { P::tension, 1 } },
            { { { { &C::tension, 1.0f }, { &C::dispersionCoefficient, 0.92f }, { &C::baseDelayMs, 25.0f } },
                { { &C::tension, 1.0f }, { &C::dispersionCoefficient, 0.92f }, { &C::baseDelayMs, 25.0f } } } } },
        { "tension 0",
            { { P::tension, 0 } },
            { { { { &C::tension, 0.0f }, { &C::dispersionCoefficient, 0.5f }, { &C::baseDelayMs, 65.0f } },
                { { &C::tension, 0.02f }, { &C::baseDelayMs, 64.2f } } } } },
        { "wobble rate 12 Hz",
            { { P::wobbleRate, 12 } },
            { { { { &C::wobbleRateHz, 12.0f } }, { { &C::wobbleRateHz, 12.84f } } } } }, // the LFO holds 12.84 at 12
        { "decay 0", { { P::decay, 0 } }, { { { { &C::loopFeedback, 0.55f } }, { { &C::loopFeedback, 0.55f } } } } },
        { "decay 1", { { P::decay, 1 } }, { { { { &C::loopFeedback, 0.98f } }, { { &C::loopFeedback, 0.98f } } } } },
        { "delay time 20 ms", { { P::delayTime, 20 } }, { { { { &C::echoDelayMs, 19.94f } }, { { &C::echoDelayMs, 20.0f } } } } },
        { "delay time 2000 ms", { { P::delayTime, 2000 } }, { { { { &C::echoDelayMs, 1994.0f } }, { { &C::echoDelayMs, 2000.0f } } } } },
        { "echo feedback 1.15, drive 1",
            { { P::delayFb, 1.15f }, { P::drive, 1 } },
            { { { { &C::echoFeedback, 1.15f }, { &C::echoDrive, 4.0f } }, { { &C::echoFeedback, 1.15f }, { &C::echoDrive, 4.0f } } } } },
        { "drive 0", { { P::drive, 0 } }, { { { { &C::echoDrive, 1.0f } }, { { &C::echoDrive, 1.0f } } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        TolvaneProcessor processor;
        apply (processor, c.settings);
        const auto block = describeBlock (readParameters (processor));

        for (size_t ch = 0; ch < 2; ++ch)
            for (const auto& [field, value] : c.expected[ch])
                EXPECT_FLOAT_EQ (block.channels[ch].*field, value) << "channel " << ch;
    }
}

} // namespace
