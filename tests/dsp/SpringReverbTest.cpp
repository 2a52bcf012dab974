#include "dsp/SpringReverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace
{

using tolvane::AllpassDelay;
using tolvane::AllpassStage;
using tolvane::DcBlocker;
using tolvane::DelayLine;
using tolvane::SineLfo;
using tolvane::SpringReverb;

// Single-precision 2π, spelled out here rather than borrowed from the code under test.
const float twoPi = static_cast<float>(6.283185307179586);

bool allZero(const DelayLine& line)
{
    for (const float v : line.buffer)
        if (v != 0.0f)
            return false;
    return true;
}

// The value the loop wrote on the most recent sample.
float lastWritten(const DelayLine& line)
{
    const int index = (line.writeIndex + line.size - 1) % line.size;
    return line.buffer[static_cast<std::size_t>(index)];
}

// Loop delay in samples, in the tank's order of operations:
// ((s × depth × 6 + base ms) × 0.001) × rate, all in single precision.
float loopDelayFor(float baseDelayMs, double sampleRate, float wobble = 0.0f, float modDepth = 0.0f)
{
    return (wobble * modDepth * 6.0f + baseDelayMs) * 0.001f * static_cast<float>(sampleRate);
}

// ---------------------------------------------------------------------------
// Building blocks

TEST(AllpassStage, ImpulseResponseIsFirstOrderAllpass)
{
    // (-c + z^-1) / (1 - c z^-1): h[0] = -c, h[n] = (1 - c²) c^(n-1), and
    // being an all-pass it keeps the impulse's energy.
    for (const float c : { 0.5f, 0.71f, 0.92f })
    {
        SCOPED_TRACE(testing::Message() << "coefficient " << c);
        AllpassStage stage;
        stage.coefficient = c;
        double energy = 0.0;
        for (int n = 0; n < 2000; ++n)
        {
            const float h = stage.process(n == 0 ? 1.0f : 0.0f);
            const double dc = double(c);
            const double expected = n == 0 ? -dc : (1.0 - dc * dc) * std::pow(dc, n - 1);
            ASSERT_NEAR(double(h), expected, 1.0e-6) << "sample " << n;
            energy += double(h) * double(h);
        }
        EXPECT_NEAR(energy, 1.0, 1.0e-5);
    }
}

TEST(AllpassStage, SumsFeedbackTermWithFeedforwardDifference)
{
    // c·y1 + (x1 − c·x): other groupings of the same sum differ in the last
    // bit, and 28 stages in a feedback loop carry that into the sound.
    AllpassStage stage;
    stage.coefficient = 0.7184f;
    std::mt19937 random(17);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    float x1 = 0.0f;
    float y1 = 0.0f;
    for (int n = 0; n < 1000; ++n)
    {
        const float x = noise(random);
        const float expected = 0.7184f * y1 + (x1 - 0.7184f * x);
        ASSERT_EQ(stage.process(x), expected) << "sample " << n;
        x1 = x;
        y1 = expected;
    }
}

TEST(AllpassDelay, ImpulseResponseIsDelayAllpass)
{
    // (g + z^-D) / (1 + g z^-D): g at 0, 1 - g² at D, -g(1 - g²) at 2D, silence between.
    constexpr int kDelay = 10;
    for (const float g : { 0.45f, 0.55f })
    {
        SCOPED_TRACE(testing::Message() << "gain " << g);
        AllpassDelay diffuser;
        diffuser.line.resize(32);
        diffuser.gain = g;
        for (int n = 0; n < 3 * kDelay; ++n)
        {
            const float h = diffuser.process(n == 0 ? 1.0f : 0.0f, static_cast<float>(kDelay));
            float expected = 0.0f;
            if (n == 0)
                expected = g;
            else if (n == kDelay)
                expected = 1.0f - g * g;
            else if (n == 2 * kDelay)
                expected = -g * (1.0f - g * g);
            ASSERT_NEAR(h, expected, 1.0e-6f) << "sample " << n;
        }
    }
}

// ---------------------------------------------------------------------------
// The wobble LFO

TEST(SineLfo, RateIsHeldBetweenFiveHundredthsAndTwelveHertz)
{
    struct Case
    {
        double sampleRate;
        float requested;
        float effective;
    };
    const Case cases[] = {
        { 44100.0, 0.01f, 0.05f }, { 44100.0, -2.0f, 0.05f }, { 44100.0, 0.05f, 0.05f },
        { 44100.0, 0.8f, 0.8f },   { 48000.0, 0.856f, 0.856f }, { 44100.0, 12.0f, 12.0f },
        { 44100.0, 50.0f, 12.0f }, { 48000.0, 12.84f, 12.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.requested << " Hz at " << c.sampleRate);
        SineLfo lfo;
        lfo.sampleRate = c.sampleRate;
        lfo.setRate(c.requested);
        EXPECT_EQ(lfo.increment, twoPi * c.effective / static_cast<float>(c.sampleRate));
    }
}

TEST(SineLfo, ReturnsSineOfPhaseBeforeStepAndWrapsOnlyAboveTwoPi)
{
    struct Case
    {
        const char* what;
        float phase;
        float increment;
        float phaseAfter;
    };
    const Case cases[] = {
        { "no wrap", 1.0f, 0.5f, 1.5f },
        { "landing exactly on 2π is not reduced", twoPi - 0.5f, 0.5f, twoPi },
        { "just above 2π is reduced", twoPi, 0.5f, 0.5f },
        { "crossing 2π is reduced", twoPi - 0.25f, 0.5f, 0.25f },
        { "reduced once only, even if still above 2π", 20.0f, 0.5f, 20.5f - twoPi },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SineLfo lfo;
        lfo.phase = c.phase;
        lfo.increment = c.increment;
        EXPECT_EQ(lfo.next(), std::sin(c.phase));
        EXPECT_EQ(lfo.phase, c.phaseAfter);
    }
}

// ---------------------------------------------------------------------------
// Preparing the tank

struct RateCase
{
    double sampleRate;
    int loopLength;
    int diffuserLength;
};
const RateCase kRates[] = { { 44100.0, 5296, 1327 }, { 48000.0, 5764, 1444 } };

TEST(SpringReverbPrepare, AllocatesSilentLinesForTheRate)
{
    for (const auto& r : kRates)
    {
        SCOPED_TRACE(testing::Message() << r.sampleRate << " Hz");
        SpringReverb tank;
        tank.prepare(r.sampleRate);

        EXPECT_EQ(tank.sampleRate, r.sampleRate);
        const std::pair<const DelayLine*, int> lines[] = {
            { &tank.modDelay, r.loopLength },
            { &tank.diffuserA.line, r.diffuserLength },
            { &tank.diffuserB.line, r.diffuserLength },
        };
        for (const auto& [line, length] : lines)
        {
            EXPECT_EQ(line->size, length);
            EXPECT_EQ(line->buffer.size(), static_cast<std::size_t>(length));
            EXPECT_EQ(line->writeIndex, 0);
            EXPECT_TRUE(allZero(*line));
        }
    }
}

TEST(SpringReverbPrepare, SetsInitialTuning)
{
    for (const auto& r : kRates)
    {
        SCOPED_TRACE(testing::Message() << r.sampleRate << " Hz");
        SpringReverb tank;
        tank.prepare(r.sampleRate);

        EXPECT_EQ(tank.diffuserA.gain, 0.55f);
        EXPECT_EQ(tank.diffuserB.gain, 0.45f);
        EXPECT_EQ(tank.baseDelayMs, 45.0f);
        EXPECT_EQ(tank.feedback, 0.765f);
        EXPECT_EQ(tank.modDepth, 0.4f);
        for (const auto& stage : tank.dispersion)
            EXPECT_EQ(stage.coefficient, 0.71f);

        EXPECT_EQ(tank.damping.sampleRate, r.sampleRate);
        EXPECT_EQ(tank.damping.b1, std::exp(-twoPi * 3500.0f / static_cast<float>(r.sampleRate)));

        EXPECT_EQ(tank.lfo.sampleRate, r.sampleRate);
        EXPECT_EQ(tank.lfo.increment, twoPi * 0.8f / static_cast<float>(r.sampleRate));
        EXPECT_EQ(tank.lfo.phase, 0.0f);
    }
}

TEST(SpringReverbPrepare, PreparingAgainClearsEverythingButTheWobblePhase)
{
    SpringReverb tank;
    tank.prepare(44100.0);
    tank.feedback = 0.98f;
    tank.baseDelayMs = 25.0f;
    tank.modDepth = 1.0f;
    for (auto& stage : tank.dispersion)
        stage.coefficient = 0.92f;
    tank.damping.setCutoff(9000.0f);
    tank.lfo.setRate(5.0f);
    for (int n = 0; n < 3000; ++n)
        tank.processSample(n < 100 ? 0.5f : 0.0f);
    const float phase = tank.lfo.phase;
    ASSERT_NE(phase, 0.0f);
    ASSERT_FALSE(allZero(tank.modDelay));

    tank.prepare(48000.0);

    EXPECT_EQ(tank.lfo.phase, phase);
    EXPECT_EQ(tank.lfo.increment, twoPi * 0.8f / 48000.0f);
    EXPECT_EQ(tank.modDelay.size, 5764);
    EXPECT_EQ(tank.diffuserA.line.size, 1444);
    EXPECT_EQ(tank.diffuserB.line.size, 1444);
    for (const DelayLine* line : { &tank.modDelay, &tank.diffuserA.line, &tank.diffuserB.line })
    {
        EXPECT_TRUE(allZero(*line));
        EXPECT_EQ(line->writeIndex, 0);
    }
    EXPECT_EQ(tank.damping.z, 0.0f);
    EXPECT_EQ(tank.damping.b1, std::exp(-twoPi * 3500.0f / 48000.0f));
    EXPECT_EQ(tank.dcBlocker.x1, 0.0f);
    EXPECT_EQ(tank.dcBlocker.y1, 0.0f);
    for (const auto& stage : tank.dispersion)
    {
        EXPECT_EQ(stage.coefficient, 0.71f);
        EXPECT_EQ(stage.x1, 0.0f);
        EXPECT_EQ(stage.y1, 0.0f);
    }
    EXPECT_EQ(tank.feedback, 0.765f);
    EXPECT_EQ(tank.baseDelayMs, 45.0f);
    EXPECT_EQ(tank.modDepth, 0.4f);
}

// ---------------------------------------------------------------------------
// Running the tank

TEST(SpringReverb, ImpulseStaysSilentUntilTheLoopDelayHasElapsed)
{
    for (const auto& r : kRates)
    {
        SCOPED_TRACE(testing::Message() << r.sampleRate << " Hz");
        SpringReverb tank;
        tank.prepare(r.sampleRate);

        // 45 ms give or take the prepared wobble of 0.4 × 6 ms.
        const int earliest = static_cast<int>(std::floor(0.0426 * r.sampleRate)) - 1;
        const int latest = static_cast<int>(std::ceil(0.0474 * r.sampleRate));

        int firstSound = -1;
        for (int n = 0; n <= latest && firstSound < 0; ++n)
            if (tank.processSample(n == 0 ? 1.0f : 0.0f) != 0.0f)
                firstSound = n;

        ASSERT_GE(firstSound, earliest);
        ASSERT_LE(firstSound, latest);

        for (int n = firstSound + 1; n < firstSound + 20000; ++n)
            ASSERT_NE(tank.processSample(0.0f), 0.0f) << "sample " << n;
    }
}

TEST(SpringReverb, WithoutWobbleTheLoopDelayIsBaseDelayTimesRate)
{
    // Every output must be the read of what the loop wrote, at exactly the
    // expected delay. The single-precision 45 ms at 44.1 kHz is 1984.5001,
    // not 1984.5, so a double-precision delay fails here too.
    struct Case
    {
        const char* what;
        double sampleRate;
        float baseDelayMs;
        float expectedDelay;
    };
    const Case cases[] = {
        { "45 ms at 44.1k", 44100.0, 45.0f, loopDelayFor(45.0f, 44100.0) },
        { "65 ms at 44.1k", 44100.0, 65.0f, loopDelayFor(65.0f, 44100.0) },
        { "44.2 ms at 48k", 48000.0, 44.2f, loopDelayFor(44.2f, 48000.0) },
        { "25 ms at 48k", 48000.0, 25.0f, loopDelayFor(25.0f, 48000.0) },
        { "held at 4 samples", 44100.0, 0.0f, 4.0f },
        { "held at 0.11 s", 44100.0, 200.0f, static_cast<float>(0.11 * 44100.0) },
        { "held at 0.11 s at 48k", 48000.0, 150.0f, static_cast<float>(0.11 * 48000.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SpringReverb tank;
        tank.prepare(c.sampleRate);
        tank.modDepth = 0.0f;
        tank.baseDelayMs = c.baseDelayMs;

        DelayLine loopCopy;
        loopCopy.resize(tank.modDelay.size);

        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (int n = 0; n < 2 * tank.modDelay.size; ++n)
        {
            const float expected = loopCopy.read(c.expectedDelay);
            ASSERT_EQ(tank.processSample(n < 300 ? noise(random) : 0.0f), expected) << "sample " << n;
            loopCopy.write(lastWritten(tank.modDelay));
        }
        EXPECT_NE(lastWritten(tank.modDelay), 0.0f);
    }
}

TEST(SpringReverb, WobbleSwingsTheLoopDelayAroundItsBase)
{
    // The delay follows the sine the LFO hands out on each sample, scaled to
    // ±6 ms at full depth, in a fixed order of single-precision operations.
    struct Case
    {
        double sampleRate;
        float baseDelayMs;
        float modDepth;
        float wobbleHz;
    };
    const Case cases[] = { { 44100.0, 45.0f, 0.4f, 0.8f }, { 48000.0, 25.0f, 1.0f, 12.0f }, { 44100.0, 65.0f, 0.73f, 3.3f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.baseDelayMs << " ms, depth " << c.modDepth << " at " << c.wobbleHz << " Hz");
        SpringReverb tank;
        tank.prepare(c.sampleRate);
        tank.baseDelayMs = c.baseDelayMs;
        tank.modDepth = c.modDepth;
        tank.lfo.setRate(c.wobbleHz);
        tank.lfo.phase = 1.0f;
        SineLfo wobble = tank.lfo;

        DelayLine loopCopy;
        loopCopy.resize(tank.modDelay.size);

        std::mt19937 random(13);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        float shortest = 1.0e9f;
        float longest = 0.0f;
        for (int n = 0; n < 3 * tank.modDelay.size; ++n)
        {
            const float delay = loopDelayFor(c.baseDelayMs, c.sampleRate, wobble.next(), c.modDepth);
            shortest = std::min(shortest, delay);
            longest = std::max(longest, delay);
            const float expected = loopCopy.read(delay);
            ASSERT_EQ(tank.processSample(n < 300 ? noise(random) : 0.0f), expected) << "sample " << n;
            loopCopy.write(lastWritten(tank.modDelay));
        }
        const double swing = 0.006 * double(c.modDepth) * c.sampleRate;
        EXPECT_GE(double(shortest), double(loopDelayFor(c.baseDelayMs, c.sampleRate)) - swing - 0.01);
        EXPECT_LE(double(longest), double(loopDelayFor(c.baseDelayMs, c.sampleRate)) + swing + 0.01);
    }
}

// The tank's loop assembled from the units on their own, with no wobble.
// Without feedback it is a single pass: nothing comes back round except
// through the diffusers' own lines.
struct LoopModel
{
    DcBlocker dcBlocker;
    std::array<AllpassStage, 28> dispersion{};
    AllpassDelay diffuserA;
    AllpassDelay diffuserB;
    DelayLine loop;
    tolvane::OnePole damping;
    float feedback = 0.0f;
    float loopDelay;
    float rate;

    LoopModel(double sampleRate, float loopDelaySamples)
        : loopDelay(loopDelaySamples), rate(static_cast<float>(sampleRate))
    {
        for (auto& stage : dispersion)
            stage.coefficient = 0.71f;
        diffuserA.gain = 0.55f;
        diffuserB.gain = 0.45f;
        diffuserA.line.resize(tolvane::delayLineLength(0.03, sampleRate));
        diffuserB.line.resize(tolvane::delayLineLength(0.03, sampleRate));
        loop.resize(tolvane::delayLineLength(0.12, sampleRate));
        damping.prepare(sampleRate);
    }

    float process(float in)
    {
        const float out = loop.read(loopDelay);
        const float recirculated = feedback == 0.0f ? 0.0f : damping.process(out) * feedback;
        float v = dcBlocker.process(recirculated + in);
        for (auto& stage : dispersion)
            v = stage.process(v);
        v = diffuserA.process(v, rate * 0.013f);
        v = diffuserB.process(v, rate * 0.0093f);
        loop.write(std::tanh(v));
        return out;
    }
};

TEST(SpringReverb, WithoutFeedbackTheInputPassesTheLoopOnce)
{
    for (const auto& r : kRates)
    {
        SCOPED_TRACE(testing::Message() << r.sampleRate << " Hz");
        SpringReverb tank;
        tank.prepare(r.sampleRate);
        tank.feedback = 0.0f;
        tank.modDepth = 0.0f;
        LoopModel singlePass(r.sampleRate, loopDelayFor(45.0f, r.sampleRate));

        std::mt19937 random(11);
        std::uniform_real_distribution<float> noise(-2.0f, 2.0f);
        bool heardSomething = false;
        for (int n = 0; n < 3 * r.loopLength; ++n)
        {
            const float x = n < 500 ? noise(random) : 0.0f;
            const float out = tank.processSample(x);
            ASSERT_EQ(out, singlePass.process(x)) << "sample " << n;
            heardSomething = heardSomething || out != 0.0f;
        }
        EXPECT_TRUE(heardSomething);
    }
}

TEST(SpringReverb, RecirculatesTheDampedTapScaledByFeedback)
{
    struct Case
    {
        float feedback;
        float dampingHz;
    };
    for (const Case c : { Case { 0.765f, 3500.0f }, Case { 0.98f, 12000.0f }, Case { 0.55f, 800.0f } })
    {
        SCOPED_TRACE(testing::Message() << "feedback " << c.feedback << ", damping " << c.dampingHz << " Hz");
        SpringReverb tank;
        tank.prepare(44100.0);
        tank.modDepth = 0.0f;
        tank.feedback = c.feedback;
        tank.damping.setCutoff(c.dampingHz);
        LoopModel model(44100.0, loopDelayFor(45.0f, 44100.0));
        model.feedback = c.feedback;
        model.damping.setCutoff(c.dampingHz);

        std::mt19937 random(23);
        std::uniform_real_distribution<float> noise(-2.0f, 2.0f);
        for (int n = 0; n < 4 * tank.modDelay.size; ++n)
        {
            const float x = n < 500 ? noise(random) : 0.0f;
            ASSERT_EQ(tank.processSample(x), model.process(x)) << "sample " << n;
        }
        EXPECT_NE(lastWritten(tank.modDelay), 0.0f);
    }
}

TEST(SpringReverb, DampingAndFeedbackShapeOnlyWhatRecirculates)
{
    // Two tanks that differ only in damping and feedback give the same output
    // until the first recirculated sound comes round, two loop delays after
    // the input starts, and different output from then on.
    SpringReverb bright;
    SpringReverb dark;
    for (SpringReverb* tank : { &bright, &dark })
    {
        tank->prepare(44100.0);
        tank->modDepth = 0.0f;
    }
    bright.feedback = 0.98f;
    bright.damping.setCutoff(12000.0f);
    dark.feedback = 0.55f;
    dark.damping.setCutoff(800.0f);

    const int secondPass = static_cast<int>(2.0f * loopDelayFor(45.0f, 44100.0));
    std::mt19937 random(19);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    bool heardSomething = false;
    for (int n = 0; n < secondPass - 1; ++n)
    {
        const float x = noise(random);
        const float out = bright.processSample(x);
        ASSERT_EQ(out, dark.processSample(x)) << "sample " << n;
        heardSomething = heardSomething || out != 0.0f;
    }
    EXPECT_TRUE(heardSomething);

    bool differed = false;
    for (int n = 0; n < 100 && !differed; ++n)
    {
        const float x = noise(random);
        differed = bright.processSample(x) != dark.processSample(x);
    }
    EXPECT_TRUE(differed);
}

TEST(SpringReverb, OutputStaysWithinUnityForAnyInputLevel)
{
    struct Tuning
    {
        const char* what;
        float feedback;
        float coefficient;
        float baseDelayMs;
        float modDepth;
        float wobbleHz;
        float dampingHz;
    };
    const Tuning tunings[] = {
        { "as prepared", 0.765f, 0.71f, 45.0f, 0.4f, 0.8f, 3500.0f },
        { "longest decay, tightest spring", 0.98f, 0.92f, 25.0f, 1.0f, 12.0f, 12000.0f },
        { "shortest decay, loosest spring", 0.55f, 0.5f, 65.0f, 0.0f, 0.05f, 800.0f },
    };
    for (const auto& t : tunings)
    {
        SCOPED_TRACE(t.what);
        SpringReverb tank;
        tank.prepare(44100.0);
        tank.feedback = t.feedback;
        for (auto& stage : tank.dispersion)
            stage.coefficient = t.coefficient;
        tank.baseDelayMs = t.baseDelayMs;
        tank.modDepth = t.modDepth;
        tank.lfo.setRate(t.wobbleHz);
        tank.damping.setCutoff(t.dampingHz);

        std::mt19937 random(1234);
        std::uniform_real_distribution<float> loud(-1.0e6f, 1.0e6f);
        float peak = 0.0f;
        for (int n = 0; n < 20000; ++n)
        {
            const float out = tank.processSample(loud(random));
            ASSERT_TRUE(std::isfinite(out)) << "sample " << n;
            ASSERT_LE(std::fabs(out), 1.0f) << "sample " << n;
            peak = std::max(peak, std::fabs(out));
        }
        EXPECT_GT(peak, 0.5f);
        for (const float held : tank.modDelay.buffer)
            ASSERT_LE(std::fabs(held), 1.0f);
    }
}

} // namespace
