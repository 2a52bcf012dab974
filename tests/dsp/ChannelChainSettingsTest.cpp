// The engine's chain works through runs of samples shorter than its shortest loop, reading
// every delay of a run before it writes the run: a loop or an echo shorter than the run
// would read samples that are not written yet. The engine's own settings never go there,
// but the chain takes any settings: it holds the loop's centre to at least 25 ms and the
// echo to at least 5 ms, whatever it is given, not-a-number included, and takes everything
// beyond the other end as the units do. Driven past both ends, it must sound like the
// reference chain given the settings it holds them to.

#include "dsp/fast/ChannelChain.h"
#include "reference/ReferenceEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
using tolvane::fast::ChannelChain;
using tolvane::fast::ChannelSettings;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

#if defined(TOLVANE_SHORT_RENDERS)
constexpr double kSeconds = 0.5;
#else
constexpr double kSeconds = 2.0;
#endif

// A busy tank and an echo that repeats at length: what comes back too early shows at once.
ChannelSettings busySettings (float loopMs, float echoMs)
{
    ChannelSettings s;
    s.loopDelayMs = loopMs;
    s.echoDelayMs = echoMs;
    s.echoFeedback = 0.9f;
    s.echoDrive = 2.0f;
    s.echoLowCutHz = 120.0f;
    s.echoHighCutHz = 6000.0f;
    s.loopFeedback = 0.9f;
    s.dispersion = 0.8f;
    s.wobbleRateHz = 3.0f;
    s.dampingHz = 6000.0f;
    s.outLowCutHz = 40.0f;
    s.outHighCutHz = 15000.0f;
    return s;
}

// Gains and depths that hold still: full wobble, the whole echo into the tank, all wet.
struct HeldRamps
{
    static constexpr float kDelayMix = 1.0f, kWobbleDepth = 1.0f, kDryGain = 0.0f, kMix = 1.0f, kGain = 1.0f;

    std::array<float, ChannelChain::kMaxRun> delayMix, wobbleDepth, dryGain, mix, gain;

    HeldRamps()
    {
        delayMix.fill (kDelayMix);
        wobbleDepth.fill (kWobbleDepth);
        dryGain.fill (kDryGain);
        mix.fill (kMix);
        gain.fill (kGain);
    }

    tolvane::fast::RunRamps run() const { return { delayMix.data(), wobbleDepth.data(), dryGain.data(), mix.data(), gain.data() }; }
};

// Clicks and noise bursts.
std::vector<float> testSignal (int length, double sampleRate)
{
    std::vector<float> x (static_cast<size_t> (length), 0.0f);
    uint32_t state = 99u;

    for (size_t i = 0; i < x.size(); ++i)
    {
        state = state * 1664525u + 1013904223u;
        const auto inTenth = i % static_cast<size_t> (0.1 * sampleRate);
        x[i] = inTenth == 0 ? 0.9f : (inTenth < 200 ? 0.3f * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f) : 0.0f);
    }

    return x;
}

std::vector<float> renderChain (const ChannelSettings& settings, std::vector<float> audio, double sampleRate)
{
    ChannelChain chain;
    chain.prepare (sampleRate);
    chain.set (settings);

    const HeldRamps ramps;
    const int longest = ChannelChain::longestRun (sampleRate);

    for (int first = 0, length = static_cast<int> (audio.size()); first < length; first += longest)
        ChannelChain::processRun<1> (tolvane::fast::bestKernels(), { &chain }, { audio.data() + first }, std::min (longest, length - first), ramps.run());

    return audio;
}

// The reference chain's first channel given the same settings, and the same gains.
std::vector<float> renderReference (const ChannelSettings& s, std::vector<float> audio, double sampleRate)
{
    reference::BlockSettings block {};
    block.channels[0] = { 0.0f, s.loopFeedback, s.dispersion, s.loopDelayMs, HeldRamps::kWobbleDepth, s.wobbleRateHz, s.dampingHz,
        s.echoDelayMs, s.echoFeedback, s.echoDrive, s.echoLowCutHz, s.echoHighCutHz, s.outLowCutHz, s.outHighCutHz };
    block.channels[1] = block.channels[0];
    block.mix = HeldRamps::kMix;
    block.dryGain = HeldRamps::kDryGain;
    block.delayMix = HeldRamps::kDelayMix;
    block.gain = HeldRamps::kGain;

    reference::ReferenceEngine chain;
    chain.prepare (sampleRate);
    float* channels[] { audio.data() };
    chain.process (channels, 1, audio.size(), block);
    return audio;
}

struct SettingsCase
{
    const char* what;
    float loopMs, echoMs; // given to the chain
    float heldLoopMs, heldEchoMs; // what the reference is given
};

const SettingsCase kCases[] {
    { "the shortest the engine sets", 25.0f, 5.0f, 25.0f, 5.0f },
    { "a 1 ms loop and no echo time", 1.0f, 0.0f, 25.0f, 5.0f },
    { "just short of both", 24.999998f, 4.9999995f, 25.0f, 5.0f },
    { "negative", -40.0f, -1.0e9f, 25.0f, 5.0f },
    { "minus infinity", -kInfinity, -kInfinity, 25.0f, 5.0f },
    { "not a number", kNaN, kNaN, 25.0f, 5.0f },
    { "huge: held at the memory's end, as the units hold it", 1.0e6f, 1.0e9f, 1.0e6f, 1.0e9f },
    { "infinite", kInfinity, kInfinity, kInfinity, kInfinity },
};

TEST (ChannelChainSettings, BeyondTheEndsItSoundsAsTheUnitsAtTheSettingsItHolds)
{
    for (const auto sampleRate : { 8000.0, 44100.0, 96000.0 })
    {
        const auto input = testSignal (static_cast<int> (kSeconds * sampleRate), sampleRate);

        for (const auto& c : kCases)
        {
            SCOPED_TRACE (std::string (c.what) + " at " + std::to_string (sampleRate) + " Hz");
            const auto fast = renderChain (busySettings (c.loopMs, c.echoMs), input, sampleRate);
            const auto plain = renderReference (busySettings (c.heldLoopMs, c.heldEchoMs), input, sampleRate);

            float largest = 0.0f;
            bool heard = false;

            for (size_t i = 0; i < fast.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (fast[i])) << "sample " << i;
                largest = std::max (largest, std::abs (fast[i] - plain[i]));
                heard = heard || fast[i] != 0.0f;
            }

            EXPECT_TRUE (heard);
            EXPECT_LT (largest, 1.0e-5f);
        }
    }
}
} // namespace
