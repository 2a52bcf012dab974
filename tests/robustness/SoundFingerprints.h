#pragma once

// The sound is defined to the last bit: fingerprints of whole renders of the factory
// presets, which change when any step of the signal chain changes order, precision or
// constant. The renders go through the engine alone, with no framework, so that every
// processor and system the engine is built for is held to the same bits; the processor's
// own tests hold it to the engine's bits.

#include "Parameters.h"
#include "dsp/StereoEngine.h"
#include "dsp/fast/LibrarySine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace fingerprints
{
using Channels = std::vector<std::vector<float>>;
using P = tolvane::ParameterId;

// A small linear congruential generator: the standard library's distributions are not the
// same on every platform, this is.
struct Lcg
{
    uint32_t state;

    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f; // -1 .. 1
    }
};

// The input's tone: glibc's sinf, to the bit, for non-negative arguments below 2^32 (the
// input's reach up to a few thousand), with which the fingerprints were recorded, so that
// the input is the same on every system whatever its C library. Below 120 that is the
// engine's copy of it; above, the same polynomials after glibc's reduction of large
// arguments, which takes the quadrant and the remainder from the argument's bits times
// those of 2/π, in integers (checked against glibc for every single-precision value from
// 120 to a million).
inline float toneSine (float x)
{
    using namespace tolvane::fast::detail;
    if (x < kLargestExact)
        return tolvane::fast::librarySine (x);

    // 2/π's bits in windows of 32 that step by 8 bits (the first three cut short).
    static constexpr uint32_t kTwoOverPi[] { 0xa2u, 0xa2f9u, 0xa2f983u, 0xa2f9836eu, 0xf9836e4eu, 0x836e4e44u,
        0x6e4e4415u, 0x4e441529u, 0x441529fcu, 0x1529fc27u, 0x29fc2757u, 0xfc2757d1u };
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    const uint32_t* window = &kTwoOverPi[(bits >> 26) & 3u];
    const uint32_t mantissa = ((bits & 0xffffffu) | 0x800000u) << ((bits >> 23) & 7u);

    // The product's bits around the binary point: two for the quadrant, 62 for the remainder.
    uint64_t product = (static_cast<uint64_t> (mantissa) * window[8]) >> 32;
    product |= static_cast<uint64_t> (mantissa * window[0]) << 32;
    product += static_cast<uint64_t> (mantissa) * window[4];
    const uint64_t quadrant = (product + (1ull << 61)) >> 62;
    const auto remainder = static_cast<int64_t> (product - (quadrant << 62));
    const double reduced = static_cast<double> (remainder) * (kHalfPi * 0x1p-62);

    const double x2 = reduced * reduced;
    if (quadrant & 1u)
        return static_cast<float> ((quadrant & 2u) ? -cosinePolynomial (x2) : cosinePolynomial (x2));
    return static_cast<float> (sinePolynomial ((quadrant & 2u) ? -reduced : reduced, x2));
}

// Two seconds of everything a session throws at the plug-in: clicks, noise, a tone, very
// loud samples, denormals and silence.
inline Channels makeInput (int channels, double sampleRate)
{
    const auto length = static_cast<size_t> (2.0 * sampleRate);
    Channels input (static_cast<size_t> (channels), std::vector<float> (length, 0.0f));

    for (size_t ch = 0; ch < input.size(); ++ch)
    {
        Lcg random { 12345u + static_cast<uint32_t> (ch) };
        auto& x = input[ch];

        x[0] = 1.0f;
        x[length / 4] = -0.8f;

        for (auto i = length / 8; i < length / 4; ++i)
            x[i] = 0.3f * random.next();

        for (auto i = length / 4 + 100; i < length / 2; ++i)
            x[i] = 0.5f * toneSine (0.05f * static_cast<float> (i));

        x[length / 2] = 1.0e6f;
        x[length / 2 + 1] = -1.0e6f;
        x[length / 2 + 2] = 1.0e-40f;
    }

    return input;
}

// FNV-1a over every sample's bits, channel after channel, lowest byte first.
inline uint64_t fingerprint (const Channels& audio)
{
    uint64_t hash = 1469598103934665603ull;

    for (const auto& channel : audio)
    {
        for (const auto sample : channel)
        {
            uint32_t bits;
            std::memcpy (&bits, &sample, sizeof bits);

            for (int byte = 0; byte < 4; ++byte)
            {
                hash ^= (bits >> (8 * byte)) & 0xFFu;
                hash *= 1099511628211ull;
            }
        }
    }

    return hash;
}

