// The last step of every sample, (dry × (1 − mix) + wet × mix) × gain, seen where it is
// simplest: with no wet signal the output is the input times the gain, exactly.

#include "SoundTestSupport.h"

namespace
{
using namespace sound;

constexpr double kRate = 44100.0;

// Noise whose first sample is 1, so that the first output sample is the gain itself.
Signal unitThenNoise (int length, unsigned int startValue)
{
    auto s = noise (length, startValue, 2.0f);
    s[0] = 1.0f;
    return s;
}

TEST (GainAndMix, NoMixIsTheInputTimesTheOutputGain)
{
    const std::vector<std::pair<float, float>> gains { { 0.0f, 1.0f }, { -24.0f, 0.0630957f }, { 12.0f, 3.98107f }, { -3.0f, 0.707946f } };
    const auto length = samplesFor (0.5, kRate);
    const auto left = unitThenNoise (length, 1u), right = unitThenNoise (length, 2u);

    for (const auto& [decibels, expectedGain] : gains)
    {
        SCOPED_TRACE (testing::Message() << decibels << " dB");
        Prepared prepared (kRate, { { P::mix, 0 }, { P::outGain, decibels } });
        const auto output = render (prepared.processor, { left, right });

        const auto gain = output[0][0];
        EXPECT_NEAR (gain, expectedGain, expectedGain * 2.0e-6f);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto& input = ch == 0 ? left : right;
            Signal scaled (input.size());
            std::transform (input.begin(), input.end(), scaled.begin(), [g = gain] (float x)
                { return x * g; });

            EXPECT_TRUE (bitIdentical (output[ch], scaled)) << "channel " << ch;
        }
    }
}

// A new output gain is reached in a straight line over 20 ms, however the host cuts the
// audio, and then holds exactly: with no mix and an input of ones, the output is the gain.
TEST (GainAndMix, TheOutputGainMovesOverTwentyMillisecondsWhateverTheBlocks)
{
    const auto length = samplesFor (0.2, kRate);
    const auto changeAt = 4096; // a block edge for every block length below
    const auto rampLength = samplesFor (0.02, kRate);
    const Signal ones (static_cast<size_t> (length), 1.0f);

    Prepared heldAtNewGain (kRate, { { P::mix, 0 }, { P::outGain, -24 } });
    const auto newGain = render (heldAtNewGain.processor, { ones, ones })[0].back();
    ASSERT_NEAR (newGain, 0.0630957f, 1.0e-6f);

    Channels first;

    for (const int blockSize : { 4096, 16, 32, 441 })
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
        Prepared prepared (kRate, { { P::mix, 0 } });
        Channels output { ones, ones };
        processInBlocks (prepared.processor, output, blockSize, 0, changeAt);
        setParameter (prepared.processor, P::outGain, -24);
        processInBlocks (prepared.processor, output, blockSize, changeAt);

        const auto& gain = output[0];
        EXPECT_EQ (gain[changeAt - 1], 1.0f);

        for (int k = 1; k < rampLength; ++k)
        {
            const auto at = static_cast<size_t> (changeAt - 1 + k);
            const auto straight = 1.0f + (newGain - 1.0f) * static_cast<float> (k) / static_cast<float> (rampLength);
            ASSERT_NEAR (gain[at], straight, 1.0e-6f) << k << " samples after the change";
            ASSERT_LT (gain[at], gain[at - 1]);
        }

        EXPECT_TRUE (std::all_of (gain.begin() + changeAt - 1 + rampLength, gain.end(), [newGain] (float g)
            { return g == newGain; }))
            << "from the 20 ms on, exactly the gain of one held there";

        if (first.empty())
            first = output;
        else
            EXPECT_TRUE (bitIdentical (output, first)) << "the same bits whatever the blocks";
    }
}

// The wet path does not depend on the mix: with mix 0 the units still run, so once the mix
// has opened (it takes 20 ms), the tail is exactly the one a fully wet run has at that point.
TEST (GainAndMix, TheUnitsRunOnUnheardAtNoMix)
{
    const auto input = burstToneSilence (samplesFor (1.5, kRate), kRate, 3u);
    const auto opened = samplesFor (1.0, kRate);

    Prepared allWet (kRate, { { P::mix, 1 } });
    Channels wet { input, input };
    processInBlocks (allWet.processor, wet, 441);

    Prepared dryThenWet (kRate, { { P::mix, 0 } });
    Channels output { input, input };
    processInBlocks (dryThenWet.processor, output, 441, 0, opened);
    EXPECT_TRUE (allZero (output[0], static_cast<size_t> (samplesFor (0.2, kRate)), static_cast<size_t> (opened)))
        << "silence in, silence out while dry";

    setParameter (dryThenWet.processor, P::mix, 1);
    processInBlocks (dryThenWet.processor, output, 441, opened);
    const auto rampedIn = opened + samplesFor (0.02, kRate);

    for (size_t ch = 0; ch < 2; ++ch)
    {
        const Signal tail (output[ch].begin() + rampedIn, output[ch].end());
        const Signal expected (wet[ch].begin() + rampedIn, wet[ch].end());

        EXPECT_GT (peak (tail), 1.0e-3f) << "the tail should ring, or this shows nothing";
        EXPECT_TRUE (bitIdentical (tail, expected)) << "channel " << ch;
    }
}

// Denormal samples are taken as zero for the whole block, dry path included.
TEST (GainAndMix, DenormalInputIsHeardAsSilence)
{
    const auto length = samplesFor (0.3, kRate);
    Signal denormals (static_cast<size_t> (length));

    for (size_t i = 0; i < denormals.size(); ++i)
        denormals[i] = (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min() * static_cast<float> (1 + i % 1000);

    ASSERT_EQ (std::fpclassify (denormals[999]), FP_SUBNORMAL);

    const std::vector<std::pair<const char*, Settings>> cases {
        { "no mix", { { P::mix, 0 } } },
        { "no mix, +12 dB", { { P::mix, 0 }, { P::outGain, 12 } } },
        { "defaults", {} },
        { "all wet, all echo", { { P::mix, 1 }, { P::delayMix, 1 } } },
    };

    for (const auto& [description, settings] : cases)
    {
        SCOPED_TRACE (description);
        Prepared withDenormals (kRate, settings), withZeros (kRate, settings);

        const auto output = render (withDenormals.processor, { denormals, denormals });
        EXPECT_TRUE (allZero (output[0]) && allZero (output[1]));
        EXPECT_TRUE (bitIdentical (output, render (withZeros.processor, { silence (length), silence (length) })));
    }
}

// The flush-to-zero mode belongs to the block: the caller's arithmetic is as it was.
TEST (GainAndMix, TheCallersFloatingPointModeIsRestored)
{
    volatile float smallest = std::numeric_limits<float>::min();
    volatile float half = 0.5f;
    ASSERT_NE (smallest * half, 0.0f) << "this thread already flushes denormals";

    Prepared prepared (kRate);
    render (prepared.processor, { noise (2048, 4u), noise (2048, 5u) });

    EXPECT_NE (smallest * half, 0.0f);
}
} // namespace
