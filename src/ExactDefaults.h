#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolvane
{
// A fresh value tree state starts each parameter at its range's unsnapped round trip of the
// default. JUCE 7 gives the default back; JUCE 8 loses the last bit of skewed ones (375 ms
// becomes 374.99997), and so would sound and save differently. This holds the default as
// written, both where the audio thread reads it and in the tree that a save writes. Call it
// once per parameter, right after the state is made, before anything listens.
inline void holdExactDefault (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainDefault)
{
    static const juce::Identifier idProperty { "id" }, valueProperty { "value" };

    if (auto* held = state.getRawParameterValue (id))
        held->store (plainDefault);

    state.state.getChildWithProperty (idProperty, id).setProperty (valueProperty, static_cast<double> (plainDefault), nullptr);
}
} // namespace tolvane
