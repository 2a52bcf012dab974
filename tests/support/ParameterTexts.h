#pragma once

// What a parameter shows for a plain value, as a user reads it in the editor and in hosts
// that show the plug-in's own texts: a proportion in whole percent (halves to even), any
// other value with as many decimals as its step has.

#include "Parameters.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace tolvane::test
{
inline juce::String expectedText (const ParameterInfo& info, float plain)
{
    if (info.unit == kPercent)
        return juce::String (static_cast<int> (std::nearbyint (plain * 100.0f))) + " %";

    const auto decimals = info.step >= 1.0f ? 0 : (info.step >= 0.1f ? 1 : 2);
    return decimals == 0 ? juce::String (juce::roundToInt (plain)) : juce::String (plain, decimals);
}

// The unit label a parameter shows beside its value; none for a proportion.
inline juce::String expectedLabel (const ParameterInfo& info)
{
    return info.unit == kPercent ? juce::String() : juce::String (info.unit);
}
} // namespace tolvane::test
