// The fast engine against the plain reference chain (tests/reference), without the
// framework: every factory preset at the rates hosts use, mono and stereo, and random
// settings up to the ends of every range. The engine computes every sample as the
// reference does, with its own tanh and exponentials in place of the C library's (and its
// own copy of the library's sine); those differ from the library's in the last bit now and
// then, and the bounds say how far that may carry over ten seconds. Self-oscillating echoes let a difference grow, so
// random settings get the looser bound.
//
// The sanitizer build renders two seconds instead of ten (TOLVANE_SHORT_RENDERS): the same
// code paths, at a fraction of the time; the Release build runs the full renders.

#include "ChainRenders.h"
#include "Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using dsptest::Block;
using dsptest::Blocks;
using dsptest::Channels;
using dsptest::cutInto;
using dsptest::heldSettings;
using dsptest::renderEngine;
using dsptest::renderReference;
using dsptest::totalLength;

#if defined(TOLVANE_SHORT_RENDERS)
constexpr double kRenderSeconds = 2.0;
#else
constexpr double kRenderSeconds = 10.0;
#endif

constexpr double kRates[] { 44100.0, 48000.0, 96000.0 };
constexpr float kPresetBound = 1.0e-6f;
constexpr float kRandomSettingsBound = 1.0e-5f;

// A small linear congruential generator, the same on every platform.
struct Lcg
{
    uint32_t state;

    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f; // -1 .. 1
    }
};

// Plucks, noise bursts, a tone and silence, so that the tails ring down between them; a
// different signal on each channel.
Channels testSignal (int channels, double sampleRate, size_t length)
{
    Channels audio (static_cast<size_t> (channels), std::vector<float> (length, 0.0f));

    for (size_t ch = 0; ch < audio.size(); ++ch)
    {
        Lcg random { 777u + static_cast<uint32_t> (ch) };
        const auto second = static_cast<size_t> (sampleRate);

        for (size_t i = 0; i < length; ++i)
        {
            const auto inSecond = i % second;
            auto& x = audio[ch][i];

            if (inSecond == 0)
                x = 0.9f;
            else if (inSecond < second / 8)
                x = 0.25f * random.next();
            else if (inSecond > second / 3 && inSecond < second / 2)
                x = 0.4f * std::sin (0.031f * static_cast<float> (i) * static_cast<float> (ch + 1));
        }
    }

    return audio;
}

// The engine over the test signal.
Channels renderEngine (const Blocks& blocks, int channels, double sampleRate)
{
    return renderEngine (blocks, testSignal (channels, sampleRate, static_cast<size_t> (totalLength (blocks))), sampleRate);
}

// Both chains over the same signal and blocks; returns the largest difference of any sample.
float largestDifference (const Blocks& blocks, int channels, double sampleRate)
{
    const auto fast = renderEngine (blocks, channels, sampleRate);
    const auto plain = renderReference (blocks, testSignal (channels, sampleRate, static_cast<size_t> (totalLength (blocks))), sampleRate);
    float largest = 0.0f;

    for (size_t ch = 0; ch < fast.size(); ++ch)
        for (size_t i = 0; i < fast[ch].size(); ++i)
            largest = std::max (largest, std::abs (fast[ch][i] - plain[ch][i]));

    return largest;
}

TEST (EngineAccuracy, EveryPresetAtEveryRateMonoAndStereo)
{
    float largestSeen = 0.0f;

    for (const auto& preset : tolvane::kFactoryPresets)
    {
        for (const auto rate : kRates)
        {
            for (const int channels : { 1, 2 })
            {
                SCOPED_TRACE (std::string (preset.name) + " at " + std::to_string (rate) + " Hz, " + std::to_string (channels) + " channel(s)");
                const auto difference = largestDifference (heldSettings (tolvane::toParams (preset.values), rate, kRenderSeconds, 512), channels, rate);
                EXPECT_LT (difference, kPresetBound);
                largestSeen = std::max (largestSeen, difference);
            }
        }
    }

    RecordProperty ("largest_difference", std::to_string (largestSeen));
    std::printf ("largest difference over the presets: %g\n", static_cast<double> (largestSeen));
}

// The lowest and highest rates the engine is prepared at (kSampleRates), for a tenth of the
// usual render: at 768 kHz a second of it is as long as 16 s at 48 kHz, and enough for every
// delay and the echo's first repeats to show.
TEST (EngineAccuracy, AtTheEndsOfTheRangeOfRates)
{
    constexpr double seconds = kRenderSeconds / 10.0;

    for (const auto rate : { tolvane::kSampleRates.lowest, tolvane::kSampleRates.highest })
    {
        for (const auto* preset : { &tolvane::kFactoryPresets[0], &tolvane::kFactoryPresets[6] })
        {
            SCOPED_TRACE (std::string (preset->name) + " at " + std::to_string (rate) + " Hz");
            EXPECT_LT (largestDifference (heldSettings (tolvane::toParams (preset->values), rate, seconds, 512), 2, rate), kPresetBound);
        }
    }
}

// Random positions in every range, with each parameter at one end of its range a quarter of
// the time, and the hardest case for the echo: feedback 115 % at full drive.
tolvane::Params randomSettings (std::mt19937& random)
{
    std::uniform_real_distribution<float> position (0.0f, 1.0f);
    std::uniform_int_distribution<int> choice (0, 7);
    tolvane::ParameterValues values {};

    for (size_t i = 0; i < tolvane::kParameters.size(); ++i)
    {
        const auto& info = tolvane::kParameters[i];
        const auto pick = choice (random);
        values[i] = pick == 0 ? info.min : pick == 1 ? info.max
                                                     : info.min + (info.max - info.min) * position (random);
    }

    return tolvane::toParams (values);
}

