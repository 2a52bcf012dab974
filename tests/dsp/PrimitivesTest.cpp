#include "dsp/Primitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace
{

using tolvane::DcBlocker;
using tolvane::DelayLine;
using tolvane::OnePole;

// The steady-state gain, in dB, of a filter for a sine at `hz`: the peak of
// many samples after the start-up has died away.
template <typename Filter>
double gainInDecibels (Filter filter, double hz, double sampleRate)
{
    const double omega = 2.0 * 3.14159265358979323846 * hz / sampleRate;
    const int settle = static_cast<int> (20.0 * sampleRate / hz) + 2000;
    const int measure = std::max (static_cast<int> (4.0 * sampleRate / hz), 4000);
    double peak = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        const float y = filter.process (static_cast<float> (std::sin (omega * n)));
        if (n >= settle)
            peak = std::max (peak, std::fabs (double (y)));
    }
    return 20.0 * std::log10 (peak);
}

// ---------------------------------------------------------------------------
// Delay lengths

struct LengthCase
{
    const char* what;
    double seconds;
    double sampleRate;
    int expected;
};

void expectLengths (std::initializer_list<LengthCase> cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (tolvane::delayLineLength (c.seconds, c.sampleRate), c.expected);
    }
}

TEST (DelayLineLength, IsTruncatedProductPlusFourSamples)
{
    expectLengths ({
        { "tank loop at 44.1k", 0.12, 44100.0, 5296 },
        { "tank loop at 48k", 0.12, 48000.0, 5764 },
        { "diffuser at 44.1k", 0.03, 44100.0, 1327 },
        { "diffuser at 48k", 0.03, 48000.0, 1444 },
        { "echo memory at 44.1k", 2.5, 44100.0, 110254 },
        { "echo memory at 48k", 2.5, 48000.0, 120004 },
        { "the double product 909.99999999999994 truncates to 909", 0.7, 1300.0, 913 },
        { "1.5 samples truncate, not round", 0.5, 3.0, 5 },
        { "under one sample truncates to none", 0.99, 1.0, 4 },
        { "zero length", 0.0, 48000.0, 4 },
        { "negative length is held at zero", -1.0, 48000.0, 4 },
    });
}

// Whatever rate a host reports, the length is a defined int: none beyond the padding when
// the product is not a positive number, the largest an int can count when it is too large
// for one (858 993 458 Hz already is, for the echo's 2.5 s).
TEST (DelayLineLength, HeldWithinAnIntForAnyRate)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr int largest = std::numeric_limits<int>::max();

    expectLengths ({
        { "the echo at 858 993 458 Hz", 2.5, 858993458.0, largest },
        { "the echo at 1e12 Hz", 2.5, 1.0e12, largest },
        { "the largest double", 2.5, std::numeric_limits<double>::max(), largest },
        { "an infinite rate", 0.03, infinity, largest },
        { "the last product that fits", 1.0, largest - 4.0, largest },
        { "one sample more", 1.0, largest - 3.0, largest },
        { "a NaN rate", 2.5, nan, 4 },
        { "a NaN length", nan, 48000.0, 4 },
        { "a negative infinite rate", 2.5, -infinity, 4 },
        { "infinity times zero", 0.0, infinity, 4 },
        { "the smallest rate above zero", 2.5, std::numeric_limits<double>::denorm_min(), 4 },
    });
}

// ---------------------------------------------------------------------------
// OnePole

TEST (OnePole, FreshFilterPassesInputUnchanged)
{
    OnePole filter;
    for (const float x : { 0.25f, -1.0f, 1.0e6f, 3.0e-30f, 0.0f, 0.7f })
        EXPECT_EQ (filter.process (x), x) << "input " << x;
}

