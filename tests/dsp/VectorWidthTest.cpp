// The engine runs its vector kernels on the best instruction set the processor has, and a
// project must sound the same on every machine: every instruction set has to give the same
// bits as the others and as the scalar formulas, down to the padded ends of runs whose length
// is not a whole number of vectors. Each test here runs once for every instruction set this
// processor can run (on x86-64 Highway's plain target, SSSE3, SSE4, AVX2 and AVX-512).

#include "Parameters.h"
#include "dsp/SpringReverb.h"
#include "dsp/StereoEngine.h"
#include "dsp/fast/AllpassChain.h"
#include "dsp/fast/DelayMemory.h"
#include "dsp/fast/DeterministicMath.h"
#include "dsp/fast/Kernels.h"
#include "dsp/fast/LibrarySine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using tolvane::fast::Kernels;

uint32_t bitsOf (float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

float fromBits (uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

// Run lengths that end inside, at and after whole vectors of every width (up to eight
// doubles, sixteen floats).
constexpr int kRunLengths[] { 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33 };

// Applies `kernel` to `values` in runs of `length`, as the engine calls it.
template <typename Kernel>
std::vector<float> inRuns (Kernel kernel, const std::vector<float>& values, int length)
{
    std::vector<float> out (values.size());
    for (std::size_t start = 0; start < values.size(); start += static_cast<std::size_t> (length))
    {
        const auto n = std::min (static_cast<std::size_t> (length), values.size() - start);
        kernel (values.data() + start, out.data() + start, static_cast<int> (n));
    }
    return out;
}

// The number of values whose bits differ from `expected`'s, reporting the first few.
int mismatches (const char* what, const std::vector<float>& arguments, const std::vector<float>& out, const std::vector<float>& expected)
{
    int count = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (bitsOf (out[i]) != bitsOf (expected[i]) && ++count <= 3)
            ADD_FAILURE() << what << "(" << arguments[i] << "): kernel " << out[i] << ", scalar " << expected[i];
    return count;
}

template <typename Function>
std::vector<float> eachOf (const std::vector<float>& arguments, Function function)
{
    std::vector<float> values;
    for (const float x : arguments)
        values.push_back (function (x));
    return values;
}

class VectorTargets : public testing::TestWithParam<const Kernels*>
{
protected:
    const Kernels& kernels = *GetParam();
};

// Arguments a saturator meets, and the places where the formula changes course: signed
// zeros, values too small to move tanh off x, denormals, the rounding steps of the range
// reduction (multiples of ln 2 / 2), the clamp at 10, far beyond it and the ends of the range.
std::vector<float> tanhArguments()
{
    std::vector<float> values { 0.0f, -0.0f, 1.0e-30f, -1.0e-30f, std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(), 1.0e-4f, 0.5f, 0.34657359f, 0.34657362f,
        1.0397208f, 9.999999f, 10.0f, 10.000001f, 88.0f, -88.0f, std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN() };
    for (float x = -12.0f; x <= 12.0f; x += 0.0009765625f * 0.731f)
        values.push_back (x);
    return values;
}

TEST_P (VectorTargets, TanhMatchesTheScalarFormulaAtEveryRunLength)
{
    const auto arguments = tanhArguments();
    const auto expected = eachOf (arguments, tolvane::fast::tanh);
    for (const int length : kRunLengths)
    {
        SCOPED_TRACE ("runs of " + std::to_string (length));
        EXPECT_EQ (mismatches ("tanh", arguments, inRuns (kernels.tanh, arguments, length), expected), 0);
    }
}

// Every `stride`th single-precision value from 0 up to `end`, then a run of every value
// around each point below it where the quadrant changes.
std::vector<float> phasesBelow (float end, uint32_t stride)
{
    std::vector<float> values;
    for (uint32_t bits = 0; fromBits (bits) < end; bits += stride)
        values.push_back (fromBits (bits));
    for (int quadrant = 1; quadrant * 1.5707963267948966 < static_cast<double> (end); ++quadrant)
    {
        float x = static_cast<float> (quadrant * 1.5707963267948966);
        for (int step = 0; step < 200; ++step)
            x = std::nextafter (x, 0.0f);
        for (int step = 0; step < 400 && x < end; ++step, x = std::nextafter (x, end))
            values.push_back (x);
    }
    return values;
}

// The wobble's sine in vectors: the scalar copy's bits over the whole range the vectors cover.
TEST_P (VectorTargets, TheWobblesSineMatchesTheScalarCopyAtEveryRunLength)
{
    const auto arguments = phasesBelow (tolvane::fast::detail::kLargestExact, 257u);
    const auto expected = eachOf (arguments, tolvane::fast::librarySine);
    for (const int length : { 1, 7, 16, 33, 4096 })
    {
        SCOPED_TRACE ("runs of " + std::to_string (length));
        EXPECT_EQ (mismatches ("sin", arguments, inRuns (kernels.sine, arguments, length), expected), 0);
    }

    // Values the vectors do not cover (which the engine never makes) anywhere in a run: the
    // library answers for them.
    const std::vector<float> beyond { 1.0f, -0.0f, 0.5f, 120.0f, 2.0f, -1.0e6f, 3.0f, 1.0e30f, -0.25f };
    const auto library = eachOf (beyond, [] (float x)
        { return std::sin (x); });
    EXPECT_EQ (mismatches ("sin", beyond, inRuns (kernels.sine, beyond, 9), library), 0);
    const float infinity = std::numeric_limits<float>::infinity();
    float sineOfInfinity;
    kernels.sine (&infinity, &sineOfInfinity, 1);
    EXPECT_TRUE (std::isnan (sineOfInfinity));
}

// A delay memory and the plain delay line holding the same samples: each read of a run must
// be what the line reads with its write index at that position.
struct DelayPair
{
    tolvane::fast::DelayMemory memory;
    tolvane::DelayLine line;
    float nextSample = 0.25f;

    explicit DelayPair (int size)
    {
        memory.resize (size);
        line.resize (size);
    }

    // Writes `count` new samples to both.
    void write (int count)
    {
        std::vector<float> samples;
        for (int i = 0; i < count; ++i)
        {
            nextSample = nextSample * -1.37f + 0.11f;
            if (std::abs (nextSample) > 4.0f)
                nextSample *= 0.1f;
            samples.push_back (nextSample);
            line.write (nextSample);
        }
        memory.writeRun (samples.data(), count);
    }

    // The plain line's reads for the positions of the next run.
    std::vector<float> expectedReads (const std::vector<float>& delays)
    {
        const int writeIndex = line.writeIndex;
        std::vector<float> reads;
        for (std::size_t k = 0; k < delays.size(); ++k)
        {
            line.writeIndex = (writeIndex + static_cast<int> (k)) % line.size;
            reads.push_back (line.read (delays[k]));
        }
        line.writeIndex = writeIndex;
        return reads;
    }
};

// Delays of every kind a run can hold: still, gliding, wobbling, jumping, the values the read
// must clamp (below one sample, beyond the longest of a memory of `size`, not a number,
// infinities), and a hair longer than the distance back to the memory's first slot, which
// wraps to a position that rounds up to `size` (the run starts at `writeIndex`).
std::vector<std::vector<float>> delayRuns (int length, int size, int writeIndex)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const auto longest = static_cast<float> (size - 2);
    const float special[] { nan, 0.0f, -0.0f, 0.5f, 1.0f, 1.0001f, longest - 1.1f, longest, longest + 0.5f, longest + 1.0f, 1.0e9f,
        infinity, -infinity, -3.0f };

    std::vector<std::vector<float>> runs (6, std::vector<float> (static_cast<std::size_t> (length)));
    for (std::size_t k = 0; k < static_cast<std::size_t> (length); ++k)
    {
        const auto t = static_cast<float> (k);
        runs[0][k] = 17.0f; // still, a whole number of samples
        runs[1][k] = 23.37f + 0.3f * t; // gliding
        runs[2][k] = 20.0f + 6.0f * std::sin (0.9f * t); // wobbling, by more than a sample a step
        runs[3][k] = static_cast<float> ((k * 7919u) % 45u) * 0.93f; // jumping, beyond both ends
        runs[4][k] = special[k % std::size (special)];
        const auto position = static_cast<float> ((writeIndex + static_cast<int> (k)) % size);
        runs[5][k] = std::nextafter (std::max (position, 1.0f), 2.0f * position + 2.0f);
    }
    return runs;
}

// A small memory and one of more than 2^23 slots, the most whose slots' integer forms the read
// takes from their bits, each filled but for its last slots, so that the runs read across its
// end.
TEST_P (VectorTargets, DelayReadsMatchTheDelayLineAtEveryPositionAndRunLength)
{
    for (const auto& [size, rounds] : { std::pair { 41, 3 }, std::pair { (1 << 23) + 64, 1 } })
    {
        SCOPED_TRACE ("a memory of " + std::to_string (size));
        DelayPair delays (size);
        delays.write (size - 30);
        int mismatchCount = 0;
        for (int round = 0; round < rounds; ++round)
            for (const int length : kRunLengths)
                for (const auto& run : delayRuns (length, size, delays.line.writeIndex))
                {
                    // Every delay in a run is read before the run is written, as the engine does.
                    const auto expected = delays.expectedReads (run);
                    std::vector<float> reads (run.size());
                    delays.memory.readRun (kernels, run.data(), reads.data(), length);
                    for (std::size_t k = 0; k < run.size(); ++k)
                        if (bitsOf (reads[k]) != bitsOf (expected[k]) && ++mismatchCount <= 3)
                            ADD_FAILURE() << "delay " << run[k] << " at " << k << " of " << length << ": kernel " << reads[k]
                                          << ", delay line " << expected[k];
                    delays.write (length);
                }
        EXPECT_EQ (mismatchCount, 0);
    }
}

// Chains of the plain all-pass stages, one per channel: what the wavefront must give.
struct PlainChains
{
    std::vector<std::array<tolvane::AllpassStage, tolvane::fast::AllpassChain::kStages>> chains;

    void process (std::size_t chain, float* x, int count)
    {
        for (int i = 0; i < count; ++i)
            for (auto& stage : chains[chain])
                x[i] = stage.process (x[i]);
    }
};

// One or two chains, each with its own coefficient (from the tank's range and beyond it),
// over consecutive runs of every length, including those shorter than the chain: the
// wavefront's first and last steps find stages idle, and the state carries on between runs.
TEST_P (VectorTargets, TheAllpassWavefrontMatchesTheStagesOneByOne)
{
    const float coefficients[][2] { { 0.5f, 0.92f }, { 0.71f, 0.7302f }, { 0.0f, -0.9f }, { 0.999f, -0.999f } };
    const int lengths[] { 1, 2, 5, 27, 28, 29, 64, 100, 3, 512 };

    for (const std::size_t chainCount : { 1u, 2u })
        for (const auto& pair : coefficients)
        {
            SCOPED_TRACE (std::to_string (chainCount) + " chain(s), coefficients " + std::to_string (pair[0]) + " and "
                          + std::to_string (pair[1]));
            std::array<tolvane::fast::AllpassChain, 2> fast;
            PlainChains plain { std::vector<std::array<tolvane::AllpassStage, tolvane::fast::AllpassChain::kStages>> (2) };
            for (std::size_t ch = 0; ch < 2; ++ch)
            {
                fast[ch].setCoefficient (pair[ch]);
                for (auto& stage : plain.chains[ch])
                    stage.coefficient = pair[ch];
            }

            uint32_t noise = 99u;
            int mismatchCount = 0;
            for (const int length : lengths)
            {
                std::array<std::vector<float>, 2> fastSamples, plainSamples;
                for (std::size_t ch = 0; ch < chainCount; ++ch)
                {
                    for (int i = 0; i < length; ++i)
                    {
                        noise = noise * 1664525u + 1013904223u;
                        // Signed zeros now and then, a signal otherwise.
                        const float x = (noise >> 29) == 0 ? ((noise & 256u) ? -0.0f : 0.0f)
                                                           : static_cast<float> (noise >> 8) / 8388608.0f - 1.0f;
                        fastSamples[ch].push_back (x);
                    }
                    plainSamples[ch] = fastSamples[ch];
                    plain.process (ch, plainSamples[ch].data(), length);
                }

                if (chainCount == 1)
                    tolvane::fast::AllpassChain::process<1> (kernels, { &fast[0] }, { fastSamples[0].data() }, length);
                else
                    tolvane::fast::AllpassChain::process<2> (kernels, { &fast[0], &fast[1] },
                        { fastSamples[0].data(), fastSamples[1].data() }, length);

                for (std::size_t ch = 0; ch < chainCount; ++ch)
                    for (std::size_t i = 0; i < static_cast<std::size_t> (length); ++i)
                        if (bitsOf (fastSamples[ch][i]) != bitsOf (plainSamples[ch][i]) && ++mismatchCount <= 3)
                            ADD_FAILURE() << "chain " << ch << ", sample " << i << " of a run of " << length << ": wavefront "
                                          << fastSamples[ch][i] << ", stages " << plainSamples[ch][i];
            }
            EXPECT_EQ (mismatchCount, 0);
        }
}

// Plucks and noise, different on each channel, for a second and a half; or the same so quiet
// that the filters' and loops' products fall below the smallest normal number from the
// start, where every instruction set must flush them alike.
std::vector<std::vector<float>> testSignal (double sampleRate, float level)
{
    const auto length = static_cast<std::size_t> (1.5 * sampleRate);
    std::vector<std::vector<float>> audio (2, std::vector<float> (length, 0.0f));
    uint32_t state = 12345u;
    for (std::size_t ch = 0; ch < audio.size(); ++ch)
        for (std::size_t i = 0; i < length; ++i)
        {
            state = state * 1664525u + 1013904223u;
            const float noise = static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
            audio[ch][i] = (i % 20000 < 2000 + 500 * ch) ? level * noise : 0.0f;
        }
    return audio;
}

std::vector<std::vector<float>> render (const Kernels* kernels, const tolvane::Params& params, int channels, float level)
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 300;
    auto audio = testSignal (sampleRate, level);
    audio.resize (static_cast<std::size_t> (channels));
    const auto length = static_cast<int> (audio[0].size());

    tolvane::StereoEngine engine;
    if (kernels != nullptr)
        engine.prepare (sampleRate, blockSize, *kernels);
    else
        engine.prepare (sampleRate, blockSize);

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

// Against the engine as it prepares itself, on the best instruction set (whose sound the
// preset fingerprints hold).
TEST_P (VectorTargets, EveryPresetSoundsTheSameToTheBitAsOnTheBestInstructionSet)
{
    for (const auto& preset : tolvane::kFactoryPresets)
    {
        const auto params = tolvane::toParams (preset.values);
        for (const int channels : { 1, 2 })
            for (const float level : { 0.5f, 1.0e-36f })
            {
                SCOPED_TRACE (std::string (preset.name) + ", " + std::to_string (channels) + " channel(s), level "
                              + std::to_string (level));
                EXPECT_TRUE (render (&kernels, params, channels, level) == render (nullptr, params, channels, level));
            }
    }
}

std::string targetName (const testing::TestParamInfo<const Kernels*>& info)
{
    return info.param->name;
}

INSTANTIATE_TEST_SUITE_P (EveryInstructionSet, VectorTargets, testing::ValuesIn (tolvane::fast::kernelsOfEveryTarget()), targetName);

// An engine prepared without a choice takes the best instruction set the processor has.
TEST (VectorTargetChoice, TheEngineTakesTheBestInstructionSetThisProcessorHas)
{
    const auto every = tolvane::fast::kernelsOfEveryTarget();
    ASSERT_FALSE (every.empty());
    EXPECT_EQ (&tolvane::fast::bestKernels(), every.front()) << "best: " << tolvane::fast::bestKernels().name;

    // The runs on emulated processors name the instruction set the processor they emulate
    // must be given, so that a dispatch that settles on a lesser one fails.
    if (const char* expected = std::getenv ("TOLVANE_EXPECTED_TARGET"))
    {
        EXPECT_STREQ (tolvane::fast::bestKernels().name, expected);
    }

    std::string names;
    for (const auto* kernels : every)
        names += std::string (" ") + kernels->name;
    std::printf ("instruction sets of this processor, best first:%s\n", names.c_str());
}

// The scalar formulas the kernels are held to: the tanh within a few steps of single
// precision of the true value, and the library sine's copy the library's own bits over the
// wobble's turn, on both signs (the kernel hands negative phases to the library itself),
// whichever of its versions the library picked on this machine.
TEST (VectorTargetChoice, TheScalarFormulasAreTheMathematicsTheyStandFor)
{
    for (const float x : tanhArguments())
    {
        if (! std::isfinite (x))
            continue;
        EXPECT_NEAR (tolvane::fast::tanh (x), std::tanh (static_cast<double> (x)), 1.2e-7) << "tanh(" << x << ")";
    }

    int mismatchCount = 0;
    for (const float x : phasesBelow (tolvane::kTwoPi, 257u))
        for (const float signedX : { x, -x })
            if (bitsOf (tolvane::fast::librarySine (signedX)) != bitsOf (std::sin (signedX)) && ++mismatchCount <= 3)
                ADD_FAILURE() << "sin(" << signedX << "): library " << std::sin (signedX) << ", copy "
                              << tolvane::fast::librarySine (signedX);
    EXPECT_EQ (mismatchCount, 0);
}
} // namespace
