/*
 * Tests of the echo line, driving it one sample at a time through processSample and checking its
 * memory size, its delay glide and its feedback path against a model rebuilt from the same units
 * (OnePole, DcBlocker, tanh). The fixture holds one EchoLine that each test prepares through
 * prepareAt before calling setSettings. settingsFor builds Settings from explicit values. Tests
 * that compare taps exactly choose delays landing on whole samples, so the tap reads back a sample
 * written exactly that many samples earlier.
 */
#include "UnitComparison.h"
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

// Drive and both tone cutoffs default to those of a default-constructed Settings, so a call with
// only time and feedback keeps the unit's own drive and tone.
EchoLine::Settings settingsFor (float delayMs, float feedback, float driveGain = EchoLine::Settings {}.driveGain,
    float lowCutHz = EchoLine::Settings {}.lowCutHz,
    float highCutHz = EchoLine::Settings {}.highCutHz)
{
    EchoLine::Settings settings;
    settings.delayMs = delayMs;
    settings.feedback = feedback;
    settings.driveGain = driveGain;
    settings.lowCutHz = lowCutHz;
    settings.highCutHz = highCutHz;
    return settings;
}

// An echo line prepared with the plug-in's 2.5-second memory.
class EchoLineTest : public testing::Test
{
protected:
    EchoLine echo;

    // The memory length comes from delayLineLength for 2.5 s at the given rate; the memory test
    // below pins it at 110254 samples at 44.1 kHz and 120004 at 48 kHz.
    void prepareAt (double sampleRate) { echo.prepare (sampleRate, tolvane::delayLineLength (2.5, sampleRate)); }

    // The target delay in whole samples, for settings chosen to land on one.
    int wholeTargetDelay() const
    {
        const float target = echo.targetDelaySamples();
        // EXPECT rather than ASSERT: a fractional target fails the test, but the truncated value
        // is still returned.
        EXPECT_EQ (target, std::floor (target));
        return static_cast<int> (target);
    }
};

TEST_F (EchoLineTest, MemoryHoldsTwoAndAHalfSecondsPlusFourSamples)
{
    struct Case
    {
        double sampleRate;
        int length;
    };
    // Each expected length is 2.5 s of samples plus four: 110250 + 4 and 120000 + 4.
    for (const Case c : { Case { 44100.0, 110254 }, Case { 48000.0, 120004 } })
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz");
        prepareAt (c.sampleRate);
        EXPECT_EQ (echo.memorySamples(), c.length);
    }
}

TEST_F (EchoLineTest, PrepareClearsStateAndSetsStartingToneButKeepsSettings)
{
    // After preparing again the echo must behave exactly like a fresh one at
    // the new rate that has the same time, feedback and drive but the
    // starting tone (180 Hz to 3 kHz): all memory is cleared, the tone is
    // reset and the glide starts again at the target.
    prepareAt (44100.0);
    // A non-default tone (400 Hz to 2 kHz) and drive 3, with 200 samples of input ringing for 8000
    // samples, so that state surviving the second prepare would change the output.
    echo.setSettings (settingsFor (120.0f, 0.9f, 3.0f, 400.0f, 2000.0f));
    for (int n = 0; n < 8000; ++n)
        echo.processSample (n < 200 ? 0.7f : 0.0f);

    prepareAt (48000.0);

    // Prepare leaves the current delay at zero; the next test checks that the first processed
    // sample then jumps to the target.
    EXPECT_EQ (echo.currentDelaySamples(), 0.0f);
    EchoLine fresh;
    fresh.prepare (48000.0, tolvane::delayLineLength (2.5, 48000.0));
    // The fresh line gets the starting tone, 180 Hz and 3 kHz, in place of the 400 Hz and 2 kHz
    // set before: time, feedback and drive are expected to survive prepare, the tone not.
    fresh.setSettings (settingsFor (120.0f, 0.9f, 3.0f, 180.0f, 3000.0f));
    EXPECT_EQ (echo.targetDelaySamples(), fresh.targetDelaySamples());
    EXPECT_EQ (echo.memorySamples(), 120004);

    // Both lines must give the same output over 60000 samples, driven as dsptest::sameOutput
    // drives them.
    EXPECT_TRUE (dsptest::sameOutput (echo, fresh, { 3000, 1.0f, 37 }, 60000));
}

TEST_F (EchoLineTest, FirstSampleAfterPrepareReadsAtTheFullTarget)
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
        SCOPED_TRACE (c.what);
        // One sample at 20 ms settles the current delay, then 500 samples toward the new target
        // leave it mid-glide, so the second prepare must also discard a delay that is moving.
        if (c.glideFirst)
        {
            prepareAt (c.sampleRate);
            echo.setSettings (settingsFor (20.0f, 0.4f));
            echo.processSample (0.0f);
            echo.setSettings (settingsFor (c.delayMs, 0.4f));
            for (int n = 0; n < 500; ++n)
                echo.processSample (0.0f);
        }
        prepareAt (c.sampleRate);
        echo.setSettings (settingsFor (c.delayMs, 0.4f));
        // The target is milliseconds times the rate over 1000: 375 ms at 44.1 kHz is 16537.5
        // samples.
        EXPECT_NEAR (echo.targetDelaySamples(), double (c.delayMs) * 0.001 * c.sampleRate, 0.01);
        echo.processSample (0.0f);
        // Exact equality: the first sample after prepare reads at the target instead of gliding up
        // from zero.
        EXPECT_EQ (echo.currentDelaySamples(), echo.targetDelaySamples());
    }
}