TEST (EngineAccuracy, RandomSettingsUpToTheEndsOfTheRanges)
{
    std::mt19937 random (4242u);
    std::vector<tolvane::Params> cases;

    for (int k = 0; k < 10; ++k)
        cases.push_back (randomSettings (random));

    auto selfOscillating = tolvane::toParams (tolvane::defaultValues());
    selfOscillating.delayFb = 1.15f;
    selfOscillating.drive = 1.0f;
    selfOscillating.delayMix = 1.0f;
    selfOscillating.delayTime = 60.0f;
    cases.push_back (selfOscillating);

    float largestSeen = 0.0f;

    for (size_t k = 0; k < cases.size(); ++k)
    {
        SCOPED_TRACE ("case " + std::to_string (k));
        const auto difference = largestDifference (heldSettings (cases[k], 48000.0, kRenderSeconds, 256), 2, 48000.0);
        EXPECT_LT (difference, kRandomSettingsBound);
        largestSeen = std::max (largestSeen, difference);
    }

    std::printf ("largest difference over random settings: %g\n", static_cast<double> (largestSeen));
}

// Hosts cut their blocks short around automation points: a new value at every one of them
// for the settings that move within a block (the gains and the wobble depth), over blocks of
// 16 samples, over 1024-sample cycles split 32 + 992 at their points, and over long blocks.
// The others stay at their defaults; the output gain, up to +12 dB, makes the differences
// of rounding up to four times larger, hence the random settings' bound.
TEST (EngineAccuracy, SettingsThatMoveWithEveryBlock)
{
    struct Cycle
    {
        const char* name;
        std::vector<int> lengths;
    };

    const Cycle cycles[] { { "16", { 16 } }, { "32 + 992", { 32, 992 } }, { "4096", { 4096 } } };
    constexpr double rate = 48000.0;
    std::mt19937 random (17u);
    std::uniform_real_distribution<float> position (0.0f, 1.0f);

    float largestSeen = 0.0f;

    for (const auto& cycle : cycles)
    {
        SCOPED_TRACE (cycle.name);
        auto params = tolvane::toParams (tolvane::defaultValues());
        Blocks blocks;

        for (int start = 0, k = 0, length = static_cast<int> (kRenderSeconds * rate); start < length; ++k)
        {
            params.mix = position (random);
            params.delayMix = position (random);
            params.wobbleDepth = position (random);
            params.outGain = -24.0f + 36.0f * position (random);
            blocks.push_back ({ std::min (cycle.lengths[static_cast<size_t> (k) % cycle.lengths.size()], length - start), params });
            start += blocks.back().length;
        }

        for (const int channels : { 1, 2 })
        {
            const auto difference = largestDifference (blocks, channels, rate);
            EXPECT_LT (difference, kRandomSettingsBound) << channels << " channel(s)";
            largestSeen = std::max (largestSeen, difference);
        }
    }

    std::printf ("largest difference with moving settings: %g\n", static_cast<double> (largestSeen));
}

// The engine works through each block in runs shorter than its shortest loop, and its
// settings move over times of their own, never over a block: neither the runs' edges nor
// the blocks' may show. Wherever the settings change on the same samples, every way of
// cutting the audio into blocks gives the same bits, while the settings hold and while they
// move; and nothing depends on anything but the input (two renders give the same bits).
TEST (EngineAccuracy, SameBitsAtEveryBlockSizeAndOnEveryRun)
{
    auto held = tolvane::toParams (tolvane::defaultValues());
    held.delayTime = 5.0f; // the shortest run the echo allows
    held.delayFb = 0.9f;

    for (const auto rate : { 22050.0, 48000.0 })
    {
        // New settings every 2000 samples, over the whole of every range.
        std::mt19937 random (99u);
        Blocks moving;

        for (int k = 0; k < static_cast<int> (1.5 * rate) / 2000; ++k)
            moving.push_back ({ 2000, randomSettings (random) });

        for (const auto& [name, blocks] : { std::pair { "held settings", heldSettings (held, rate, 1.5, 4096) },
                 std::pair { "moving settings", moving } })
        {
            const auto expected = renderEngine (blocks, 2, rate);

            for (const int pieceLength : { 1, 7, 16, 109, 110, 239, 240, 1000 })
            {
                SCOPED_TRACE (std::string (name) + ", blocks of " + std::to_string (pieceLength) + " at " + std::to_string (rate) + " Hz");
                EXPECT_TRUE (renderEngine (cutInto (blocks, pieceLength), 2, rate) == expected);
            }

            EXPECT_TRUE (renderEngine (blocks, 2, rate) == expected) << "a second render should give the same bits";
        }
    }
}

// Hosts call the engine in floating-point modes of their own: many flush subnormals on their
// audio threads, others do not. The chain works with them flushed (inputs and results alike),
// and so it reads its settings: a subnormal setting (the next value above the bottom of a range
// of proportions) is zero, and a move of the wobble depth to it followed by one to zero, while
// the first is still on its way, is a single move, whatever the host's mode.
TEST (EngineAccuracy, SameBitsWhateverFloatingPointModeTheHostCallsIn)
{
    constexpr double rate = 48000.0;
    auto params = tolvane::toParams (tolvane::defaultValues());
    Blocks blocks;

    for (const float value : { 1.0f, std::numeric_limits<float>::denorm_min(), 0.0f })
    {
        params.wobbleDepth = value;
        blocks.push_back ({ 2400, params });
    }

    const auto input = testSignal (2, rate, static_cast<size_t> (totalLength (blocks)));
    const auto expected = renderEngine (blocks, input, rate);
    const tolvane::ScopedFlushDenormals hostsMode;
    EXPECT_TRUE (renderEngine (blocks, input, rate) == expected);
}
} // namespace
