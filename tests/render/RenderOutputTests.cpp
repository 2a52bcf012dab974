// What a render produces: a 32-bit float WAV at the input's rate and channel count, as long
// as the input plus the tail, holding exactly what the processor makes of the input when a
// host runs it block by block.

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace rendertest;

namespace
{
struct FileCase
{
    const char* name;
    FileFormat format;
    const char* extension;
    int numChannels;
    double sampleRate;
    int bitsPerSample;
    std::vector<std::string> options;
    double tailSeconds; // what the options ask for, or the plug-in's own tail
};

std::ostream& operator<< (std::ostream& out, const FileCase& c) { return out << c.name; }

// Lengths that are no multiple of any block size, so that the last block is a short one.
constexpr int kInputFrames = 13337;

// clang-format off
const FileCase kFileCases[] = {
    { "WavStereo16",       FileFormat::wav,  "wav",  2, 44100.0, 16, { "--tail", "0.5" },                    0.5 },
    { "WavMono24At48k",    FileFormat::wav,  "wav",  1, 48000.0, 24, { "--tail", "0.25", "--block", "100" }, 0.25 },
    { "WavStereoFloat96k", FileFormat::wav,  "wav",  2, 96000.0, 32, { "--tail=0.1", "--block=4096" },       0.1 },
    { "WavNoTail",         FileFormat::wav,  "wav",  2, 44100.0, 16, { "--tail", "0" },                      0.0 },
    { "AiffStereo16",      FileFormat::aiff, "aiff", 2, 44100.0, 16, { "--tail", "0.5" },                    0.5 },
    { "AiffMonoHalfFrame", FileFormat::aiff, "aif",  1, 22050.0, 24, { "--tail", "0.25" },                   0.25 }, // 5512.5 frames
    { "FlacStereo16At48k", FileFormat::flac, "flac", 2, 48000.0, 16, { "--tail", "0.5", "--block", "1" },    0.5 },
    { "FlacMonoDefaultTail", FileFormat::flac, "flac", 1, 44100.0, 24, {},                                   6.0 },
};
// clang-format on

class GoodRender : public testing::TestWithParam<FileCase>
{
};

TEST_P (GoodRender, FloatWavOfInputPlusTailAtTheInputsRateAndChannels)
{
    const auto& c = GetParam();
    ScratchFolder dir;
    const auto inputName = std::string ("in.") + c.extension;
    writeAudio (dir / inputName, makeTestSignal (c.numChannels, kInputFrames, c.sampleRate), c.sampleRate, c.format,
        c.bitsPerSample);
    const auto inputBefore = readBytes (dir / inputName);

    auto arguments = std::vector<std::string> { inputName, "-o", "out.wav" };
    arguments.insert (arguments.end(), c.options.begin(), c.options.end());
    const auto outcome = runRenderer (arguments, dir.path());

    ASSERT_EQ (outcome.exitCode, 0) << outcome.standardError;
    EXPECT_EQ (outcome.standardError, "") << "no progress bar when stderr is no terminal";
    EXPECT_EQ (outcome.standardOutput.rfind ("wrote \"out.wav\": ", 0), 0u) << outcome.standardOutput;
    EXPECT_NE (outcome.standardOutput.find ("peak "), std::string::npos);
    EXPECT_NE (outcome.standardOutput.find ("RMS "), std::string::npos);

    const auto output = readAudio (dir / "out.wav");
    EXPECT_EQ (output.formatName, "WAV file");
    EXPECT_EQ (output.bitsPerSample, 32);
    EXPECT_TRUE (output.isFloatingPoint);
    EXPECT_EQ (output.sampleRate, c.sampleRate);
    EXPECT_EQ (output.audio.getNumChannels(), c.numChannels);
    EXPECT_EQ (output.audio.getNumSamples(), kInputFrames + std::llround (c.tailSeconds * c.sampleRate));
    EXPECT_GT (output.audio.getMagnitude (0, output.audio.getNumSamples()), 0.01f);

    EXPECT_EQ (readBytes (dir / inputName), inputBefore);
    EXPECT_EQ (dir.names(), (std::set<std::string> { inputName, "out.wav" }));

    // A strict reader finds nothing to warn about in the header.
    const auto sox = run ("/usr/bin/soxi", { "out.wav" }, dir.path());
    EXPECT_EQ (sox.exitCode, 0);
    EXPECT_EQ (sox.standardError, "");
    EXPECT_NE (sox.standardOutput.find ("32-bit Floating Point PCM"), std::string::npos) << sox.standardOutput;
}

INSTANTIATE_TEST_SUITE_P (Formats, GoodRender, testing::ValuesIn (kFileCases),
    NameOfCase());

//==============================================================================
// The same input and settings run through the processor here, as a host does: the matching
// layout, one preparation, then blocks of the given size over the input and the tail.
juce::AudioBuffer<float> renderInProcess (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
    int tailFrames)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (6); // "Brask Siren"
    setPlainValue (processor, P::delayTime, 250.0f);
    setPlainValue (processor, P::mix, 0.6f);