TEST_F (EchoLineTest, GlideCoversAboutSixtyThreePercentInTwoThousandSamples)
{
    // Each sample closes 0.0005 of the remaining distance to the target.
    struct Case
    {
        int samples;
        double fraction;
    };
    // One sample closes 0.0005 of the gap; after 2000 samples 1 − 0.9995^2000 ≈ 0.632 is covered,
    // after 9200 about 0.990.
    const Case cases[] = { { 1, 0.0005 }, { 2000, 1.0 - std::pow (0.9995, 2000) }, { 9200, 1.0 - std::pow (0.9995, 9200) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.samples << " samples");
        prepareAt (44100.0);
        echo.setSettings (settingsFor (375.0f, 0.4f));
        // This first sample jumps the current delay straight to 375 ms, so the glide measured
        // below starts from a settled value.
        echo.processSample (0.0f);
        const float from = echo.currentDelaySamples();
        ASSERT_NEAR (from, 0.375 * 44100.0, 0.01);

        echo.setSettings (settingsFor (750.0f, 0.4f));
        const float to = echo.targetDelaySamples();
        ASSERT_NEAR (to, 0.75 * 44100.0, 0.01);
        float previous = from;
        for (int n = 0; n < c.samples; ++n)
        {
            echo.processSample (0.0f);
            // Every step must move strictly toward the target without reaching it.
            ASSERT_GT (echo.currentDelaySamples(), previous);
            ASSERT_LT (echo.currentDelaySamples(), to);
            previous = echo.currentDelaySamples();
        }
        EXPECT_NEAR ((previous - from) / (to - from), c.fraction, 1.0e-3);
    }
}

TEST_F (EchoLineTest, WithoutFeedbackEachInputIsRepeatedOnceThroughTheDcBlockerOnly)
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
        SCOPED_TRACE (testing::Message() << c.delayMs << " ms at " << c.sampleRate);
        prepareAt (c.sampleRate);
        // With feedback zero the recirculated term is tanh(0) = 0, so the strong drive and the
        // narrow 1 kHz to 1.2 kHz tone must leave the repeat untouched.
        echo.setSettings (settingsFor (c.delayMs, 0.0f, 4.0f, 1000.0f, 1200.0f));
        ASSERT_EQ (wholeTargetDelay(), c.delaySamples);

        std::mt19937 random (3);
        std::uniform_real_distribution<float> noise (-3.0f, 3.0f);
        std::vector<float> input (static_cast<std::size_t> (3 * c.delaySamples), 0.0f);
        // Only the first 64 samples carry noise, up to ±3, so the single repeat falls well inside
        // the second delay period.
        for (std::size_t i = 0; i < 64; ++i)
            input[i] = noise (random);

        DcBlocker blocked;
        std::vector<float> repeat;
        for (const float x : input)
            repeat.push_back (blocked.process (x));

        for (int n = 0; n < 3 * c.delaySamples; ++n)
        {
            // Silence until one delay has passed, then the DC-blocked input shifted by the delay:
            // 12000 samples for 250 ms at 48 kHz.
            const float expected = n < c.delaySamples ? 0.0f : repeat[static_cast<std::size_t> (n - c.delaySamples)];
            ASSERT_EQ (echo.processSample (input[static_cast<std::size_t> (n)]), expected) << "sample " << n;
        }
    }
}

