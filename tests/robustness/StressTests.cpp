// Hostile audio and extreme hosts, driven by fixed random-number starts so that a failure
// reproduces: random parameter values at every block (the ends of every range included),
// block sizes from 0 to 8192, re-preparing at 8 kHz to 384 kHz mid-stream, buffers of 0
// to 8 channels, and input of silence, full scale, ±1e6, denormals and non-finite values.

#include "AllocationCounter.h"
#include "AudioChecks.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using tolvane::test::allFinite;

namespace
{
// Upper bounds for the random channel count and block size; the buffer is allocated once at this
// size and the processor is prepared with kMaxBlock, so no block exceeds the announced maximum.
constexpr int kMaxChannels = 8;
constexpr int kMaxBlock = 8192;

// The count entry is not an input kind; it only bounds the random choice and the switches.
enum class Input
{
    silence,
    fullScale,
    huge,
    denormal,
    noise,
    nonFinite,
    count
};

// Labels the input kind in failure messages; count or any other value gives "?".
const char* describe (Input input)
{
    switch (input)
    {
        case Input::silence: return "silence";
        case Input::fullScale: return "full scale";
        case Input::huge: return "+-1e6";
        case Input::denormal: return "denormals";
        case Input::noise: return "noise";
        case Input::nonFinite: return "NaN and infinities";
        case Input::count: break;
    }

    return "?";
}

// Writes every sample of every channel. The sign flips on each sample, so full scale and ±1e6
// alternate at the highest frequency. A denormal sample's size is denorm_min times 1 to 1000, e.g.
// 1000 × denorm_min at i = 999, which stays subnormal.
void fill (juce::AudioBuffer<float>& buffer, Input input, std::mt19937& random)
{
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick (0, 3);
    // A random index of 0 to 3 gives NaN, +inf, -inf or 0.5, so about a quarter of the samples are
    // finite.
    const float nonFinite[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(), 0.5f };

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto sign = (i & 1) != 0 ? -1.0f : 1.0f;

            switch (input)
            {
                case Input::silence: x[i] = 0.0f; break;
                case Input::fullScale: x[i] = sign; break;
                case Input::huge: x[i] = sign * 1.0e6f; break;
                case Input::denormal: x[i] = sign * std::numeric_limits<float>::denorm_min() * static_cast<float> (1 + i % 1000); break;
                case Input::noise: x[i] = noise (random); break;
                case Input::nonFinite: x[i] = nonFinite[pick (random)]; break;
                case Input::count: break;
            }
        }
    }
}

// Works on normalised values. Kinds 0 and 1 pin a parameter to either end of its range (a quarter
// of the time each); kinds 2 and 3 give a uniform position.
void setRandomParameters (TolvaneProcessor& processor, std::mt19937& random)
{
    std::uniform_real_distribution<float> position (0.0f, 1.0f);
    std::uniform_int_distribution<int> kind (0, 3);

    for (auto* parameter : processor.getParameters())
    {
        switch (kind (random))
        {
            case 0: parameter->setValueNotifyingHost (0.0f); break;
            case 1: parameter->setValueNotifyingHost (1.0f); break;
            default: parameter->setValueNotifyingHost (position (random)); break;
        }
    }
}

double randomSampleRate (std::mt19937& random)
{
    const double common[] = { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 };
    // Indices 0 to 7 pick a listed rate. Index 8, one time in nine, picks any rate in the same
    // span.
    std::uniform_int_distribution<int> pick (0, 8);
    const auto choice = pick (random);

    if (choice < 8)
        return common[choice];

    return std::uniform_real_distribution<double> (8000.0, 384000.0) (random);
}

class HostileHost : public testing::TestWithParam<uint32_t>
{
};

TEST_P (HostileHost, OutputStaysFiniteAndTheAudioThreadNeverAllocates)
{
    // Each run is seeded from the test parameter, so a failing run repeats exactly.
    std::mt19937 random (GetParam());
    std::uniform_int_distribution<int> channels (0, kMaxChannels);
    std::uniform_int_distribution<int> blockSize (0, kMaxBlock);
    std::uniform_int_distribution<int> inputKind (0, static_cast<int> (Input::count) - 1);
    // Each block has a 3 % chance of re-preparing, about 30 times over 1000 blocks. Full-size
    // blocks are forced 10 % of the time because the uniform size would almost never reach 8192.
    std::bernoulli_distribution reprepare (0.03);
    std::bernoulli_distribution fullBlock (0.1);

    TolvaneProcessor processor;
    auto sampleRate = randomSampleRate (random);
    processor.prepareToPlay (sampleRate, kMaxBlock);

    juce::AudioBuffer<float> buffer (kMaxChannels, kMaxBlock);
    juce::MidiBuffer midi;
    std::size_t allocations = 0;

    for (int block = 0; block < 1000; ++block)
    {
        if (reprepare (random))
        {
            sampleRate = randomSampleRate (random);
            processor.prepareToPlay (sampleRate, kMaxBlock);
        }

        setRandomParameters (processor, random);

        const auto input = static_cast<Input> (inputKind (random));
        // Channel and sample counts may be zero. The last argument avoids reallocating, since the
        // buffer already holds 8 × 8192.
        buffer.setSize (channels (random), fullBlock (random) ? kMaxBlock : blockSize (random), false, false, true);
        fill (buffer, input, random);

        {
            // Only processBlock runs inside this scope, so the test's own setSize and fill fall
            // outside the count.
            const AllocationCounter counter;
            processor.processBlock (buffer, midi);
            allocations += counter.count();
        }

        // The first non-finite block ends the run. The message gives the input, the shape and the
        // rate needed to reproduce it.
        ASSERT_TRUE (allFinite (buffer)) << "block " << block << ": " << describe (input) << " into "
                                         << buffer.getNumChannels() << " channels of " << buffer.getNumSamples()
                                         << " samples at " << sampleRate << " Hz";
    }

    // Allocations are summed and checked once, so a failure does not name the block that
    // allocated.
    EXPECT_EQ (allocations, 0u);
}

INSTANTIATE_TEST_SUITE_P (FixedRandomStarts, HostileHost, testing::Values (1u, 2u, 3u, 20261213u, 4242u, 777u));
} // namespace