    const auto channels = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels);
    layout.outputBuses.add (channels);
    EXPECT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> audio (input.getNumChannels(), input.getNumSamples() + tailFrames);
    audio.clear();

    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        audio.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());

    juce::MidiBuffer midi;

    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const auto length = std::min (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        processor.processBlock (block, midi);
    }

    return audio;
}

struct IdentityCase
{
    const char* name;
    FileFormat format;
    int numChannels;
    int bitsPerSample;
    int blockSize;
};

std::ostream& operator<< (std::ostream& out, const IdentityCase& c) { return out << c.name; }

class SameAsInProcess : public testing::TestWithParam<IdentityCase>
{
};

TEST_P (SameAsInProcess, BitForBit)
{
    const auto& c = GetParam();
    constexpr double sampleRate = 48000.0;
    constexpr double tailSeconds = 0.5;
    ScratchFolder dir;

    writeAudio (dir / "in", makeTestSignal (c.numChannels, 62011, sampleRate), sampleRate, c.format, c.bitsPerSample);
    const auto input = readAudio (dir / "in"); // the samples as the file holds them

    const auto outcome = runRenderer ({ "in", "-o", "out.wav", "--preset", "Brask Siren", "--set", "delayTime=250",
                                          "--set", "mix=60%", "--tail", "0.5", "--block", std::to_string (c.blockSize) },
        dir.path());
    ASSERT_EQ (outcome.exitCode, 0) << outcome.standardError;

    const auto rendered = readAudio (dir / "out.wav").audio;
    const auto expected = renderInProcess (input.audio, sampleRate, c.blockSize,
        static_cast<int> (std::llround (tailSeconds * sampleRate)));

    EXPECT_TRUE (bitIdentical (rendered, expected));

    // The effect did change the sound, so the comparison above could have failed.
    juce::AudioBuffer<float> inputAndSilence (expected.getNumChannels(), expected.getNumSamples());
    inputAndSilence.clear();

    for (int ch = 0; ch < inputAndSilence.getNumChannels(); ++ch)
        inputAndSilence.copyFrom (ch, 0, input.audio, ch, 0, input.audio.getNumSamples());

    EXPECT_FALSE (bitIdentical (rendered, inputAndSilence));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Cases, SameAsInProcess, testing::Values (
    IdentityCase { "StereoFloatBlock512",  FileFormat::wav,  2, 32, 512 },
    IdentityCase { "MonoFloatBlock100",    FileFormat::wav,  1, 32, 100 },
    IdentityCase { "StereoFloatBlock1",    FileFormat::wav,  2, 32, 1 },
    IdentityCase { "Stereo16BitAiff4096",  FileFormat::aiff, 2, 16, 4096 },
    IdentityCase { "Mono24BitFlac333",     FileFormat::flac, 1, 24, 333 }),
    NameOfCase());
// clang-format on
} // namespace
