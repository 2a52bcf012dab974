#include "UnitComparison.h"
#include "dsp/SpringReverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <iterator>
#include <limits>
#include <random>
#include <string>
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
const float twoPi = static_cast<float> (6.283185307179586);

// The loop delay the model below reads at, in samples, formed in single
// precision as the tank forms it when there is no wobble.
float loopDelayFor (float baseDelayMs, double sampleRate)
{
    return baseDelayMs * 0.001f * static_cast<float> (sampleRate);
}

// The tank as prepared, with only the given fields of its tuning changed.
SpringReverb preparedTank (double sampleRate, const SpringReverb::Tuning& tuning = {})
{
    SpringReverb tank;
    tank.prepare (sampleRate);
    tank.setTuning (tuning);
    return tank;
}

SpringReverb::Tuning withoutWobble (SpringReverb::Tuning tuning = {})
{
    tuning.modDepth = 0.0f;
    return tuning;
}

// The sample at which a unit impulse at sample `start` first comes out of the
// tank, or -1 if it has not by `limit` samples after it.
int arrivalOfImpulse (SpringReverb& tank, int start, int limit)
{
    for (int n = 0; n < start; ++n)
        EXPECT_EQ (tank.processSample (0.0f), 0.0f);
    for (int n = 0; n <= limit; ++n)
        if (tank.processSample (n == 0 ? 1.0f : 0.0f) != 0.0f)
            return n;
    return -1;
}

// Whether a tank fed silence stays silent for `samples` samples.
bool staysSilent (SpringReverb& tank, int samples)
{
    for (int n = 0; n < samples; ++n)
        if (tank.processSample (0.0f) != 0.0f)
            return false;
    return true;
}

// The complex response of an impulse response at `hz`.
std::complex<double> responseAt (const std::vector<float>& impulseResponse, double hz, double sampleRate)
{
    std::complex<double> sum;
    for (std::size_t n = 0; n < impulseResponse.size(); ++n)
        sum += double (impulseResponse[n]) * std::polar (1.0, -2.0 * 3.14159265358979323846 * hz * double (n) / sampleRate);
    return sum;
}

// ---------------------------------------------------------------------------
// Building blocks

TEST (AllpassStage, PassesEveryFrequencyAtFullLevelButDelaysTheLowOnesMore)
{
    // The spring's dispersion: flat in level, with a group delay that falls
    // from (1 + c) / (1 - c) samples near DC to (1 - c) / (1 + c) near Nyquist.
    constexpr double rate = 44100.0;
    constexpr double twoPiOverRate = 2.0 * 3.14159265358979323846 / rate;
    for (const float c : { 0.5f, 0.71f, 0.92f })
    {
        SCOPED_TRACE (testing::Message() << "coefficient " << c);
        AllpassStage stage;
        stage.coefficient = c;
        std::vector<float> h;
        for (int n = 0; n < 2000; ++n)
            h.push_back (stage.process (n == 0 ? 1.0f : 0.0f));

        std::vector<double> groupDelays;
        for (const double hz : { 20.0, 500.0, 2000.0, 6000.0, 12000.0, 21000.0 })
        {
            SCOPED_TRACE (testing::Message() << hz << " Hz");
            EXPECT_NEAR (std::abs (responseAt (h, hz, rate)), 1.0, 1.0e-4);
            // From the phase slope over a band of 2 Hz.
            const double phaseStep = std::arg (responseAt (h, hz + 1.0, rate) / responseAt (h, hz - 1.0, rate));
            groupDelays.push_back (-phaseStep / (2.0 * twoPiOverRate));
        }
        EXPECT_TRUE (std::is_sorted (groupDelays.rbegin(), groupDelays.rend()));
        const double dc = double (c);
        EXPECT_NEAR (groupDelays.front(), (1.0 + dc) / (1.0 - dc), 0.02 * (1.0 + dc) / (1.0 - dc));
        EXPECT_NEAR (groupDelays.back(), (1.0 - dc) / (1.0 + dc), 0.01);
    }
}

