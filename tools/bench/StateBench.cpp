// What a restore costs a host: the plug-in's own saved block, and each hostile shape of text
// (see tests/support/StateBlocks.h) in the longest block a restore reads and in a block of
// 16 MiB, the most the renderer reads from a state file. Every one must take well under a
// second.

#include "PluginProcessor.h"
#include "SavedState.h"
#include "StateBlocks.h"

#include <benchmark/benchmark.h>

namespace
{
void restore (benchmark::State& state, const juce::MemoryBlock& block)
{
    TolvaneProcessor processor;

    for (auto _ : state)
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    state.SetBytesProcessed (state.iterations() * static_cast<int64_t> (block.getSize()));
}

// Google Benchmark calls a benchmark's function again for each trial: the last block made is
// kept, so that a long one is made once, and only one is held at a time.
const juce::MemoryBlock& hostileBlock (const tolvane::test::HostileShape& shape, size_t blockSize)
{
    static const tolvane::test::HostileShape* madeFor = nullptr;
    static size_t madeAt = 0;
    static juce::MemoryBlock block;

    if (madeFor != &shape || madeAt != blockSize)
    {
        block = tolvane::test::makeBlock (shape.text (blockSize - 9));
        madeFor = &shape;
        madeAt = blockSize;
    }

    return block;
}

juce::MemoryBlock ownBlock()
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (7);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

[[maybe_unused]] const bool registered = []
{
    benchmark::RegisterBenchmark ("restore/the plug-in's own block", [] (benchmark::State& state)
        { restore (state, ownBlock()); })
        ->Unit (benchmark::kMicrosecond);

    const auto longestBlock = tolvane::state::kMaxTextBytes + 9;

    for (const auto& shape : tolvane::test::hostileShapes())
    {
        for (const auto blockSize : { longestBlock, size_t { 16 } << 20 })
        {
            const auto name = "restore/" + std::string (shape.description) + "/" + std::to_string (blockSize) + " bytes";

            benchmark::RegisterBenchmark (name.c_str(), [&shape, blockSize] (benchmark::State& state)
                { restore (state, hostileBlock (shape, blockSize)); })
                ->Unit (benchmark::kMillisecond);
        }
    }

    return true;
}();
} // namespace
