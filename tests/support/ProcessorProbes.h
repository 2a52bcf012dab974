#pragma once

#include "PluginProcessor.h"

#include <map>
#include <vector>

namespace tolvane::test
{
// Counts the notifications each parameter sends, as the host and the knobs receive them.
struct NotificationCounter final : juce::AudioProcessorParameter::Listener
{
    explicit NotificationCounter (TolvaneProcessor& p) :
        processor (p)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }

    ~NotificationCounter() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }

    void parameterValueChanged (int index, float) override { ++counts[index]; }
    void parameterGestureChanged (int, bool) override { ++gestures; }

    TolvaneProcessor& processor;
    std::map<int, int> counts;
    int gestures = 0;
};

// Everything a restore may change: the parameters, the tree that holds them and the
// current program.
struct ObservedState
{
    std::vector<float> values;
    juce::String tree;
    int program;

    bool operator== (const ObservedState& other) const
    {
        return values == other.values && tree == other.tree && program == other.program;
    }
};

inline ObservedState observe (TolvaneProcessor& processor)
{
    ObservedState o { {}, processor.apvts.state.toXmlString(), processor.getCurrentProgram() };

    for (auto* p : processor.getParameters())
        o.values.push_back (p->getValue());

    return o;
}
} // namespace tolvane::test
