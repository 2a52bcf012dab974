// What one block costs in the signal chain alone: the stereo engine at the parameters'
// defaults, with no framework, no parameter tree and no host around it. Set against
// tolvane-bench's processBlock, the difference is what the processor's glue costs.

#include "FrameCounters.h"
#include "Parameters.h"
#include "dsp/StereoEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <random>
#include <vector>

namespace
{
constexpr int kChannels = 2;

// One second of stereo noise at a quarter of full scale, the same on every run.
std::array<std::vector<float>, kChannels> makeNoise (int frames)
{
    std::mt19937 random (20240601);
    std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
    std::array<std::vector<float>, kChannels> channels;

    for (auto& channel : channels)
    {
        channel.resize (static_cast<std::size_t> (frames));

        for (auto& sample : channel)
            sample = noise (random);
    }

    return channels;
}

void engineBlock (benchmark::State& state)
{
    const auto sampleRate = static_cast<double> (state.range (0));
    const auto blockSize = static_cast<int> (state.range (1));
    const auto sourceFrames = static_cast<int> (sampleRate);

    tolvane::StereoEngine engine;
    engine.prepare (sampleRate, blockSize);
    engine.setParams (tolvane::toParams (tolvane::defaultValues()));

    const auto source = makeNoise (sourceFrames);
    std::array<std::vector<float>, kChannels> block;
    std::array<float*, kChannels> pointers {};

    for (std::size_t ch = 0; ch < block.size(); ++ch)
    {
        block[ch].resize (static_cast<std::size_t> (blockSize));
        pointers[ch] = block[ch].data();
    }

    int position = 0;
    const auto processNext = [&]
    {
        if (position + blockSize > sourceFrames)
            position = 0;

        for (std::size_t ch = 0; ch < block.size(); ++ch)
            std::copy_n (source[ch].begin() + position, blockSize, block[ch].begin());

        engine.process (pointers.data(), kChannels, blockSize);
        position += blockSize;
    };

    // The tank and the echo are ringing before timing starts.
    for (int frames = 0; frames < sourceFrames; frames += blockSize)
        processNext();

    for (auto _ : state)
    {
        processNext();
        benchmark::DoNotOptimize (pointers[0]);
        benchmark::ClobberMemory();
    }

    addFrameCounters (state, blockSize, sampleRate);
}

BENCHMARK (engineBlock)->ArgNames ({ "rate", "block" })->ArgsProduct ({ { 44100, 48000, 96000 }, { 32, 512, 4096 } });
} // namespace

BENCHMARK_MAIN();
