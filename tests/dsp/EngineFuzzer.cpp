// Holds the engine to the plain reference chain (tests/reference) and to itself, over what
// arbitrary bytes make of a session: a sample rate from the ends of the engine's range and
// between, blocks of 1 to 4096 samples, settings that jump between blocks anywhere in every
// parameter's range (its ends and the values next to them included), and an input of
// silence, noise, clicks, full-scale and loud values, subnormals and samples that are not
// numbers. The same session goes through the engine on every instruction set this processor
// runs, through the engine once more in blocks cut another way (the settings changing on the
// same samples), and through the reference chain. It fails when
//  - an output sample is not a finite number;
//  - the engine gives other bits on one instruction set than on another;
//  - the engine gives other bits when the same settings arrive in blocks cut another way;
//  - the engine strays from the reference by more than a bound (DifferenceBound) times the
//    level of the channel's input so far (at least 1).
//
// What the bytes say, in order; a byte past the end reads as zero, and the session ends
// where the bytes do or at kMostSamples:
//   1 byte    the sample rate, one of kRates
//   1 byte    mono or stereo (its lowest bit)
//   2 bytes   the longest block of the second way of cutting: 1 + (value % 4096)
//   then for each block:
//     1 byte  its length: 1 to 64 when below 64, else with the next byte 1 + (value % 4096)
//     1 byte  its settings: bit 5 draws every parameter anew, bit 4 takes a factory preset
//             (1 byte follows, its index), and the low four bits count the single
//             parameters drawn after that, each by 1 byte (the parameter) and a value
//     1 byte  its input: the low three bits the kind (InputKind), the next three the level
//             (kLevels), bit 6 its sign
//   A value is 1 byte (its lowest three bits): 0 the range's lowest, 1 the next float above
//   it, 2 the highest, 3 the next float below it, 4 the default, 5 a position along the knob's
//   travel from the next 2 bytes, 6 and 7 a proportion of the range from the next 4 bytes
//   (every float of the range can be drawn). Numbers of several bytes are big-endian.

#include "ChainRenders.h"
#include "Parameters.h"

#include "dsp/SampleRateRange.h"
#include "dsp/StereoEngine.h"
#include "dsp/fast/Kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using dsptest::Blocks;
using dsptest::Channels;
using tolvane::StereoEngine;

// The ends of the engine's range of rates and the usual ones between them.
constexpr std::array<double, 8> kRates { tolvane::kSampleRates.lowest, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0,
    192000.0, tolvane::kSampleRates.highest };

// Samples of a channel in one session: 4 s at 8 kHz, enough for the longest echo to repeat,
// and 43 ms at 768 kHz, enough for the shortest echo's and the tightest spring's first passes.
// Rendered six times under the sanitizers, a session takes at most about 0.6 s of one core
// (at 768 kHz, half of it preparing the six chains' 2.5 s of echo memory), a third of a
// second at the usual rates.
constexpr int kMostSamples = 1 << 15;

constexpr int kLongestBlock = 4096;

// The input's levels: quiet, moderate, full scale, beyond it, and loud.
constexpr std::array<float, 8> kLevels { 1.0e-3f, 0.1f, 0.5f, 1.0f, 2.0f, 1.0e3f, 1.0e6f, 1.0e12f };

enum class InputKind
{
    silence,
    noise,
    click, // at the block's first sample
    constant, // a step to a steady level
    alternating, // +level, -level: the highest frequency there is
    clicks, // every 64th sample
    subnormals, // noise far below the smallest normal float, whatever the level
    notNumbers, // noise with a NaN or an infinity at every 17th sample
};

//==============================================================================
// The bytes, read from the front; zeros once they run out.
class Bytes
{
public:
    Bytes (const uint8_t* data, size_t size) :
        data (data), size (size) {}

    bool empty() const { return position >= size; }

    int next() { return position < size ? data[position++] : 0; }

