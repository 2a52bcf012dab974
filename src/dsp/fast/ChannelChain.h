#pragma once

// One channel's echo line, spring tank and output tone filter, as the engine runs them: the
// same arithmetic as EchoLine, SpringReverb and OnePole, sample for sample, but worked
// through a run of samples one step of the chain at a time. A run is shorter than the
// shortest delay any loop can have, so every delay read of the run reaches back before it,
// and the reads, sines and hyperbolic tangents of a run are independent of each other:
// they run side by side instead of waiting on each other. Only the filters' recurrences
// stay one sample after another, and the two channels' recurrences share each loop.
//
// What differs from the units is only the mathematics: this engine's own tanh and
// exponentials (DeterministicMath.h) instead of the C library's, so that the output does
// not depend on which of the library's variants the machine picks. The wobble's sine stays
// the library's (see readLoop).

#include "../Primitives.h"
#include "AllpassChain.h"
#include "DelayMemory.h"
#include "DeterministicMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace tolvane::fast
{

// What the engine sets once per block for one channel.
struct ChannelSettings
{
    float echoDelayMs = 375.0f;
    float echoFeedback = 0.4f;
    float echoDrive = 1.9f;
    float echoHighCutHz = 3000.0f;
    float echoLowCutHz = 180.0f;

    float loopFeedback = 0.765f;
    float dispersion = 0.71f;
    float loopDelayMs = 45.0f; // the centre the loop delay glides towards
    float wobbleRateHz = 0.8f;
    float dampingHz = 3500.0f;

    float outLowCutHz = 20.0f;
    float outHighCutHz = 20000.0f;
};

// Settings that move from sample to sample within a run, shared by the channels.
struct RunRamps
{
    const float* delayMix;
    const float* wobbleDepth;
    const float* dryGain;
    const float* mix;
    const float* gain;
};

class ChannelChain
{
public:
    // The longest run processed at once; the engine's runs are also bounded by shortestLoop.
    static constexpr int kMaxRun = 512;

    // Allocates and clears all memory. The wobble's phase runs on, as in the tank.
    void prepare(double newSampleRate, int echoLength)
    {
        sampleRate = newSampleRate;
        rate = static_cast<float>(newSampleRate);

        echoLine.resize(echoLength);
        echoHighCut = restartedFilter(echoHighCut);
        echoLowCut = restartedFilter(echoLowCut);
        setCutoff(echoHighCut, ChannelSettings{}.echoHighCutHz);
        setCutoff(echoLowCut, ChannelSettings{}.echoLowCutHz);
        echoDc.reset();
        echoGlide.restart();

        diffuserADelay = rate * 0.013f;
        diffuserBDelay = rate * 0.0093f;
        longestLoopDelay = static_cast<float>(0.11 * newSampleRate);
        loopLine.resize(delayLineLength(0.12, newSampleRate));
        diffuserA.resize(delayLineLength(0.03, newSampleRate));
        diffuserB.resize(delayLineLength(0.03, newSampleRate));
        damping.z = 0.0f;
        loopDc.reset();
        dispersion.reset();
        loopGlide.restart();

        outLowCut.z = 0.0f;
        outHighCut.z = 0.0f;

        // The tank starts from its own tuning until the first block's settings arrive;
        // the echo keeps the settings it had.
        const ChannelSettings fresh;
        loopFeedback = fresh.loopFeedback;
        dispersion.setCoefficient(fresh.dispersion);
        loopDelayMs = fresh.loopDelayMs;
        setWobbleRate(fresh.wobbleRateHz);
        setCutoff(damping, fresh.dampingHz);
    }

    void set(const ChannelSettings& s) noexcept
    {
        echoDelayMs = s.echoDelayMs;
        echoFeedback = s.echoFeedback;
        echoDrive = s.echoDrive;
        setCutoff(echoHighCut, s.echoHighCutHz);
        setCutoff(echoLowCut, s.echoLowCutHz);

        loopFeedback = s.loopFeedback;
        dispersion.setCoefficient(s.dispersion);
        loopDelayMs = s.loopDelayMs;
        setWobbleRate(s.wobbleRateHz);
        setCutoff(damping, s.dampingHz);

        setCutoff(outLowCut, s.outLowCutHz);
        setCutoff(outHighCut, s.outHighCutHz);
    }

    // The longest run for which no delay read of the run reaches into the run itself: below
    // the echo's shortest time (5 ms), the second diffuser's 9.3 ms and the loop's shortest
    // delay (its shortest centre, 25 ms, less the full wobble of 6 ms).
    static int longestRun(double sampleRate) noexcept
    {
        const float rate = static_cast<float>(sampleRate);
        const float shortestDelay = std::min({ (5.0f * 0.001f) * rate, rate * 0.0093f, (19.0f * 0.001f) * rate });
        const int run = static_cast<int>(shortestDelay) - 2;
        return std::clamp(run, 1, kMaxRun);
    }

    // `Chains` channels, `count` samples (at most longestRun) in place, from sample `first`
    // of the block, whose ramps are given for the run.
    template <std::size_t Chains>
    static void processRun(const std::array<ChannelChain*, Chains>& chains, const std::array<float*, Chains>& audio,
                           int count, const RunRamps& ramps) noexcept
    {
        for (std::size_t c = 0; c < Chains; ++c)
        {
            chains[c]->readEchoes(count);
            chains[c]->takeInput(audio[c], count, ramps.delayMix);
        }

        runEchoFilters(chains, count);

        for (auto* chain : chains)
        {
            tanhOf(chain->work.data(), chain->work.data(), count);
            chain->writeEchoes(count);
        }

        for (auto* chain : chains)
            chain->readLoop(count, ramps.wobbleDepth);

        runLoopFilters(chains, count);

        std::array<float*, Chains> loopSignals;
        for (std::size_t c = 0; c < Chains; ++c)
            loopSignals[c] = chains[c]->work.data();
        AllpassChain::process<Chains>(chains_of(chains), loopSignals, count);

        for (auto* chain : chains)
        {
            chain->diffuse(count);
            tanhOf(chain->work.data(), chain->work.data(), count);
            chain->writeLoop(count);
        }

        runOutput(chains, audio, count, ramps);
    }

    float echoDelaySamples() const noexcept { return echoGlide.current; }

private:
    template <std::size_t Chains>
    static std::array<AllpassChain*, Chains> chains_of(const std::array<ChannelChain*, Chains>& chains) noexcept
    {
        std::array<AllpassChain*, Chains> result;
        for (std::size_t c = 0; c < Chains; ++c)
            result[c] = &chains[c]->dispersion;
        return result;
    }

    static OnePole restartedFilter(OnePole filter) noexcept
    {
        filter.z = 0.0f;
        return filter;
    }

    // OnePole::setCutoff with this engine's exponential.
    void setCutoff(OnePole& filter, float hz) const noexcept
    {
        const float highest = static_cast<float>(0.49 * sampleRate);
        const float fc = hz < 20.0f ? 20.0f : std::min(hz, highest);
        filter.b1 = fast::exp(-kTwoPi * fc / rate);
        filter.a0 = 1.0f - filter.b1;
    }

    void setWobbleRate(float hz) noexcept { lfoIncrement = kTwoPi * clamp(hz, 0.05f, 12.0f) / rate; }

    // The echo's taps, at a time that glides towards its target.
    void readEchoes(int count) noexcept
    {
        const float target = (echoDelayMs * 0.001f) * rate;
        for (int i = 0; i < count; ++i)
            echoTap[static_cast<std::size_t>(i)] = echoLine.readAt(echoLine.writePositionAhead(i), echoGlide.next(target));
    }

    // The repeats' tone: leaves the saturator's argument in `work`.
    template <std::size_t Chains>
    static void runEchoFilters(const std::array<ChannelChain*, Chains>& chains, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const auto n = static_cast<std::size_t>(i);
            for (auto* ch : chains)
            {
                const float y = ch->echoTap[n];
                const float lo = ch->echoLowCut.process(y);
                const float toned = ch->echoHighCut.process(y - lo);
                ch->work[n] = toned * ch->echoDrive * ch->echoFeedback;
            }
        }
    }

    void writeEchoes(int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const auto n = static_cast<std::size_t>(i);
            const float f = work[n] / echoDrive + input[n];
            echoLine.write(echoDc.process(f));
        }
    }

    // A non-finite sample would enter the feedback loops and stay there for good.
    void takeInput(const float* audio, int count, const float* delayMix) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const auto n = static_cast<std::size_t>(i);
            const float x = std::isfinite(audio[i]) ? audio[i] : 0.0f;
            input[n] = x;
            sent[n] = delayMix[i] * echoTap[n];
            tankInput[n] = x + sent[n];
        }
    }

    // The wobble's phases, their sines, and the loop's taps at the gliding centre.
    void readLoop(int count, const float* wobbleDepth) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const auto n = static_cast<std::size_t>(i);
            work[n] = lfoPhase;
            lfoPhase += lfoIncrement;
            // Reduced once only and only strictly above 2π, as the tank's oscillator.
            if (lfoPhase > kTwoPi)
                lfoPhase -= kTwoPi;
        }
        // The library's sinf, as the tank's oscillator: the loop delay is so sensitive to
        // the wobble that a sine which differs from it in the last bit one time in a
        // thousand moves the output by 1e-5 within seconds. On Debian 12's glibc it gives
        // the same bits with and without the processor-specific variants.
        for (int i = 0; i < count; ++i)
            work[static_cast<std::size_t>(i)] = std::sin(work[static_cast<std::size_t>(i)]);

        for (int i = 0; i < count; ++i)
        {
            const auto n = static_cast<std::size_t>(i);
            const float centreMs = loopGlide.next(loopDelayMs);
            const float samples = (work[n] * wobbleDepth[i] * 6.0f + centreMs) * 0.001f * rate;
            loopTap[n] = loopLine.readAt(loopLine.writePositionAhead(i), clamp(samples, 4.0f, longestLoopDelay));
        }
    }

    template <std::size_t Chains>
    static void runLoopFilters(const std::array<ChannelChain*, Chains>& chains, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const auto n = static_cast<std::size_t>(i);
            for (auto* ch : chains)
                ch->work[n] = ch->loopDc.process(ch->damping.process(ch->loopTap[n]) * ch->loopFeedback + ch->tankInput[n]);
        }
    }

    // The two delay all-passes, in place in `work`.
    void diffuse(int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const auto n = static_cast<std::size_t>(i);
            const float a = allpass(diffuserA, 0.55f, diffuserADelay, work[n]);
            work[n] = allpass(diffuserB, 0.45f, diffuserBDelay, a);
        }
    }

    static float allpass(DelayMemory& line, float gain, float delay, float in) noexcept
    {
        const float tap = line.readAt(line.writePositionAhead(0), delay);
        const float v = in - gain * tap;
        line.write(v);
        return gain * v + tap;
    }

    void writeLoop(int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            loopLine.write(work[static_cast<std::size_t>(i)]);
    }

    template <std::size_t Chains>
    static void runOutput(const std::array<ChannelChain*, Chains>& chains, const std::array<float*, Chains>& audio, int count,
                          const RunRamps& ramps) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const auto n = static_cast<std::size_t>(i);
            for (std::size_t c = 0; c < Chains; ++c)
            {
                auto* ch = chains[c];
                const float wetSum = ch->loopTap[n] + ch->sent[n] * 0.5f;
                const float lowPart = ch->outLowCut.process(wetSum);
                const float wet = ch->outHighCut.process(wetSum - lowPart);
                audio[c][i] = (ch->input[n] * ramps.dryGain[i] + wet * ramps.mix[i]) * ramps.gain[i];
            }
        }
    }

    double sampleRate = 44100.0;
    float rate = 44100.0f;

    // The echo.
    DelayMemory echoLine;
    OnePole echoHighCut;
    OnePole echoLowCut;
    DcBlocker echoDc;
    Glide echoGlide; // in samples
    float echoDelayMs = ChannelSettings{}.echoDelayMs;
    float echoFeedback = ChannelSettings{}.echoFeedback;
    float echoDrive = ChannelSettings{}.echoDrive;

    // The tank.
    DelayMemory loopLine;
    DelayMemory diffuserA;
    DelayMemory diffuserB;
    OnePole damping;
    DcBlocker loopDc;
    AllpassChain dispersion;
    Glide loopGlide; // in ms
    float loopDelayMs = ChannelSettings{}.loopDelayMs;
    float loopFeedback = ChannelSettings{}.loopFeedback;
    float lfoPhase = 0.0f;
    float lfoIncrement = 0.0f;
    float diffuserADelay = 0.0f;
    float diffuserBDelay = 0.0f;
    float longestLoopDelay = 0.0f;

    // The output's tone.
    OnePole outLowCut;
    OnePole outHighCut;

    // One run's signals.
    using Run = std::array<float, kMaxRun>;
    Run input{};
    Run echoTap{};
    Run sent{};
    Run tankInput{};
    Run loopTap{};
    Run work{};
};

} // namespace tolvane::fast