TEST (AllpassStage, SumsFeedbackTermWithFeedforwardDifference)
{
    // c·y1 + (x1 − c·x): other groupings of the same sum differ in the last
    // bit, and 28 stages in a feedback loop carry that into the sound.
    AllpassStage stage;
    stage.coefficient = 0.7184f;
    std::mt19937 random (17);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    float x1 = 0.0f;
    float y1 = 0.0f;
    for (int n = 0; n < 1000; ++n)
    {
        const float x = noise (random);
        const float expected = 0.7184f * y1 + (x1 - 0.7184f * x);
        ASSERT_EQ (stage.process (x), expected) << "sample " << n;
        x1 = x;
        y1 = expected;
    }
}

TEST (AllpassDelay, ImpulseResponseIsDelayAllpass)
{
    // (g + z^-D) / (1 + g z^-D): g at 0, 1 - g² at D, -g(1 - g²) at 2D, silence between.
    constexpr int kDelay = 10;
    for (const float g : { 0.45f, 0.55f })
    {
        SCOPED_TRACE (testing::Message() << "gain " << g);
        AllpassDelay diffuser;
        diffuser.line.resize (32);
        diffuser.gain = g;
        for (int n = 0; n < 3 * kDelay; ++n)
        {
            const float h = diffuser.process (n == 0 ? 1.0f : 0.0f, static_cast<float> (kDelay));
            float expected = 0.0f;
            if (n == 0)
                expected = g;
            else if (n == kDelay)
                expected = 1.0f - g * g;
            else if (n == 2 * kDelay)
                expected = -g * (1.0f - g * g);
            ASSERT_NEAR (h, expected, 1.0e-6f) << "sample " << n;
        }
    }
}

// ---------------------------------------------------------------------------
// The wobble LFO

// Samples between the LFO's first two wraps of its phase.
int measuredPeriod (SineLfo lfo)
{
    int firstWrap = -1;
    for (int n = 1; n < 10000000; ++n)
    {
        const float before = lfo.phase;
        lfo.next();
        if (lfo.phase < before)
        {
            if (firstWrap >= 0)
                return n - firstWrap;
            firstWrap = n;
        }
    }
    return -1;
}

TEST (SineLfo, RateIsHeldBetweenFiveHundredthsAndTwelveHertz)
{
    struct Case
    {
        double sampleRate;
        float requested;
        float effective;
    };
    const Case cases[] = {
        { 44100.0, 0.01f, 0.05f },
        { 44100.0, -2.0f, 0.05f },
        { 44100.0, 0.05f, 0.05f },
        { 44100.0, 0.8f, 0.8f },
        { 48000.0, 0.856f, 0.856f },
        { 44100.0, 12.0f, 12.0f },
        { 44100.0, 50.0f, 12.0f },
        { 48000.0, 12.84f, 12.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.requested << " Hz at " << c.sampleRate);
        SineLfo lfo;
        lfo.sampleRate = c.sampleRate;
        lfo.setRate (c.requested);
        SineLfo atTheLimit = lfo;
        atTheLimit.setRate (c.effective);
        EXPECT_EQ (lfo.increment, atTheLimit.increment);

        // The phase adds up in single precision, which stretches the slowest
        // periods by a few tenths of a percent.
        const double expectedPeriod = c.sampleRate / double (c.effective);
        EXPECT_NEAR (measuredPeriod (lfo), expectedPeriod, 1.0 + expectedPeriod * 5.0e-3);
    }
}

TEST (SineLfo, ReturnsSineOfPhaseBeforeStepAndWrapsOnlyAboveTwoPi)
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
        SCOPED_TRACE (c.what);
        SineLfo lfo;
        lfo.phase = c.phase;
        lfo.increment = c.increment;
        EXPECT_EQ (lfo.next(), std::sin (c.phase));
        EXPECT_EQ (lfo.phase, c.phaseAfter);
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

