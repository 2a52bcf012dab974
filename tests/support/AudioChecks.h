#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace tolvane::test
{
// True when no sample of any channel is a NaN or an infinity.
inline bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (ch, i)))
                return false;

    return true;
}
} // namespace tolvane::test
