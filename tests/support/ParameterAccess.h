#pragma once

// Reaching the processor's parameters from the tests: by the table's ParameterId, so that
// a misspelt parameter does not compile, and through the routes a host uses.

#include "Parameters.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolvane::test
{
// The key of a parameter in saved projects and host automation.
inline juce::String identifierOf (ParameterId id)
{
    const auto identifier = infoOf (id).identifier;
    return juce::String (identifier.data(), identifier.size());
}

inline juce::RangedAudioParameter& parameter (TolvaneProcessor& processor, ParameterId id)
{
    return processor.parameter (id);
}

// The plain value the audio thread reads.
inline float plainValue (TolvaneProcessor& processor, ParameterId id)
{
    return processor.apvts.getRawParameterValue (identifierOf (id))->load();
}

// Every plain value, in the table's order.
inline ParameterValues allPlainValues (TolvaneProcessor& processor)
{
    ParameterValues values {};

    for (const auto& info : kParameters)
        values[indexOf (info.id)] = plainValue (processor, info.id);

    return values;
}

// As a host sets a parameter: the normalised value, notified.
inline void setPlainValue (TolvaneProcessor& processor, ParameterId id, float plain)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (plain));
}
} // namespace tolvane::test
