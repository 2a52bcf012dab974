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
// exponentials (DeterministicMath.h) and its copy of the library's sine (LibrarySine.h)
// instead of the C library's, so that the output does not depend on which of the library's
// variants the machine picks. The constants and the formulas of the settings are the
// units' own. The vector kernels come from the table (Kernels.h) the owner chose when it
// was prepared.
//
// The runs rely on the loop and the echo never being shorter than the engine's settings
// make them (Constants.h); set() holds whatever it is given to that, so that no read can
// reach samples the run has not written yet.

#include "../Constants.h"
#include "../EchoLine.h"
#include "../Primitives.h"
#include "../SpringReverb.h"
#include "AllpassChain.h"
#include "DelayMemory.h"
#include "DeterministicMath.h"
#include "Kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace tolvane::fast
{

// What the engine sets once per block for one channel; until then, what the units start with.
struct ChannelSettings
{
    float echoDelayMs = EchoLine::Settings {}.delayMs; // held to at least echo::kShortestMs
    float echoFeedback = EchoLine::Settings {}.feedback;
    float echoDrive = EchoLine::Settings {}.driveGain;
    float echoHighCutHz = EchoLine::Settings {}.highCutHz;
    float echoLowCutHz = EchoLine::Settings {}.lowCutHz;

    float loopFeedback = SpringReverb::Tuning {}.feedback;
    float dispersion = SpringReverb::Tuning {}.dispersion;
    // The centre the loop delay glides towards; held to at least tank::kShortestCentreMs.
    float loopDelayMs = SpringReverb::Tuning {}.baseDelayMs;
    float wobbleRateHz = SpringReverb::Tuning {}.wobbleRateHz;
    float dampingHz = SpringReverb::Tuning {}.dampingHz;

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
    using Run = std::array<float, kMaxRun>;

    // Allocates and clears all memory. The wobble's phase runs on, as in the tank.
    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        rate = static_cast<float> (newSampleRate);

        // The filters keep their coefficients, as the units' do.
        for (OnePole* filter : { &echoHighCut, &echoLowCut, &damping, &outLowCut, &outHighCut })
            filter->prepare (newSampleRate);

        echoRun = longestEchoRun (newSampleRate);
        echoLine.resize (delayLineLength (echo::kMemorySeconds, newSampleRate));
        setCutoff (echoHighCut, ChannelSettings {}.echoHighCutHz);
        setCutoff (echoLowCut, ChannelSettings {}.echoLowCutHz);
        echoDc.reset();
        echoGlide.restart();

        diffuserADelays.fill (rate * tank::kDiffuserA.seconds);
        diffuserBDelays.fill (rate * tank::kDiffuserB.seconds);
        longestLoopDelay = SpringReverb::longestLoopDelayFor (newSampleRate);
        loopLine.resize (delayLineLength (tank::kLoopMemorySeconds, newSampleRate));
        diffuserA.resize (delayLineLength (tank::kDiffuserMemorySeconds, newSampleRate));
        diffuserB.resize (delayLineLength (tank::kDiffuserMemorySeconds, newSampleRate));
        loopDc.reset();
        dispersion.reset();
        loopGlide.restart();

        // The tank starts from its own tuning until the first block's settings arrive;
        // the echo keeps the settings it had.
        const ChannelSettings fresh;
        loopFeedback = fresh.loopFeedback;
        dispersion.setCoefficient (fresh.dispersion);
        loopDelayMs = fresh.loopDelayMs;
        setWobbleRate (fresh.wobbleRateHz);
        setCutoff (damping, fresh.dampingHz);
    }

    // Clears what the chain holds of the signal (its delay memory and every filter's past)
    // without allocating, as prepare leaves it; the settings stay, the delays' glides land on
    // their targets at once, and the wobble's phase runs on.
    void clear() noexcept
    {
        for (DelayMemory* line : { &echoLine, &loopLine, &diffuserA, &diffuserB })
            line->clear();

        for (OnePole* filter : { &echoHighCut, &echoLowCut, &damping, &outLowCut, &outHighCut })
            filter->reset();

        echoDc.reset();
        loopDc.reset();
        dispersion.reset();
        echoGlide.restart();
        loopGlide.restart();
    }

    // Any settings at all, not a number included: the echo's time and the loop's centre are
    // held to the shortest that the runs allow (a NaN to the shortest too), and everything
    // else is taken as the units would take it.
    void set (const ChannelSettings& s) noexcept
    {
        echoDelayMs = atLeast (s.echoDelayMs, echo::kShortestMs);
        echoFeedback = s.echoFeedback;
        echoDrive = s.echoDrive;
        setCutoff (echoHighCut, s.echoHighCutHz);
        setCutoff (echoLowCut, s.echoLowCutHz);

        loopFeedback = s.loopFeedback;
        dispersion.setCoefficient (s.dispersion);
        loopDelayMs = atLeast (s.loopDelayMs, tank::kShortestCentreMs);
        setWobbleRate (s.wobbleRateHz);
        setCutoff (damping, s.dampingHz);

        setCutoff (outLowCut, s.outLowCutHz);
        setCutoff (outHighCut, s.outHighCutHz);
    }

    // The longest run for which no delay read of the run reaches into the run itself: below
    // the second diffuser's 9.3 ms and the loop's shortest delay (its shortest centre,
    // 25 ms, less the full wobble of 6 ms). The echo, whose time may be as short as 5 ms,
    // works through a run in pieces of at most longestEchoRun.
    static int longestRun (double sampleRate) noexcept
    {
        const float rate = static_cast<float> (sampleRate);
        const float shortestLoopMs = tank::kShortestCentreMs - tank::kWobbleSwingMs;
        return runBelow (std::min (rate * tank::kDiffuserB.seconds, (shortestLoopMs * 0.001f) * rate));
    }

    static int longestEchoRun (double sampleRate) noexcept
    {
        return runBelow ((echo::kShortestMs * 0.001f) * static_cast<float> (sampleRate));
    }

    // `Chains` channels, `count` samples (at most longestRun) in place, with the ramps'
    // values for the run.
    template <std::size_t Chains>
    static void processRun (const Kernels& kernels, const std::array<ChannelChain*, Chains>& chains,
        const std::array<float*, Chains>& audio, int count, const RunRamps& ramps) noexcept
    {
        const int echoRun = chains[0]->echoRun;
        for (int first = 0; first < count; first += echoRun)
        {
            const int n = std::min (echoRun, count - first);
            for (std::size_t c = 0; c < Chains; ++c)
            {
                chains[c]->readEchoes (kernels, first, n);
                chains[c]->takeInput (audio[c], first, n, ramps.delayMix);
            }

            runEchoFilters (chains, first, n);

            for (auto* chain : chains)
                kernels.tanh (chain->work.data() + first, chain->work.data() + first, n);
            writeEchoes (chains, first, n);
        }

        for (auto* chain : chains)
            chain->readLoop (kernels, count, ramps.wobbleDepth);

        runLoopAndOutputFilters (chains, count);

        std::array<AllpassChain*, Chains> dispersion;
        std::array<float*, Chains> work;
        for (std::size_t c = 0; c < Chains; ++c)
        {
            dispersion[c] = &chains[c]->dispersion;
            work[c] = chains[c]->work.data();
        }
        AllpassChain::process (kernels, dispersion, work, count);

        for (auto* chain : chains)
        {
            chain->diffuse (kernels, count);
            kernels.tanh (chain->work.data(), chain->work.data(), count);
            chain->writeLoop (count);
        }

        mixOutput (chains, audio, count, ramps);
    }

private:
    static int runBelow (float shortestDelay) noexcept
    {
        return std::clamp (static_cast<int> (shortestDelay) - 2, 1, kMaxRun);
    }

    // `value`, or `lowest` where it is below or not a number.
    static float atLeast (float value, float lowest) noexcept { return value >= lowest ? value : lowest; }

    // With this engine's exponential.
    static void setCutoff (OnePole& filter, float hz) noexcept
    {
        filter.setCutoff (hz, [] (float x) noexcept
            { return fast::exp (x); });
    }

    void setWobbleRate (float hz) noexcept { lfoIncrement = SineLfo::incrementFor (hz, sampleRate); }

    // The echo's taps, at a time that glides towards its target.
    void readEchoes (const Kernels& kernels, int first, int count) noexcept
    {
        glideRun (echoGlide, EchoLine::delaySamplesFor (echoDelayMs, sampleRate), delays.data(), count);
        echoLine.readRun (kernels, delays.data(), echoTap.data() + first, count);
    }

    // Glide::next for each sample of a run; a glide that has arrived stays where it is.
    static void glideRun (Glide& glide, float target, float* out, int count) noexcept
    {
        if (glide.current == target)
        {
            std::fill (out, out + count, target);
            return;
        }

        Glide local = glide;
        for (int i = 0; i < count; ++i)
            out[i] = local.next (target);
        glide = local;
    }

    // The repeats' tone: leaves the saturator's argument in `work`. The wobble's phases for
    // the same samples advance in the same loop: a recurrence of their own that would
    // otherwise wait on itself in a loop of its own.
    template <std::size_t Chains>
    static void runEchoFilters (const std::array<ChannelChain*, Chains>& chains, int first, int count) noexcept
    {
        // Local copies: the compiler keeps them in registers across the loop.
        std::array<OnePole, Chains> lowCut, highCut;
        std::array<float, Chains> phase;
        for (std::size_t c = 0; c < Chains; ++c)
        {
            lowCut[c] = chains[c]->echoLowCut;
            highCut[c] = chains[c]->echoHighCut;
            phase[c] = chains[c]->lfoPhase;
        }

        for (int i = first; i < first + count; ++i)
        {
            const auto n = static_cast<std::size_t> (i);
            for (std::size_t c = 0; c < Chains; ++c)
            {
                auto* ch = chains[c];
                const float y = ch->echoTap[n];
                const float lo = lowCut[c].process (y);
                const float toned = highCut[c].process (y - lo);
                ch->work[n] = toned * ch->echoDrive * ch->echoFeedback;

                ch->phases[n] = phase[c];
                phase[c] = SineLfo::advanced (phase[c], ch->lfoIncrement);
            }
        }

        for (std::size_t c = 0; c < Chains; ++c)
        {
            chains[c]->echoLowCut = lowCut[c];
            chains[c]->echoHighCut = highCut[c];
            chains[c]->lfoPhase = phase[c];
        }
    }

    // The repeats through the DC blocker back into the line; the channels' blockers share
    // the loop, so neither waits on its own recurrence.
    template <std::size_t Chains>
    static void writeEchoes (const std::array<ChannelChain*, Chains>& chains, int first, int count) noexcept
    {
        std::array<DcBlocker, Chains> dc;
        for (std::size_t c = 0; c < Chains; ++c)
            dc[c] = chains[c]->echoDc;

        for (int i = first; i < first + count; ++i)
        {
            const auto n = static_cast<std::size_t> (i);
            for (std::size_t c = 0; c < Chains; ++c)
            {
                auto* ch = chains[c];
                const float f = ch->work[n] / ch->echoDrive + ch->input[n];
                ch->work[n] = dc[c].process (f);
            }
        }

        for (std::size_t c = 0; c < Chains; ++c)
        {
            chains[c]->echoDc = dc[c];
            chains[c]->echoLine.writeRun (chains[c]->work.data() + first, count);
        }
    }

    // The input as the chain takes it (chainInput): nothing non-finite or beyond the
    // loudest input it takes enters the feedback loops.
    void takeInput (const float* audio, int first, int count, const float* delayMix) noexcept
    {
        for (int i = first; i < first + count; ++i)
        {
            const auto n = static_cast<std::size_t> (i);
            const float x = chainInput (audio[i]);
            input[n] = x;
            sent[n] = delayMix[i] * echoTap[n];
            tankInput[n] = x + sent[n];
        }
    }

    // The wobble's sines, and the loop's taps at the gliding centre.
    void readLoop (const Kernels& kernels, int count, const float* wobbleDepth) noexcept
    {
        kernels.sine (phases.data(), work.data(), count);

        glideRun (loopGlide, loopDelayMs, delays.data(), count);
        const float longest = longestLoopDelay;
        const float samplesPerSecond = rate;
        for (std::size_t n = 0; n < static_cast<std::size_t> (count); ++n)
            delays[n] = SpringReverb::loopReadDelay (work[n], wobbleDepth[n], delays[n], samplesPerSecond, longest);
        loopLine.readRun (kernels, delays.data(), loopTap.data(), count);
    }

    // The tank's damping and DC blocker, and the output's tone filters, in one loop: their
    // recurrences are independent of each other, and with the arithmetic outside the
    // recurrences done in passes of their own, they fit one loop's turns side by side. The
    // loop's signal goes to `work`, the filtered wet signal to `wet`.
    template <std::size_t Chains>
    static void runLoopAndOutputFilters (const std::array<ChannelChain*, Chains>& chains, int count) noexcept
    {
        std::array<OnePole, Chains> damping, lowCut, highCut;
        std::array<DcBlocker, Chains> dc;
        std::array<float, Chains> feedback;
        for (std::size_t c = 0; c < Chains; ++c)
        {
            auto* ch = chains[c];
            damping[c] = ch->damping;
            dc[c] = ch->loopDc;
            feedback[c] = ch->loopFeedback;
            lowCut[c] = ch->outLowCut;
            highCut[c] = ch->outHighCut;

            for (std::size_t n = 0; n < static_cast<std::size_t> (count); ++n)
                ch->wet[n] = ch->loopTap[n] + ch->sent[n] * 0.5f;
        }

        for (int i = 0; i < count; ++i)
        {
            const auto n = static_cast<std::size_t> (i);
            for (std::size_t c = 0; c < Chains; ++c)
            {
                auto* ch = chains[c];
                ch->work[n] = dc[c].process (damping[c].process (ch->loopTap[n]) * feedback[c] + ch->tankInput[n]);

                const float wetSum = ch->wet[n];
                const float lowPart = lowCut[c].process (wetSum);
                ch->wet[n] = highCut[c].process (wetSum - lowPart);
            }
        }

        for (std::size_t c = 0; c < Chains; ++c)
        {
            chains[c]->damping = damping[c];
            chains[c]->loopDc = dc[c];
            chains[c]->outLowCut = lowCut[c];
            chains[c]->outHighCut = highCut[c];
        }
    }

    // The two delay all-passes, in place in `work`. No read of a run reaches the run's
    // own writes, so each all-pass reads the whole run first.
    void diffuse (const Kernels& kernels, int count) noexcept
    {
        allpass (kernels, diffuserA, tank::kDiffuserA.gain, diffuserADelays, count);
        allpass (kernels, diffuserB, tank::kDiffuserB.gain, diffuserBDelays, count);
    }

    void allpass (const Kernels& kernels, DelayMemory& line, float gain, const Run& delay, int count) noexcept
    {
        line.readRun (kernels, delay.data(), taps.data(), count);
        for (std::size_t n = 0; n < static_cast<std::size_t> (count); ++n)
            delays[n] = work[n] - gain * taps[n];
        line.writeRun (delays.data(), count);
        for (std::size_t n = 0; n < static_cast<std::size_t> (count); ++n)
            work[n] = gain * delays[n] + taps[n];
    }

    void writeLoop (int count) noexcept { loopLine.writeRun (work.data(), count); }

    // The dry and the wet signal mixed into the host's buffer.
    template <std::size_t Chains>
    static void mixOutput (const std::array<ChannelChain*, Chains>& chains, const std::array<float*, Chains>& audio, int count,
        const RunRamps& ramps) noexcept
    {
        for (std::size_t c = 0; c < Chains; ++c)
        {
            const float* dry = chains[c]->input.data();
            const float* wet = chains[c]->wet.data();
            float* out = audio[c];
            for (int i = 0; i < count; ++i)
                out[i] = (dry[i] * ramps.dryGain[i] + wet[i] * ramps.mix[i]) * ramps.gain[i];
        }
    }

    double sampleRate = 44100.0;
    float rate = 44100.0f;
    int echoRun = 1; // the longest piece of a run the echo works through at once

    // The echo.
    DelayMemory echoLine;
    OnePole echoHighCut;
    OnePole echoLowCut;
    DcBlocker echoDc;
    Glide echoGlide; // in samples
    float echoDelayMs = ChannelSettings {}.echoDelayMs;
    float echoFeedback = ChannelSettings {}.echoFeedback;
    float echoDrive = ChannelSettings {}.echoDrive;

    // The tank.
    DelayMemory loopLine;
    DelayMemory diffuserA;
    DelayMemory diffuserB;
    OnePole damping;
    DcBlocker loopDc;
    AllpassChain dispersion;
    Glide loopGlide; // in ms
    float loopDelayMs = ChannelSettings {}.loopDelayMs;
    float loopFeedback = ChannelSettings {}.loopFeedback;
    float lfoPhase = 0.0f;
    float lfoIncrement = 0.0f;
    float longestLoopDelay = 0.0f;

    // The output's tone.
    OnePole outLowCut;
    OnePole outHighCut;

    // One run's signals.
    Run input {};
    Run echoTap {};
    Run sent {};
    Run tankInput {};
    Run loopTap {};
    Run work {};
    Run phases {}; // the wobble's
    Run wet {}; // the output's wet signal
    Run delays {}; // one run's delay times, or the diffusers' inputs
    Run taps {};
    Run diffuserADelays {}; // the same delay throughout: read as a run like the others
    Run diffuserBDelays {};
};

} // namespace tolvane::fast