// A preset's values as a host's parameters hold them once the program is chosen: the
// framework snaps each value to its knob's step through the knob's (skewed) range, which
// moves some by the last bit of single precision (0.35 is held as 0.350000024). The
// processor's tests check that it holds exactly these.
struct HeldValue
{
    P id;
    float held;
};

// clang-format off
inline const std::vector<HeldValue> kHeldDifferently[] {
    { { P::mix, 0.350000024f } },                                                            // Init
    { { P::decay, 0.350000024f }, { P::tension, 0.780000031f }, { P::delayMix, 0.120000005f } }, // Skank Spring
    { { P::wobbleDepth, 0.450000018f } },                                                    // One Drop Tank
    { { P::mix, 0.450000018f }, { P::decay, 0.700000048f }, { P::tension, 0.880000055f },
        { P::wobbleDepth, 0.900000036f }, { P::wobbleRate, 1.5999999f } },                   // Boing Spring
    { { P::mix, 0.450000018f }, { P::tension, 0.450000018f }, { P::delayFb, 0.75000006f } }, // Brask Echo Chamber
    { { P::decay, 0.900000036f }, { P::delayFb, 0.700000048f }, { P::delayMix, 0.450000018f } }, // Deep Brask Cavern
    { { P::wobbleDepth, 0.700000048f }, { P::wobbleRate, 2.19999981f }, { P::delayFb, 1.05000007f } }, // Brask Siren
    { { P::mix, 0.320000023f }, { P::delayMix, 0.350000024f }, { P::drive, 0.350000024f } }, // Vocal Throw
    { { P::delayFb, 0.450000018f }, { P::drive, 0.450000018f } },                            // Steppers Wash
};
// clang-format on

static_assert (std::size (kHeldDifferently) == tolvane::kFactoryPresets.size(), "every preset's held values");

inline tolvane::ParameterValues heldPresetValues (int program)
{
    auto values = tolvane::kFactoryPresets[static_cast<size_t> (program)].values;

    for (const auto& [id, held] : kHeldDifferently[program])
        values[tolvane::indexOf (id)] = held;

    return values;
}

// The preset's render through the engine, in blocks of `blockSize`, with the values that
// the processor hands the engine every block.
inline Channels renderEngine (int program, int channels, double sampleRate, int blockSize)
{
    auto audio = makeInput (channels, sampleRate);
    const auto params = tolvane::toParams (heldPresetValues (program));
    const auto length = static_cast<int> (audio[0].size());

    tolvane::StereoEngine engine;
    engine.prepare (sampleRate, blockSize);

    for (int start = 0; start < length; start += blockSize)
    {
        std::vector<float*> block;

        for (auto& channel : audio)
            block.push_back (channel.data() + start);

        engine.setParams (params);
        engine.process (block.data(), channels, std::min (blockSize, length - start));
    }

    return audio;
}

constexpr int kBlockSize = 512;

struct RenderCase
{
    int program;
    int channels;
    double sampleRate;
    uint64_t expected;
};

inline constexpr RenderCase kRenderCases[] {
    { 0, 2, 44100.0, 0xF1B9170E27CCB2E9ull },
    { 1, 2, 44100.0, 0x041A0DD521B92492ull },
    { 2, 2, 44100.0, 0xE8377EF2D73E27ADull },
    { 3, 2, 44100.0, 0xC5F4A43F49BBD21Aull },
    { 4, 2, 44100.0, 0xDE8E5213F91C06AAull },
    { 5, 2, 44100.0, 0x8C85F64E9FDA3482ull },
    { 6, 2, 44100.0, 0xB22D2FFB7AA61D19ull },
    { 7, 2, 44100.0, 0x4A7F8C56B076A03Aull },
    { 8, 2, 44100.0, 0x9EE14A4FE760E63Cull },
    { 0, 1, 48000.0, 0xFB60D8FCC99FA34Aull },
    { 6, 2, 96000.0, 0x121C9A2F653F2929ull },
    { 5, 1, 22050.0, 0xF582FA4017DFDDEAull },
};

inline std::string nameOf (const RenderCase& c)
{
    return "program" + std::to_string (c.program) + "_" + std::to_string (c.channels) + "ch_"
           + std::to_string (static_cast<int> (c.sampleRate)) + "Hz";
}

inline void PrintTo (const RenderCase& c, std::ostream* os) { *os << nameOf (c); }
} // namespace fingerprints
