#pragma once

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class TolvaneProcessor;

// The plug-in's look: the base's dark scheme, three colour defaults and a knob of its own
// (a value arc from green through gold to red over a dark track, a flat body, a gold pointer).
class BraskLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    BraskLookAndFeel();
    ~BraskLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
        float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};

// The plug-in's fixed 720 x 380 window: the striped header with the title and the preset
// selector, and a knob for each parameter in two rows.
class TolvaneEditor final : public juce::AudioProcessorEditor
{
public:
    explicit TolvaneEditor (TolvaneProcessor&);
    ~TolvaneEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // One parameter's control. The attachment is declared last so that it lets go of the
    // slider before the slider goes.
    struct Knob
    {
        juce::Slider slider;
        juce::Label label;
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
    };

    static constexpr int numKnobs = static_cast<int> (tolvane::kNumParameters);

private:
    void addKnob (Knob&, tolvane::ParameterId, const juce::String& caption);
    void addPresetSelector();

    juce::ComboBox presetSelector;
    TolvaneProcessor& tolvaneProcessor;
    BraskLookAndFeel lookAndFeel;
    std::array<Knob, numKnobs> knobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvaneEditor)
};