    int nextPair()
    {
        const int high = next();
        return high * 256 + next();
    }

    uint32_t nextQuad()
    {
        const auto high = static_cast<uint32_t> (nextPair());
        return high << 16 | static_cast<uint32_t> (nextPair());
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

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
// A position of the knob (0..1) as a value of the range, as the host's positions map to it.
float alongTheKnob (const tolvane::ParameterInfo& info, float position)
{
    return info.min + (info.max - info.min) * std::pow (position, 1.0f / info.skew);
}

// A value of one parameter, as the bytes pick it.
float valueFrom (Bytes& bytes, const tolvane::ParameterInfo& info)
{
    switch (bytes.next() % 8)
    {
        case 0: return info.min;
        case 1: return std::nextafter (info.min, info.max);
        case 2: return info.max;
        case 3: return std::nextafter (info.max, info.min);
        case 4: return info.defaultValue;
        case 5: return alongTheKnob (info, static_cast<float> (bytes.nextPair()) / 65535.0f);
        default: break;
    }

    // Finer than the floats of any range are apart: every one of them can be drawn.
    const double proportion = static_cast<double> (bytes.nextQuad()) / 4294967295.0;
    const auto min = static_cast<double> (info.min), max = static_cast<double> (info.max);
    return static_cast<float> (min + (max - min) * proportion);
}

void drawValue (Bytes& bytes, tolvane::Params& params, const tolvane::ParameterInfo& info)
{
    params.*info.setting = valueFrom (bytes, info);
}

tolvane::Params nextSettings (Bytes& bytes, tolvane::Params params)
{
    const int choice = bytes.next();

    if ((choice & 0x20) != 0)
        for (const auto& info : tolvane::kParameters)
            drawValue (bytes, params, info);

    if ((choice & 0x10) != 0)
        params = tolvane::toParams (tolvane::kFactoryPresets[static_cast<size_t> (bytes.next()) % tolvane::kFactoryPresets.size()].values);

    for (int change = choice & 0x0f; change > 0; --change)
        drawValue (bytes, params, tolvane::kParameters[static_cast<size_t> (bytes.next()) % tolvane::kParameters.size()]);

    return params;
}

int nextBlockLength (Bytes& bytes)
{
    const int first = bytes.next();

    if (first < 64)
        return first + 1;

    return 1 + ((first - 64) * 256 + bytes.next()) % kLongestBlock;
}

float inputSample (InputKind kind, float level, int i, size_t channel, Noise& noise)
{
    const float sign = channel == 0 ? 1.0f : -1.0f;

    switch (kind)
    {
        case InputKind::silence: return 0.0f;
        case InputKind::noise: return level * noise.next();
        case InputKind::click: return i == 0 ? sign * level : 0.0f;
        case InputKind::constant: return sign * level;
        case InputKind::alternating: return (i % 2 == 0 ? level : -level) * sign;
        case InputKind::clicks: return i % 64 == 0 ? sign * level : 0.0f;
        case InputKind::subnormals: return std::numeric_limits<float>::denorm_min() * 1000.0f * noise.next();
        case InputKind::notNumbers: break;
    }

    static constexpr float notFinite[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity() };
    return i % 17 == 0 ? notFinite[static_cast<size_t> (i / 17) % 3] : level * noise.next();
}

// One block's input, added at the end of every channel.
void appendInput (Bytes& bytes, Channels& audio, std::array<Noise, 2>& noise, int length)
{
    const int choice = bytes.next();
    const auto kind = static_cast<InputKind> (choice % 8);
    const float level = kLevels[static_cast<size_t> (choice / 8) % kLevels.size()] * ((choice & 0x40) != 0 ? -1.0f : 1.0f);

    for (size_t ch = 0; ch < audio.size(); ++ch)
        for (int i = 0; i < length; ++i)
            audio[ch].push_back (inputSample (kind, level, i, ch, noise[ch]));
}

// A session as the bytes describe it.
struct Session
{
    double sampleRate;
    Blocks blocks;
    Channels input;
    int secondLongestBlock; // the longest block of the second way of cutting it
    size_t echoCanGrowFrom; // the first sample of the first block that feeds the echo back above unity
};

Session sessionFrom (Bytes& bytes)
{
    Session session;
    session.sampleRate = kRates[static_cast<size_t> (bytes.next()) % kRates.size()];
    session.input.resize ((bytes.next() & 1) != 0 ? 2 : 1);
    session.secondLongestBlock = 1 + bytes.nextPair() % kLongestBlock;

    session.echoCanGrowFrom = kMostSamples;

    std::array<Noise, 2> noise { { { 1u }, { 2u } } };
    auto params = tolvane::toParams (tolvane::defaultValues());

    for (int start = 0; start < kMostSamples && ! bytes.empty();)
    {
        const int length = std::min (nextBlockLength (bytes), kMostSamples - start);
        params = nextSettings (bytes, params);
        session.blocks.push_back ({ length, params });
        if (params.delayFb > 1.0f)
            session.echoCanGrowFrom = std::min (session.echoCanGrowFrom, static_cast<size_t> (start));
        appendInput (bytes, session.input, noise, length);
        start += length;
    }

    return session;
}

//==============================================================================
// The engine prepared at `sampleRate` on each instruction set this processor runs: the one
// place that names the engine's choice of them.
std::vector<std::unique_ptr<StereoEngine>> enginesOnEveryInstructionSet (double sampleRate)
{
    static const auto everyInstructionSet = tolvane::fast::kernelsOfEveryTarget();

    std::vector<std::unique_ptr<StereoEngine>> engines;
    for (const auto* kernels : everyInstructionSet)
        engines.emplace_back (std::make_unique<StereoEngine>())->prepare (sampleRate, kLongestBlock, *kernels);
    return engines;
}

bool sameSettings (const tolvane::Params& a, const tolvane::Params& b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// The same settings arriving on the same samples, in blocks cut another way: each run of
// blocks that repeat their settings joined, then cut into blocks of at most `longestBlock`.
Blocks cutAnotherWay (const Blocks& blocks, int longestBlock)
{
    Blocks joined;

    for (const auto& block : blocks)
    {
        if (! joined.empty() && sameSettings (joined.back().params, block.params))
            joined.back().length += block.length;
        else
            joined.push_back (block);
    }

    return dsptest::cutInto (joined, longestBlock);
}

uint32_t bitsOf (float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// What went wrong and where, with the sample found and the one it was held to.
[[noreturn]] void fail (const char* what, const Session& session, size_t channel, size_t sample, float found, const char* heldTo, float other)
{
    std::fprintf (stderr, "engine fault: %s, at %g Hz, channel %zu of %zu, sample %zu: %.9g (%s %.9g)\n", what, session.sampleRate,
        channel, session.input.size(), sample, static_cast<double> (found), heldTo, static_cast<double> (other));
    std::abort();
}

void checkFinite (const Channels& output, const Session& session)
{
    for (size_t ch = 0; ch < output.size(); ++ch)
        for (size_t i = 0; i < output[ch].size(); ++i)
            if (! std::isfinite (output[ch][i]))
                fail ("an output sample is not a finite number", session, ch, i, output[ch][i], "its input", session.input[ch][i]);
}

void checkSameBits (const Channels& output, const Channels& expected, const char* what, const Session& session)
{
    for (size_t ch = 0; ch < output.size(); ++ch)
        for (size_t i = 0; i < output[ch].size(); ++i)
            if (bitsOf (output[ch][i]) != bitsOf (expected[ch][i]))
                fail (what, session, ch, i, output[ch][i], "first render", expected[ch][i]);
}

// How far the engine may stray from the reference, as a share of the largest input the
// channel has had so far (at least 1): the echo carries its input along, and with it the
// differences of rounding. Each chain computes every step as the other does, but with its own
// exponentials and tanh, which differ from the C library's in the last bit now and then.
//
// While the echo is fed back at unity or less, neither loop can grow a difference: only a
// filter can enlarge it, and a one-pole low cut at a low frequency does most, since a last-bit
// change of its coefficient changes its time constant by up to 5e-5 (at 20 to 150 Hz, more at
// higher rates). A full-scale square wave through such a low cut at +12 dB strays by 7.7e-5
// (found by searching the cutoffs where the exponentials differ; the corpus keeps one like
// it), and 7 400 inputs of the fuzzer by no more than 5.1e-5. The bound leaves six times
// that; a sample out of place or a setting mapped wrongly strays by far more. (A move of the
// gains that ends a sample late strays by about 1e-3 of a full jump at 44.1 kHz, but by less
// than the bound at the highest rates: the tests of the moves hold them exactly.)
//
// Fed back above unity, the echo grows whatever it holds until its saturator stops it, the
// differences with it: an oscillation that grows out of a quiet input starts from a residue
// in which the last-bit differences weigh more, and keeps what it grew out of. One grown out
// of ±0.001 at the highest frequency strayed by 5e-4 (the corpus keeps one at 2.9e-4); the
// bound leaves twenty times that, still below a fault's.
struct DifferenceBound
{
    const char* when;
    float largest;
    float largestSeen = 0.0f; // reported when the fuzzer ends
};

DifferenceBound whileTheEchoCannotGrow { "with the echo fed back at unity or less", 5.0e-4f };
DifferenceBound onceTheEchoCanGrow { "once the echo has been fed back above unity", 1.0e-2f };

void reportLargestDifferences()
{
    for (const auto* bound : { &whileTheEchoCannotGrow, &onceTheEchoCanGrow })
        std::fprintf (stderr, "largest difference from the reference %s: %.3g of the input's level (bound %.3g)\n", bound->when,
            static_cast<double> (bound->largestSeen), static_cast<double> (bound->largest));
}

void checkNearReference (const Channels& output, const Channels& reference, const Session& session)
{
    for (size_t ch = 0; ch < output.size(); ++ch)
    {
        float level = 1.0f;

        for (size_t i = 0; i < output[ch].size(); ++i)
        {
            if (std::isfinite (session.input[ch][i]))
                level = std::max (level, std::abs (session.input[ch][i]));

            auto& bound = i < session.echoCanGrowFrom ? whileTheEchoCannotGrow : onceTheEchoCanGrow;
            const float difference = std::abs (output[ch][i] - reference[ch][i]) / level;
            bound.largestSeen = std::max (bound.largestSeen, difference);

            if (! (difference <= bound.largest))
                fail ("the engine strays from the reference", session, ch, i, output[ch][i], "reference", reference[ch][i]);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    std::atexit (reportLargestDifferences);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Bytes bytes (data, size);
    const auto session = sessionFrom (bytes);

    if (session.blocks.empty())
        return 0;

    auto engines = enginesOnEveryInstructionSet (session.sampleRate);
    const auto output = dsptest::renderEngine (*engines.front(), session.blocks, session.input);
    checkFinite (output, session);

    for (size_t e = 1; e < engines.size(); ++e)
        checkSameBits (dsptest::renderEngine (*engines[e], session.blocks, session.input), output,
            "the engine gives other bits on another instruction set", session);
    engines.clear(); // their memory, before the next two are prepared

    checkSameBits (dsptest::renderEngine (cutAnotherWay (session.blocks, session.secondLongestBlock), session.input, session.sampleRate),
        output, "the engine gives other bits in blocks cut another way", session);

    const auto reference = dsptest::renderReference (session.blocks, session.input, session.sampleRate);
    checkNearReference (output, reference, session);
    return 0;
}
