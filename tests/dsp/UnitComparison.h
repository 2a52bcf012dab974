#pragma once

// Two single-channel units fed the same burst of noise and then silence, compared bit for
// bit, sample by sample.

#include <gtest/gtest.h>

#include <random>

namespace dsptest
{
struct Burst
{
    int samples; // noise for this many samples, then silence
    float level; // the noise spans ±level
    unsigned int from; // the noise's fixed random start
};

// Fails at the first sample where the two outputs differ, or when the unit under test made
// no sound at all in `length` samples.
template <typename Unit, typename Reference>
testing::AssertionResult sameOutput (Unit& unit, Reference& reference, const Burst& burst, int length)
{
    std::mt19937 random (burst.from);
    std::uniform_real_distribution<float> noise (-burst.level, burst.level);
    bool heardSomething = false;

    for (int n = 0; n < length; ++n)
    {
        const float x = n < burst.samples ? noise (random) : 0.0f;
        const float out = unit.processSample (x);
        const float expected = reference.processSample (x);

        if (out != expected)
            return testing::AssertionFailure() << "sample " << n << ": " << out << " instead of " << expected;

        heardSomething = heardSomething || out != 0.0f;
    }

    if (! heardSomething)
        return testing::AssertionFailure() << "no sound in " << length << " samples";

    return testing::AssertionSuccess();
}
} // namespace dsptest
