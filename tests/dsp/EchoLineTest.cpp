#include "dsp/EchoLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{

using tolvane::DcBlocker;
using tolvane::EchoLine;
using tolvane::OnePole;

const float twoPi = static_cast<float>(6.283185307179586);

// The echo's target in samples, in its own order: (ms × 0.001) × rate in single precision.
float targetDelayFor(float delayMs, double sampleRate)
{
    return (delayMs * 0.001f) * static_cast<float>(sampleRate);
}

// An echo line prepared with the plug-in's 2.5-second memory.
class EchoLineTest : public testing::Test
{
protected:
    EchoLine echo;

    void prepareAt(double sampleRate) { echo.prepare(sampleRate, tolvane::delayLineLength(2.5, sampleRate)); }

    void setTone(float lowCutHz, float highCutHz)
    {
        echo.lowCutFilter.setCutoff(lowCutHz);
        echo.highCutFilter.setCutoff(highCutHz);
    }
};

TEST_F(EchoLineTest, MemoryHoldsTwoAndAHalfSecondsPlusFourSamples)
{
    struct Case
    {
        double sampleRate;
        int length;
    };
    for (const Case c : { Case { 44100.0, 110254 }, Case { 48000.0, 120004 } })
    {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz");
        prepareAt(c.sampleRate);
        EXPECT_EQ(echo.line.size, c.length);
        EXPECT_EQ(echo.line.buffer.size(), static_cast<std::size_t>(c.length));
    }
}

TEST_F(EchoLineTest, PrepareClearsStateAndSetsStartingToneButKeepsSettings)
{
    prepareAt(44100.0);
    echo.delayMs = 120.0f;
    echo.feedback = 0.9f;
    echo.driveGain = 3.0f;
    setTone(400.0f, 2000.0f);
    for (int n = 0; n < 8000; ++n)
        echo.processSample(n < 200 ? 0.7f : 0.0f);

    prepareAt(48000.0);

    EXPECT_EQ(echo.sampleRate, 48000.0);
    EXPECT_EQ(echo.delayMs, 120.0f);
    EXPECT_EQ(echo.feedback, 0.9f);
    EXPECT_EQ(echo.driveGain, 3.0f);
    EXPECT_EQ(echo.smoothedDelay, 0.0f);
    EXPECT_EQ(echo.line.writeIndex, 0);
    EXPECT_EQ(echo.line.buffer, std::vector<float>(120004, 0.0f));
    for (const OnePole* filter : { &echo.lowCutFilter, &echo.highCutFilter })
    {
        EXPECT_EQ(filter->sampleRate, 48000.0);
        EXPECT_EQ(filter->z, 0.0f);
    }
    EXPECT_EQ(echo.highCutFilter.b1, std::exp(-twoPi * 3000.0f / 48000.0f));
    EXPECT_EQ(echo.lowCutFilter.b1, std::exp(-twoPi * 180.0f / 48000.0f));
    EXPECT_EQ(echo.dcBlocker.x1, 0.0f);
    EXPECT_EQ(echo.dcBlocker.y1, 0.0f);
}

TEST_F(EchoLineTest, FirstSampleAfterPrepareReadsAtTheFullTarget)
{
    struct Case
    {
        const char* what;
        double sampleRate;
        float delayMs;
        bool glideFirst;
    };
    const Case cases[] = {
        { "fresh, 375 ms at 44.1k", 44100.0, 375.0f, false },
        { "fresh, 5 ms at 48k", 48000.0, 5.0f, false },
        { "fresh, 2400 ms at 48k", 48000.0, 2400.0f, false },
        { "prepared again in the middle of a glide", 44100.0, 750.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.glideFirst)
        {
            prepareAt(c.sampleRate);
            echo.delayMs = 20.0f;
            echo.processSample(0.0f);
            echo.delayMs = c.delayMs;
            for (int n = 0; n < 500; ++n)
                echo.processSample(0.0f);
        }
        prepareAt(c.sampleRate);
        echo.delayMs = c.delayMs;
        echo.processSample(0.0f);
        EXPECT_EQ(echo.smoothedDelay, targetDelayFor(c.delayMs, c.sampleRate));
    }
}

TEST_F(EchoLineTest, GlideCoversAboutSixtyThreePercentInTwoThousandSamples)
{
    // Each sample closes 0.0005 of the remaining distance to the target.
    struct Case
    {
        int samples;
        double fraction;
    };
    const Case cases[] = { { 1, 0.0005 }, { 2000, 1.0 - std::pow(0.9995, 2000) }, { 9200, 1.0 - std::pow(0.9995, 9200) } };
    const float from = targetDelayFor(375.0f, 44100.0);
    const float to = targetDelayFor(750.0f, 44100.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.samples << " samples");
        prepareAt(44100.0);
        echo.delayMs = 375.0f;
        echo.processSample(0.0f);
        ASSERT_EQ(echo.smoothedDelay, from);

        echo.delayMs = 750.0f;
        float previous = from;
        for (int n = 0; n < c.samples; ++n)
        {
            echo.processSample(0.0f);
            ASSERT_GT(echo.smoothedDelay, previous);
            ASSERT_LT(echo.smoothedDelay, to);
            previous = echo.smoothedDelay;
        }
        EXPECT_NEAR((echo.smoothedDelay - from) / (to - from), c.fraction, 1.0e-3);
    }
}

