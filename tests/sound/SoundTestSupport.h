#pragma once

// What the sound tests share: setting parameters the way a host does, test signals, and
// rendering a signal through the processor block by block.

#include "ParameterAccess.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace sound
{
using Signal = std::vector<float>; // one channel
using Channels = std::vector<Signal>; // one Signal per channel, all of the same length

using P = tolvane::ParameterId;
using tolvane::test::plainValue;

constexpr int kNumPresets = static_cast<int> (tolvane::kFactoryPresets.size());

//==============================================================================
// Parameters, through the host's route: a normalised value, notified.
struct Setting
{
    P id;
    float plain;
};

using Settings = std::vector<Setting>;

inline void setParameter (TolvaneProcessor& processor, P id, float plain)
{
    tolvane::test::setPlainValue (processor, id, plain);
}

inline void apply (TolvaneProcessor& processor, const Settings& settings)
{
    for (const auto& s : settings)
        setParameter (processor, s.id, s.plain);
}

// Every parameter at one end of its range.
inline void setAllNormalised (TolvaneProcessor& processor, float normalised)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (normalised);
}

//==============================================================================
// Signals. The noise comes from a fixed random start value, so every run hears the same.
inline Signal silence (int length)
{
    return Signal (static_cast<size_t> (length), 0.0f);
}

inline Signal impulse (int length, float height = 1.0f, int at = 0)
{
    auto s = silence (length);

    if (at >= 0 && at < length)
        s[static_cast<size_t> (at)] = height;

    return s;
}

inline Signal noise (int length, unsigned int startValue, float amplitude = 1.0f)
{
    std::mt19937 random (startValue);
    std::uniform_real_distribution<float> sample (-amplitude, amplitude);
    Signal s (static_cast<size_t> (length));

    for (auto& x : s)
        x = sample (random);

    return s;
}

// A loud noise burst that drives the saturators, a quieter tone, then silence in which
// the echo repeats and the tank rings.
inline Signal burstToneSilence (int length, double sampleRate, unsigned int startValue)
{
    auto s = noise (length, startValue, 1.0f);
    const auto burstEnd = static_cast<size_t> (0.08 * sampleRate);
    const auto toneEnd = static_cast<size_t> (0.16 * sampleRate);

    for (size_t i = burstEnd; i < s.size(); ++i)
        s[i] = i < toneEnd ? 0.3f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * static_cast<double> (i) / sampleRate))
                           : 0.0f;

    s[burstEnd / 2] = 3.0f; // well beyond full scale
    return s;
}

inline int samplesFor (double seconds, double sampleRate)
{
    return static_cast<int> (std::lround (seconds * sampleRate));
}

//==============================================================================
// Rendering: the channels are processed in place, `blockSize` samples per call (the last
// block may be shorter).
inline void processInBlocks (TolvaneProcessor& processor, Channels& audio, int blockSize, int start = 0, int end = -1)
{
    juce::MidiBuffer midi;
    std::vector<float*> pointers (audio.size());
    const auto length = audio.empty() ? 0 : static_cast<int> (audio[0].size());

    if (end < 0)
        end = length;

    for (auto pos = start; pos < end; pos += blockSize)
    {
        const auto n = std::min (blockSize, end - pos);

        for (size_t ch = 0; ch < audio.size(); ++ch)
            pointers[ch] = audio[ch].data() + pos;

        juce::AudioBuffer<float> buffer (pointers.data(), static_cast<int> (pointers.size()), n);
        processor.processBlock (buffer, midi);
    }
}

inline Channels render (TolvaneProcessor& processor, Channels audio, int blockSize = 512)
{
    processInBlocks (processor, audio, blockSize);
    return audio;
}

// A fresh processor, prepared, with settings applied.
struct Prepared
{
    explicit Prepared (double sampleRate, const Settings& settings = {}, int maximumBlockSize = 4096)
    {
        apply (processor, settings);
        processor.prepareToPlay (sampleRate, maximumBlockSize);
    }

    TolvaneProcessor processor;
};

//==============================================================================
// Comparison and measurement.
inline uint32_t bitsOf (float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// Index of the first sample whose bits differ, or -1 when the signals are bit-identical.
inline long firstDifference (const Signal& a, const Signal& b)
{
    if (a.size() != b.size())
        return 0;

    for (size_t i = 0; i < a.size(); ++i)
        if (bitsOf (a[i]) != bitsOf (b[i]))
            return static_cast<long> (i);

    return -1;
}

inline testing::AssertionResult bitIdentical (const Signal& actual, const Signal& expected)
{
    if (actual.size() != expected.size())
        return testing::AssertionFailure() << "lengths " << actual.size() << " and " << expected.size();

    const auto i = firstDifference (actual, expected);

    if (i < 0)
        return testing::AssertionSuccess();

    const auto at = static_cast<size_t> (i);
    return testing::AssertionFailure() << "first difference at sample " << i << ": " << actual[at] << " instead of " << expected[at];
}

inline testing::AssertionResult bitIdentical (const Channels& actual, const Channels& expected)
{
    if (actual.size() != expected.size())
        return testing::AssertionFailure() << actual.size() << " channels instead of " << expected.size();

    for (size_t ch = 0; ch < actual.size(); ++ch)
        if (auto result = bitIdentical (actual[ch], expected[ch]); ! result)
            return result << " (channel " << ch << ")";

    return testing::AssertionSuccess();
}

// Every sample within `bound` of the other's: for the engine against the plain reference,
// which differ only where the engine's tanh and exponentials round differently from the
// C library's.
inline testing::AssertionResult closeTo (const Channels& actual, const Channels& expected, float bound)
{
    if (actual.size() != expected.size())
        return testing::AssertionFailure() << actual.size() << " channels instead of " << expected.size();

    for (size_t ch = 0; ch < actual.size(); ++ch)
    {
        if (actual[ch].size() != expected[ch].size())
            return testing::AssertionFailure() << "lengths " << actual[ch].size() << " and " << expected[ch].size();

        for (size_t i = 0; i < actual[ch].size(); ++i)
        {
            const auto difference = std::abs (actual[ch][i] - expected[ch][i]);

            if (! (difference < bound))
                return testing::AssertionFailure() << "channel " << ch << ", sample " << i << ": " << actual[ch][i] << " instead of "
                                                   << expected[ch][i] << " (" << difference << " apart)";
        }
    }

    return testing::AssertionSuccess();
}

inline bool allZero (const Signal& s, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min (to, s.size());
    return std::all_of (s.begin() + static_cast<long> (from), s.begin() + static_cast<long> (to), [] (float x)
        { return x == 0.0f; });
}

inline bool allFinite (const Signal& s)
{
    return std::all_of (s.begin(), s.end(), [] (float x)
        { return std::isfinite (x); });
}

inline double rms (const Signal& s, size_t from, size_t to)
{
    double sum = 0.0;

    for (auto i = from; i < to; ++i)
        sum += static_cast<double> (s[i]) * static_cast<double> (s[i]);

    return to > from ? std::sqrt (sum / static_cast<double> (to - from)) : 0.0;
}

inline float peak (const Signal& s, size_t from = 0, size_t to = SIZE_MAX)
{
    float p = 0.0f;

    for (auto i = from; i < std::min (to, s.size()); ++i)
        p = std::max (p, std::abs (s[i]));

    return p;
}

inline double decibels (double ratio)
{
    return ratio > 0.0 ? 20.0 * std::log10 (ratio) : -1000.0;
}
} // namespace sound
