#pragma once

// The whole signal chain of up to two channels: each runs its own echo line,
// spring tank, output tone filter, dry/wet mix and output gain, and the
// channels never exchange signal. The stereo image comes only from three small
// fixed differences between the channels' settings. This is also the one place
// that turns the thirteen parameter values into settings for the units.
//
// It runs the chain of EchoLine, SpringReverb and the output filters (the plain units the
// tests hold it to) through its own faster internals in fast/: the same arithmetic on
// every sample, worked through short runs of samples a step at a time, with its own tanh
// and exponentials, which give the same bits on every machine.

#include "Constants.h"
#include "Denormals.h"
#include "Params.h"
#include "Primitives.h"
#include "SampleRateRange.h"
#include "fast/ChannelChain.h"
#include "fast/DeterministicMath.h"
#include "fast/Kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace tolvane
{

class StereoEngine
{
public:
    static constexpr int kMaxChannels = 2;

    // Allocates and clears all delay memory. Any block size can be processed
    // afterwards; `maxBlock` is only the host's hint.
    // `chosenKernels` is for the tests, which hold the instruction sets to each other; the
    // engine otherwise takes the best this processor has.
    // A host cannot be refused, so a rate outside kSampleRates (zero, negative, NaN,
    // infinite, absurdly high) leaves the engine unprepared: it allocates nothing, works out
    // no length from that rate, and passes its input through unchanged until it is prepared
    // at a rate within the range.
    void prepare (double sampleRate, int /*maxBlock*/, const fast::Kernels& chosenKernels = fast::bestKernels())
    {
        prepared = kSampleRates.contains (sampleRate);

        if (! prepared)
            return;

        kernels = &chosenKernels;
        for (auto& channel : channels)
            channel.prepare (sampleRate);

        longestRun = fast::ChannelChain::longestRun (sampleRate);
        ramps.prepare (sampleRate);
        startRampsAtTargets = true;
    }

    // Silences the tails (the echo's repeats, the springs' ring) without allocating and
    // without changing a setting: what the next block brings in is all that sounds.
    void reset() noexcept
    {
        for (auto& channel : channels)
            channel.clear();
    }

    // Once per block, before process. The gains and the wobble depth move to
    // their new values over a fixed time of their own, whatever the block's
    // length; everything else holds for the whole block (the delay times
    // glide on their own).
    // A setting that is not a finite number keeps its last finite value (zero before any).
    void setParams (const Params& incoming) noexcept
    {
        // Read in the chain's own mode, not in the host's: a subnormal setting is zero here as
        // it is inside the block, so that comparing it with the current target, and the
        // settings worked out from it, give the same bits whether the host flushes or not.
        const ScopedFlushDenormals flushDenormals;

        held = finiteOrHeld (incoming, held);
        const Params& p = held;

        ramps.mix.setTarget (p.mix);
        ramps.dryGain.setTarget (1.0f - p.mix);
        ramps.delayMix.setTarget (p.delayMix);
        ramps.gain.setTarget (p.outGain > -100.0f ? fast::pow10 (p.outGain * 0.05f) : 0.0f);
        ramps.wobbleDepth.setTarget (clamp (p.wobbleDepth, 0.0f, 1.0f));

        for (std::size_t ch = 0; ch < channels.size(); ++ch)
            configure (channels[ch], kChannelConstants[ch], p);
    }

    // In place. A mono buffer runs channel 0 alone; channels beyond the second
    // are silenced. Any number of samples, without allocating; a block with
    // no samples, or any block while unprepared, is left as it is.
    void process (float* const* audio, int numChannels, int numSamples) noexcept
    {
        const ScopedFlushDenormals flushDenormals;

        if (numChannels <= 0 || numSamples <= 0 || ! prepared)
            return;

        if (startRampsAtTargets)
        {
            ramps.forEach ([] (LinearRamp& ramp)
                { ramp.jumpToTarget(); });
            startRampsAtTargets = false;
        }

        const int processed = numChannels == 1 ? 1 : kMaxChannels;

        for (int first = 0; first < numSamples; first += longestRun)
        {
            const int count = std::min (longestRun, numSamples - first);
            const fast::RunRamps run = rampsForRun (count);

            if (processed == 1)
                fast::ChannelChain::processRun<1> (*kernels, { &channels[0] }, { audio[0] + first }, count, run);
            else
                fast::ChannelChain::processRun<2> (*kernels, { &channels[0], &channels[1] }, { audio[0] + first, audio[1] + first }, count, run);
        }

        for (int ch = processed; ch < numChannels; ++ch)
            std::fill (audio[ch], audio[ch] + numSamples, 0.0f);
    }

private:
    static_assert (kChannelConstants.size() == kMaxChannels, "constants for every channel");

    // How long the gains take to reach a new value: a full-range step spreads over about a
    // thousand samples, where its slope stays well below the steps of a low tone, and a knob
    // still answers at once. Automation sent once per 1024-sample block at 48 kHz comes out
    // as an almost unbroken line.
    static constexpr double kGainRampSeconds = 0.02;

    // Full depth swings the tank's read point by ±6 ms, so a full-range change of depth
    // moves it by up to 6 ms. Over 0.2 s that is at most 30 ms a second (a 3 % bend of
    // pitch), less than the full-depth wobble at 1 Hz moves it at its fastest
    // (6 ms × 2π × 1 Hz, 37.7 ms a second): a change of depth bends the pitch no more than a
    // slow wobble does, never in a blip.
    static constexpr double kWobbleDepthRampSeconds = 0.2;

    // What may move within a block: shared by both channels.
    struct Ramps
    {
        LinearRamp mix; // the processed signal's share
        LinearRamp dryGain; // 1 - mix
        LinearRamp delayMix; // the echo into the tank, and half of it into the wet sum
        LinearRamp gain; // the output gain, linear
        LinearRamp wobbleDepth; // the tanks' modulation depth

        void prepare (double sampleRate) noexcept
        {
            const int gainSamples = samplesFor (kGainRampSeconds, sampleRate);
            for (LinearRamp* ramp : { &mix, &dryGain, &delayMix, &gain })
                ramp->setDuration (gainSamples);
            wobbleDepth.setDuration (samplesFor (kWobbleDepthRampSeconds, sampleRate));
        }

        template <typename Function>
        void forEach (Function function) noexcept
        {
            for (LinearRamp* ramp : { &mix, &dryGain, &delayMix, &gain, &wobbleDepth })
                function (*ramp);
        }

        // Never less than one sample, whatever the rate.
        static int samplesFor (double seconds, double sampleRate) noexcept
        {
            const double samples = std::round (seconds * sampleRate);
            return samples >= 1.0 ? static_cast<int> (std::min (samples, 1.0e9)) : 1;
        }
    };

    static void configure (fast::ChannelChain& channel, const ChannelConstants& constants, const Params& p) noexcept
    {
        const float t = clamp (p.tension + constants.tensionOffset, 0.0f, 1.0f);

        fast::ChannelSettings s;
        s.loopFeedback = 0.55f + 0.43f * clamp (p.decay, 0.0f, 1.0f);
        s.dispersion = 0.5f + 0.42f * t;
        s.loopDelayMs = tank::kLoosestCentreMs - tank::kCentreSpanMs * t;
        s.wobbleRateHz = constants.wobbleRateFactor * p.wobbleRate;
        s.dampingHz = p.springDamp;

        // The echo never cuts below 120 Hz nor reaches above 6 kHz, whatever
        // the output's tone.
        s.echoDelayMs = clamp (constants.echoTimeFactor * p.delayTime, echo::kShortestMs, echo::kLongestMs);
        s.echoFeedback = clamp (p.delayFb, 0.0f, 1.15f);
        s.echoDrive = 1.0f + 3.0f * clamp (p.drive, 0.0f, 1.0f);
        s.echoHighCutHz = p.highCut > 6000.0f ? 6000.0f : p.highCut;
        s.echoLowCutHz = p.lowCut < 120.0f ? 120.0f : p.lowCut;

        s.outLowCutHz = p.lowCut;
        s.outHighCutHz = p.highCut;
        channel.set (s);
    }

    // The ramps' values at each sample of the next `count`: the ramps move on by as many.
    fast::RunRamps rampsForRun (int count) noexcept
    {
        fillRun (rampRuns.delayMix, ramps.delayMix, count);
        fillRun (rampRuns.wobbleDepth, ramps.wobbleDepth, count);
        fillRun (rampRuns.dryGain, ramps.dryGain, count);
        fillRun (rampRuns.mix, ramps.mix, count);
        fillRun (rampRuns.gain, ramps.gain, count);
        return { rampRuns.delayMix.data(), rampRuns.wobbleDepth.data(), rampRuns.dryGain.data(), rampRuns.mix.data(),
            rampRuns.gain.data() };
    }

    static void fillRun (std::array<float, fast::ChannelChain::kMaxRun>& values, LinearRamp& ramp, int count) noexcept
    {
        if (! ramp.moving())
        {
            std::fill (values.begin(), values.begin() + count, ramp.value());
            return;
        }
        for (int i = 0; i < count; ++i)
            values[static_cast<std::size_t> (i)] = ramp.next();
    }

    struct RampRuns
    {
        std::array<float, fast::ChannelChain::kMaxRun> delayMix {}, wobbleDepth {}, dryGain {}, mix {}, gain {};
    };

    const fast::Kernels* kernels = &fast::bestKernels(); // the instruction set's, chosen in prepare
    Params held; // the last finite value of each setting
    std::array<fast::ChannelChain, kMaxChannels> channels;
    Ramps ramps;
    RampRuns rampRuns;
    int longestRun = 1;
    bool prepared = false; // at a rate within kSampleRates
    bool startRampsAtTargets = true; // after preparing, the first block does not ramp
};

} // namespace tolvane
