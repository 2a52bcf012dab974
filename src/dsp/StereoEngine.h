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
// and exponentials, which give the same bits on every x86-64 machine.

#include "Denormals.h"
#include "Primitives.h"
#include "SampleRateRange.h"
#include "fast/ChannelChain.h"
#include "fast/DeterministicMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace tolvane
{

// The plain values of the thirteen parameters, in their units (proportions,
// Hz, ms, dB), as the host sees them.
struct Params
{
    float mix = 0.0f;
    float decay = 0.0f;
    float tension = 0.0f;
    float wobbleDepth = 0.0f;
    float wobbleRate = 0.0f;
    float springDamp = 0.0f;
    float delayTime = 0.0f;
    float delayFb = 0.0f;
    float delayMix = 0.0f;
    float drive = 0.0f;
    float lowCut = 0.0f;
    float highCut = 0.0f;
    float outGain = 0.0f;
};

class StereoEngine
{
public:
    static constexpr int kMaxChannels = 2;

    // Allocates and clears all delay memory. Any block size can be processed
    // afterwards; `maxBlock` is only the host's hint.
    // `vectors` is for the tests, which hold the widths to each other; the engine otherwise
    // takes the widest this processor has.
    // A host cannot be refused, so a rate outside kSampleRates (zero, negative, NaN,
    // infinite, absurdly high) leaves the engine unprepared: it allocates nothing, works out
    // no length from that rate, and passes its input through unchanged until it is prepared
    // at a rate within the range.
    void prepare (double sampleRate, int /*maxBlock*/, fast::VectorSet vectors = fast::detectVectorSet())
    {
        prepared = kSampleRates.contains (sampleRate);

        if (! prepared)
            return;

        const int echoLength = delayLineLength (kEchoMemorySeconds, sampleRate);

        for (auto& channel : channels)
            channel.prepare (sampleRate, echoLength, vectors);

        longestRun = fast::ChannelChain::longestRun (sampleRate);
        startRampsAtTargets = true;
    }

    // Once per block, before process. The gains and the wobble depth ramp
    // across the block from where the previous block left them; everything
    // else holds for the whole block (the delay times glide on their own).
    void setParams (const Params& p) noexcept
    {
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
            ramps.forEach ([] (BlockRamp& ramp)
                { ramp.jumpToTarget(); });
            startRampsAtTargets = false;
        }

        const int processed = numChannels == 1 ? 1 : kMaxChannels;

        for (int first = 0; first < numSamples; first += longestRun)
        {
            const int count = std::min (longestRun, numSamples - first);
            const fast::RunRamps run = rampsForRun (first, count, numSamples);

            if (processed == 1)
                fast::ChannelChain::processRun<1> ({ &channels[0] }, { audio[0] + first }, count, run);
            else
                fast::ChannelChain::processRun<2> ({ &channels[0], &channels[1] }, { audio[0] + first, audio[1] + first }, count, run);
        }

        for (int ch = processed; ch < numChannels; ++ch)
            std::fill (audio[ch], audio[ch] + numSamples, 0.0f);

        ramps.forEach ([] (BlockRamp& ramp)
            { ramp.finishBlock(); });
    }

private:
    // The small differences between the two channels that give the stereo image.
    struct ChannelConstants
    {
        float tensionOffset;
        float wobbleRateFactor;
        float echoTimeFactor;
    };

    static constexpr std::array<ChannelConstants, kMaxChannels> kChannelConstants { {
        { 0.0f, 1.0f, 0.997f },
        { 0.02f, 1.07f, 1.0f },
    } };

    // Enough for the longest echo time after the clamp below (2.4 s).
    static constexpr double kEchoMemorySeconds = 2.5;

    // What may move within a block: shared by both channels.
    struct Ramps
    {
        BlockRamp mix; // the processed signal's share
        BlockRamp dryGain; // 1 - mix
        BlockRamp delayMix; // the echo into the tank, and half of it into the wet sum
        BlockRamp gain; // the output gain, linear
        BlockRamp wobbleDepth; // the tanks' modulation depth

        template <typename Function>
        void forEach (Function function) noexcept
        {
            for (BlockRamp* ramp : { &mix, &dryGain, &delayMix, &gain, &wobbleDepth })
                function (*ramp);
        }
    };

    static void configure (fast::ChannelChain& channel, const ChannelConstants& constants, const Params& p) noexcept
    {
        const float t = clamp (p.tension + constants.tensionOffset, 0.0f, 1.0f);

        fast::ChannelSettings s;
        s.loopFeedback = 0.55f + 0.43f * clamp (p.decay, 0.0f, 1.0f);
        s.dispersion = 0.5f + 0.42f * t;
        s.loopDelayMs = 65.0f - 40.0f * t;
        s.wobbleRateHz = constants.wobbleRateFactor * p.wobbleRate;
        s.dampingHz = p.springDamp;

        // The echo never cuts below 120 Hz nor reaches above 6 kHz, whatever
        // the output's tone.
        s.echoDelayMs = clamp (constants.echoTimeFactor * p.delayTime, 5.0f, 2400.0f);
        s.echoFeedback = clamp (p.delayFb, 0.0f, 1.15f);
        s.echoDrive = 1.0f + 3.0f * clamp (p.drive, 0.0f, 1.0f);
        s.echoHighCutHz = p.highCut > 6000.0f ? 6000.0f : p.highCut;
        s.echoLowCutHz = p.lowCut < 120.0f ? 120.0f : p.lowCut;

        s.outLowCutHz = p.lowCut;
        s.outHighCutHz = p.highCut;
        channel.set (s);
    }

    // The ramps' values at each sample of a run that starts at `first` in a block of
    // `length` samples.
    fast::RunRamps rampsForRun (int first, int count, int length) noexcept
    {
        fillRun (rampRuns.delayMix, ramps.delayMix, first, count, length);
        fillRun (rampRuns.wobbleDepth, ramps.wobbleDepth, first, count, length);
        fillRun (rampRuns.dryGain, ramps.dryGain, first, count, length);
        fillRun (rampRuns.mix, ramps.mix, first, count, length);
        fillRun (rampRuns.gain, ramps.gain, first, count, length);
        return { rampRuns.delayMix.data(), rampRuns.wobbleDepth.data(), rampRuns.dryGain.data(), rampRuns.mix.data(),
            rampRuns.gain.data() };
    }

    static void fillRun (std::array<float, fast::ChannelChain::kMaxRun>& values, const BlockRamp& ramp, int first, int count,
        int length) noexcept
    {
        if (! ramp.moving())
        {
            std::fill (values.begin(), values.begin() + count, ramp.at (0, length));
            return;
        }
        for (int i = 0; i < count; ++i)
            values[static_cast<std::size_t> (i)] = ramp.at (first + i, length);
    }

    struct RampRuns
    {
        std::array<float, fast::ChannelChain::kMaxRun> delayMix {}, wobbleDepth {}, dryGain {}, mix {}, gain {};
    };

    std::array<fast::ChannelChain, kMaxChannels> channels;
    Ramps ramps;
    RampRuns rampRuns;
    int longestRun = 1;
    bool prepared = false; // at a rate within kSampleRates
    bool startRampsAtTargets = true; // after preparing, the first block does not ramp
};

} // namespace tolvane
