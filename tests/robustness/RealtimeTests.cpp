// The audio thread must never wait on the heap: once prepared, processBlock allocates
// nothing, whatever the preset, the parameter values, the block size or the channels.

#include "AllocationCounter.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Skips a test when the counter cannot see allocations, because it would then count zero and the
// test would pass without checking anything.
#define SKIP_WITHOUT_ALLOCATION_COUNTER()   \
    if (! AllocationCounter::isAvailable()) \
    GTEST_SKIP() << "the sanitizers replace the allocation functions in this build"

// Kept out of the optimiser's reach, which may otherwise drop a new/delete pair.
void* volatile lastAllocation = nullptr;

// Checks that the counter sees allocations made through operator new, through the framework's
// malloc and by an audio buffer, so that a zero count later shows that nothing was allocated.
TEST (Realtime, TheCounterSeesAllocations)
{
    SKIP_WITHOUT_ALLOCATION_COUNTER();

    {
        const AllocationCounter counter;
        auto viaNew = std::make_unique<int> (1);
        lastAllocation = viaNew.get();
        EXPECT_EQ (counter.count(), 1u) << "operator new";
    }
    {
        const AllocationCounter counter;
        juce::HeapBlock<float> viaMalloc (64);
        lastAllocation = viaMalloc.get();
        EXPECT_EQ (counter.count(), 1u) << "the framework's malloc";
    }
    {
        const AllocationCounter counter;
        juce::AudioBuffer<float> buffer (2, 64);
        lastAllocation = buffer.getWritePointer (0);
        EXPECT_GE (counter.count(), 1u) << "an audio buffer";
    }
}

void fillWithNoise (juce::AudioBuffer<float>& buffer, std::mt19937& random)
{
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, sample (random));
}

// One time in five, a parameter gets a value rounded to 0 or 1, so the ends of every range come up
// often.
void setRandomParameters (TolvaneProcessor& processor, std::mt19937& random)
{
    std::uniform_real_distribution<float> position (0.0f, 1.0f);
    std::bernoulli_distribution atAnEnd (0.2);

    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (atAnEnd (random) ? std::round (position (random)) : position (random));
}

struct RealtimeCase
{
    double sampleRate;
    int channels;
};

class ProcessBlockAllocations : public testing::TestWithParam<RealtimeCase>
{
};

TEST_P (ProcessBlockAllocations, NoneAfterPreparing)
{
    SKIP_WITHOUT_ALLOCATION_COUNTER();

    constexpr int maxBlock = 4096;
    const auto [sampleRate, channels] = GetParam();

    TolvaneProcessor processor;
    processor.prepareToPlay (sampleRate, maxBlock);

    juce::AudioBuffer<float> buffer (channels, maxBlock);
    juce::MidiBuffer midi;
    std::mt19937 random (20261213);
    // The bounds are inclusive, so empty blocks and blocks of exactly the prepared size both
    // occur.
    std::uniform_int_distribution<int> blockSize (0, maxBlock);

    std::size_t allocations = 0;

    for (int block = 0; block < 120; ++block)
    {
        // Blocks 0, 10, …, 110 choose a program, wrapping with the number of programs (block 30
        // gives program 3); every other block randomises all the parameters.
        if (block % 10 == 0)
            processor.setCurrentProgram ((block / 10) % processor.getNumPrograms());
        else
            setRandomParameters (processor, random);

        // Allocated with avoidReallocating at the largest size, so resizing to at most 4096
        // samples keeps the existing storage.
        buffer.setSize (channels, blockSize (random), false, false, true);
        fillWithNoise (buffer, random);

        // Opened just around processBlock, so changes to programs, parameters and the buffer are
        // not counted.
        const AllocationCounter counter;
        processor.processBlock (buffer, midi);
        allocations += counter.count();
    }

    EXPECT_EQ (allocations, 0u);
}

INSTANTIATE_TEST_SUITE_P (RatesAndChannels,
    ProcessBlockAllocations,
    testing::Values (RealtimeCase { 44100.0, 2 },
        RealtimeCase { 48000.0, 1 },
        RealtimeCase { 96000.0, 4 },
        RealtimeCase { 22050.0, 0 }),
    [] (const testing::TestParamInfo<RealtimeCase>& testInfo)
    {
        // Names a case such as "44100Hz_2ch".
        return std::to_string (static_cast<int> (testInfo.param.sampleRate)) + "Hz_"
               + std::to_string (testInfo.param.channels) + "ch";
    });
} // namespace
