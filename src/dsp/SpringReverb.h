#pragma once

// One channel's spring tank: a recirculating loop of a wobbling delay, a
// damping low-pass, a DC blocker, a chain of first-order all-passes (the
// spring's dispersion, which gives the characteristic "chirp"), two delay
// all-passes and a saturator that writes back into the delay.

#include "Constants.h"
#include "Primitives.h"

#include <array>
#include <cmath>

namespace tolvane
{

// Schroeder all-pass around a delay line, used to diffuse the loop.
struct AllpassDelay
{
    DelayLine line;
    float gain = 0.0f;

    float process (float in, float delaySamples) noexcept
    {
        const float tap = line.read (delaySamples);
        const float v = in - gain * tap;
        line.write (v);
        return gain * v + tap;
    }
};

// First-order all-pass (-c + z^-1) / (1 - c z^-1): flat in level, but it
// delays low frequencies more than high ones, as a spring does.
struct AllpassStage
{
    float coefficient = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;

    float process (float in) noexcept
    {
        const float out = coefficient * y1 + (x1 - coefficient * in);
        x1 = in;
        y1 = out;
        return out;
    }
};

// Sine oscillator for the wobble; returns the sine of the phase before it steps.
struct SineLfo
{
    double sampleRate = 44100.0;
    float phase = 0.0f;
    float increment = 0.0f;

    void setRate (float hz) noexcept { increment = incrementFor (hz, sampleRate); }

    float next() noexcept
    {
        const float s = std::sin (phase);
        phase = advanced (phase, increment);
        return s;
    }

    // The phase step of a wobble at `hz`, held to 0.05..12 Hz.
    static float incrementFor (float hz, double sampleRate) noexcept
    {
        return kTwoPi * clamp (hz, 0.05f, 12.0f) / static_cast<float> (sampleRate);
    }

    // Reduced once only and only strictly above 2π: the phase may sit at exactly 2π for a
    // sample, which is where a sine of 0 is expected.
    static float advanced (float phase, float increment) noexcept
    {
        const float next = phase + increment;
        return next > kTwoPi ? next - kTwoPi : next;
    }
};

// One channel's tank. The owner sets its tuning once per block; everything else
// is the tank's own state.
class SpringReverb
{
public:
    static constexpr int kDispersionStages = tank::kDispersionStages;

    // What the owner controls. A tank that has only been prepared runs with these
    // values: a 45 ms loop, wobble 0.4 at 0.8 Hz, feedback 0.765, coefficients 0.71
    // and damping at 3500 Hz.
    struct Tuning
    {
        float feedback = 0.765f; // gain of the damped tap added to the input
        float dispersion = 0.71f; // coefficient of each of the 28 all-pass stages
        float baseDelayMs = 45.0f; // centre of the loop delay
        float modDepth = 0.4f; // 0..1; full depth swings the delay by ±6 ms (tank::kWobbleSwingMs)
        float wobbleRateHz = 0.8f; // held to 0.05..12 Hz by the LFO
        float dampingHz = 3500.0f; // cutoff of the low-pass inside the loop
    };

    // Reallocates and clears all memory and restores the initial tuning. The
    // LFO phase is left running so that re-preparing does not restart the wobble.
    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        rate = static_cast<float> (newSampleRate);
        diffuserADelay = rate * tank::kDiffuserA.seconds;
        diffuserBDelay = rate * tank::kDiffuserB.seconds;
        longestLoopDelay = longestLoopDelayFor (newSampleRate);

        modDelay.resize (delayLineLength (tank::kLoopMemorySeconds, newSampleRate));
        diffuserA.line.resize (delayLineLength (tank::kDiffuserMemorySeconds, newSampleRate));
        diffuserB.line.resize (delayLineLength (tank::kDiffuserMemorySeconds, newSampleRate));

        diffuserA.gain = tank::kDiffuserA.gain;
        diffuserB.gain = tank::kDiffuserB.gain;

        damping.prepare (newSampleRate);
        dcBlocker.reset();
        lfo.sampleRate = newSampleRate;

        for (auto& stage : dispersion)
        {
            stage.x1 = 0.0f;
            stage.y1 = 0.0f;
        }

        baseDelay.restart();
        setTuning (Tuning {});
    }

    // Called once per block: one exponential (the damping) and no other
    // transcendental work. The loop delay glides to its new centre.
    void setTuning (const Tuning& tuning) noexcept
    {
        feedback = tuning.feedback;
        for (auto& stage : dispersion)
            stage.coefficient = tuning.dispersion;
        baseDelayMs = tuning.baseDelayMs;
        modDepth = tuning.modDepth;
        lfo.setRate (tuning.wobbleRateHz);
        damping.setCutoff (tuning.dampingHz);
    }

    // The one setting an owner may move from sample to sample, to move the
    // wobble's depth smoothly instead of stepping it.
    void setModDepth (float depth) noexcept { modDepth = depth; }

    // Returns the undamped tap: damping and feedback shape only what recirculates.
    float processSample (float in) noexcept
    {
        const float wobble = lfo.next();
        const float centreMs = baseDelay.next (baseDelayMs);
        const float tap = modDelay.read (loopReadDelay (wobble, modDepth, centreMs, rate, longestLoopDelay));

        float v = dcBlocker.process (damping.process (tap) * feedback + in);
        for (auto& stage : dispersion)
            v = stage.process (v);
        v = diffuserA.process (v, diffuserADelay);
        v = diffuserB.process (v, diffuserBDelay);

        // Only saturator outputs ever enter the loop delay, so the tap, and
        // with it the tank's output, stays within ±1 whatever the input.
        modDelay.write (std::tanh (v));
        return tap;
    }

    // What tests and tools may observe without reaching into the loop.
    float lfoPhase() const noexcept { return lfo.phase; }
    float lfoIncrement() const noexcept { return lfo.increment; }
    int loopMemorySamples() const noexcept { return modDelay.size; }
    float loopCentreMs() const noexcept { return baseDelay.current; }
    int diffuserMemorySamples() const noexcept { return diffuserA.line.size; }

    // The delay, in samples, at which the loop is read: the wobble (a sine, scaled by the
    // depth) swings the spring's travel time around a centre that glides, so that retuning
    // bends the pitch instead of clicking.
    static float loopReadDelay (float wobble, float depth, float centreMs, float rate, float longest) noexcept
    {
        const float samples = (wobble * depth * tank::kWobbleSwingMs + centreMs) * 0.001f * rate;
        return clamp (samples, tank::kShortestLoopSamples, longest);
    }

    // The upper bound of loopReadDelay at a rate: the product in double precision.
    static float longestLoopDelayFor (double sampleRate) noexcept
    {
        return static_cast<float> (tank::kLongestLoopSeconds * sampleRate);
    }

private:
    double sampleRate = 44100.0;
    DelayLine modDelay;
    AllpassDelay diffuserA;
    AllpassDelay diffuserB;
    OnePole damping;
    DcBlocker dcBlocker;
    SineLfo lfo;
    std::array<AllpassStage, kDispersionStages> dispersion {};
    float baseDelayMs = 45.0f; // the centre the loop delay glides towards
    Glide baseDelay; // in ms
    float feedback = 0.765f;
    float modDepth = 0.4f;

    // Fixed by the sample rate: worked out in prepare, not on every sample.
    float rate = 44100.0f;
    float diffuserADelay = 0.0f;
    float diffuserBDelay = 0.0f;
    float longestLoopDelay = 0.0f;
};

} // namespace tolvane
