// Every setting a user can reach comes back from a saved project exactly: many random
// parameter sets on each parameter's grid, the ends of every range among them, saved and
// restored into a fresh instance.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
constexpr int kRandomSets = 400;

juce::MemoryBlock save (TolvaneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// A plain value on the parameter's grid; one time in four an end of its range.
float randomGridValue (const juce::NormalisableRange<float>& range, std::mt19937& random)
{
    const auto steps = static_cast<int> (std::lround ((range.end - range.start) / range.interval));

    switch (std::uniform_int_distribution<int> (0, 7) (random))
    {
        case 0: return range.start;
        case 1: return range.end;
        default: break;
    }

    const auto step = std::uniform_int_distribution<int> (0, steps) (random);
    return juce::jmin (range.end, range.start + static_cast<float> (step) * range.interval);
}

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
} // namespace

TEST (StateRoundTrip, RandomSettingsOnTheGridComeBackBitForBit)
{
    std::mt19937 random (20261213);
    TolvaneProcessor processor;

    for (int set = 0; set < kRandomSets; ++set)
    {
        SCOPED_TRACE ("set " + std::to_string (set));

        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ASSERT_NE (ranged, nullptr);
            const auto& range = ranged->getNormalisableRange();
            ranged->setValueNotifyingHost (range.convertTo0to1 (randomGridValue (range, random)));
        }

        const auto saved = save (processor);
        TolvaneProcessor reopened;
        reopened.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

        for (int i = 0; i < processor.getParameters().size(); ++i)
        {
            const auto original = processor.getParameters()[i]->getValue();
            const auto restored = reopened.getParameters()[i]->getValue();
            ASSERT_TRUE (sameBits (original, restored))
                << processor.getParameters()[i]->getName (64) << ": " << original << " came back as " << restored;
        }

        ASSERT_EQ (save (reopened), saved) << "the reopened instance saves other bytes";
    }
}