TEST (OnePole, CutoffIsLimitedToTwentyHertzAndBelowNyquist)
{
    struct Case
    {
        const char* what;
        double sampleRate;
        float requested;
        float effective;
    };
    const Case cases[] = {
        { "below 20 Hz", 44100.0, 10.0f, 20.0f },
        { "negative", 44100.0, -500.0f, 20.0f },
        { "exactly 20 Hz", 44100.0, 20.0f, 20.0f },
        { "ordinary", 44100.0, 3000.0f, 3000.0f },
        { "above 0.49 x 44.1k", 44100.0, 30000.0f, 21609.0f },
        { "above 0.49 x 48k", 48000.0, 30000.0f, 23520.0f },
        { "above 0.49 x 22.05k", 22050.0, 20000.0f, 10804.5f },
        { "the lower limit wins when the rate is tiny", 30.0, 10.0f, 20.0f },
        { "upper limit at a tiny rate", 30.0, 100.0f, static_cast<float> (0.49 * 30.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OnePole filter;
        filter.prepare (c.sampleRate);
        filter.setCutoff (c.requested);
        // Which cutoff took effect, up to rounding: the exact coefficients are
        // pinned by the sound fingerprints.
        EXPECT_NEAR (filter.b1, std::exp (-2.0 * 3.14159265358979323846 * double (c.effective) / c.sampleRate), 2.0e-7);
        EXPECT_EQ (filter.a0, 1.0f - filter.b1);
    }
}

TEST (OnePole, CoefficientsForTheTanksDefaultDamping)
{
    struct Case
    {
        double sampleRate;
        float b1;
        float a0;
    };
    for (const Case c : { Case { 48000.0, 0.63245f, 0.36755f }, Case { 44100.0, 0.60734f, 0.39266f } })
    {
        SCOPED_TRACE (testing::Message() << "3500 Hz at " << c.sampleRate);
        OnePole filter;
        filter.prepare (c.sampleRate);
        filter.setCutoff (3500.0f);
        EXPECT_NEAR (filter.b1, c.b1, 1.0e-5f);
        EXPECT_NEAR (filter.a0, c.a0, 1.0e-5f);
    }
}

TEST (OnePole, IsALowPassThreeDecibelsDownAtItsCutoff)
{
    // The coefficient maps the cutoff by exp(-2π fc / rate), which puts the
    // -3 dB point at the cutoff as long as it is well below Nyquist. The
    // bit-exact coefficients are pinned by the sound fingerprints.
    struct Case
    {
        double sampleRate;
        float hz;
    };
    const Case cases[] = {
        { 48000.0, 3500.0f },
        { 44100.0, 3500.0f },
        { 44100.0, 3000.0f },
        { 44100.0, 180.0f },
        { 48000.0, 440.0f },
        { 22050.0, 1000.0f },
        { 88200.0, 9000.0f },
        { 8000.0, 200.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz at " << c.sampleRate);
        OnePole filter;
        filter.prepare (c.sampleRate);
        filter.setCutoff (c.hz);
        EXPECT_NEAR (gainInDecibels (filter, double (c.hz), c.sampleRate), -3.01, 0.2);
        EXPECT_NEAR (gainInDecibels (filter, double (c.hz) / 20.0, c.sampleRate), 0.0, 0.05);
        EXPECT_LT (gainInDecibels (filter, 4.0 * double (c.hz), c.sampleRate), -9.0);
    }
}

TEST (OnePole, StepResponseStartsAtA0AndRisesTowardsOne)
{
    OnePole filter;
    filter.prepare (48000.0);
    filter.setCutoff (1000.0f);

    const float first = filter.process (1.0f);
    EXPECT_EQ (first, filter.a0);

    float previous = first;
    for (int n = 1; n < 200; ++n)
    {
        const float y = filter.process (1.0f);
        ASSERT_GE (y, previous) << "sample " << n;
        previous = y;
    }
    EXPECT_NEAR (previous, 1.0f, 1.0e-6f);
}

TEST (OnePole, PrepareClearsStateButKeepsCoefficients)
{
    OnePole filter;
    filter.prepare (44100.0);
    filter.setCutoff (500.0f);
    const float a0 = filter.a0;
    const float b1 = filter.b1;
    filter.process (1.0f);
    ASSERT_NE (filter.z, 0.0f);

    filter.prepare (96000.0);

    EXPECT_EQ (filter.sampleRate, 96000.0);
    EXPECT_EQ (filter.z, 0.0f);
    EXPECT_EQ (filter.a0, a0);
    EXPECT_EQ (filter.b1, b1);
}

// ---------------------------------------------------------------------------
// DelayLine

// A short line that has been written 1, 2, 3, ... so every read can be
// checked against the value written a known number of writes earlier.
class DelayLineTest : public testing::Test
{
protected:
    static constexpr int kSize = 8;
    DelayLine line;
    int written = 0;

    void SetUp() override { line.resize (kSize); }

    void writeNext() { line.write (static_cast<float> (++written)); }

    void writeValues (std::initializer_list<float> values)
    {
        for (const float v : values)
            line.write (v);
    }

    // The value written `writesAgo` writes before now, in the 1, 2, 3 ... pattern.
    float writtenEarlier (int writesAgo) const { return static_cast<float> (written + 1 - writesAgo); }
};

TEST_F (DelayLineTest, IntegerDelayReturnsValueWrittenThatManyWritesEarlier)
{
    // Three times round the buffer, so every write position and wrap is read from.
    for (int step = 0; step < 3 * kSize; ++step)
    {
        writeNext();
        for (int k = 1; k <= std::min (written, kSize - 2); ++k)
            ASSERT_EQ (line.read (static_cast<float> (k)), writtenEarlier (k)) << "after " << written << " writes, delay " << k;
    }
}

TEST_F (DelayLineTest, FractionalDelayInterpolatesBetweenNeighbours)
{
    writeValues ({ 8.0f, 2.0f, 4.0f }); // 4 is one write back, 2 two, 8 three
    struct Case
    {
        float delay;
        float expected;
    };
    const Case cases[] = {
        { 1.5f, 3.0f }, // the mean of the last two writes
        { 1.25f, 3.5f },
        { 1.75f, 2.5f },
        { 2.5f, 5.0f },
        { 2.0f, 2.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (line.read (c.delay), c.expected) << "delay " << c.delay;
}

TEST_F (DelayLineTest, InterpolationAddsTheScaledDifferenceToTheOlderSample)
{
    // older × (1 − frac) + newer × frac is the same line on paper but lands a
    // bit off for these values; the line's sound is defined by this form.
    struct Case
    {
        float older;
        float newer;
    };
    for (const Case c : { Case { 0.1f, 0.7f }, Case { 0.3f, -0.9f } })
    {
        writeValues ({ c.older, c.newer });
        EXPECT_EQ (line.read (1.25f), c.older + (c.newer - c.older) * 0.75f) << c.older << " to " << c.newer;
    }
}

TEST_F (DelayLineTest, DelayIsHeldBetweenOneAndSizeMinusTwo)
{
    for (int i = 0; i < 2 * kSize + 3; ++i)
        writeNext();
    const float shortest = line.read (1.0f);
    const float longest = line.read (static_cast<float> (kSize - 2));
    ASSERT_NE (shortest, longest);

    struct Case
    {
        float delay;
        float expected;
    };
    const Case cases[] = {
        { 0.5f, shortest },
        { 0.0f, shortest },
        { -3.0f, shortest },
        { -std::numeric_limits<float>::infinity(), shortest },
        { static_cast<float> (kSize - 1), longest },
        { 1000.0f, longest },
        { std::numeric_limits<float>::infinity(), longest },
        { std::numeric_limits<float>::quiet_NaN(), longest },
    };
    for (const auto& c : cases)
        EXPECT_EQ (line.read (c.delay), c.expected) << "delay " << c.delay;
}

TEST_F (DelayLineTest, WriteIndexRunsUpAndWrapsToZero)
{
    for (int expectedIndex : { 1, 2, 3, 4, 5, 6, 7, 0, 1 })
    {
        writeNext();
        EXPECT_EQ (line.writeIndex, expectedIndex) << "after " << written << " writes";
    }
}

TEST (DelayLine, PositionThatRoundsUpToSizeReadsSlotZero)
{
    // With 64 slots and the write index at 5, a delay a hair above 5 wraps to
    // 64 - 2^-21, which rounds to 64 in single precision: it must read slot 0,
    // the value written five writes earlier, rather than index past the end.
    DelayLine line;
    line.resize (64);
    for (const float v : { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f })
        line.write (v);
    const float justAboveFive = std::nextafter (5.0f, 6.0f);
    ASSERT_EQ (64.0f + (5.0f - justAboveFive), 64.0f);

    EXPECT_EQ (line.read (justAboveFive), 1.0f);
}

TEST (DelayLine, ResizeAndClearLeaveSilenceAtTheStart)
{
    DelayLine line;
    EXPECT_EQ (line.size, 0);
    EXPECT_TRUE (line.buffer.empty());

    line.resize (16);
    for (int i = 0; i < 21; ++i)
        line.write (0.5f);

    line.clear();
    EXPECT_EQ (line.size, 16);
    EXPECT_EQ (line.writeIndex, 0);
    EXPECT_EQ (line.buffer, std::vector<float> (16, 0.0f));

    for (int i = 0; i < 5; ++i)
        line.write (0.5f);
    line.resize (9);
    EXPECT_EQ (line.size, 9);
    EXPECT_EQ (line.writeIndex, 0);
    EXPECT_EQ (line.buffer, std::vector<float> (9, 0.0f));
}

// ---------------------------------------------------------------------------
// DcBlocker

TEST (DcBlocker, ConstantInputDecaysToNothingWithAPoleAtPointNineNineFive)
{
    // A zero at DC: a step comes through at once and then dies away, halving
    // every ln 2 / -ln 0.995 = 138.3 samples, without ever changing sign.
    for (const float c : { 1.0f, -0.25f, 1000.0f, 3.0e-3f })
    {
        SCOPED_TRACE (testing::Message() << "constant " << c);
        DcBlocker blocker;
        EXPECT_EQ (blocker.process (c), c);
        float previous = c;
        for (int n = 1; n < 6000; ++n)
        {
            const float y = blocker.process (c);
            ASSERT_LT (std::fabs (y), std::fabs (previous)) << "sample " << n;
            ASSERT_GT (y * c, 0.0f) << "sample " << n;
            if (n == 138)
            {
                EXPECT_NEAR (y / c, 0.5f, 0.005f);
            }
            previous = y;
        }
        EXPECT_LT (std::fabs (previous), std::fabs (c) * 1.0e-10f);
    }
}

TEST (DcBlocker, PassesAudioAlmostUnchanged)
{
    struct Case
    {
        double hz;
        double lowest;
        double highest;
    };
    // At 44.1 kHz the corner is about 35 Hz; near Nyquist the gain is 2 / 1.995.
    for (const Case c : { Case { 35.0, -3.3, -2.7 }, Case { 1000.0, -0.01, 0.02 }, Case { 20000.0, 0.0, 0.03 } })
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz");
        const double gain = gainInDecibels (DcBlocker {}, c.hz, 44100.0);
        EXPECT_GE (gain, c.lowest);
        EXPECT_LE (gain, c.highest);
    }
}

TEST (DcBlocker, ResetForgetsHistory)
{
    DcBlocker blocker;
    for (int n = 0; n < 10; ++n)
        blocker.process (0.8f);
    blocker.reset();
    EXPECT_EQ (blocker.x1, 0.0f);
    EXPECT_EQ (blocker.y1, 0.0f);
    EXPECT_EQ (blocker.process (0.3f), 0.3f);
}

} // namespace
