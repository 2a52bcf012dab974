// Automation as a DAW sends it: a parameter's value changes between blocks, stepped or
// ramped, while audio plays. No parameter may make the output jump at a block edge (the
// "zipper" a stepped gain gives): the largest sample-to-sample jump of the output while a
// parameter moves is held against the same signal with the parameter held still at either
// end of its move.

#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sound
{
namespace
{
using tolvane::ParameterId;

constexpr double kRate = 48000.0;

// A low tone: its own sample-to-sample steps are small, so a step in the output stands out.
Signal lowTone (int length)
{
    Signal s (static_cast<size_t> (length));

    for (size_t i = 0; i < s.size(); ++i)
        s[i] = 0.5f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 110.0 * static_cast<double> (i) / kRate));

    return s;
}

enum class Move
{
    held, // the whole run at the start value
    step, // start value, then at once the end value
    ramp, // start value, then a one-second line to the end value, one value per block
    heldAtEnd,
};

struct Run
{
    Signal left;
    int moveStart; // the first sample of the block where the value starts to move
};

Run render (ParameterId id, float from, float to, Move move, int blockSize)
{
    const auto length = samplesFor (2.0, kRate);
    const auto moveStart = (samplesFor (0.5, kRate) / blockSize + 1) * blockSize;
    const auto rampLength = samplesFor (1.0, kRate);

    TolvaneProcessor processor;
    auto& parameter = processor.parameter (id);
    const auto set = [&parameter] (float plain)
    { parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain)); };

    set (move == Move::heldAtEnd ? to : from);
    processor.prepareToPlay (kRate, blockSize);

    Channels audio { lowTone (length), lowTone (length) };
    juce::MidiBuffer midi;

    for (int pos = 0; pos < length; pos += blockSize)
    {
        if (pos >= moveStart && move == Move::step)
            set (to);
        else if (pos >= moveStart && move == Move::ramp)
            set (from + (to - from) * std::min (1.0f, static_cast<float> (pos - moveStart + blockSize) / static_cast<float> (rampLength)));

        const auto n = std::min (blockSize, length - pos);
        float* channels[] { audio[0].data() + pos, audio[1].data() + pos };
        juce::AudioBuffer<float> buffer (channels, 2, n);
        processor.processBlock (buffer, midi);
    }

    return { std::move (audio[0]), moveStart };
}

struct Jump
{
    float size;
    int at; // the later sample of the pair
};

// The largest |y[i] - y[i-1]| from `from` on, among samples at block edges or elsewhere.
Jump largestJump (const Signal& s, int from, int blockSize, bool atBlockEdges)
{
    Jump largest { 0.0f, -1 };

    for (auto i = static_cast<size_t> (from); i < s.size(); ++i)
    {
        const auto isEdge = i % static_cast<size_t> (blockSize) == 0;

        if (isEdge != atBlockEdges)
            continue;

        const auto jump = std::abs (s[i] - s[i - 1]);

        if (jump > largest.size)
            largest = { jump, static_cast<int> (i) };
    }

    return largest;
}

float largestJump (const Signal& s, int from)
{
    float largest = 0.0f;

    for (auto i = static_cast<size_t> (from); i < s.size(); ++i)
        largest = std::max (largest, std::abs (s[i] - s[i - 1]));

    return largest;
}

// How far each parameter moves, and how much larger than with the value held still the
// largest jump may be while it moves. Stepped at block edges, the gains gave 36 to 78 times
// (Mix, Output), Tension 8 to 60, Wobble Depth 8 to 14 and Delay Mix 4 to 8; now the gains
// ramp across a block (at 64 samples the ramp's slope adds to the tone's own) and the
// tank's loop delay glides. Parameters that act inside filters and loops change the sound
// smoothly on their own, but a sudden change of feedback or tone lets the repeats swell.
// Delay Time glides by design: a long glide reads the echo memory fast, bending the pitch
// of the repeats and with it the size of their steps, so its bound is loose; what it must
// not do is jump at a block edge, nor may any setting that ramps or glides. (A filter's
// cutoff changes at the edge; its output stays continuous, only a one-pole's quicker
// tracking shows there, and the ratio bounds it.)
struct Case
{
    ParameterId id;
    float from, to;
    float allowedRatio;
    bool movesWithinBlocks = false;
};

const Case kCases[] {
    { ParameterId::mix, 0.0f, 1.0f, 2.0f, true },
    { ParameterId::decay, 0.0f, 1.0f, 1.5f },
    { ParameterId::tension, 0.0f, 1.0f, 2.5f, true },
    { ParameterId::wobbleDepth, 0.0f, 1.0f, 2.0f, true },
    { ParameterId::wobbleRate, 0.05f, 12.0f, 2.0f },
    { ParameterId::springDamp, 800.0f, 12000.0f, 1.5f },
    { ParameterId::delayTime, 20.0f, 2000.0f, 10.0f, true },
    { ParameterId::delayFb, 0.0f, 1.15f, 3.0f },
    { ParameterId::delayMix, 0.0f, 1.0f, 2.0f, true },
    { ParameterId::drive, 0.0f, 1.0f, 1.5f },
    { ParameterId::lowCut, 20.0f, 1000.0f, 3.0f },
    { ParameterId::highCut, 1000.0f, 20000.0f, 2.0f },
    { ParameterId::outGain, -24.0f, 12.0f, 2.0f, true },
};

class Automation : public testing::TestWithParam<int>
{
};

TEST_P (Automation, NoParameterJumpsAtBlockEdges)
{
    const auto blockSize = GetParam();

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (tolvane::infoOf (c.id).name);

        const auto heldAtStart = render (c.id, c.from, c.to, Move::held, blockSize);
        const auto heldAtEnd = render (c.id, c.from, c.to, Move::heldAtEnd, blockSize);
        const auto from = heldAtStart.moveStart;
        const auto stillJump = std::max (largestJump (heldAtStart.left, from), largestJump (heldAtEnd.left, from));
        ASSERT_GT (stillJump, 0.0f);

        for (const auto move : { Move::step, Move::ramp })
        {
            SCOPED_TRACE (move == Move::step ? "step" : "ramp");
            const auto moving = render (c.id, c.from, c.to, move, blockSize);
            const auto jump = largestJump (moving.left, from);

            EXPECT_LE (jump, c.allowedRatio * stillJump) << "ratio " << jump / stillJump;

            if (! c.movesWithinBlocks)
                continue;

            // Where the tone's own largest step happens to fall on an edge the two are
            // equal, hence the small allowance.
            const auto atEdges = largestJump (moving.left, from, blockSize, true);
            const auto elsewhere = largestJump (moving.left, from, blockSize, false);
            EXPECT_LE (atEdges.size, 1.01f * elsewhere.size) << "a jump at the block edge at sample " << atEdges.at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, Automation, testing::Values (64, 1024, 4096));
} // namespace
} // namespace sound
