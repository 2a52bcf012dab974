// The renderer fed files nobody checked: each crafted shape is refused with one clear line
// and exit code 3, leaving an earlier output as it was, or rendered to no more than the
// audio the file really holds plus the tail - never a crash, never an allocation the size
// of a header's claim, never a flood of output.

#include "CraftedAudio.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace rendertest;

namespace
{
constexpr int kFileProblem = 3;
constexpr double kTailSeconds = 0.01;

// Far above what a render needs (the framework and its threads included), far below what
// any of the files' claims would take.
constexpr std::size_t kMemoryLimit = std::size_t { 1 } << 30;

const std::string kEarlierRender = "an earlier render the user wants to keep";

class HostileFiles : public testing::TestWithParam<crafted::Shape>
{
protected:
    void SetUp() override
    {
        writeBytes (dir / "in", GetParam().bytes);
        writeBytes (dir / "out.wav", kEarlierRender);
    }

    Outcome render() const
    {
        return runRenderer ({ "in", "-o", "out.wav", "--tail", std::to_string (kTailSeconds) }, dir.path(), kMemoryLimit);
    }

    ScratchFolder dir;
};

TEST_P (HostileFiles, RefusedOrRenderedToItsRealLengthPlusTheTail)
{
    const auto& shape = GetParam();
    const auto namesBefore = dir.names();
    const auto outcome = render();

    if (shape.refusal != nullptr)
    {
        EXPECT_EQ (outcome.exitCode, kFileProblem) << outcome.standardError;
        EXPECT_EQ (outcome.standardError.rfind ("tolvane-render: \"in\" ", 0), 0u) << outcome.standardError;
        EXPECT_NE (outcome.standardError.find (shape.refusal), std::string::npos) << outcome.standardError;
        EXPECT_EQ (std::count (outcome.standardError.begin(), outcome.standardError.end(), '\n'), 1) << outcome.standardError;
        EXPECT_EQ (readBytes (dir / "out.wav"), kEarlierRender);
        EXPECT_EQ (dir.names(), namesBefore);
        return;
    }

    ASSERT_EQ (outcome.exitCode, 0) << outcome.standardError;
    const auto output = readAudio (dir / "out.wav");
    EXPECT_EQ (output.sampleRate, shape.sampleRate);
    EXPECT_EQ (output.audio.getNumChannels(), shape.numChannels);
    EXPECT_EQ (output.audio.getNumSamples(), shape.realFrames + std::llround (kTailSeconds * shape.sampleRate));
    EXPECT_EQ (dir.names(), namesBefore);
}

INSTANTIATE_TEST_SUITE_P (Table, HostileFiles, testing::ValuesIn (crafted::shapes()), NameOfCase());

// A 12-bit WAV: at no mix the output is the input, sample for sample, so no byte of it can
// come from memory the reader never filled.
TEST (HostileFile, TwelveBitSamplesComeOutAsTheFileHoldsThem)
{
    ScratchFolder dir;
    crafted::WavFields twelveBits;
    twelveBits.bitsPerSample = 12;
    writeBytes (dir / "in.wav", crafted::wav (twelveBits, crafted::pcm16Frames (1000)));

    const auto outcome = runRenderer ({ "in.wav", "-o", "out.wav", "--tail", "0", "--set", "mix=0" }, dir.path());
    ASSERT_EQ (outcome.exitCode, 0) << outcome.standardError;

    const auto output = readAudio (dir / "out.wav").audio;
    ASSERT_EQ (output.getNumSamples(), 1000);

    for (int i = 0; i < output.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (0, i), static_cast<float> (i % 200 - 100) * 64.0f / 32768.0f) << "sample " << i;
}
} // namespace
