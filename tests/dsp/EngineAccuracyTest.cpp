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

#include "Parameters.h"
#include "../reference/ReferenceEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
using Channels = std::vector<std::vector<float>>;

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
Channels testSignal (int channels, double sampleRate, double seconds)
{
    const auto length = static_cast<size_t> (seconds * sampleRate);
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

std::vector<float*> pointersTo (Channels& audio)
{
    std::vector<float*> pointers;

    for (auto& channel : audio)
        pointers.push_back (channel.data());

    return pointers;
}

// Both chains over the same signal in blocks of `blockSize`, with the same settings for
// every block; returns the largest difference of any sample.
float largestDifference (const tolvane::Params& params, int channels, double sampleRate, double seconds, int blockSize)
{
    auto fast = testSignal (channels, sampleRate, seconds);
    auto plain = fast;
    const auto length = static_cast<int> (fast[0].size());

    tolvane::StereoEngine engine;
    engine.prepare (sampleRate, blockSize);
    reference::ReferenceEngine model;
    model.prepare (sampleRate);
    const auto settings = reference::describeBlock (params);

    auto fastPointers = pointersTo (fast);
    auto plainPointers = pointersTo (plain);

    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = std::min (blockSize, length - start);
        std::vector<float*> f, p;

        for (size_t ch = 0; ch < fast.size(); ++ch)
        {
            f.push_back (fastPointers[ch] + start);
            p.push_back (plainPointers[ch] + start);
        }

        engine.setParams (params);
        engine.process (f.data(), channels, n);
        model.process (p.data(), static_cast<size_t> (channels), static_cast<size_t> (n), settings);
    }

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
                const auto difference = largestDifference (tolvane::toParams (preset.values), channels, rate, kRenderSeconds, 512);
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
            EXPECT_LT (largestDifference (tolvane::toParams (preset->values), 2, rate, seconds, 512), kPresetBound);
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
        const auto difference = largestDifference (cases[k], 2, 48000.0, kRenderSeconds, 256);
        EXPECT_LT (difference, kRandomSettingsBound);
        largestSeen = std::max (largestSeen, difference);
    }

    std::printf ("largest difference over random settings: %g\n", static_cast<double> (largestSeen));
}
} // namespace

namespace
{
// The engine alone, in blocks of `blockSize`, the same settings throughout.
Channels renderEngine (const tolvane::Params& params, int blockSize, double sampleRate)
{
    auto audio = testSignal (2, sampleRate, 1.5);
    const auto length = static_cast<int> (audio[0].size());
    tolvane::StereoEngine engine;
    engine.prepare (sampleRate, blockSize);

    for (int start = 0; start < length; start += blockSize)
    {
        float* block[] { audio[0].data() + start, audio[1].data() + start };
        engine.setParams (params);
        engine.process (block, 2, std::min (blockSize, length - start));
    }

    return audio;
}

// The engine works through each block in runs shorter than its shortest loop: the runs'
// edges must not show, whatever the block size, and nothing may depend on anything but
// the input (two renders give the same bits).
TEST (EngineAccuracy, SameBitsAtEveryBlockSizeAndOnEveryRun)
{
    auto params = tolvane::toParams (tolvane::defaultValues());
    params.delayTime = 5.0f; // the shortest run the echo allows
    params.delayFb = 0.9f;

    for (const auto rate : { 22050.0, 48000.0 })
    {
        const auto expected = renderEngine (params, 512, rate);

        for (const int blockSize : { 1, 7, 109, 110, 239, 240, 1000, 4096 })
        {
            SCOPED_TRACE ("block size " + std::to_string (blockSize) + " at " + std::to_string (rate) + " Hz");
            EXPECT_TRUE (renderEngine (params, blockSize, rate) == expected);
        }

        EXPECT_TRUE (renderEngine (params, 512, rate) == expected) << "a second render should give the same bits";
    }
}
} // namespace
