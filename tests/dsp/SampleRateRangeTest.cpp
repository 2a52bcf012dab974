// The engine outside its range of sample rates: a host cannot be refused, so at a rate it
// is not made for the engine computes nothing from that rate and passes its input through
// unchanged, until it is prepared at a rate within the range. (At the range's ends it runs
// as the reference chain does: EngineAccuracyTest.)

#include "Parameters.h"
#include "dsp/SampleRateRange.h"
#include "dsp/StereoEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using Channels = std::vector<std::vector<float>>;

constexpr int kBlock = 512;

// A click, then noise: anything the engine did to it would show in the first block.
Channels testSignal (int length)
{
    Channels audio (2, std::vector<float> (static_cast<size_t> (length), 0.0f));
    unsigned state = 12345u;

    for (auto& channel : audio)
    {
        channel[0] = 0.9f;

        for (size_t i = 1; i < channel.size(); ++i)
        {
            state = state * 1664525u + 1013904223u;
            channel[i] = 0.5f * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f);
        }
    }

    return audio;
}

Channels render (tolvane::StereoEngine& engine, Channels audio)
{
    const auto params = tolvane::toParams (tolvane::defaultValues());
    const auto length = static_cast<int> (audio[0].size());

    for (int start = 0; start < length; start += kBlock)
    {
        float* block[] { audio[0].data() + start, audio[1].data() + start };
        engine.setParams (params);
        engine.process (block, 2, std::min (kBlock, length - start));
    }

    return audio;
}

bool bitIdentical (const Channels& a, const Channels& b)
{
    for (size_t ch = 0; ch < a.size(); ++ch)
        if (a[ch].size() != b[ch].size() || std::memcmp (a[ch].data(), b[ch].data(), a[ch].size() * sizeof (float)) != 0)
            return false;

    return a.size() == b.size();
}

struct RateCase
{
    const char* what;
    double rate;
};

// clang-format off
const RateCase kRatesOutside[] = {
    { "zero",                              0.0 },
    { "negative",                          -44100.0 },
    { "NaN",                               std::numeric_limits<double>::quiet_NaN() },
    { "infinite",                          std::numeric_limits<double>::infinity() },
    { "negative infinite",                 -std::numeric_limits<double>::infinity() },
    { "the smallest above zero",           std::numeric_limits<double>::denorm_min() },
    { "just below the range",              std::nextafter (tolvane::kSampleRates.lowest, 0.0) },
    { "just above the range",              std::nextafter (tolvane::kSampleRates.highest, 1.0e9) },
    { "where the echo's length overflowed", 858993458.0 },
    { "1e12",                              1.0e12 },
    { "the largest double",                std::numeric_limits<double>::max() },
};
// clang-format on

TEST (SampleRateRange, EndsAreInsideAndNeighboursOutside)
{
    using tolvane::kSampleRates;
    EXPECT_TRUE (kSampleRates.contains (kSampleRates.lowest));
    EXPECT_TRUE (kSampleRates.contains (kSampleRates.highest));
    EXPECT_TRUE (kSampleRates.contains (44100.0));

    for (const auto& c : kRatesOutside)
        EXPECT_FALSE (kSampleRates.contains (c.rate)) << c.what;
}

TEST (SampleRateRange, OutsideItAFreshEnginePassesItsInputThrough)
{
    const auto input = testSignal (3 * kBlock + 100);

    for (const auto& c : kRatesOutside)
    {
        SCOPED_TRACE (c.what);
        tolvane::StereoEngine engine;
        engine.prepare (c.rate, kBlock);
        EXPECT_TRUE (bitIdentical (render (engine, input), input));
    }
}

// A host that reports an absurd rate in the middle of a session: the engine stops processing
// at once, and prepared again at a rate it is made for, it sounds like a fresh engine.
TEST (SampleRateRange, PreparedOutsideItThenWithinItSoundsFresh)
{
    const auto input = testSignal (3 * kBlock + 100);
    tolvane::StereoEngine fresh;
    fresh.prepare (48000.0, kBlock);
    const auto expected = render (fresh, input);
    ASSERT_FALSE (bitIdentical (expected, input)) << "the engine should change the sound at 48 kHz";

    for (const auto& c : kRatesOutside)
    {
        SCOPED_TRACE (c.what);
        tolvane::StereoEngine neverPrepared;
        neverPrepared.prepare (c.rate, kBlock);
        neverPrepared.prepare (48000.0, kBlock);
        EXPECT_TRUE (bitIdentical (render (neverPrepared, input), expected));

        tolvane::StereoEngine running;
        running.prepare (48000.0, kBlock);
        render (running, input);
        running.prepare (c.rate, kBlock);
        EXPECT_TRUE (bitIdentical (render (running, input), input));
    }
}
} // namespace
