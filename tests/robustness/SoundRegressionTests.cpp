// The sound is defined to the last bit: these fingerprints of whole renders change when
// any step of the signal chain changes order, precision or constant. They were recorded
// from the chain as it stood before non-finite input was mapped to silence, so they also
// prove that finite input sounds exactly as it did before that change.
//
// The fingerprints depend on the C library's sinf, tanhf, expf and powf, so they hold for
// the glibc this project is built and tested with (Debian 12); elsewhere they are skipped.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A small linear congruential generator: the standard library's distributions are not
// the same on every platform, this is.
struct Lcg
{
    uint32_t state;

    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f; // -1 .. 1
    }
};

// Two seconds of everything a session throws at the plug-in: clicks, noise, a tone,
// very loud samples, denormals and silence.
juce::AudioBuffer<float> makeInput (int channels, double sampleRate)
{
    const auto length = static_cast<int> (2.0 * sampleRate);
    juce::AudioBuffer<float> input (channels, length);
    input.clear();

    for (int ch = 0; ch < channels; ++ch)
    {
        Lcg random { 12345u + static_cast<uint32_t> (ch) };
        auto* x = input.getWritePointer (ch);

        x[0] = 1.0f;
        x[length / 4] = -0.8f;

        for (int i = length / 8; i < length / 4; ++i)
            x[i] = 0.3f * random.next();

        for (int i = length / 4 + 100; i < length / 2; ++i)
            x[i] = 0.5f * std::sin (0.05f * static_cast<float> (i));

        x[length / 2] = 1.0e6f;
        x[length / 2 + 1] = -1.0e6f;
        x[length / 2 + 2] = 1.0e-40f;
    }

    return input;
}

uint64_t fingerprint (const juce::AudioBuffer<float>& buffer)
{
    uint64_t hash = 1469598103934665603ull; // FNV-1a

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            uint32_t bits;
            const auto sample = buffer.getSample (ch, i);
            std::memcpy (&bits, &sample, sizeof bits);

            for (int byte = 0; byte < 4; ++byte)
            {
                hash ^= (bits >> (8 * byte)) & 0xFFu;
                hash *= 1099511628211ull;
            }
        }
    }

    return hash;
}

uint64_t renderFingerprint (int program, int channels, double sampleRate, int blockSize)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (program);
    processor.prepareToPlay (sampleRate, blockSize);

    auto audio = makeInput (channels, sampleRate);
    juce::MidiBuffer midi;

    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const auto length = std::min (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, start, length);
        processor.processBlock (block, midi);
    }

    return fingerprint (audio);
}

struct RenderCase
{
    int program;
    int channels;
    double sampleRate;
    uint64_t expected;
};

class SoundFingerprint : public testing::TestWithParam<RenderCase>
{
};

TEST_P (SoundFingerprint, MatchesTheRecordedRender)
{
#if ! defined(__GLIBC__) || ! defined(__x86_64__)
    GTEST_SKIP() << "fingerprints were recorded with glibc's maths library on x86-64";
#endif
    const auto& c = GetParam();
    EXPECT_EQ (renderFingerprint (c.program, c.channels, c.sampleRate, 512), c.expected)
        << "the sound of program " << c.program << " changed";
}

INSTANTIATE_TEST_SUITE_P (
    FactoryPresets,
    SoundFingerprint,
    testing::Values (RenderCase { 0, 2, 44100.0, 0xB611072F93BB9BB4ull },
                     RenderCase { 1, 2, 44100.0, 0x42EA74B319E5948Cull },
                     RenderCase { 2, 2, 44100.0, 0x39E1DBDF0BBCCC77ull },
                     RenderCase { 3, 2, 44100.0, 0x68F213AE91A97A9Full },
                     RenderCase { 4, 2, 44100.0, 0x1B1989170473677Cull },
                     RenderCase { 5, 2, 44100.0, 0x23A2C044BF69510Aull },
                     RenderCase { 6, 2, 44100.0, 0x04277719F1141E30ull },
                     RenderCase { 7, 2, 44100.0, 0x00FECD2E096BC440ull },
                     RenderCase { 8, 2, 44100.0, 0x7D527D938FC24265ull },
                     RenderCase { 0, 1, 48000.0, 0x9601E70C67009085ull },
                     RenderCase { 6, 2, 96000.0, 0x410CB76894F254E1ull },
                     RenderCase { 5, 1, 22050.0, 0x56C30887B4B314EEull }),
    [] (const testing::TestParamInfo<RenderCase>& testInfo)
    {
        return "program" + std::to_string (testInfo.param.program) + "_" + std::to_string (testInfo.param.channels) + "ch_"
             + std::to_string (static_cast<int> (testInfo.param.sampleRate)) + "Hz";
    });
} // namespace
