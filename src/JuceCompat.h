#pragma once

// The few framework calls whose portable form differs between JUCE 7 and JUCE 8.

#include <juce_graphics/juce_graphics.h>

namespace tolvane
{
// A font from a height and style flags with the framework's legacy typeface metrics, the
// ones JUCE 7 always uses; JUCE 8 deprecates the constructor that implied them.
inline juce::Font makeFont (float height, int styleFlags)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, styleFlags).withMetricsKind (juce::TypefaceMetricsKind::legacy));
#else
    return juce::Font (height, styleFlags);
#endif
}
} // namespace tolvane
