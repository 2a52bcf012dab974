// The processor is a thin layer over the engine: choosing a program leaves the parameters at
// the values the engine's fingerprints are rendered with (SoundFingerprints.h), and a render
// through processBlock gives the engine's bits, so the fingerprints hold for the plug-in.

#include "ParameterAccess.h"
#include "PluginProcessor.h"
#include "SoundFingerprints.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using fingerprints::Channels;

uint32_t bitsOf (float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// The same input and blocks as the engine's render, through a host's processBlock.
Channels renderProcessor (int program, int channels, double sampleRate, int blockSize)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (program);
    processor.prepareToPlay (sampleRate, blockSize);

    auto audio = fingerprints::makeInput (channels, sampleRate);
    const auto length = static_cast<int> (audio[0].size());
    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += blockSize)
    {
        float* block[2] {};

        for (size_t ch = 0; ch < audio.size(); ++ch)
            block[ch] = audio[ch].data() + start;

        juce::AudioBuffer<float> buffer (block, channels, std::min (blockSize, length - start));
        processor.processBlock (buffer, midi);
    }

    return audio;
}

TEST (ProcessorMatchesEngine, EveryProgramLeavesTheParametersAtTheValuesTheEngineIsGiven)
{
    for (int program = 0; program < static_cast<int> (tolvane::kFactoryPresets.size()); ++program)
    {
        TolvaneProcessor processor;
        processor.setCurrentProgram (program);
        const auto expected = fingerprints::heldPresetValues (program);
        const auto held = tolvane::test::allPlainValues (processor);

        for (const auto& info : tolvane::kParameters)
            EXPECT_EQ (bitsOf (held[tolvane::indexOf (info.id)]), bitsOf (expected[tolvane::indexOf (info.id)]))
                << tolvane::kFactoryPresets[static_cast<size_t> (program)].name << ", " << info.identifier << ": "
                << held[tolvane::indexOf (info.id)] << " instead of " << expected[tolvane::indexOf (info.id)];
    }
}

// Two stereo presets at two rates, one of them with an output gain, and a mono one.
class ProcessorRender : public testing::TestWithParam<fingerprints::RenderCase>
{
};

TEST_P (ProcessorRender, GivesTheEnginesBits)
{
    const auto& c = GetParam();
    const auto processor = renderProcessor (c.program, c.channels, c.sampleRate, fingerprints::kBlockSize);
    const auto engine = fingerprints::renderEngine (c.program, c.channels, c.sampleRate, fingerprints::kBlockSize);

    EXPECT_EQ (fingerprints::fingerprint (processor), fingerprints::fingerprint (engine));
    EXPECT_EQ (fingerprints::fingerprint (processor), c.expected);
}

INSTANTIATE_TEST_SUITE_P (SomePresets, ProcessorRender,
    testing::Values (fingerprints::kRenderCases[3], fingerprints::kRenderCases[9], fingerprints::kRenderCases[10]),
    [] (const testing::TestParamInfo<fingerprints::RenderCase>& testInfo)
    { return fingerprints::nameOf (testInfo.param); });
} // namespace
