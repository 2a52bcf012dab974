// Automation as a DAW sends it: a parameter's value changes between blocks, stepped or
// ramped, while audio plays. No parameter may make the output jump at a block edge (the
// "zipper" a stepped gain gives): the largest sample-to-sample jump of the output while a
// parameter moves is held against the same signal with the parameter held still at either
// end of its move.

#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace sound
{
namespace
{
using tolvane::ParameterId;

constexpr double kRate = 48000.0;

// Where every move starts: 0.34 s, a whole number of every cycle below, so that every way of
// cutting the audio moves on the same sample. Channel 0's wobble (0.8 Hz by default) is near
// its peak there, where a change of depth moves the tank's read point the most.
constexpr int kMoveStart = 16384;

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

// How the host cuts the audio: these block lengths over and over, the move starting with
// the first of them. A host that splits its cycle at an automation point (Ardour does) may
// leave the point only a short block to the cycle's end.
struct Cycle
{
    const char* name;
    std::vector<int> blocks;
};

struct Run
{
    Signal left;
    std::vector<bool> blockEdges; // whether each sample starts a block
};

// `allWet`: the mix at 100 %, so that the tank is heard without the dry tone.
Run render (ParameterId id, float from, float to, Move move, const Cycle& cycle, bool allWet)
{
    const auto length = samplesFor (2.0, kRate);
    const auto rampLength = samplesFor (1.0, kRate);

    TolvaneProcessor processor;
    auto& parameter = processor.parameter (id);
    const auto set = [&parameter] (float plain)
    { parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain)); };

    set (move == Move::heldAtEnd ? to : from);
    if (allWet)
        setParameter (processor, ParameterId::mix, 1.0f);
    processor.prepareToPlay (kRate, *std::max_element (cycle.blocks.begin(), cycle.blocks.end()));

    Channels audio { lowTone (length), lowTone (length) };
    Run run { {}, std::vector<bool> (static_cast<size_t> (length), false) };
    juce::MidiBuffer midi;

    for (int pos = 0, k = 0; pos < length; ++k)
    {
        const auto n = std::min (cycle.blocks[static_cast<size_t> (k) % cycle.blocks.size()], length - pos);

        if (pos >= kMoveStart && move == Move::step)
            set (to);
        else if (pos >= kMoveStart && move == Move::ramp)
            set (from + (to - from) * std::min (1.0f, static_cast<float> (pos - kMoveStart + n) / static_cast<float> (rampLength)));

        float* channels[] { audio[0].data() + pos, audio[1].data() + pos };
        juce::AudioBuffer<float> buffer (channels, 2, n);
        processor.processBlock (buffer, midi);
        run.blockEdges[static_cast<size_t> (pos)] = true;
        pos += n;
    }

    run.left = std::move (audio[0]);
    return run;
}

struct Jump
{
    float size;
    int at; // the later sample of the pair
};

// The largest |y[i] - y[i-1]| from `from` on, among samples at block edges or elsewhere.
Jump largestJump (const Run& run, int from, bool atBlockEdges)
{
    Jump largest { 0.0f, -1 };
    const auto& s = run.left;

    for (auto i = static_cast<size_t> (from); i < s.size(); ++i)
    {
        if (run.blockEdges[i] != atBlockEdges)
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
// (Mix, Output), Tension 8 to 60, Wobble Depth 8 to 14 and Delay Mix 4 to 8. Ramped across
// each block, they still stepped where blocks were short: a full-range step gave, in blocks
// of 16, 32 and 64 samples and in cycles split 32 + 992, Mix 1.5, 1.7, 1.7, 1.7, Output
// 2.7, 1.5, 1.0, 1.5, Wobble Depth 3.1, 1.8, 1.1, 1.8 and all wet 5.4, 2.6, 1.2, 2.6 (a
// blip of pitch as the tank's read point raced). Now the gains move over 20 ms and the
// depth over 0.2 s whatever the blocks, and give 1.0 throughout, so their bound is tighter
// than the 2.0 they had. The tank's loop delay glides. Parameters that act inside filters
// and loops change the sound smoothly on their own, but a sudden change of feedback or
// tone lets the repeats swell.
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
    bool allWet = false;
};

const Case kCases[] {
    { ParameterId::mix, 0.0f, 1.0f, 1.25f, true },
    { ParameterId::decay, 0.0f, 1.0f, 1.5f },
    { ParameterId::tension, 0.0f, 1.0f, 2.5f, true },
    { ParameterId::wobbleDepth, 0.0f, 1.0f, 1.25f, true },
    { ParameterId::wobbleDepth, 0.0f, 1.0f, 1.25f, true, true },
    { ParameterId::wobbleRate, 0.05f, 12.0f, 2.0f },
    { ParameterId::springDamp, 800.0f, 12000.0f, 1.5f },
    { ParameterId::delayTime, 20.0f, 2000.0f, 10.0f, true },
    { ParameterId::delayFb, 0.0f, 1.15f, 3.0f },
    { ParameterId::delayMix, 0.0f, 1.0f, 1.25f, true },
    { ParameterId::drive, 0.0f, 1.0f, 1.5f },
    { ParameterId::lowCut, 20.0f, 1000.0f, 3.0f },
    { ParameterId::highCut, 1000.0f, 20000.0f, 2.0f },
    { ParameterId::outGain, -24.0f, 12.0f, 1.25f, true },
};

class Automation : public testing::TestWithParam<Cycle>
{
};

TEST_P (Automation, NoParameterJumpsAtBlockEdges)
{
    const auto& cycle = GetParam();

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (std::string (tolvane::infoOf (c.id).name) + (c.allWet ? ", all wet" : ""));

        const auto heldAtStart = render (c.id, c.from, c.to, Move::held, cycle, c.allWet);
        const auto heldAtEnd = render (c.id, c.from, c.to, Move::heldAtEnd, cycle, c.allWet);
        const auto from = kMoveStart;
        ASSERT_TRUE (heldAtStart.blockEdges[static_cast<size_t> (from)]) << "the move must start a block";
        const auto stillJump = std::max (largestJump (heldAtStart.left, from), largestJump (heldAtEnd.left, from));
        ASSERT_GT (stillJump, 0.0f);

        for (const auto move : { Move::step, Move::ramp })
        {
            SCOPED_TRACE (move == Move::step ? "step" : "ramp");
            const auto moving = render (c.id, c.from, c.to, move, cycle, c.allWet);
            const auto jump = largestJump (moving.left, from);

            EXPECT_LE (jump, c.allowedRatio * stillJump) << "ratio " << jump / stillJump;

            if (! c.movesWithinBlocks)
                continue;

            // Where the tone's own largest step happens to fall on an edge the two are
            // equal, hence the small allowance.
            const auto atEdges = largestJump (moving, from, true);
            const auto elsewhere = largestJump (moving, from, false);
            EXPECT_LE (atEdges.size, 1.01f * elsewhere.size) << "a jump at the block edge at sample " << atEdges.at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BlockSizes,
    Automation,
    testing::Values (Cycle { "16", { 16 } },
        Cycle { "32", { 32 } },
        Cycle { "64", { 64 } },
        Cycle { "1024", { 1024 } },
        Cycle { "4096", { 4096 } },
        Cycle { "1024_split_32_992", { 32, 992 } }),
    [] (const testing::TestParamInfo<Cycle>& testInfo)
    { return std::string (testInfo.param.name); });
} // namespace
} // namespace sound
