#pragma once

// A second, deliberately plain implementation of the signal chain, written from the
// description of what a block does rather than from the engine's code: its own mapping of
// the thirteen values to unit settings, and the plain units EchoLine, SpringReverb and
// OnePole (tested on their own), one sample at a time through every step, calling the C
// library's sine, tanh and exponentials. The fast engine is held to it. Of what the engine
// has, it takes only the struct of plain values and two facts of the design that the
// mapping does not derive (the channels' fixed differences and the echo's memory), and no
// framework, so the benchmark can run it too.

#include "dsp/Constants.h"
#include "dsp/Denormals.h"
#include "dsp/EchoLine.h"
#include "dsp/Params.h"
#include "dsp/Primitives.h"
#include "dsp/SpringReverb.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace reference
{
// The thirteen plain values of one block's snapshot, by name.
using ParameterValues = tolvane::Params;

// What one channel's units are set to for one block.
struct ChannelSettings
{
    float tension; // t: the parameter plus the channel's offset, held to 0..1
    float loopFeedback; // the tank's feedback
    float dispersionCoefficient; // each of the tank's 28 all-pass stages
    float baseDelayMs; // the tank's loop delay before the wobble
    float wobbleDepth;
    float wobbleRateHz; // as asked of the LFO, which holds it to 0.05..12 Hz itself
    float springDampHz;
    float echoDelayMs;
    float echoFeedback;
    float echoDrive;
    float echoLowCutHz;
    float echoHighCutHz;
    float outLowCutHz; // as asked of the filters, which hold it to 20 Hz..0.49 × rate
    float outHighCutHz;
};

struct BlockSettings
{
    std::array<ChannelSettings, 2> channels;
    float mix, dryGain, delayMix, gain;
};

inline float clampTo (float v, float lo, float hi)
{
    if (v < lo)
        return lo;

    return v > hi ? hi : v;
}

inline BlockSettings describeBlock (const ParameterValues& p)
{
    BlockSettings block {};
    block.mix = p.mix;
    block.dryGain = 1.0f - p.mix;
    block.delayMix = p.delayMix;
    block.gain = p.outGain > -100.0f ? std::pow (10.0f, p.outGain * 0.05f) : 0.0f;

    for (size_t ch = 0; ch < 2; ++ch)
    {
        const auto& offsets = tolvane::kChannelConstants[ch];
        auto& c = block.channels[ch];

        c.tension = clampTo (p.tension + offsets.tensionOffset, 0.0f, 1.0f);
        c.loopFeedback = 0.55f + 0.43f * clampTo (p.decay, 0.0f, 1.0f);
        c.dispersionCoefficient = 0.5f + 0.42f * c.tension;
        c.baseDelayMs = 65.0f - 40.0f * c.tension;
        c.wobbleDepth = clampTo (p.wobbleDepth, 0.0f, 1.0f);
        c.wobbleRateHz = offsets.wobbleRateFactor * p.wobbleRate;
        c.springDampHz = p.springDamp;
        c.echoDelayMs = clampTo (offsets.echoTimeFactor * p.delayTime, 5.0f, 2400.0f);
        c.echoFeedback = clampTo (p.delayFb, 0.0f, 1.15f);
        c.echoDrive = 1.0f + 3.0f * clampTo (p.drive, 0.0f, 1.0f);
        c.echoLowCutHz = p.lowCut < 120.0f ? 120.0f : p.lowCut;
        c.echoHighCutHz = p.highCut > 6000.0f ? 6000.0f : p.highCut;
        c.outLowCutHz = p.lowCut;
        c.outHighCutHz = p.highCut;
    }

    return block;
}

class ReferenceEngine
{
public:
    void prepare (double sampleRate)
    {
        // The gains take 20 ms to reach a new value, the wobble depth 0.2 s.
        const auto gainSteps = stepsFor (0.02, sampleRate);
        for (auto* setting : { &smoothing.mix, &smoothing.dryGain, &smoothing.delayMix, &smoothing.gain })
            setting->steps = gainSteps;
        smoothing.wobbleDepth.steps = stepsFor (0.2, sampleRate);
        settled = false;

        // The echo's memory and four spare samples.
        const auto echoLength = static_cast<int> (std::trunc (tolvane::echo::kMemorySeconds * sampleRate)) + 4;

        for (auto& c : channels)
        {
            c.spring.prepare (sampleRate);
            c.echo.prepare (sampleRate, echoLength);
            c.lowCut.prepare (sampleRate);
            c.highCut.prepare (sampleRate);
        }
    }

    // One block of `length` samples in place: the first channel alone for mono, the first
    // two otherwise, and any further channels silenced.
    void process (float* const* audio, size_t numChannels, size_t length, const BlockSettings& block)
    {
        const tolvane::ScopedFlushDenormals noDenormals;

        for (size_t ch = 0; ch < 2; ++ch)
            channels[ch].set (block.channels[ch]);

        smoothing.mix.aimAt (block.mix);
        smoothing.dryGain.aimAt (block.dryGain);
        smoothing.delayMix.aimAt (block.delayMix);
        smoothing.gain.aimAt (block.gain);
        smoothing.wobbleDepth.aimAt (block.channels[0].wobbleDepth);

        if (numChannels == 0 || length == 0)
            return;

        // The first block after preparing starts at its own values.
        if (! settled)
        {
            smoothing.settle();
            settled = true;
        }

        const auto processed = std::min<size_t> (numChannels, 2);

        for (size_t i = 0; i < length; ++i)
        {
            const auto moving = smoothing.next();

            for (size_t ch = 0; ch < processed; ++ch)
                audio[ch][i] = channels[ch].process (audio[ch][i], moving);
        }

        for (auto ch = processed; ch < numChannels; ++ch)
            std::fill_n (audio[ch], length, 0.0f);
    }

private:
    // One setting on its way to its target: when the target changes, the value moves from
    // where it stands in a straight line and reaches the target after `steps` samples. The
    // k-th sample after the change has from + (to - from) * k / steps, the last the target
    // itself; a target that does not change leaves the move as it goes.
    struct Smoothed
    {
        float from = 0.0f, to = 0.0f, now = 0.0f;
        int step = 0, steps = 1;

        void aimAt (float target)
        {
            if (target == to)
                return;

            from = std::isfinite (now) ? now : target;
            to = target;
            step = 0;
        }

        void settle()
        {
            now = to;
            step = steps;
        }

        float next()
        {
            if (step < steps)
            {
                ++step;
                now = step == steps ? to : from + (to - from) * (static_cast<float> (step) / static_cast<float> (steps));
            }

            return now;
        }
    };

    static int stepsFor (double seconds, double sampleRate)
    {
        return std::max (1, static_cast<int> (std::lround (seconds * sampleRate)));
    }

    // What moves sample by sample.
    struct Moving
    {
        float mix, dryGain, delayMix, gain, wobbleDepth;
    };

    struct Smoothing
    {
        Smoothed mix, dryGain, delayMix, gain, wobbleDepth;

        void settle()
        {
            for (auto* setting : { &mix, &dryGain, &delayMix, &gain, &wobbleDepth })
                setting->settle();
        }

        Moving next() { return { mix.next(), dryGain.next(), delayMix.next(), gain.next(), wobbleDepth.next() }; }
    };

    struct Units
    {
        tolvane::EchoLine echo;
        tolvane::SpringReverb spring;
        tolvane::OnePole lowCut, highCut;

        void set (const ChannelSettings& c)
        {
            spring.setTuning ({ c.loopFeedback, c.dispersionCoefficient, c.baseDelayMs, c.wobbleDepth, c.wobbleRateHz,
                c.springDampHz });
            echo.setSettings ({ c.echoDelayMs, c.echoFeedback, c.echoDrive, c.echoHighCutHz, c.echoLowCutHz });

            lowCut.setCutoff (c.outLowCutHz);
            highCut.setCutoff (c.outHighCutHz);
        }

        float process (float input, const Moving& b)
        {
            // A sample that is not a number or infinite enters the chain as silence, and
            // none louder than the loudest the chain takes.
            const auto x = tolvane::chainInput (input);
            spring.setModDepth (b.wobbleDepth);
            const auto echoTap = echo.processSample (x);
            const auto sentToEcho = b.delayMix * echoTap;
            const auto tank = spring.processSample (x + sentToEcho);
            const auto wetSum = tank + sentToEcho * 0.5f;
            const auto lowPart = lowCut.process (wetSum);
            const auto wet = highCut.process (wetSum - lowPart);
            return (x * b.dryGain + wet * b.mix) * b.gain;
        }
    };

    std::array<Units, 2> channels;
    Smoothing smoothing;
    bool settled = false;
};
} // namespace reference
