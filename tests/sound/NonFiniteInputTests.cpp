// A sample that is not a finite number is processed as silence. Let through, one NaN would
// settle in the echo's and the tank's feedback loops, and the plug-in would put out nothing
// but NaN until the host prepared it again.

#include "SoundTestSupport.h"

#include <numeric>

namespace
{
using namespace sound;

constexpr double kRate = 44100.0;

struct NonFiniteCase
{
    const char* description;
    float value;
    size_t channel;
    std::vector<int> positions; // samples that get the value
};

TEST (NonFiniteInput, IsProcessedAsSilence)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr int blockSize = 512;

    // Inside the noise burst, so that the loops are busy when the sample arrives.
    const std::vector<NonFiniteCase> cases {
        { "NaN in the middle of a block", nan, 0, { 1000 } },
        { "+inf on the first sample of a block", inf, 0, { 2 * blockSize } },
        { "-inf on the last sample of a block", -inf, 1, { 3 * blockSize - 1 } },
        { "NaN as the very first sample", nan, 0, { 0 } },
        { "a signalling NaN", std::numeric_limits<float>::signaling_NaN(), 1, { 1500 } },
        { "a whole block of NaN", nan, 0, []
            { std::vector<int> p (blockSize); std::iota (p.begin(), p.end(), blockSize); return p; }() },
    };

    const std::vector<std::pair<const char*, Settings>> settings {
        { "defaults", {} },
        { "no mix", { { P::mix, 0 } } },
        { "all wet, echo fed back at 1.15", { { P::mix, 1 }, { P::delayFb, 1.15f }, { P::delayMix, 1 }, { P::delayTime, 40 } } },
    };

    const auto length = samplesFor (0.5, kRate);
    const Channels clean { burstToneSilence (length, kRate, 1u), burstToneSilence (length, kRate, 2u) };

    for (const auto& [settingsDescription, values] : settings)
    {
        for (const auto& c : cases)
        {
            for (const auto mono : { false, true })
            {
                if (mono && c.channel != 0)
                    continue;

                SCOPED_TRACE (juce::String (c.description) + ", " + settingsDescription + (mono ? ", mono" : ", stereo"));

                auto withZeros = mono ? Channels { clean[0] } : clean;
                auto withNonFinite = withZeros;

                for (const auto i : c.positions)
                {
                    withZeros[c.channel][static_cast<size_t> (i)] = 0.0f;
                    withNonFinite[c.channel][static_cast<size_t> (i)] = c.value;
                }

                Prepared a (kRate, values), b (kRate, values);
                const auto output = render (a.processor, withNonFinite, blockSize);

                for (const auto& channel : output)
                    EXPECT_TRUE (allFinite (channel));

                EXPECT_TRUE (bitIdentical (output, render (b.processor, withZeros, blockSize)));
            }
        }
    }
}
} // namespace
