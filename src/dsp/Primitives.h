#pragma once

// Building blocks shared by the spring tank, the echo line and the output
// tone filters. All per-sample arithmetic is single precision and written so
// that every operation happens in a fixed order on float operands: the
// plug-in's sound is defined to the last bit, so an innocent-looking
// regrouping of a product is an audible (and testable) change.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace tolvane
{

// 2π rounded once to single precision; every phase and coefficient uses this
// same value so the LFO wrap and the filter coefficients agree.
inline constexpr float kTwoPi = static_cast<float> (2.0 * 3.14159265358979323846);

// lo if v < lo, else hi if v > hi, else v. A NaN passes through unchanged.
constexpr float clamp (float v, float lo, float hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The loudest input sample the chain takes: 10^30 times full scale, far beyond any audio,
// yet far enough below float's maximum (3.4e38) that no gain inside the chain (a DC
// blocker's at most 5e4 on a signal built to provoke it at 768 kHz, a filter's 2, the
// output gain's 4) can overflow to an infinity, which would stay in the feedback loops for
// good. So a finite input gives a finite output at any setting.
inline constexpr float kLoudestInput = 1.0e30f;

// An input sample as the chain takes it: a NaN or an infinity as silence (it too would stay
// in the loops), anything louder than kLoudestInput at that level.
inline float chainInput (float x) noexcept
{
    return std::isfinite (x) ? clamp (x, -kLoudestInput, kLoudestInput) : 0.0f;
}

// Samples to allocate for a line that must hold `seconds` of audio: the
// product is formed in double so that e.g. 0.12 s at 44.1 kHz is 5292 and not
// one short, truncated toward zero, and padded by four samples so that the
// interpolating read always has a neighbour to blend with. Safe for any
// input: a product that is not positive (or a NaN) gives the padding alone,
// and one beyond what an int can count is held at the largest that can (the
// engine's range of sample rates keeps its own lines far below that).
inline int delayLineLength (double seconds, double sampleRate) noexcept
{
    constexpr int padding = 4;
    constexpr double longest = static_cast<double> (std::numeric_limits<int>::max() - padding);
    const double whole = std::trunc (seconds * sampleRate);

    if (! (whole > 0.0))
        return padding;

    return static_cast<int> (std::min (whole, longest)) + padding;
}

// One-pole low-pass. A fresh filter passes its input unchanged.
struct OnePole
{
    double sampleRate = 44100.0;
    float a0 = 1.0f;
    float b1 = 0.0f;
    float z = 0.0f;

    // Keeps the coefficients: every owner sets a cutoff before it next runs.
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        z = 0.0f;
    }

    void setCutoff (float hz) noexcept
    {
        setCutoff (hz, [] (float x) noexcept
            { return std::exp (x); });
    }

    // The same with another single-precision exponential: the engine brings its own, whose
    // bits do not depend on which of the C library's versions the processor gets.
    template <typename Exponential>
    void setCutoff (float hz, Exponential exponential) noexcept
    {
        const float fc = hz < 20.0f ? 20.0f : std::min (hz, highestCutoff());
        b1 = exponential (-kTwoPi * fc / static_cast<float> (sampleRate));
        a0 = 1.0f - b1;
    }

    float process (float x) noexcept
    {
        z = a0 * x + b1 * z;
        return z;
    }

    void reset() noexcept { z = 0.0f; }

private:
    // Kept below Nyquist so the coefficient stays meaningful at any rate.
    float highestCutoff() const noexcept { return static_cast<float> (0.49 * sampleRate); }
};

// Circular delay with a linearly interpolated fractional read. Within one
// sample a line is read before it is written, so a delay of 1 returns the
// previous write.
struct DelayLine
{
    std::vector<float> buffer;
    int size = 0;
    int writeIndex = 0;

    // The only operation that allocates. Owners size their lines to at least
    // four samples before the first read or write.
    void resize (int length)
    {
        size = std::max (length, 0);
        buffer.assign (static_cast<std::size_t> (size), 0.0f);
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    float read (float delay) const noexcept
    {
        float position = static_cast<float> (writeIndex) - usableDelay (delay);
        while (position < 0.0f)
            position += static_cast<float> (size);
        // A position a hair below zero can round up to `size` when wrapped;
        // it is the same slot as zero and must not index past the end.
        if (position >= static_cast<float> (size))
            position = 0.0f;

        const int i0 = static_cast<int> (position);
        const int i1 = i0 + 1 == size ? 0 : i0 + 1;
        const float frac = position - static_cast<float> (i0);
        const float older = at (i0);
        return older + (at (i1) - older) * frac;
    }

    void write (float x) noexcept
    {
        buffer[static_cast<std::size_t> (writeIndex)] = x;
        writeIndex = writeIndex + 1 >= size ? 0 : writeIndex + 1;
    }

    // Below one sample the read would reach the slot about to be written; above
    // size - 2 the interpolation partner would be that slot too. A NaN delay
    // takes the longest delay rather than an undefined index.
    static float usableDelay (float delay, int size) noexcept
    {
        const float longest = static_cast<float> (size - 2);
        if (delay < 1.0f)
            return 1.0f;
        return delay < longest ? delay : longest;
    }

private:
    float usableDelay (float delay) const noexcept { return usableDelay (delay, size); }

    float at (int index) const noexcept { return buffer[static_cast<std::size_t> (index)]; }
};

// A setting that moves smoothly towards its target, one sample at a time: a
// one-pole approach with a time constant of about 2000 samples (45 ms at
// 44.1 kHz). Used for delay times, where a jump would click and a glide bends
// the pitch instead.
struct Glide
{
    float current = 0.0f; // 0: not started, the first step lands on the target

    void restart() noexcept { current = 0.0f; }

    // The share of the distance to the target covered with each sample.
    static constexpr float kCoefficient = 0.0005f;

    float next (float target) noexcept
    {
        const float previous = current > 0.0f ? current : target;
        float stepped = (target - previous) * kCoefficient + previous;
        // Near the end the step falls below what single precision can add to
        // the value, and the approach would stall short of the target for
        // good (up to two samples at a 375 ms echo). It finishes instead by
        // the smallest steps the format has.
        if (stepped == previous && previous != target)
            stepped = std::nextafter (previous, target);
        current = stepped;
        return stepped;
    }
};

// A setting that moves in a straight line to each new target over a fixed number of
// samples, from wherever it stands when the target changes, and lands exactly on it. The
// duration is the setting's own, not the host's block: hosts cut their blocks to 16 or 32
// samples around automation points, where a move across one block would be a step.
class LinearRamp
{
public:
    // Every move from now on takes `samples` samples (at least one). Stands at the target.
    void setDuration (int samples) noexcept
    {
        duration = std::max (samples, 1);
        jumpToTarget();
    }

    // A new target restarts the move from the current value; the same target again changes
    // nothing, so a setting sent unchanged with every block never moves. A value that is not
    // a number is no place to start from: the move starts at the target instead.
    void setTarget (float value) noexcept
    {
        if (value == target)
            return;

        start = std::isfinite (current) ? current : value;
        target = value;
        step = 0;
    }

    // Stands at the target at once.
    void jumpToTarget() noexcept
    {
        current = target;
        step = duration;
    }

    bool moving() const noexcept { return step < duration; }

    // The value of the next sample: the k-th of a move is start + (target - start) × k / n,
    // the n-th is the target itself.
    float next() noexcept
    {
        if (step < duration)
        {
            ++step;
            current = step == duration ? target : start + (target - start) * (static_cast<float> (step) / static_cast<float> (duration));
        }

        return current;
    }

    float value() const noexcept { return current; }

private:
    float start = 0.0f;
    float target = 0.0f;
    float current = 0.0f;
    int step = 1; // of `duration`: the move is over
    int duration = 1;
};

// First-order DC blocker with its pole at 0.995.
struct DcBlocker
{
    float x1 = 0.0f;
    float y1 = 0.0f;

    float process (float x) noexcept
    {
        const float y = (x - x1) + 0.995f * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    void reset() noexcept
    {
        x1 = 0.0f;
        y1 = 0.0f;
    }
};

} // namespace tolvane