TEST_F (EchoLineTest, FeedbackPathTonesThenSaturatesEveryRepeat)
{
    // Each sample writes dc(tanh(toned × drive × feedback) / drive + x), with
    // toned = highCut(tap − lowCut(tap)); at a whole-sample delay the tap reads
    // exactly what was written that many samples before. A drive of 1 must
    // still saturate.
    struct Case
    {
        float driveGain;
        float feedback;
    };
    // Cases include feedback above one (1.15) and a drive of exactly 1.
    const Case cases[] = { { 1.0f, 1.0f }, { 1.0f, 1.15f }, { 2.5f, 0.7f }, { 4.0f, 1.15f }, { 1.9f, 0.4f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.driveGain << ", feedback " << c.feedback);
        prepareAt (48000.0);
        echo.setSettings (settingsFor (15.0f, c.feedback, c.driveGain, 120.0f, 6000.0f));
        const int delay = wholeTargetDelay();

        OnePole lowCut;
        lowCut.prepare (48000.0);
        lowCut.setCutoff (120.0f);
        OnePole highCut;
        highCut.prepare (48000.0);
        highCut.setCutoff (6000.0f);
        DcBlocker dcBlocker;
        std::vector<float> written;

        std::mt19937 random (5);
        std::uniform_real_distribution<float> loud (-8.0f, 8.0f);
        float loudestSaturatorInput = 0.0f;
        for (int n = 0; n < 20000; ++n)
        {
            const float x = n < 4000 ? loud (random) : 0.0f;
            const float tap = echo.processSample (x);
            // The tap must equal what the model wrote `delay` samples earlier: 720 samples for 15
            // ms at 48 kHz.
            const float expected = n < delay ? 0.0f : written[static_cast<std::size_t> (n - delay)];
            ASSERT_EQ (tap, expected) << "sample " << n;

            const float toned = highCut.process (tap - lowCut.process (tap));
            const float drive = toned * c.driveGain * c.feedback;
            // The model writes as the formula above says, keeping its own filters and blocker in
            // step with the line's.
            written.push_back (dcBlocker.process (std::tanh (drive) / c.driveGain + x));
            loudestSaturatorInput = std::max (loudestSaturatorInput, std::fabs (drive));
        }
        // Input up to ±8 must have pushed the saturator past 3, well into tanh's flat region, in
        // every case.
        EXPECT_GT (loudestSaturatorInput, 3.0f);
    }
}

TEST_F (EchoLineTest, RepeatsAboveUnityFeedbackStayBoundedBySaturator)
{
    for (const float driveGain : { 1.0f, 1.9f, 4.0f })
    {
        SCOPED_TRACE (testing::Message() << "drive " << driveGain);
        prepareAt (44100.0);
        echo.setSettings (settingsFor (50.0f, 1.15f, driveGain, 120.0f, 6000.0f));

        std::mt19937 random (9);
        std::uniform_real_distribution<float> burst (-1.0f, 1.0f);
        for (int n = 0; n < 1000; ++n)
            echo.processSample (burst (random));

        // With silence in, what is written is the saturator's output, at most
        // 1 / drive, through the DC blocker, which at most doubles a bounded
        // signal (1 + 0.005 × Σ 0.995^n).
        const float bound = 2.0f / driveGain;
        // One round trip is the target delay in whole samples: 50 ms at 44.1 kHz is 2205.
        const int roundTrip = static_cast<int> (echo.targetDelaySamples());
        float lastTripPeak = 0.0f;
        // 200 trips of silence, 441000 samples at 2205 per trip; lastTripPeak ends up holding only
        // the final trip's peak.
        for (int trip = 0; trip < 200; ++trip)
        {
            lastTripPeak = 0.0f;
            for (int n = 0; n < roundTrip; ++n)
            {
                const float repeat = echo.processSample (0.0f);
                ASSERT_TRUE (std::isfinite (repeat));
                // The first two trips still carry the burst and the blocker's memory of it.
                if (trip >= 2)
                {
                    ASSERT_LE (std::fabs (repeat), bound) << "trip " << trip << ", sample " << n;
                }
                lastTripPeak = std::max (lastTripPeak, std::fabs (repeat));
            }
        }
        // The repeats have not died away: the saturator, not decay, is what holds them.
        EXPECT_GT (lastTripPeak, 0.25f * bound);
    }
}

TEST_F (EchoLineTest, LongestDelayIsReadFromInsideTheMemory)
{
    struct Case
    {
        double sampleRate;
        float delayMs;
    };
    // Delays close to the top of the 2.5-second memory at several rates, and 2000 ms for
    // comparison.
    const Case cases[] = { { 44100.0, 2400.0f }, { 48000.0, 2400.0f }, { 96000.0, 2400.0f }, { 22050.0, 2400.0f }, { 44100.0, 2000.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.delayMs << " ms at " << c.sampleRate);
        prepareAt (c.sampleRate);
        echo.setSettings (settingsFor (c.delayMs, 0.0f));

        const float target = echo.targetDelaySamples();
        ASSERT_NEAR (target, double (c.delayMs) * 0.001 * c.sampleRate, 0.05);
        // The read position must stay more than two samples inside the memory.
        ASSERT_LT (target, static_cast<float> (echo.memorySamples() - 2));
        // The impulse arrives at the whole part of the target: 2400 ms at 22.05 kHz is exactly
        // 52920 samples.
        const int arrival = static_cast<int> (std::floor (target));

        for (int n = 0; n < arrival; ++n)
            ASSERT_EQ (echo.processSample (n == 0 ? 1.0f : 0.0f), 0.0f) << "sample " << n;
        // At the arrival sample the output must carry more than half the unit impulse, whether the
        // target is whole or falls between samples.
        EXPECT_GT (echo.processSample (0.0f), 0.5f);
        // The current delay must still equal the target after all these samples, with no glide
        // since prepare.
        EXPECT_EQ (echo.currentDelaySamples(), target);
    }
}

} // namespace
