#pragma once

// One channel's echo: a long delay whose time glides towards its target, with
// a feedback path that band-limits the repeats, saturates them and removes DC
// before writing them back.

#include "Primitives.h"

#include <cmath>

namespace tolvane
{

class EchoLine
{
public:
    // What the owner sets once per block.
    struct Settings
    {
        float delayMs = 375.0f; // the time the delay glides towards
        float feedback = 0.4f; // gain of the repeats
        float driveGain = 1.9f; // saturation drive of the repeats
        float highCutHz = 3000.0f; // tone of the repeats
        float lowCutHz = 180.0f;
    };

    // `length` is the caller's choice of memory (at least 4 samples); the
    // glide restarts, so the next sample reads at the target delay at once.
    void prepare (double newSampleRate, int length)
    {
        sampleRate = newSampleRate;
        line.resize (length);

        // Tone until the first block brings the user's settings.
        highCutFilter.prepare (newSampleRate);
        highCutFilter.setCutoff (Settings {}.highCutHz);
        lowCutFilter.prepare (newSampleRate);
        lowCutFilter.setCutoff (Settings {}.lowCutHz);

        delay.restart();

        line.clear();
        highCutFilter.reset();
        lowCutFilter.reset();
        dcBlocker.reset();
    }

    // Two exponentials (the tone filters); the delay time glides from where it is.
    void setSettings (const Settings& settings) noexcept
    {
        delayMs = settings.delayMs;
        feedback = settings.feedback;
        driveGain = settings.driveGain;
        highCutFilter.setCutoff (settings.highCutHz);
        lowCutFilter.setCutoff (settings.lowCutHz);
    }

    // Takes the dry sample and returns this sample's raw echo tap, so the
    // first repeat of anything is unfiltered apart from the DC blocker.
    float processSample (float x) noexcept
    {
        const float y = line.read (delay.next (targetDelaySamples()));

        const float lo = lowCutFilter.process (y);
        const float toned = highCutFilter.process (y - lo);
        // Dividing by the drive keeps the small-signal loop gain equal to
        // `feedback` while bounding the saturated part by 1 / driveGain.
        const float f = std::tanh (toned * driveGain * feedback) / driveGain + x;

        line.write (dcBlocker.process (f));
        return y;
    }

    // The delay, in samples, that the last sample was read at; 0 until the
    // first sample after prepare.
    float currentDelaySamples() const noexcept { return delay.current; }
    float targetDelaySamples() const noexcept { return delaySamplesFor (delayMs, sampleRate); }
    int memorySamples() const noexcept { return line.size; }

    // A time in milliseconds as a delay in samples.
    static float delaySamplesFor (float ms, double sampleRate) noexcept
    {
        return (ms * 0.001f) * static_cast<float> (sampleRate);
    }

private:
    double sampleRate = 44100.0;
    DelayLine line;
    OnePole highCutFilter;
    OnePole lowCutFilter;
    DcBlocker dcBlocker;
    float delayMs = Settings {}.delayMs;
    Glide delay; // in samples: a change of echo time bends the pitch of the repeats
    float feedback = Settings {}.feedback;
    float driveGain = Settings {}.driveGain;
};

} // namespace tolvane
