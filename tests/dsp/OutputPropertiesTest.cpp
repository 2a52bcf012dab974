// What a listener can hear of the chain, held by both of its implementations: the plain
// reference chain and the engine that ships. One table of cases, each run through both:
// the gain at the ends of the mix, no dry signal at full mix, the bounds that the
// saturators keep at full feedback and drive and however loud the input, the corners of the
// output's tone filters measured at the output, and silence once a tail has died away.
// (The properties that only the units show, such as an all-pass stage's flat level or the
// wobble's wrap, are tested on the units.)

#include "ChainRenders.h"
#include "Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
using dsptest::Channels;
using Setting = std::pair<float tolvane::Params::*, float>;

constexpr double kPi = 3.14159265358979323846;

struct Implementation
{
    const char* name;
    Channels (*render) (const dsptest::Blocks&, Channels, double);
};

const Implementation kImplementations[] { { "Reference", dsptest::renderReference }, { "Engine", dsptest::renderEngine } };

// The parameters' defaults with some of them changed.
tolvane::Params settings (std::initializer_list<Setting> changes)
{
    auto params = tolvane::toParams (tolvane::defaultValues());

    for (const auto& [member, value] : changes)
        params.*member = value;

    return params;
}

int samplesFor (double seconds, double sampleRate)
{
    return static_cast<int> (std::lround (seconds * sampleRate));
}

// A small linear congruential generator, the same on every platform: -1 .. 1.
struct Noise
{
    uint32_t state;

    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    }
};

//==============================================================================
// Inputs, two channels of `length` samples.
Channels impulses (int length, double)
{
    Channels audio (2, std::vector<float> (static_cast<size_t> (length), 0.0f));
    audio[0][0] = audio[1][0] = 1.0f;
    return audio;
}

// Noise of ±amplitude on two channels, each from its own random start, for `length`
// samples, then silence.
Channels noise (int length, uint32_t start, float amplitude, int silentFrom)
{
    Channels audio (2, std::vector<float> (static_cast<size_t> (length), 0.0f));

    for (size_t ch = 0; ch < audio.size(); ++ch)
    {
        Noise random { start + static_cast<uint32_t> (ch) };

        for (int i = 0; i < std::min (silentFrom, length); ++i)
            audio[ch][static_cast<size_t> (i)] = amplitude * random.next();
    }

    return audio;
}

// A first sample of 1 (the output's first sample is then the gain itself), then noise up to ±2.
Channels oneThenNoise (int length, double)
{
    auto audio = noise (length, 7u, 2.0f, length);
    audio[0][0] = audio[1][0] = 1.0f;
    return audio;
}

// 0.1 s of noise at ±1e6 with some infinities and NaNs in it, then silence.
Channels loudBurstThenSilence (int length, double sampleRate)
{
    auto audio = noise (length, 11u, 1.0e6f, samplesFor (0.1, sampleRate));

    for (auto& x : audio)
    {
        x[10] = std::numeric_limits<float>::infinity();
        x[20] = -std::numeric_limits<float>::infinity();
        x[30] = std::numeric_limits<float>::quiet_NaN();
    }

    return audio;
}

Channels loudNoise (int length, double)
{
    return noise (length, 13u, 1.0e6f, length);
}

// Half a second of full-scale noise, then silence.
Channels burstThenSilence (int length, double sampleRate)
{
    return noise (length, 17u, 1.0f, samplesFor (0.5, sampleRate));
}

// 0.2 s of the loudest finite samples there are, alternating in sign and in steps, then a
// second of noise at full scale.
Channels floatMaximumThenNoise (int length, double sampleRate)
{
    auto audio = noise (length, 19u, 1.0f, length);
    const auto loudest = std::numeric_limits<float>::max();

    for (auto& x : audio)
        for (int i = 0; i < std::min (length, samplesFor (0.2, sampleRate)); ++i)
            x[static_cast<size_t> (i)] = (i / 3) % 2 == 0 ? loudest : -loudest;

    return audio;
}