TEST (SpringReverbPrepare, AllocatesSilentLinesForTheRate)
{
    for (const auto& r : kRates)
    {
        SCOPED_TRACE (testing::Message() << r.sampleRate << " Hz");
        SpringReverb tank;
        tank.prepare (r.sampleRate);

        EXPECT_EQ (tank.loopMemorySamples(), r.loopLength);
        EXPECT_EQ (tank.diffuserMemorySamples(), r.diffuserLength);
        EXPECT_TRUE (staysSilent (tank, 3 * r.loopLength));
    }
}

TEST (SpringReverbPrepare, RunsWithTheInitialTuningUntilTheFirstBlock)
{
    // A 45 ms loop, wobble 0.4 at 0.8 Hz, feedback 0.765, coefficients 0.71 and
    // damping at 3500 Hz, starting at phase 0.
    const SpringReverb::Tuning initial { 0.765f, 0.71f, 45.0f, 0.4f, 0.8f, 3500.0f };
    for (const auto& r : kRates)
    {
        SCOPED_TRACE (testing::Message() << r.sampleRate << " Hz");
        SpringReverb tank;
        tank.prepare (r.sampleRate);
        SpringReverb tuned = preparedTank (r.sampleRate, initial);

        EXPECT_EQ (tank.lfoPhase(), 0.0f);
        EXPECT_NEAR (2.0 * 3.14159265358979323846 / double (tank.lfoIncrement()), r.sampleRate / 0.8, 1.0);

        EXPECT_TRUE (dsptest::sameOutput (tank, tuned, { 500, 1.0f, 29 }, 3 * r.loopLength));
    }
}

TEST (SpringReverbPrepare, PreparingAgainClearsEverythingButTheWobblePhase)
{
    // Two tanks that differ in everything but the wobble rate run the same
    // input, and after preparing again they must be indistinguishable: same
    // memory, same (initial) tuning, and the same wobble phase carried over.
    SpringReverb::Tuning unusual { 0.98f, 0.92f, 25.0f, 1.0f, 5.0f, 9000.0f };
    SpringReverb::Tuning usualButFast;
    usualButFast.wobbleRateHz = 5.0f;
    SpringReverb tank = preparedTank (44100.0, unusual);
    SpringReverb reference = preparedTank (44100.0, usualButFast);
    for (int n = 0; n < 3000; ++n)
    {
        tank.processSample (n < 100 ? 0.5f : 0.0f);
        reference.processSample (n < 100 ? -0.3f : 0.0f);
    }
    const float phase = tank.lfoPhase();
    ASSERT_NE (phase, 0.0f);
    ASSERT_EQ (reference.lfoPhase(), phase);

    tank.prepare (48000.0);
    reference.prepare (48000.0);

    SpringReverb fresh;
    fresh.prepare (48000.0);
    EXPECT_EQ (tank.lfoPhase(), phase);
    EXPECT_EQ (tank.lfoIncrement(), fresh.lfoIncrement());
    EXPECT_EQ (tank.loopMemorySamples(), 5764);
    EXPECT_EQ (tank.diffuserMemorySamples(), 1444);
    ASSERT_TRUE (staysSilent (tank, 3 * 5764));
    ASSERT_TRUE (staysSilent (reference, 3 * 5764));

    EXPECT_TRUE (dsptest::sameOutput (tank, reference, { 500, 1.0f, 31 }, 3 * 5764));
}

// ---------------------------------------------------------------------------
// Running the tank

