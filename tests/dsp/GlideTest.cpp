// What moves within a block: the delay times glide, the gains and the wobble depth ramp. A
// glide must arrive at its target exactly and a ramp must end exactly on its value, or a
// setting that has stopped moving would sound different from the same setting held still
// from the start.

#include "dsp/EchoLine.h"
#include "dsp/Primitives.h"
#include "dsp/SpringReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using tolvane::EchoLine;
using tolvane::LinearRamp;
using tolvane::SpringReverb;

// Prepares the echo with a line long enough for 2.5 s and runs one silent sample, so that it has
// taken up its first delay before a test reads or retargets it; the test of an echo started at its
// target shows that sample leaves it standing there.
EchoLine preparedEcho (double sampleRate, float delayMs)
{
    EchoLine echo;
    echo.prepare (sampleRate, tolvane::delayLineLength (2.5, sampleRate));
    EchoLine::Settings settings;
    settings.delayMs = delayMs;
    echo.setSettings (settings);
    echo.processSample (0.0f);
    return echo;
}

// Only the delay is set, so every other setting keeps the same default it had in preparedEcho and
// the delay alone changes.
void retarget (EchoLine& echo, float delayMs)
{
    EchoLine::Settings settings;
    settings.delayMs = delayMs;
    echo.setSettings (settings);
}

// One glide to test: from `fromMs` to `toMs` at `sampleRate`.
struct EchoChange
{
    double sampleRate;
    float fromMs, toMs;
};

// Single precision stalled 1.95 samples short from 341 to 682 ms at 48 kHz, 3.9 up to
// 1365 ms, 7.8 up to 2000 ms, twice that at 96 kHz; downwards alike.
const EchoChange kEchoChanges[] {
    { 48000.0, 341.0f, 682.0f },
    { 48000.0, 682.0f, 341.0f },
    { 48000.0, 375.0f, 1365.0f },
    { 48000.0, 1365.0f, 2000.0f },
    { 48000.0, 2000.0f, 20.0f },
    { 96000.0, 375.0f, 750.0f },
    { 96000.0, 2000.0f, 1000.0f },
    { 44100.0, 373.875f, 375.0f },
    { 22050.0, 5.0f, 2400.0f },
};

TEST (EchoGlide, ArrivesExactlyAtItsTarget)
{
    for (const auto& change : kEchoChanges)
    {
        SCOPED_TRACE (testing::Message() << change.fromMs << " -> " << change.toMs << " ms at " << change.sampleRate);
        auto echo = preparedEcho (change.sampleRate, change.fromMs);
        retarget (echo, change.toMs);

        const auto target = echo.targetDelaySamples();
        const auto rising = change.toMs > change.fromMs;
        auto previous = echo.currentDelaySamples();

        // Each sample is checked, so a step back or past the target fails at the sample where it
        // happens, not only at the end.
        for (int i = 0; i < 40000; ++i)
        {
            echo.processSample (0.0f);
            const auto now = echo.currentDelaySamples();
            ASSERT_TRUE (rising ? (now >= previous && now <= target) : (now <= previous && now >= target))
                << "the glide turned back or overshot at sample " << i;
            previous = now;
        }

        // Exact equality: a glide that stalls even a fraction of a sample short of its target
        // fails here.
        EXPECT_EQ (echo.currentDelaySamples(), target);
    }
}

TEST (EchoGlide, KeepsItsShapeWhileFarFromTheTarget)
{
    // 375 to 750 ms at 44.1 kHz: after 2000 samples about 63 % of the way (1 - e^-1).
    auto echo = preparedEcho (44100.0, 375.0f);
    const auto start = echo.currentDelaySamples();
    retarget (echo, 750.0f);

    for (int i = 0; i < 2000; ++i)
        echo.processSample (0.0f);

    // The share of the distance covered, so the shape is tested apart from the rate: from 375 ms
    // (16537.5 samples at 44.1 kHz) to 750 ms (33075 samples), about 0.632 of the way should be
    // covered after 2000 samples.
    const auto covered = (echo.currentDelaySamples() - start) / (echo.targetDelaySamples() - start);
    EXPECT_NEAR (covered, 1.0f - std::exp (-1.0f), 0.01f);
}

TEST (EchoGlide, StartingAtItsTargetItNeverMoves)
{
    auto echo = preparedEcho (48000.0, 444.0f);
    const auto target = echo.targetDelaySamples();

    for (int i = 0; i < 10000; ++i)
    {
        // A click every 100 samples, so the delay is shown to stand still with sound passing
        // through it, not only in silence.
        echo.processSample (i % 100 == 0 ? 1.0f : 0.0f);
        ASSERT_EQ (echo.currentDelaySamples(), target) << i;
    }
}

// The tank's loop centre glides like the echo's delay: it starts exactly at the tuning, has moved
// less than 0.2 ms one sample after a change from 44.2 to 25 ms, and lands exactly on 25 ms.
TEST (TankCentre, GlidesToANewTuningAndArrives)
{
    SpringReverb tank;
    tank.prepare (48000.0);
    SpringReverb::Tuning tuning;
    tuning.baseDelayMs = 44.2f;
    tank.setTuning (tuning);
    tank.processSample (0.0f);
    EXPECT_EQ (tank.loopCentreMs(), 44.2f) << "after preparing, the first sample starts at the tuning";

    tuning.baseDelayMs = 25.0f;
    tank.setTuning (tuning);
    tank.processSample (0.0f);
    EXPECT_GT (tank.loopCentreMs(), 44.0f) << "a change of tension bends, it does not jump";

    for (int i = 0; i < 40000; ++i)
        tank.processSample (0.0f);

    EXPECT_EQ (tank.loopCentreMs(), 25.0f);
}