Channels silence (int length, double)
{
    return Channels (2, std::vector<float> (static_cast<size_t> (length), 0.0f));
}

//==============================================================================
// Measures.
uint32_t bitsOf (float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;

    for (auto i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * static_cast<double> (x[i]);

    return std::sqrt (sum / static_cast<double> (to - from));
}

// The first sample that is not exactly zero, or the length.
size_t firstSound (const std::vector<float>& x)
{
    return static_cast<size_t> (std::find_if (x.begin(), x.end(), [] (float v)
                                    { return v != 0.0f; })
                                - x.begin());
}

// The level of the response `h` at `hz`, relative to `nominal`.
double levelAt (const std::vector<float>& h, double hz, double sampleRate, double nominal)
{
    std::complex<double> sum;

    for (size_t n = 0; n < h.size(); ++n)
        sum += static_cast<double> (h[n]) * std::polar (1.0, -2.0 * kPi * hz * static_cast<double> (n) / sampleRate);

    return std::abs (sum) / nominal;
}

// Where the level of `h` crosses 3 dB below `nominal`, between a frequency `inside` where it
// is above and one `outside` where it is below: found by halving the interval.
double threeDecibelPoint (const std::vector<float>& h, double inside, double outside, double sampleRate, double nominal)
{
    const double halfPower = 1.0 / std::sqrt (2.0);

    for (int step = 0; step < 40; ++step)
    {
        const double middle = 0.5 * (inside + outside);
        (levelAt (h, middle, sampleRate, nominal) > halfPower ? inside : outside) = middle;
    }

    return 0.5 * (inside + outside);
}

//==============================================================================
// The checks. Each gets the case's input and output and says what is wrong, if anything.
using Check = testing::AssertionResult (*) (const Channels& input, const Channels& output, double sampleRate);

// With no mix, every output sample is its input times the output gain, to the bit.
testing::AssertionResult inputTimesGain (const Channels& input, const Channels& output, float expectedGain)
{
    const auto gain = output[0][0]; // the first input sample is 1

    if (std::abs (gain - expectedGain) > expectedGain * 2.0e-6f)
        return testing::AssertionFailure() << "gain " << gain << " instead of " << expectedGain;

    for (size_t ch = 0; ch < output.size(); ++ch)
        for (size_t i = 0; i < output[ch].size(); ++i)
            if (bitsOf (output[ch][i]) != bitsOf (input[ch][i] * gain))
                return testing::AssertionFailure() << "channel " << ch << ", sample " << i << ": " << output[ch][i]
                                                   << " instead of " << input[ch][i] << " x " << gain;

    return testing::AssertionSuccess();
}

// At full mix nothing of the dry signal is heard: an impulse is silent, exactly, until the
// first thing that brings it back, then heard within a few milliseconds.
testing::AssertionResult silentUntil (const Channels& output, double fromMs, double toMs, double sampleRate)
{
    for (size_t ch = 0; ch < output.size(); ++ch)
    {
        const auto first = static_cast<double> (firstSound (output[ch])) / sampleRate * 1000.0;

        if (first < fromMs || first > toMs)
            return testing::AssertionFailure() << "channel " << ch << " first heard after " << first << " ms, not between "
                                               << fromMs << " and " << toMs << " ms";
    }

    return testing::AssertionSuccess();
}

// The output's low cut and high cut where they are set. With no dry signal, an echo that
// repeats once and a tank that brings its first pass back only after 62 ms, the output
// from the impulse up to then is the echo's first repeat (the input through its DC blocker)
// at half the level, through the output's tone filters alone: its spectrum is their
// response. The low cut takes its one-pole low-pass away from the signal, which leaves the
// upper band a little below full level, and with the DC blocker that puts its 3 dB point
// up to 7 % above the setting.
testing::AssertionResult cornersAt (const Channels& output, double lowHz, double highHz, double sampleRate)
{
    const auto beforeTheTank = static_cast<size_t> (0.062 * sampleRate);
    const double nominal = 0.5;
    const double middle = std::sqrt (lowHz * highHz);

    for (size_t ch = 0; ch < output.size(); ++ch)
    {
        const std::vector<float> response (output[ch].begin(), output[ch].begin() + static_cast<long> (beforeTheTank));
        const auto low = threeDecibelPoint (response, middle, lowHz / 4.0, sampleRate, nominal);
        const auto high = threeDecibelPoint (response, middle, std::min (highHz * 4.0, 0.45 * sampleRate), sampleRate, nominal);

        if (std::abs (low / lowHz - 1.0) > 0.1 || std::abs (high / highHz - 1.0) > 0.1)
            return testing::AssertionFailure() << "channel " << ch << ": 3 dB down at " << low << " Hz and " << high
                                               << " Hz, not at " << lowHz << " and " << highHz;
    }

    return testing::AssertionSuccess();
}

// Finite throughout, and from `settledAt` seconds on within `bound`.
testing::AssertionResult finiteAndWithin (const Channels& output, double settledAt, float bound, double sampleRate)
{
    const auto settled = static_cast<size_t> (settledAt * sampleRate);

    for (size_t ch = 0; ch < output.size(); ++ch)
    {
        for (size_t i = 0; i < output[ch].size(); ++i)
        {
            if (! std::isfinite (output[ch][i]))
                return testing::AssertionFailure() << "channel " << ch << ", sample " << i << ": " << output[ch][i];

            if (i >= settled && std::abs (output[ch][i]) > bound)
                return testing::AssertionFailure() << "channel " << ch << ", sample " << i << ": " << output[ch][i]
                                                   << " beyond " << bound;
        }
    }

    return testing::AssertionSuccess();
}

// Feedback above unity at full drive: the repeats grow until the echo's saturator holds
// them. It passes at most 1 / drive, the DC blocker after it at most doubles that, the tank's
// output stays within ±1 whatever comes in, and the output's low cut at most doubles the wet
// sum: (1 + delay mix × 0.5 × 2 / drive) × 2 with delay mix 1 and drive 4, once the loud
// burst has left the echo's line. The repeats neither die away nor grow.
testing::AssertionResult heldBySaturators (const Channels&, const Channels& output, double sampleRate)
{
    if (auto bounded = finiteAndWithin (output, 0.5, (1.0f + 0.5f * 2.0f / 4.0f) * 2.0f, sampleRate); ! bounded)
        return bounded;

    const auto at = [sampleRate] (double seconds)
    { return static_cast<size_t> (seconds * sampleRate); };

    for (size_t ch = 0; ch < output.size(); ++ch)
    {
        const auto earlier = rms (output[ch], at (1.5), at (2.0));
        const auto last = rms (output[ch], at (3.5), at (4.0));

        if (last < 0.05 || last > 2.0 * earlier || last < 0.5 * earlier)
            return testing::AssertionFailure() << "channel " << ch << ": level " << earlier << " at 1.5 s and " << last
                                               << " at 3.5 s, not held";
    }

    return testing::AssertionSuccess();
}

// Silence from `fromSeconds` on: every sample exactly zero.
testing::AssertionResult silentFrom (const Channels& output, double fromSeconds, double sampleRate)
{
    const auto from = static_cast<size_t> (fromSeconds * sampleRate);

    for (size_t ch = 0; ch < output.size(); ++ch)
    {
        const auto heard = std::find_if (output[ch].begin() + static_cast<long> (from), output[ch].end(), [] (float x)
            { return x != 0.0f; });

        if (heard != output[ch].end())
            return testing::AssertionFailure() << "channel " << ch << ": " << *heard << " at sample " << heard - output[ch].begin();
    }

    return testing::AssertionSuccess();
}

//==============================================================================
struct OutputCase
{
    const char* name;
    tolvane::Params params;
    double sampleRate;
    double seconds;
    Channels (*input) (int length, double sampleRate);
    Check check;
};

// The spring at its loosest (a 65 ms loop, 64.2 ms on the second channel) and without
// wobble, so that the tank's first pass comes back after 64 ms.
tolvane::Params lateTank (std::initializer_list<Setting> changes)
{
    auto params = settings (changes);
    params.tension = 0.0f;
    params.wobbleDepth = 0.0f;
    return params;
}

// The echo's first repeat alone, at half level, before the tank's first pass.
tolvane::Params toneFilters (float lowCut, float highCut)
{
    auto params = lateTank ({});
    params.mix = 1.0f;
    params.delayMix = 1.0f;
    params.delayFb = 0.0f;
    params.delayTime = 20.0f;
    params.lowCut = lowCut;
    params.highCut = highCut;
    return params;
}

using P = tolvane::Params;

const OutputCase kCases[] {
    { "NoMixIsTheInputTimesTheGain",
        settings ({ { &P::mix, 0.0f } }), 44100.0, 0.5, oneThenNoise,
        [] (const Channels& in, const Channels& out, double)
        { return inputTimesGain (in, out, 1.0f); } },
    { "NoMixAtMinus24dB",
        settings ({ { &P::mix, 0.0f }, { &P::outGain, -24.0f } }), 48000.0, 0.5, oneThenNoise,
        [] (const Channels& in, const Channels& out, double)
        { return inputTimesGain (in, out, 0.0630957f); } },
    { "NoMixAtPlus12dB",
        settings ({ { &P::mix, 0.0f }, { &P::outGain, 12.0f }, { &P::delayFb, 1.15f }, { &P::drive, 1.0f } }), 96000.0, 0.5, oneThenNoise,
        [] (const Channels& in, const Channels& out, double)
        { return inputTimesGain (in, out, 3.98107f); } },

    // 64.2 ms on the second channel (less a sample of interpolation), 65 ms on the first.
    { "FullMixWithoutEchoIsSilentUntilTheTanksFirstPass",
        lateTank ({ { &P::mix, 1.0f }, { &P::delayMix, 0.0f } }), 48000.0, 0.2, impulses,
        [] (const Channels&, const Channels& out, double rate)
        { return silentUntil (out, 64.1, 65.1, rate); } },
    // The echo at 19.94 ms on the first channel, 20 ms on the second.
    { "FullMixIsSilentUntilTheFirstEcho",
        settings ({ { &P::mix, 1.0f }, { &P::delayMix, 1.0f }, { &P::delayTime, 20.0f } }), 44100.0, 0.2, impulses,
        [] (const Channels&, const Channels& out, double rate)
        { return silentUntil (out, 19.9, 20.1, rate); } },

    { "FullFeedbackAndDriveAreHeldByTheSaturators",
        settings ({ { &P::delayFb, 1.15f }, { &P::drive, 1.0f }, { &P::delayMix, 1.0f }, { &P::mix, 1.0f }, { &P::decay, 1.0f },
            { &P::delayTime, 60.0f } }),
        48000.0, 4.0, loudBurstThenSilence, heldBySaturators },
    // Without echo in the wet sum only the tank is heard, and it writes nothing but its
    // saturator's output into its loop: within ±1, and ±2 after the output's low cut.
    { "HugeInputWithoutEchoIsBoundedByTheTanksSaturator",
        settings ({ { &P::delayMix, 0.0f }, { &P::mix, 1.0f }, { &P::decay, 1.0f }, { &P::tension, 1.0f }, { &P::wobbleDepth, 1.0f },
            { &P::wobbleRate, 12.0f }, { &P::springDamp, 12000.0f } }),
        44100.0, 1.0, loudNoise,
        [] (const Channels&, const Channels& out, double rate)
        { return finiteAndWithin (out, 0.0, 2.0f, rate); } },

    // However loud a finite input, the output is finite, and once the input is back at full
    // scale the chain is too: nothing overflowed into its loops.
    { "InputAtTheFloatMaximumStaysFiniteAtEverySetting",
        settings ({ { &P::mix, 0.5f }, { &P::outGain, 12.0f }, { &P::delayMix, 1.0f }, { &P::delayFb, 1.15f }, { &P::drive, 1.0f },
            { &P::decay, 1.0f }, { &P::delayTime, 20.0f }, { &P::lowCut, 20.0f }, { &P::highCut, 20000.0f } }),
        48000.0, 1.2, floatMaximumThenNoise,
        [] (const Channels&, const Channels& out, double rate)
        { return finiteAndWithin (out, 1.0, 40.0f, rate); } },
    { "InputAtTheFloatMaximumStaysFiniteWithoutMix",
        settings ({ { &P::mix, 0.0f }, { &P::outGain, 12.0f } }), 44100.0, 1.2, floatMaximumThenNoise,
        [] (const Channels&, const Channels& out, double rate)
        { return finiteAndWithin (out, 0.2, 4.0f, rate); } },

    { "ToneCornersAt300And3000Hz", toneFilters (300.0f, 3000.0f), 48000.0, 0.1, impulses,
        [] (const Channels&, const Channels& out, double rate)
        { return cornersAt (out, 300.0, 3000.0, rate); } },
    { "ToneCornersAt250And4000Hz", toneFilters (250.0f, 4000.0f), 44100.0, 0.1, impulses,
        [] (const Channels&, const Channels& out, double rate)
        { return cornersAt (out, 250.0, 4000.0, rate); } },
    { "ToneCornersAt500And8000Hz", toneFilters (500.0f, 8000.0f), 96000.0, 0.1, impulses,
        [] (const Channels&, const Channels& out, double rate)
        { return cornersAt (out, 500.0, 8000.0, rate); } },

    { "SilenceInSilenceOut",
        settings ({ { &P::mix, 1.0f }, { &P::delayMix, 1.0f }, { &P::delayFb, 1.15f }, { &P::drive, 1.0f } }), 44100.0, 1.0, silence,
        [] (const Channels&, const Channels& out, double rate)
        { return silentFrom (out, 0.0, rate); } },
    // The shortest tail, a tight and dark spring with the least feedback and an echo that
    // repeats once, falls by about 60 dB a second and leaves the smallest numbers single
    // precision has (which the chain flushes to zero) after 11 s.
    { "SilenceAfterTheTail",
        settings ({ { &P::decay, 0.0f }, { &P::tension, 1.0f }, { &P::springDamp, 800.0f }, { &P::delayFb, 0.0f } }), 44100.0, 14.0,
        burstThenSilence,
        [] (const Channels&, const Channels& out, double rate)
        { return silentFrom (out, 12.5, rate); } },
};

void PrintTo (const Implementation& implementation, std::ostream* os) { *os << implementation.name; }
void PrintTo (const OutputCase& c, std::ostream* os) { *os << c.name; }

class OutputProperty : public testing::TestWithParam<std::tuple<Implementation, OutputCase>>
{
};

TEST_P (OutputProperty, Holds)
{
    const auto& [implementation, c] = GetParam();
    const auto length = samplesFor (c.seconds, c.sampleRate);
    const auto input = c.input (length, c.sampleRate);
    const auto output = implementation.render (dsptest::heldSettings (c.params, length, 512), input, c.sampleRate);

    EXPECT_TRUE (c.check (input, output, c.sampleRate));
}

INSTANTIATE_TEST_SUITE_P (BothImplementations, OutputProperty,
    testing::Combine (testing::ValuesIn (kImplementations), testing::ValuesIn (kCases)),
    [] (const testing::TestParamInfo<std::tuple<Implementation, OutputCase>>& testInfo)
    {
        return std::string (std::get<0> (testInfo.param).name) + "_" + std::get<1> (testInfo.param).name;
    });
} // namespace
