#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TolvaneProcessor;

class TolvaneEditor final : public juce::AudioProcessorEditor
{
public:
    explicit TolvaneEditor (TolvaneProcessor&);
    ~TolvaneEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    TolvaneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvaneEditor)
};
