// The sound is defined to the last bit: these fingerprints of whole renders change when
// any step of the signal chain changes order, precision or constant. They were recorded
// when the engine took its own tanh, exp and pow in place of the C library's (the
// library's tanhf, expf and powf come in variants that differ in the last bit from one
// processor to another; the engine's give the same bits everywhere).
//
// The wobble's sine is still the C library's sinf, so the fingerprints hold for the glibc
// this project is built and tested with (Debian 12); elsewhere they are skipped. The suite
// runs a second time with glibc's AVX2 and FMA variants switched off (see CMakeLists.txt).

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
    testing::Values (RenderCase { 0, 2, 44100.0, 0xF1B9170E27CCB2E9ull },
        RenderCase { 1, 2, 44100.0, 0x041A0DD521B92492ull },
        RenderCase { 2, 2, 44100.0, 0xE8377EF2D73E27ADull },
        RenderCase { 3, 2, 44100.0, 0xC5F4A43F49BBD21Aull },
        RenderCase { 4, 2, 44100.0, 0xDE8E5213F91C06AAull },
        RenderCase { 5, 2, 44100.0, 0x8C85F64E9FDA3482ull },
        RenderCase { 6, 2, 44100.0, 0xB22D2FFB7AA61D19ull },
        RenderCase { 7, 2, 44100.0, 0x4A7F8C56B076A03Aull },
        RenderCase { 8, 2, 44100.0, 0x9EE14A4FE760E63Cull },
        RenderCase { 0, 1, 48000.0, 0xFB60D8FCC99FA34Aull },
        RenderCase { 6, 2, 96000.0, 0x121C9A2F653F2929ull },
        RenderCase { 5, 1, 22050.0, 0xF582FA4017DFDDEAull }),
    [] (const testing::TestParamInfo<RenderCase>& testInfo)
    {
        return "program" + std::to_string (testInfo.param.program) + "_" + std::to_string (testInfo.param.channels) + "ch_"
               + std::to_string (static_cast<int> (testInfo.param.sampleRate)) + "Hz";
    });
} // namespace