TEST (SpringReverb, ImpulseStaysSilentUntilTheLoopDelayHasElapsed)
{
    for (const auto& r : kRates)
    {
        SCOPED_TRACE (testing::Message() << r.sampleRate << " Hz");
        SpringReverb tank;
        tank.prepare (r.sampleRate);

        // 45 ms give or take the prepared wobble of 0.4 × 6 ms.
        const int earliest = static_cast<int> (std::floor (0.0426 * r.sampleRate)) - 1;
        const int latest = static_cast<int> (std::ceil (0.0474 * r.sampleRate));

        const int firstSound = arrivalOfImpulse (tank, 0, latest);
        ASSERT_GE (firstSound, earliest);
        ASSERT_LE (firstSound, latest);

        for (int n = firstSound + 1; n < firstSound + 20000; ++n)
            ASSERT_NE (tank.processSample (0.0f), 0.0f) << "sample " << n;
    }
}

TEST (SpringReverb, WithoutWobbleAnImpulseComesBackAfterTheBaseDelay)
{
    // The read interpolates, so an impulse first shows at the whole sample
    // below the delay. The delay is held between 4 samples and 0.11 s.
    struct Case
    {
        const char* what;
        double sampleRate;
        float baseDelayMs;
        int arrival;
    };
    const Case cases[] = {
        { "45 ms at 44.1k", 44100.0, 45.0f, 1984 },
        { "65 ms at 44.1k", 44100.0, 65.0f, 2866 },
        { "44.2 ms at 48k", 48000.0, 44.2f, 2121 },
        { "25.01 ms at 48k", 48000.0, 25.01f, 1200 },
        { "held at 4 samples", 44100.0, 0.0f, 4 },
        { "held at 0.11 s", 44100.0, 200.0f, 4851 },
        { "held at 0.11 s at 48k", 48000.0, 150.0f, 5280 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SpringReverb::Tuning tuning = withoutWobble();
        tuning.baseDelayMs = c.baseDelayMs;
        for (const int start : { 0, 3000, 7777 })
        {
            SpringReverb tank = preparedTank (c.sampleRate, tuning);
            EXPECT_EQ (arrivalOfImpulse (tank, start, 6000), c.arrival) << "impulse at sample " << start;
        }
    }
}

TEST (SpringReverb, WobbleSwingsTheLoopDelayAroundItsBase)
{
    // Impulses sent at points spread over one wobble period come back after
    // the base delay plus up to ±6 ms at full depth.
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
        SCOPED_TRACE (testing::Message() << c.baseDelayMs << " ms, depth " << c.modDepth << " at " << c.wobbleHz << " Hz");
        const SpringReverb::Tuning tuning { 0.765f, 0.71f, c.baseDelayMs, c.modDepth, c.wobbleHz, 3500.0f };
        const double base = double (c.baseDelayMs) * 0.001 * c.sampleRate;
        const double swing = 0.006 * double (c.modDepth) * c.sampleRate;
        const int period = static_cast<int> (c.sampleRate / double (c.wobbleHz));

        constexpr int kPoints = 24;
        int shortest = 1 << 30;
        int longest = 0;
        for (int point = 0; point < kPoints; ++point)
        {
            SpringReverb tank = preparedTank (c.sampleRate, tuning);
            const int delay = arrivalOfImpulse (tank, point * period / kPoints, 8000);
            ASSERT_GE (delay, 0);
            shortest = std::min (shortest, delay);
            longest = std::max (longest, delay);
        }
        // 24 points land within cos(π / 24) of each extreme.
        EXPECT_GE (double (shortest), base - swing - 1.0);
        EXPECT_LE (double (shortest), base - 0.99 * swing + 1.0);
        EXPECT_LE (double (longest), base + swing + 1.0);
        EXPECT_GE (double (longest), base + 0.99 * swing - 1.0);
    }
}

// The tank's loop assembled from the units on their own, with no wobble.
// Without feedback it is a single pass: nothing comes back round except
// through the diffusers' own lines.
struct LoopModel
{
    DcBlocker dcBlocker;
    std::array<AllpassStage, 28> dispersion {};
    AllpassDelay diffuserA;
    AllpassDelay diffuserB;
    DelayLine loop;
    tolvane::OnePole damping;
    float feedback = 0.0f;
    float loopDelay;
    float rate;

