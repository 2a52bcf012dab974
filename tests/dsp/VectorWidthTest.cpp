// The engine picks its vector width from the processor it runs on. A project must sound the
// same on every machine, so every width has to give the same bits as the others and as the
// scalar formulas, down to the padded ends of runs whose length is not a whole number of
// vectors. The tests run every width this processor has.

#include "Parameters.h"
#include "dsp/StereoEngine.h"
#include "dsp/fast/DeterministicMath.h"
#include "dsp/fast/LibrarySine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using tolvane::fast::VectorSet;

uint32_t bitsOf (float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// The widths this processor can run, narrowest first.
std::vector<VectorSet> availableWidths()
{
    std::vector<VectorSet> widths { VectorSet::sse2 };
    for (const auto width : { VectorSet::avx, VectorSet::avx2, VectorSet::avx512 })
        if (static_cast<int> (width) <= static_cast<int> (tolvane::fast::detectVectorSet()))
            widths.push_back (width);
    return widths;
}

std::string nameOf (VectorSet width)
{
    switch (width)
    {
        case VectorSet::sse2:
            return "128 bits";
        case VectorSet::avx:
            return "256 bits";
        case VectorSet::avx2:
            return "256 bits (AVX2)";
        case VectorSet::avx512:
            return "512 bits";
    }
    return "?";
}

// Arguments a saturator meets, and the places where the formula changes course: signed
// zeros, values too small to move tanh off x, the rounding steps of the range reduction
// (multiples of ln 2 / 2), the clamp at 10 and far beyond it.
std::vector<float> tanhArguments()
{
    std::vector<float> values { 0.0f, -0.0f, 1.0e-30f, -1.0e-30f, std::numeric_limits<float>::denorm_min(), 1.0e-4f, 0.5f,
        0.34657359f, 0.34657362f, 1.0397208f, 9.999999f, 10.0f, 10.000001f, 88.0f, -88.0f,
        std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() };
    for (float x = -12.0f; x <= 12.0f; x += 0.0009765625f * 0.731f)
        values.push_back (x);
    return values;
}

TEST (VectorWidth, TanhOfARunMatchesTheScalarFormulaAtEveryWidthAndRunLength)
{
    const auto arguments = tanhArguments();
    for (const auto width : availableWidths())
    {
        // Run lengths that end inside, at and after whole groups of vectors.
        for (const int length : { 1, 3, 7, 8, 9, 15, 16, 17, 31, 33 })
        {
            SCOPED_TRACE (nameOf (width) + ", runs of " + std::to_string (length));
            std::vector<float> out (arguments.size());

            for (std::size_t start = 0; start < arguments.size(); start += static_cast<std::size_t> (length))
            {
                const auto n = std::min (static_cast<std::size_t> (length), arguments.size() - start);
                tolvane::fast::tanhOf (arguments.data() + start, out.data() + start, static_cast<int> (n), width);
            }

            int mismatches = 0;
            for (std::size_t i = 0; i < arguments.size(); ++i)
                if (bitsOf (out[i]) != bitsOf (tolvane::fast::tanh (arguments[i])) && ++mismatches <= 3)
                    ADD_FAILURE() << "tanh(" << arguments[i] << "): run gives " << out[i] << ", scalar "
                                  << tolvane::fast::tanh (arguments[i]);
            EXPECT_EQ (mismatches, 0);
        }
    }

    // And the formula itself stays within a few steps of single precision of the true value.
    for (const float x : arguments)
        EXPECT_NEAR (tolvane::fast::tanh (x), std::tanh (static_cast<double> (x)), 1.2e-7) << "tanh(" << x << ")";
}

// The wobble's sine must be the library's to the bit (the loop delay carries any difference
// into the sound), whichever of its versions the library picked on this machine; the fast
// engine's copy of it runs in vectors of every width. Every 257th single-precision value
// of the range the copy covers, of either sign, then the whole first turn of the phase, a
// run of every value at the points where the quadrant changes.
TEST (VectorWidth, TheWobblesSineGivesTheLibrarysBitsAtEveryWidth)
{
    std::vector<float> phases;
    for (uint32_t bits = 0; bits < 0x42f00000u; bits += 257u)
        for (const uint32_t sign : { 0u, 0x80000000u })
        {
            float x;
            const uint32_t pattern = bits | sign;
            std::memcpy (&x, &pattern, sizeof x);
            phases.push_back (x);
        }
    for (int quadrant = 1; quadrant <= 4; ++quadrant)
    {
        float x = static_cast<float> (quadrant * 1.5707963267948966);
        for (int step = 0; step < 2000; ++step)
            x = std::nextafter (x, 0.0f);
        for (int step = 0; step < 4000; ++step, x = std::nextafter (x, 10.0f))
            phases.push_back (x);
    }

    const auto widths = availableWidths();
    std::vector<float> sines (phases.size());

    for (const auto width : widths)
    {
        tolvane::fast::sineOf (phases.data(), sines.data(), static_cast<int> (phases.size()), width);
        int mismatches = 0;
        for (std::size_t i = 0; i < phases.size(); ++i)
        {
            const float library = std::sin (phases[i]);
            const bool same = bitsOf (sines[i]) == bitsOf (library) && bitsOf (tolvane::fast::librarySine (phases[i])) == bitsOf (library);
            if (! same && ++mismatches <= 3)
                ADD_FAILURE() << "sin(" << phases[i] << "): library " << library << ", run " << sines[i] << ", one at a time "
                              << tolvane::fast::librarySine (phases[i]);
        }
        EXPECT_EQ (mismatches, 0) << nameOf (width);
    }

    // Beyond the copy's range the library answers itself.
    const float far[] { 120.0f, -1.0e6f, std::numeric_limits<float>::infinity() };
    float farSines[3];
    tolvane::fast::sineOf (far, farSines, 3, widths.back());
    EXPECT_EQ (farSines[0], std::sin (120.0f));
    EXPECT_EQ (farSines[1], std::sin (-1.0e6f));
    EXPECT_TRUE (std::isnan (farSines[2]));
}

// Plucks and noise, different on each channel, for a second and a half.
std::vector<std::vector<float>> pluckedNoise (double sampleRate)
{
    const auto length = static_cast<std::size_t> (1.5 * sampleRate);
    std::vector<std::vector<float>> audio (2, std::vector<float> (length, 0.0f));
    uint32_t state = 12345u;
    for (std::size_t ch = 0; ch < audio.size(); ++ch)
        for (std::size_t i = 0; i < length; ++i)
        {
            state = state * 1664525u + 1013904223u;
            const float noise = static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
            audio[ch][i] = (i % 20000 < 2000 + 500 * ch) ? 0.5f * noise : 0.0f;
        }
    return audio;
}

std::vector<std::vector<float>> render (const tolvane::Params& params, int channels, double sampleRate, int blockSize, VectorSet width)
{
    auto audio = pluckedNoise (sampleRate);
    audio.resize (static_cast<std::size_t> (channels));
    const auto length = static_cast<int> (audio[0].size());

    tolvane::StereoEngine engine;
    engine.prepare (sampleRate, blockSize, width);
    for (int start = 0; start < length; start += blockSize)
    {
        std::array<float*, 2> block {};
        for (std::size_t ch = 0; ch < audio.size(); ++ch)
            block[ch] = audio[ch].data() + start;
        engine.setParams (params);
        engine.process (block.data(), channels, std::min (blockSize, length - start));
    }
    return audio;
}

TEST (VectorWidth, EveryPresetSoundsTheSameToTheBitAtEveryWidth)
{
    const auto widths = availableWidths();
    if (widths.size() < 2)
        GTEST_SKIP() << "this processor has only 128-bit vectors";

    for (const auto& preset : tolvane::kFactoryPresets)
    {
        const auto params = tolvane::toParams (preset.values);
        for (const int channels : { 1, 2 })
        {
            const auto narrowest = render (params, channels, 44100.0, 300, VectorSet::sse2);
            for (std::size_t w = 1; w < widths.size(); ++w)
            {
                SCOPED_TRACE (std::string (preset.name) + ", " + std::to_string (channels) + " channel(s), " + nameOf (widths[w]));
                EXPECT_TRUE (render (params, channels, 44100.0, 300, widths[w]) == narrowest);
            }
        }
    }
}
} // namespace
