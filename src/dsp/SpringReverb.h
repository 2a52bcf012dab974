#pragma once

// One channel's spring tank: a recirculating loop of a wobbling delay, a
// damping low-pass, a DC blocker, a chain of first-order all-passes (the
// spring's dispersion, which gives the characteristic "chirp"), two delay
// all-passes and a saturator that writes back into the delay.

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

    float process(float in, float delaySamples) noexcept
    {
        const float tap = line.read(delaySamples);
        const float v = in - gain * tap;
        line.write(v);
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

    float process(float in) noexcept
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

    void setRate(float hz) noexcept
    {
        increment = kTwoPi * clamp(hz, 0.05f, 12.0f) / static_cast<float>(sampleRate);
    }

    float next() noexcept
    {
        const float s = std::sin(phase);
        phase += increment;
        // Reduced once only and only strictly above 2π: the phase may sit at
        // exactly 2π for a sample, which is where a sine of 0 is expected.
        if (phase > kTwoPi)
            phase -= kTwoPi;
        return s;
    }
};

struct SpringReverb
{
    static constexpr int kDispersionStages = 28;

    double sampleRate = 44100.0;
    DelayLine modDelay;
    AllpassDelay diffuserA;
    AllpassDelay diffuserB;
    OnePole damping;
    DcBlocker dcBlocker;
    SineLfo lfo;
    std::array<AllpassStage, kDispersionStages> dispersion{};
    float baseDelayMs = 45.0f;
    float feedback = 0.765f;
    float modDepth = 0.4f;

    // Fixed by the sample rate: worked out in prepare, not on every sample.
    float rate = 44100.0f;
    float diffuserADelay = 0.0f;
    float diffuserBDelay = 0.0f;
    float longestLoopDelay = 0.0f;

    // Reallocates and clears all memory and restores the initial tuning. The
    // LFO phase is left running so that re-preparing does not restart the wobble.
    void prepare(double newSampleRate)
    {
        sampleRate = newSampleRate;
        rate = static_cast<float>(newSampleRate);
        diffuserADelay = rate * 0.013f;
        diffuserBDelay = rate * 0.0093f;
        longestLoopDelay = static_cast<float>(0.11 * newSampleRate);

        modDelay.resize(delayLineLength(0.12, newSampleRate));
        diffuserA.line.resize(delayLineLength(0.03, newSampleRate));
        diffuserB.line.resize(delayLineLength(0.03, newSampleRate));

        diffuserA.gain = 0.55f;
        diffuserB.gain = 0.45f;

        damping.prepare(newSampleRate);
        dcBlocker.reset();

        lfo.sampleRate = newSampleRate;
        lfo.setRate(0.8f);

        for (auto& stage : dispersion)
        {
            stage.coefficient = 0.71f;
            stage.x1 = 0.0f;
            stage.y1 = 0.0f;
        }

        baseDelayMs = 45.0f;
        feedback = 0.765f;
        modDepth = 0.4f;

        damping.setCutoff(3500.0f);

        modDelay.clear();
        diffuserA.line.clear();
        diffuserB.line.clear();
    }

    // Returns the undamped tap: damping and feedback shape only what recirculates.
    float processSample(float in) noexcept
    {
        const float tap = modDelay.read(loopDelaySamples(lfo.next()));

        float v = dcBlocker.process(damping.process(tap) * feedback + in);
        for (auto& stage : dispersion)
            v = stage.process(v);
        v = diffuserA.process(v, diffuserADelay);
        v = diffuserB.process(v, diffuserBDelay);

        // Only saturator outputs ever enter the loop delay, so the tap, and
        // with it the tank's output, stays within ±1 whatever the input.
        modDelay.write(std::tanh(v));
        return tap;
    }

private:
    // Full wobble depth swings the spring's travel time by ±6 ms.
    float loopDelaySamples(float wobble) const noexcept
    {
        const float samples = (wobble * modDepth * 6.0f + baseDelayMs) * 0.001f * rate;
        return clamp(samples, 4.0f, longestLoopDelay);
    }
};

} // namespace tolvane