// A move of n samples: the k-th value is from + (to - from) * k / n, the n-th exactly the
// target; then it stays.
struct RampCase
{
    float from, to;
    int samples;
};

// The cases include a move of 7 samples, a single-sample move from negative zero that must land on
// the target at once, and moves up to 19200 samples long.
const RampCase kRampCases[] { { 0.1f, 0.3f, 7 }, { 1.0f, 0.0f, 960 }, { 0.063f, 3.98f, 882 }, { -0.0f, 0.5f, 1 },
    { 0.4f, 0.9f, 9600 }, { 0.9f, 0.1f, 19200 } };

// The target is set before the duration, and setting a duration leaves the ramp standing at its
// target, so the ramp starts still at `value`, as the test below asserts before it moves it.
LinearRamp rampAt (float value, int samples)
{
    LinearRamp ramp;
    ramp.setTarget (value);
    ramp.setDuration (samples);
    return ramp;
}

TEST (LinearRamp, MovesInAStraightLineAndLandsExactlyOnTheTarget)
{
    for (const auto& c : kRampCases)
    {
        SCOPED_TRACE (testing::Message() << c.from << " -> " << c.to << " over " << c.samples);
        auto ramp = rampAt (c.from, c.samples);
        ASSERT_FALSE (ramp.moving());
        ramp.setTarget (c.to);

        auto previous = c.from;

        for (int k = 1; k <= c.samples; ++k)
        {
            ASSERT_TRUE (ramp.moving()) << k;
            const auto value = ramp.next();
            ASSERT_TRUE (c.to > c.from ? value > previous : value < previous) << "not a straight move at " << k;
            // The tolerance scales with the distance: from 0.1 to 0.3 over 7 samples, the first
            // value must be within 2e-7 of 0.12857.
            ASSERT_NEAR (value, c.from + (c.to - c.from) * static_cast<float> (k) / static_cast<float> (c.samples),
                1.0e-6f * std::abs (c.to - c.from))
                << k;
            previous = value;
        }

        EXPECT_EQ (previous, c.to);
        EXPECT_FALSE (ramp.moving());
        EXPECT_EQ (ramp.next(), c.to);
        EXPECT_EQ (ramp.value(), c.to);
    }
}

TEST (LinearRamp, ANewTargetRestartsFromWhereItStandsTheSameOneChangesNothing)
{
    auto ramp = rampAt (0.0f, 100);
    ramp.setTarget (1.0f);

    for (int k = 0; k < 40; ++k)
        ramp.next();

    // The same target again, 40 samples into the move: 59 more steps still leave it moving, and
    // the 100th lands exactly on 1, as if it had not been set again.
    ramp.setTarget (1.0f);
    for (int k = 40; k < 99; ++k)
        ramp.next();
    EXPECT_TRUE (ramp.moving()) << "the same target again must not restart the move";
    EXPECT_EQ (ramp.next(), 1.0f) << "and it ends where it would have";

    auto turned = rampAt (0.0f, 100);
    turned.setTarget (1.0f);
    for (int k = 0; k < 40; ++k)
        turned.next();

    const auto standing = turned.value();
    turned.setTarget (0.2f);
    // From about 0.4, where it stands after 40 of 100 steps, a new target of 0.2 takes the full
    // 100 samples again, so the first step covers a hundredth of the remaining 0.2.
    EXPECT_NEAR (turned.next(), standing + (0.2f - standing) / 100.0f, 1.0e-6f) << "from where it stood, over the full time";

    for (int k = 1; k < 99; ++k)
        turned.next();
    EXPECT_TRUE (turned.moving());
    EXPECT_EQ (turned.next(), 0.2f);
}

TEST (LinearRamp, StartsAfreshFromAValueThatIsNotANumber)
{
    auto ramp = rampAt (0.5f, 50);
    ramp.setTarget (std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (std::isnan (ramp.next()));

    // After a NaN, a finite target is taken at once rather than ramped to, since no straight line
    // starts from a value that is not a number.
    ramp.setTarget (0.25f);
    for (int k = 0; k < 50; ++k)
        ASSERT_EQ (ramp.next(), 0.25f) << k;
}

TEST (LinearRamp, AJumpOrANewDurationStandsAtTheTarget)
{
    auto ramp = rampAt (0.0f, 100);
    ramp.setTarget (0.7f);
    ramp.next();
    ramp.jumpToTarget();
    EXPECT_FALSE (ramp.moving());
    EXPECT_EQ (ramp.next(), 0.7f);

    ramp.setTarget (0.1f);
    ramp.next();
    // A new duration, like a jump, ends any move under way and leaves the ramp standing at its
    // current target.
    ramp.setDuration (10);
    EXPECT_FALSE (ramp.moving());
    EXPECT_EQ (ramp.next(), 0.1f);
}
} // namespace
