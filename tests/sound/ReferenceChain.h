#pragma once

// The processor against the plain reference chain (tests/reference): the same blocks through
// both, with the processor's parameter snapshot of each block handed to the reference.

#include "SoundTestSupport.h"
#include "../reference/ReferenceEngine.h"

#include <array>
#include <optional>

namespace sound
{
using reference::BlockSettings;
using reference::ChannelSettings;
using reference::describeBlock;
using reference::ParameterValues;

inline ParameterValues readParameters (TolvaneProcessor& processor)
{
    return tolvane::toParams (tolvane::test::allPlainValues (processor));
}

// The reference on the tests' channel buffers: a block at `start` of `length` samples.
class ReferenceChain
{
public:
    void prepare (double sampleRate) { engine.prepare (sampleRate); }

    void process (Channels& audio, size_t start, size_t length, const BlockSettings& block)
    {
        std::vector<float*> pointers;

        for (auto& channel : audio)
            pointers.push_back (channel.data() + start);

        engine.process (pointers.data(), pointers.size(), length, block);
    }

private:
    reference::ReferenceEngine engine;
};

//==============================================================================
// A run of blocks for the processor and the model alike: before its block, each may choose
// a program and set parameters.
struct Block
{
    int length;
    Settings settings {};
    int program = -1; // none
};

// Runs the same blocks through a processor and the model; returns both outputs.
struct ModelComparison
{
    Channels processorOutput, modelOutput;
};

inline ModelComparison runAgainstModel (TolvaneProcessor& processor, ReferenceChain& model, const Channels& input, const std::vector<Block>& blocks)
{
    ModelComparison result { input, input };
    size_t pos = 0;

    for (const auto& block : blocks)
    {
        if (block.program >= 0)
            processor.setCurrentProgram (block.program);

        apply (processor, block.settings);
        const auto length = static_cast<size_t> (block.length);

        processInBlocks (processor, result.processorOutput, block.length, static_cast<int> (pos), static_cast<int> (pos + length));

        if (block.length == 0)
        {
            // A block of no samples still reaches the processor.
            juce::AudioBuffer<float> empty (static_cast<int> (input.size()), 0);
            juce::MidiBuffer midi;
            processor.processBlock (empty, midi);
        }

        model.process (result.modelOutput, pos, length, describeBlock (readParameters (processor)));
        pos += length;
    }

    return result;
}

// Blocks of irregular sizes that together cover `length` samples.
inline std::vector<Block> irregularBlocks (int length)
{
    static const int sizes[] { 512, 37, 1, 1024, 300, 4096, 64 };
    std::vector<Block> blocks;

    for (int pos = 0, k = 0; pos < length; ++k)
    {
        const auto n = std::min (sizes[k % 7], length - pos);
        blocks.push_back ({ n });
        pos += n;
    }

    return blocks;
}
} // namespace sound