TEST_F(EchoLineTest, WithoutFeedbackEachInputIsRepeatedOnceThroughTheDcBlockerOnly)
{
    // Targets that are whole samples, so the repeat is an exact copy.
    struct Case
    {
        double sampleRate;
        float delayMs;
        int delaySamples;
    };
    for (const Case c : { Case { 48000.0, 250.0f, 12000 }, Case { 44100.0, 500.0f, 22050 } })
    {
        SCOPED_TRACE(testing::Message() << c.delayMs << " ms at " << c.sampleRate);
        ASSERT_EQ(targetDelayFor(c.delayMs, c.sampleRate), static_cast<float>(c.delaySamples));
        prepareAt(c.sampleRate);
        echo.delayMs = c.delayMs;
        echo.feedback = 0.0f;
        echo.driveGain = 4.0f;
        setTone(1000.0f, 1200.0f);

        std::mt19937 random(3);
        std::uniform_real_distribution<float> noise(-3.0f, 3.0f);
        std::vector<float> input(static_cast<std::size_t>(3 * c.delaySamples), 0.0f);
        for (std::size_t i = 0; i < 64; ++i)
            input[i] = noise(random);

        DcBlocker blocked;
        std::vector<float> repeat;
        for (const float x : input)
            repeat.push_back(blocked.process(x));

        for (int n = 0; n < 3 * c.delaySamples; ++n)
        {
            const float expected = n < c.delaySamples ? 0.0f : repeat[static_cast<std::size_t>(n - c.delaySamples)];
            ASSERT_EQ(echo.processSample(input[static_cast<std::size_t>(n)]), expected) << "sample " << n;
        }
    }
}

TEST_F(EchoLineTest, FeedbackPathTonesThenSaturatesEveryRepeat)
{
    // Each sample writes dc(tanh(toned × drive × feedback) / drive + x), with
    // toned = highCut(tap − lowCut(tap)). A drive of 1 must still saturate.
    struct Case
    {
        float driveGain;
        float feedback;
    };
    const Case cases[] = { { 1.0f, 1.0f }, { 1.0f, 1.15f }, { 2.5f, 0.7f }, { 4.0f, 1.15f }, { 1.9f, 0.4f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "drive " << c.driveGain << ", feedback " << c.feedback);
        prepareAt(44100.0);
        echo.delayMs = 20.0f;
        echo.feedback = c.feedback;
        echo.driveGain = c.driveGain;
        setTone(120.0f, 6000.0f);

        std::mt19937 random(5);
        std::uniform_real_distribution<float> loud(-8.0f, 8.0f);
        float loudestSaturatorInput = 0.0f;
        for (int n = 0; n < 20000; ++n)
        {
            const float x = n < 4000 ? loud(random) : 0.0f;
            OnePole lowCut = echo.lowCutFilter;
            OnePole highCut = echo.highCutFilter;

            const float tap = echo.processSample(x);

            const float toned = highCut.process(tap - lowCut.process(tap));
            const float drive = toned * c.driveGain * c.feedback;
            ASSERT_EQ(echo.highCutFilter.z, toned) << "sample " << n;
            ASSERT_EQ(echo.dcBlocker.x1, std::tanh(drive) / c.driveGain + x) << "sample " << n;
            loudestSaturatorInput = std::max(loudestSaturatorInput, std::fabs(drive));
        }
        EXPECT_GT(loudestSaturatorInput, 3.0f);
    }
}

TEST_F(EchoLineTest, RepeatsAboveUnityFeedbackStayBoundedBySaturator)
{
    for (const float driveGain : { 1.0f, 1.9f, 4.0f })
    {
        SCOPED_TRACE(testing::Message() << "drive " << driveGain);
        prepareAt(44100.0);
        echo.delayMs = 50.0f;
        echo.feedback = 1.15f;
        echo.driveGain = driveGain;
        setTone(120.0f, 6000.0f);

        std::mt19937 random(9);
        std::uniform_real_distribution<float> burst(-1.0f, 1.0f);
        for (int n = 0; n < 1000; ++n)
            echo.processSample(burst(random));

        // With silence in, the value entering the DC blocker is the saturator's output alone.
        const float bound = 1.0f / driveGain;
        const int roundTrip = static_cast<int>(targetDelayFor(50.0f, 44100.0));
        float lastTripPeak = 0.0f;
        for (int trip = 0; trip < 200; ++trip)
        {
            lastTripPeak = 0.0f;
            for (int n = 0; n < roundTrip; ++n)
            {
                ASSERT_TRUE(std::isfinite(echo.processSample(0.0f)));
                const float saturated = echo.dcBlocker.x1;
                ASSERT_LE(std::fabs(saturated), bound) << "trip " << trip << ", sample " << n;
                lastTripPeak = std::max(lastTripPeak, std::fabs(saturated));
            }
        }
        // The repeats have not died away: the saturator, not decay, is what holds them.
        EXPECT_GT(lastTripPeak, 0.5f * bound);
    }
}

TEST_F(EchoLineTest, LongestDelayIsReadFromInsideTheMemory)
{
    struct Case
    {
        double sampleRate;
        float delayMs;
    };
    const Case cases[] = { { 44100.0, 2400.0f }, { 48000.0, 2400.0f }, { 96000.0, 2400.0f }, { 22050.0, 2400.0f }, { 44100.0, 2000.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.delayMs << " ms at " << c.sampleRate);
        prepareAt(c.sampleRate);
        echo.delayMs = c.delayMs;
        echo.feedback = 0.0f;

        const float target = targetDelayFor(c.delayMs, c.sampleRate);
        ASSERT_LT(target, static_cast<float>(echo.line.size - 2));
        const int arrival = static_cast<int>(std::floor(target));

        for (int n = 0; n < arrival; ++n)
            ASSERT_EQ(echo.processSample(n == 0 ? 1.0f : 0.0f), 0.0f) << "sample " << n;
        EXPECT_GT(echo.processSample(0.0f), 0.5f);
        EXPECT_EQ(echo.smoothedDelay, target);
    }
}

} // namespace