    LoopModel (double sampleRate, float loopDelaySamples) :
        loopDelay (loopDelaySamples), rate (static_cast<float> (sampleRate))
    {
        for (auto& stage : dispersion)
            stage.coefficient = 0.71f;
        diffuserA.gain = 0.55f;
        diffuserB.gain = 0.45f;
        diffuserA.line.resize (tolvane::delayLineLength (0.03, sampleRate));
        diffuserB.line.resize (tolvane::delayLineLength (0.03, sampleRate));
        loop.resize (tolvane::delayLineLength (0.12, sampleRate));
        damping.prepare (sampleRate);
    }

    float processSample (float in)
    {
        const float out = loop.read (loopDelay);
        const float recirculated = feedback == 0.0f ? 0.0f : damping.process (out) * feedback;
        float v = dcBlocker.process (recirculated + in);
        for (auto& stage : dispersion)
            v = stage.process (v);
        v = diffuserA.process (v, rate * 0.013f);
        v = diffuserB.process (v, rate * 0.0093f);
        loop.write (std::tanh (v));
        return out;
    }
};

TEST (SpringReverb, WithoutFeedbackTheInputPassesTheLoopOnce)
{
    for (const auto& r : kRates)
    {
        SCOPED_TRACE (testing::Message() << r.sampleRate << " Hz");
        SpringReverb::Tuning tuning = withoutWobble();
        tuning.feedback = 0.0f;
        SpringReverb tank = preparedTank (r.sampleRate, tuning);
        LoopModel singlePass (r.sampleRate, loopDelayFor (45.0f, r.sampleRate));

        EXPECT_TRUE (dsptest::sameOutput (tank, singlePass, { 500, 2.0f, 11 }, 3 * r.loopLength));
    }
}

TEST (SpringReverb, RecirculatesTheDampedTapScaledByFeedback)
{
    struct Case
    {
        float feedback;
        float dampingHz;
    };
    for (const Case c : { Case { 0.765f, 3500.0f }, Case { 0.98f, 12000.0f }, Case { 0.55f, 800.0f } })
    {
        SCOPED_TRACE (testing::Message() << "feedback " << c.feedback << ", damping " << c.dampingHz << " Hz");
        SpringReverb::Tuning tuning = withoutWobble();
        tuning.feedback = c.feedback;
        tuning.dampingHz = c.dampingHz;
        SpringReverb tank = preparedTank (44100.0, tuning);
        LoopModel model (44100.0, loopDelayFor (45.0f, 44100.0));
        model.feedback = c.feedback;
        model.damping.setCutoff (c.dampingHz);

        EXPECT_TRUE (dsptest::sameOutput (tank, model, { 500, 2.0f, 23 }, 4 * tank.loopMemorySamples()));
        EXPECT_NE (tank.processSample (0.0f), 0.0f) << "still coming round after four loops";
    }
}

TEST (SpringReverb, DampingAndFeedbackShapeOnlyWhatRecirculates)
{
    // Two tanks that differ only in damping and feedback give the same output
    // until the first recirculated sound comes round, two loop delays after
    // the input starts, and different output from then on.
    SpringReverb::Tuning brightTuning = withoutWobble();
    brightTuning.feedback = 0.98f;
    brightTuning.dampingHz = 12000.0f;
    SpringReverb::Tuning darkTuning = withoutWobble();
    darkTuning.feedback = 0.55f;
    darkTuning.dampingHz = 800.0f;
    SpringReverb bright = preparedTank (44100.0, brightTuning);
    SpringReverb dark = preparedTank (44100.0, darkTuning);

    const int secondPass = static_cast<int> (2.0f * loopDelayFor (45.0f, 44100.0));
    std::mt19937 random (19);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    bool heardSomething = false;
    for (int n = 0; n < secondPass - 1; ++n)
    {
        const float x = noise (random);
        const float out = bright.processSample (x);
        ASSERT_EQ (out, dark.processSample (x)) << "sample " << n;
        heardSomething = heardSomething || out != 0.0f;
    }
    EXPECT_TRUE (heardSomething);

    bool differed = false;
    for (int n = 0; n < 100 && ! differed; ++n)
    {
        const float x = noise (random);
        differed = bright.processSample (x) != dark.processSample (x);
    }
    EXPECT_TRUE (differed);
}

