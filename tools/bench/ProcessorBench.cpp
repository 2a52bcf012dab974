// What one block costs: the whole processor at the common rates and block sizes, the maths
// library's per-sample share of the plain chain, and silence after a loud tail against noise
// (denormal numbers must not make a decaying tail expensive).

#include "FrameCounters.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int kChannels = 2;
constexpr double kReferenceRate = 44100.0;
constexpr int kReferenceBlock = 512;

// The same noise on every run: a random-number generator with a fixed start.
juce::AudioBuffer<float> makeNoise (int frames, float level)
{
    juce::AudioBuffer<float> noise (kChannels, frames);
    juce::Random random (20240601);

    for (int ch = 0; ch < kChannels; ++ch)
        for (int i = 0; i < frames; ++i)
            noise.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));

    return noise;
}

// Frames handed out block by block from a looping source, as a host's stream would.
class LoopingSource
{
public:
    LoopingSource (juce::AudioBuffer<float> audio) :
        source (std::move (audio)) {}

    void copyNext (juce::AudioBuffer<float>& block)
    {
        if (position + block.getNumSamples() > source.getNumSamples())
            position = 0;

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, source, ch, position, block.getNumSamples());

        position += block.getNumSamples();
    }

private:
    juce::AudioBuffer<float> source;
    int position = 0;
};

// A stereo processor at its default settings, prepared as a host prepares it.
class PreparedProcessor
{
public:
    PreparedProcessor (double sampleRate, int blockSize) :
        block (kChannels, blockSize)
    {
        juce::AudioProcessor::BusesLayout stereo;
        stereo.inputBuses.add (juce::AudioChannelSet::stereo());
        stereo.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (stereo);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void process() { processor.processBlock (block, midi); }

    // Runs whole blocks of the source (or of silence) for about this long.
    void run (LoopingSource* source, double seconds, double sampleRate)
    {
        const auto blocks = static_cast<int> (seconds * sampleRate) / block.getNumSamples();

        for (int i = 0; i < blocks; ++i)
        {
            if (source != nullptr)
                source->copyNext (block);
            else
                block.clear();

            process();
        }
    }

    juce::AudioBuffer<float> block;

private:
    TolvaneProcessor processor;
    juce::MidiBuffer midi;
};

void processBlock (benchmark::State& state)
{
    const auto sampleRate = static_cast<double> (state.range (0));
    const auto blockSize = static_cast<int> (state.range (1));

    PreparedProcessor rig (sampleRate, blockSize);
    LoopingSource source (makeNoise (static_cast<int> (sampleRate), 0.25f));
    rig.run (&source, 1.0, sampleRate); // the tank and the echo are ringing before timing starts

    for (auto _ : state)
    {
        source.copyNext (rig.block);
        rig.process();
        benchmark::DoNotOptimize (rig.block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    addFrameCounters (state, blockSize, sampleRate);
}

BENCHMARK (processBlock)->ArgNames ({ "rate", "block" })->ArgsProduct ({ { 44100, 48000, 96000 }, { 32, 512, 4096 } });

// The maths library's share of the plain chain's work alone: per sample and channel one sine
// (the tank's wobble) and two hyperbolic tangents (the echo's and the tank's saturators), on
// the same data, one call at a time. The engine computes its own tanh and its copy of the
// library's sine a vector of samples at a time (dsp/fast/DeterministicMath.h, LibrarySine.h),
// so this is a figure to set against the reference chain rather than a floor for the engine.
void mathsLibraryFloor (benchmark::State& state)
{
    constexpr float twoPi = 6.2831855f;
    constexpr float increments[kChannels] = { twoPi * 0.8f / 44100.0f, twoPi * 0.8f * 1.07f / 44100.0f };

    LoopingSource source (makeNoise (static_cast<int> (kReferenceRate), 0.25f));
    juce::AudioBuffer<float> block (kChannels, kReferenceBlock);
    float phases[kChannels] = {};

    for (auto _ : state)
    {
        source.copyNext (block);

        for (int ch = 0; ch < kChannels; ++ch)
        {
            auto* samples = block.getWritePointer (ch);
            auto& phase = phases[ch];

            for (int i = 0; i < kReferenceBlock; ++i)
            {
                const auto wobble = std::sin (phase);
                phase += increments[ch];

                if (phase > twoPi)
                    phase -= twoPi;

                const auto echo = std::tanh (samples[i] * 1.6f);
                const auto tank = std::tanh (samples[i] + 0.5f * echo);
                samples[i] = 0.01f * wobble + echo + tank;
            }
        }

        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    addFrameCounters (state, kReferenceBlock, kReferenceRate);
}

BENCHMARK (mathsLibraryFloor);

// A processor at the reference rate and block size that has just had two seconds of loud
// noise, and a source of more.
struct AfterLoudNoise
{
    AfterLoudNoise() { rig.run (&source, 2.0, kReferenceRate); }

    PreparedProcessor rig { kReferenceRate, kReferenceBlock };
    LoopingSource source { makeNoise (static_cast<int> (kReferenceRate), 1.0f) };
};

// A block of loud noise, the reference for the silence below.
void noiseBlock (benchmark::State& state)
{
    AfterLoudNoise loud;

    for (auto _ : state)
    {
        loud.source.copyNext (loud.rig.block);
        loud.rig.process();
        benchmark::DoNotOptimize (loud.rig.block.getReadPointer (0));
    }

    addFrameCounters (state, kReferenceBlock, kReferenceRate);
}

BENCHMARK (noiseBlock);

// Blocks of silence, starting the given number of seconds after two seconds of loud noise:
// as the tail decays its values pass through the range of denormal numbers, which would
// make each operation many times slower were they not flushed to zero.
void silenceAfterLoudTail (benchmark::State& state)
{
    AfterLoudNoise loud;
    loud.rig.run (nullptr, static_cast<double> (state.range (0)), kReferenceRate);

    for (auto _ : state)
    {
        loud.rig.block.clear();
        loud.rig.process();
        benchmark::DoNotOptimize (loud.rig.block.getReadPointer (0));
    }

    addFrameCounters (state, kReferenceBlock, kReferenceRate);
}

BENCHMARK (silenceAfterLoudTail)->ArgName ("seconds_after")->Arg (0)->Arg (15)->Arg (30)->Arg (60);
} // namespace
