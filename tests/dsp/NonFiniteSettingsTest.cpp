// A setting that arrives as NaN or an infinity, from a buggy host or modulator, leaves no
// trace: the engine keeps the setting's last finite value while it holds, so the output
// before, during and after is exactly that of an engine that never saw it.

#include "ChainRenders.h"
#include "Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace
{
using dsptest::Blocks;
using dsptest::Channels;

constexpr double kRate = 44100.0;
constexpr int kBlock = 256;

Channels noise (int length)
{
    Channels audio (2, std::vector<float> (static_cast<size_t> (length)));
    uint32_t state = 29u;

    for (auto& channel : audio)
        for (auto& x : channel)
        {
            state = state * 1664525u + 1013904223u;
            x = static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
        }

    return audio;
}

// A preset with every part of the chain audible.
tolvane::Params echoAndSpring() { return tolvane::toParams (tolvane::kFactoryPresets[4].values); }

// `finite` throughout, but for `during` blocks where `setting` is `value`.
Blocks withValueDuring (float tolvane::Params::*setting, float value, int before, int during, int after)
{
    auto blocks = dsptest::heldSettings (echoAndSpring(), (before + during + after) * kBlock, kBlock);

    for (int i = before; i < before + during; ++i)
        blocks[static_cast<size_t> (i)].params.*setting = value;

    return blocks;
}

std::string differenceBetween (const Channels& got, const Channels& expected)
{
    for (size_t ch = 0; ch < got.size(); ++ch)
        for (size_t i = 0; i < got[ch].size(); ++i)
            if (std::memcmp (&got[ch][i], &expected[ch][i], sizeof (float)) != 0)
                return "channel " + std::to_string (ch) + ", sample " + std::to_string (i) + ": " + std::to_string (got[ch][i])
                       + " instead of " + std::to_string (expected[ch][i]);

    return {};
}

TEST (NonFiniteSettings, LeaveTheSoundAsIfTheyNeverCame)
{
    const auto input = noise (90 * kBlock);
    const auto expected = dsptest::renderEngine (dsptest::heldSettings (echoAndSpring(), 90 * kBlock, kBlock), input, kRate);

    for (const auto& parameter : tolvane::kParameters)
    {
        for (const float value : { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (std::string (parameter.identifier) + " = " + std::to_string (value));
            const auto output = dsptest::renderEngine (withValueDuring (parameter.setting, value, 30, 30, 30), input, kRate);
            EXPECT_EQ (differenceBetween (output, expected), "");
        }
    }
}

// Before any finite value, a setting reads as zero: the output stays finite, and the first
// finite value takes over.
TEST (NonFiniteSettings, FromTheFirstBlockOnGiveAFiniteOutput)
{
    auto blocks = dsptest::heldSettings (echoAndSpring(), 60 * kBlock, kBlock);

    for (int i = 0; i < 20; ++i)
        for (const auto& parameter : tolvane::kParameters)
            blocks[static_cast<size_t> (i)].params.*parameter.setting = std::numeric_limits<float>::quiet_NaN();

    const auto output = dsptest::renderEngine (blocks, noise (60 * kBlock), kRate);
    double level = 0.0;

    for (const auto& channel : output)
        for (size_t i = 0; i < channel.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (channel[i])) << i;
            level = std::max (level, i >= 40u * kBlock ? std::abs (static_cast<double> (channel[i])) : 0.0);
        }

    EXPECT_GT (level, 0.1) << "the chain sounds once its settings are finite";
}
} // namespace