// Tunings across each setting's whole range, the ends included, wider than any the plug-in
// chooses, at rates from 8 kHz to 384 kHz: a point between lo and hi, one time in three one
// of the ends.
std::vector<std::pair<double, SpringReverb::Tuning>> randomTunings (int count)
{
    std::mt19937 random (99);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto somewhere = [&] (float lo, float hi)
    {
        const auto where = unit (random) < 0.33f ? std::round (unit (random)) : unit (random);
        return lo + (hi - lo) * where;
    };
    const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 };

    std::vector<std::pair<double, SpringReverb::Tuning>> tunings;

    for (int k = 0; k < count; ++k)
    {
        SpringReverb::Tuning tuning;
        tuning.feedback = somewhere (0.0f, 0.999f);
        tuning.dispersion = somewhere (0.0f, 0.95f);
        tuning.baseDelayMs = somewhere (0.0f, 120.0f);
        tuning.modDepth = somewhere (0.0f, 1.0f);
        tuning.wobbleRateHz = somewhere (0.05f, 12.0f);
        tuning.dampingHz = somewhere (20.0f, 20000.0f);
        tunings.emplace_back (rates[static_cast<size_t> (k) % std::size (rates)], tuning);
    }

    return tunings;
}

// Noise at ±1e6, stretches of alternating ±1 and ±1e6, and of denormals.
float hostileInput (int n, std::mt19937& random)
{
    std::uniform_real_distribution<float> loud (-1.0e6f, 1.0e6f);
    const float sign = (n & 1) != 0 ? -1.0f : 1.0f;

    switch ((n / 4000) % 4)
    {
        case 0: return loud (random);
        case 1: return sign;
        case 2: return sign * 1.0e6f;
        default: return sign * std::numeric_limits<float>::denorm_min() * static_cast<float> (1 + n % 1000);
    }
}

TEST (SpringReverb, OutputStaysWithinUnityForAnyTuningAndInputLevel)
{
    struct Case
    {
        std::string what;
        double sampleRate;
        SpringReverb::Tuning tuning;
    };
    std::vector<Case> cases {
        { "as prepared", 44100.0, {} },
        { "longest decay, tightest spring", 44100.0, { 0.98f, 0.92f, 25.0f, 1.0f, 12.0f, 12000.0f } },
        { "shortest decay, loosest spring", 44100.0, { 0.55f, 0.5f, 65.0f, 0.0f, 0.05f, 800.0f } },
    };
    for (const auto& [rate, tuning] : randomTunings (12))
        cases.push_back ({ "random tuning " + std::to_string (cases.size() - 2), rate, tuning });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what + " at " + std::to_string (c.sampleRate) + " Hz");
        SpringReverb tank = preparedTank (c.sampleRate, c.tuning);

        std::mt19937 random (1234);
        float peak = 0.0f;
        for (int n = 0; n < 96000; ++n)
        {
            const float out = tank.processSample (hostileInput (n, random));
            ASSERT_TRUE (std::isfinite (out)) << "sample " << n;
            ASSERT_LE (std::fabs (out), 1.0f) << "sample " << n;
            peak = std::max (peak, std::fabs (out));
        }
        EXPECT_GT (peak, 0.5f);

        // What the loop holds comes out within one pass of its memory.
        for (int n = 0; n < tank.loopMemorySamples(); ++n)
            ASSERT_LE (std::fabs (tank.processSample (0.0f)), 1.0f) << "sample " << n;
    }
}

} // namespace
