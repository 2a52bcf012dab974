#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tolvane::hosts
{
struct AudioFile
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
};

// Both throw std::runtime_error with the file's path when the file cannot be read or written.
AudioFile readAudioFile (const juce::File& file);
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);
} // namespace tolvane::hosts
