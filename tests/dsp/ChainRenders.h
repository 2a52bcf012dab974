#pragma once

// Renders of the two implementations of the signal chain, block by block as a host sends
// them: the engine that ships (StereoEngine) and the plain reference chain it is held to
// (tests/reference). Framework-free.

#include "dsp/Params.h"
#include "dsp/StereoEngine.h"
#include "reference/ReferenceEngine.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace dsptest
{
using Channels = std::vector<std::vector<float>>; // one vector per channel, all of one length

inline std::vector<float*> pointersAt (Channels& audio, int start)
{
    std::vector<float*> pointers;

    for (auto& channel : audio)
        pointers.push_back (channel.data() + start);

    return pointers;
}

// A block as a host sends it: its length and the settings read at its start.
struct Block
{
    int length;
    tolvane::Params params;
};

using Blocks = std::vector<Block>;

inline int totalLength (const Blocks& blocks)
{
    int length = 0;

    for (const auto& block : blocks)
        length += block.length;

    return length;
}

// The same settings throughout `length` samples, in blocks of `blockSize` (the last may be
// shorter).
inline Blocks heldSettings (const tolvane::Params& params, int length, int blockSize)
{
    Blocks blocks;

    for (int start = 0; start < length; start += blockSize)
        blocks.push_back ({ std::min (blockSize, length - start), params });

    return blocks;
}

inline Blocks heldSettings (const tolvane::Params& params, double sampleRate, double seconds, int blockSize)
{
    return heldSettings (params, static_cast<int> (seconds * sampleRate), blockSize);
}

// `blocks` with each cut into pieces of at most `pieceLength` samples, every piece with its
// block's settings: a host that sends the same values more often.
inline Blocks cutInto (const Blocks& blocks, int pieceLength)
{
    Blocks pieces;

    for (const auto& block : blocks)
        for (int start = 0; start < block.length; start += pieceLength)
            pieces.push_back ({ std::min (pieceLength, block.length - start), block.params });

    return pieces;
}

// `audio` (as long as the blocks) through an engine the caller has prepared.
inline Channels renderEngine (tolvane::StereoEngine& engine, const Blocks& blocks, Channels audio)
{
    int start = 0;

    for (const auto& block : blocks)
    {
        engine.setParams (block.params);
        engine.process (pointersAt (audio, start).data(), static_cast<int> (audio.size()), block.length);
        start += block.length;
    }

    return audio;
}

// The same through a freshly prepared engine.
inline Channels renderEngine (const Blocks& blocks, Channels audio, double sampleRate)
{
    tolvane::StereoEngine engine;
    engine.prepare (sampleRate, 4096);
    return renderEngine (engine, blocks, std::move (audio));
}

// The same through a freshly prepared reference chain, with its own mapping of the settings.
inline Channels renderReference (const Blocks& blocks, Channels audio, double sampleRate)
{
    reference::ReferenceEngine chain;
    chain.prepare (sampleRate);
    int start = 0;

    for (const auto& block : blocks)
    {
        const auto settings = reference::describeBlock (block.params);
        chain.process (pointersAt (audio, start).data(), audio.size(), static_cast<size_t> (block.length), settings);
        start += block.length;
    }

    return audio;
}
} // namespace dsptest
