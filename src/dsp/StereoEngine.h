#pragma once

// The whole signal chain of up to two channels: each runs its own echo line,
// spring tank, output tone filter, dry/wet mix and output gain, and the
// channels never exchange signal. The stereo image comes only from three small
// fixed differences between the channels' settings. This is also the one place
// that turns the thirteen parameter values into settings for the units.

#include "Denormals.h"
#include "EchoLine.h"
#include "Primitives.h"
#include "SpringReverb.h"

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
    void prepare(double sampleRate, int /*maxBlock*/)
    {
        const int echoLength = delayLineLength(kEchoMemorySeconds, sampleRate);

        for (auto& channel : channels)
        {
            channel.spring.prepare(sampleRate);
            channel.echo.prepare(sampleRate, echoLength);
            channel.outLowCut.prepare(sampleRate);
            channel.outHighCut.prepare(sampleRate);
        }

        startRampsAtTargets = true;
    }

    // Once per block, before process. The gains and the wobble depth ramp
    // across the block from where the previous block left them; everything
    // else holds for the whole block (the delay times glide on their own).
    void setParams(const Params& p) noexcept
    {
        ramps.mix.setTarget(p.mix);
        ramps.dryGain.setTarget(1.0f - p.mix);
        ramps.delayMix.setTarget(p.delayMix);
        ramps.gain.setTarget(p.outGain > -100.0f ? std::pow(10.0f, p.outGain * 0.05f) : 0.0f);
        ramps.wobbleDepth.setTarget(clamp(p.wobbleDepth, 0.0f, 1.0f));

        for (std::size_t ch = 0; ch < channels.size(); ++ch)
            configure(channels[ch], kChannelConstants[ch], p);
    }

    // In place. A mono buffer runs channel 0 alone; channels beyond the second
    // are silenced. Any number of samples, without allocating; a block with
    // no samples changes nothing.
    void process(float* const* audio, int numChannels, int numSamples) noexcept
    {
        const ScopedFlushDenormals flushDenormals;

        if (numChannels <= 0 || numSamples <= 0)
            return;

        if (startRampsAtTargets)
        {
            ramps.forEach([](BlockRamp& ramp) { ramp.jumpToTarget(); });
            startRampsAtTargets = false;
        }

        const int processed = numChannels == 1 ? 1 : kMaxChannels;

        for (int ch = 0; ch < processed; ++ch)
            processChannel(channels[static_cast<std::size_t>(ch)], audio[ch], numSamples);

        for (int ch = processed; ch < numChannels; ++ch)
            std::fill(audio[ch], audio[ch] + numSamples, 0.0f);

        ramps.forEach([](BlockRamp& ramp) { ramp.finishBlock(); });
    }

private:
    // The small differences between the two channels that give the stereo image.
    struct ChannelConstants
    {
        float tensionOffset;
        float wobbleRateFactor;
        float echoTimeFactor;
    };

    static constexpr std::array<ChannelConstants, kMaxChannels> kChannelConstants{{
        {0.0f, 1.0f, 0.997f},
        {0.02f, 1.07f, 1.0f},
    }};

    // Enough for the longest echo time after the clamp below (2.4 s).
    static constexpr double kEchoMemorySeconds = 2.5;

    // What may move within a block: shared by both channels.
    struct Ramps
    {
        BlockRamp mix;         // the processed signal's share
        BlockRamp dryGain;     // 1 - mix
        BlockRamp delayMix;    // the echo into the tank, and half of it into the wet sum
        BlockRamp gain;        // the output gain, linear
        BlockRamp wobbleDepth; // the tanks' modulation depth

        template <typename Function>
        void forEach(Function function) noexcept
        {
            for (BlockRamp* ramp : {&mix, &dryGain, &delayMix, &gain, &wobbleDepth})
                function(*ramp);
        }
    };

    struct Channel
    {
        EchoLine echo;
        SpringReverb spring;
        OnePole outLowCut; // a low-pass whose output is taken away from its input
        OnePole outHighCut;
    };

    static void configure(Channel& channel, const ChannelConstants& constants, const Params& p) noexcept
    {
        const float t = clamp(p.tension + constants.tensionOffset, 0.0f, 1.0f);

        SpringReverb::Tuning tuning;
        tuning.feedback = 0.55f + 0.43f * clamp(p.decay, 0.0f, 1.0f);
        tuning.dispersion = 0.5f + 0.42f * t;
        tuning.baseDelayMs = 65.0f - 40.0f * t;
        tuning.modDepth = clamp(p.wobbleDepth, 0.0f, 1.0f);
        tuning.wobbleRateHz = constants.wobbleRateFactor * p.wobbleRate;
        tuning.dampingHz = p.springDamp;
        channel.spring.setTuning(tuning);

        // The echo never cuts below 120 Hz nor reaches above 6 kHz, whatever
        // the output's tone.
        EchoLine::Settings echo;
        echo.delayMs = clamp(constants.echoTimeFactor * p.delayTime, 5.0f, 2400.0f);
        echo.feedback = clamp(p.delayFb, 0.0f, 1.15f);
        echo.driveGain = 1.0f + 3.0f * clamp(p.drive, 0.0f, 1.0f);
        echo.highCutHz = p.highCut > 6000.0f ? 6000.0f : p.highCut;
        echo.lowCutHz = p.lowCut < 120.0f ? 120.0f : p.lowCut;
        channel.echo.setSettings(echo);

        channel.outLowCut.setCutoff(p.lowCut);
        channel.outHighCut.setCutoff(p.highCut);
    }

    void processChannel(Channel& channel, float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            channel.spring.setModDepth(ramps.wobbleDepth.at(i, numSamples));

            const float x = finiteOrSilence(samples[i]);
            const float echoTap = channel.echo.processSample(x);
            const float sentToTank = ramps.delayMix.at(i, numSamples) * echoTap;
            const float tank = channel.spring.processSample(x + sentToTank);
            const float wetSum = tank + sentToTank * 0.5f;
            const float lowPart = channel.outLowCut.process(wetSum);
            const float wet = channel.outHighCut.process(wetSum - lowPart);
            samples[i] = (x * ramps.dryGain.at(i, numSamples) + wet * ramps.mix.at(i, numSamples))
                       * ramps.gain.at(i, numSamples);
        }
    }

    // A non-finite sample would enter the feedback loops and stay there for good.
    static float finiteOrSilence(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

    std::array<Channel, kMaxChannels> channels;
    Ramps ramps;
    bool startRampsAtTargets = true; // after preparing, the first block does not ramp
};

} // namespace tolvane
