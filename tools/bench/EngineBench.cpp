// What one block costs in the signal chain alone: the stereo engine at the parameters'
// defaults, with no framework, no parameter tree and no host around it, next to the plain
// reference chain the tests hold it to (tests/reference). Set against tolvane-bench's
// processBlock, the difference is what the processor's glue costs. The engine also runs on
// each instruction set this processor has ("engine on AVX2" …), which all give the same bits.

#include "FrameCounters.h"
#include "RunBenchmarks.h"
#include "Parameters.h"
#include "dsp/StereoEngine.h"
#include "dsp/fast/Kernels.h"
#include "reference/ReferenceEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <random>
#include <string>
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

// Either chain behind the engine's interface. The engine takes the best instruction set this
// processor has, or the one named.
struct FastChain
{
    tolvane::StereoEngine engine;
    const tolvane::fast::Kernels* kernels = nullptr;

    void prepare (double sampleRate, int blockSize)
    {
        if (kernels != nullptr)
            engine.prepare (sampleRate, blockSize, *kernels);
        else
            engine.prepare (sampleRate, blockSize);
    }
    void process (float* const* audio, int blockSize)
    {
        engine.setParams (tolvane::toParams (tolvane::defaultValues()));
        engine.process (audio, kChannels, blockSize);
    }
};

// The engine while automation moves every setting that ramps: new values with every block,
// so that the ramps never rest.
struct MovingChain
{
    tolvane::StereoEngine engine;
    bool toggled = false;

    void prepare (double sampleRate, int blockSize) { engine.prepare (sampleRate, blockSize); }
    void process (float* const* audio, int blockSize)
    {
        toggled = ! toggled;
        auto params = tolvane::toParams (tolvane::defaultValues());
        params.mix = toggled ? 0.3f : 0.4f;
        params.delayMix = toggled ? 0.2f : 0.4f;
        params.wobbleDepth = toggled ? 0.3f : 0.5f;
        params.outGain = toggled ? -1.0f : 1.0f;
        engine.setParams (params);
        engine.process (audio, kChannels, blockSize);
    }
};

struct PlainChain
{
    reference::ReferenceEngine engine;
    reference::BlockSettings settings = reference::describeBlock (tolvane::toParams (tolvane::defaultValues()));

    void prepare (double sampleRate, int) { engine.prepare (sampleRate); }
    void process (float* const* audio, int blockSize) { engine.process (audio, kChannels, static_cast<std::size_t> (blockSize), settings); }
};

template <typename Chain>
void runChain (benchmark::State& state, Chain& chain)
{
    const auto sampleRate = static_cast<double> (state.range (0));
    const auto blockSize = static_cast<int> (state.range (1));
    const auto sourceFrames = static_cast<int> (sampleRate);

    chain.prepare (sampleRate, blockSize);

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

        chain.process (pointers.data(), blockSize);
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

template <typename Chain>
void chainBlock (benchmark::State& state)
{
    Chain chain;
    runChain (state, chain);
}

void engineOn (benchmark::State& state, const tolvane::fast::Kernels* kernels)
{
    FastChain chain;
    chain.kernels = kernels;
    runChain (state, chain);
}

BENCHMARK (chainBlock<FastChain>)->Name ("engine")->ArgNames ({ "rate", "block" })->ArgsProduct ({ { 44100, 48000, 96000 }, { 32, 256, 512, 4096 } });
BENCHMARK (chainBlock<MovingChain>)->Name ("engine, settings moving")->ArgNames ({ "rate", "block" })->ArgsProduct ({ { 48000 }, { 32, 256, 4096 } });
BENCHMARK (chainBlock<PlainChain>)->Name ("reference")->ArgNames ({ "rate", "block" })->ArgsProduct ({ { 48000 }, { 32, 256, 4096 } });
} // namespace

int main (int argc, char** argv)
{
    for (const auto* kernels : tolvane::fast::kernelsOfEveryTarget())
        benchmark::RegisterBenchmark ((std::string ("engine on ") + kernels->name).c_str(), engineOn, kernels)
            ->ArgNames ({ "rate", "block" })
            ->ArgsProduct ({ { 48000 }, { 32, 256, 4096 } });

    return runBenchmarks (argc, argv);
}
