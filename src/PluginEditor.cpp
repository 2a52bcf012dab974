#include "PluginEditor.h"

#include "EditorLayout.h"
#include "JuceCompat.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
using namespace tolvane::editor;

//==============================================================================
// The knob's drawing.
constexpr float kKnobMargin = 6.0f;
constexpr float kArcThickness = 4.0f;
constexpr float kBodyInset = 7.0f; // from the arcs' radius to the body's edge
constexpr float kBodyOutlineThickness = 1.5f;
constexpr float kPointerWidth = 2.6f;
constexpr float kPointerInset = 2.0f; // from the body's edge to the pointer's tip
constexpr float kPointerLength = 0.55f; // of the body radius
constexpr float kPointerCorner = 1.0f;

const juce::Colour kTrackColour { 0x99000000 };
const juce::Colour kBodyOutlineColour { 0x80000000 };

// Green at the start of travel, gold at the middle, red at the end.
juce::Colour valueArcColour (float position)
{
    if (position < 0.5f)
        return kGreen.interpolatedWith (kGold, 2.0f * position);

    return kGold.interpolatedWith (kRed, 2.0f * (position - 0.5f));
}

juce::Path arc (juce::Point<float> centre, float radius, float fromAngle, float toAngle)
{
    juce::Path path;
    path.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    return path;
}

//==============================================================================
// The window's layout.
constexpr int kWidth = 720;
constexpr int kHeight = 380;
constexpr int kHeaderHeight = 44;

constexpr int kSelectorRightInset = 196; // from the right edge to the selector's left edge
constexpr int kSelectorTop = 10;
constexpr int kSelectorWidth = 184;
constexpr int kSelectorHeight = 24;

constexpr int kFirstColumnX = 12;
constexpr int kColumnPitch = 100;
constexpr int kCaptionHeight = 16;
constexpr int kKnobSize = 96;
constexpr int kValueBoxWidth = 70;
constexpr int kValueBoxHeight = 16;

constexpr float kCaptionFontHeight = 12.0f;
constexpr float kTitleFontHeight = 22.0f;
constexpr float kHeadingFontHeight = 12.0f;

const juce::Colour kTitleColour { 0xD9000000 };
constexpr juce::uint8 kHeadingAlpha = 0xCC;

constexpr int rowTop (Row row) { return row == Row::spring ? 72 : 204; }

struct Heading
{
    const char* text;
    juce::Rectangle<int> area;
};

const std::array<Heading, 2> kHeadings { {
    { "SPRING TANK", { 12, 52, 360, 16 } },
    { "BRASK ECHO / TONE", { 12, 200, 360, 16 } },
} };

} // namespace

//==============================================================================
BraskLookAndFeel::BraskLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, juce::Colours::whitesmoke);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, kGold);
}

BraskLookAndFeel::~BraskLookAndFeel() = default;

void BraskLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
    float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (kKnobMargin);
    const auto radius = 0.5f * juce::jmin (area.getWidth(), area.getHeight());
    const auto centre = area.getCentre();
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    g.setColour (kTrackColour);
    g.strokePath (arc (centre, radius, rotaryStartAngle, rotaryEndAngle), juce::PathStrokeType (kArcThickness));

    g.setColour (valueArcColour (sliderPos));
    g.strokePath (arc (centre, radius, rotaryStartAngle, angle), juce::PathStrokeType (kArcThickness));

    // An area too small for a body shows the arcs alone.
    const auto bodyRadius = radius - kBodyInset;

    if (bodyRadius <= 0.0f)
        return;

    const juce::Rectangle<float> body (centre.x - bodyRadius, centre.y - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);
    g.setColour (kPanel.brighter (0.15f));
    g.fillEllipse (body);
    g.setColour (kBodyOutlineColour);
    g.drawEllipse (body, kBodyOutlineThickness);

    // Drawn pointing up from the origin, then turned to the angle and moved to the centre.
    juce::Path pointer;
    pointer.addRoundedRectangle (-0.5f * kPointerWidth, -bodyRadius + kPointerInset, kPointerWidth,
        kPointerLength * bodyRadius, kPointerCorner, kPointerCorner);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centre));
    g.setColour (kGold);
    g.fillPath (pointer);
}

//==============================================================================
TolvaneEditor::TolvaneEditor (TolvaneProcessor& p) :
    AudioProcessorEditor (p), tolvaneProcessor (p)
{
    setLookAndFeel (&lookAndFeel);

    for (size_t i = 0; i < knobs.size(); ++i)
        addKnob (knobs[i], kKnobs[i].parameter, kKnobs[i].caption);

    addPresetSelector();
    setSize (kWidth, kHeight);
}

TolvaneEditor::~TolvaneEditor()
{
    // The children still refer to it until they are destroyed, after this body.
    setLookAndFeel (nullptr);
}

void TolvaneEditor::addKnob (Knob& knob, tolvane::ParameterId parameter, const juce::String& caption)
{
    // Added before its text box is made: the box takes its colours from the look-and-feel
    // in force when it is created, and only as a child does the slider draw through ours.
    addAndMakeVisible (knob.slider);
    knob.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, kValueBoxWidth, kValueBoxHeight);

    knob.label.setText (caption, juce::dontSendNotification);
    knob.label.setJustificationType (juce::Justification::centred);
    knob.label.setFont (tolvane::makeFont (kCaptionFontHeight, juce::Font::bold));
    addAndMakeVisible (knob.label);

    // Range, skew, step, default and texts all come from the parameter through the attachment.
    knob.attachment = std::make_unique<juce::SliderParameterAttachment> (tolvaneProcessor.parameter (parameter),
        knob.slider);

    // A typed text that holds no number reads as NaN (see FiniteParameter): the box then
    // keeps the knob where it is, instead of moving the slider to a value it cannot show.
    knob.slider.valueFromTextFunction = [&slider = knob.slider, read = knob.slider.valueFromTextFunction] (const juce::String& text)
    {
        const auto value = read (text);
        return std::isfinite (value) ? value : slider.getValue();
    };
}

// Shows the program that is current now; it does not follow later changes made by the host.
void TolvaneEditor::addPresetSelector()
{
    const auto& presets = tolvane::kFactoryPresets;

    for (size_t i = 0; i < presets.size(); ++i)
        presetSelector.addItem (presets[i].name, static_cast<int> (i) + 1);

    presetSelector.setSelectedId (tolvaneProcessor.getCurrentProgram() + 1, juce::dontSendNotification);

    presetSelector.setColour (juce::ComboBox::backgroundColourId, kPanel);
    presetSelector.setColour (juce::ComboBox::textColourId, kGold);
    presetSelector.setColour (juce::ComboBox::outlineColourId, kGold.withAlpha (juce::uint8 { 0x80 }));

    presetSelector.onChange = [this]
    {
        const auto id = presetSelector.getSelectedId();

        if (id > 0)
            tolvaneProcessor.setCurrentProgram (id - 1);
    };

    addAndMakeVisible (presetSelector);
}

//==============================================================================
void TolvaneEditor::resized()
{
    presetSelector.setBounds (getWidth() - kSelectorRightInset, kSelectorTop, kSelectorWidth, kSelectorHeight);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto x = kFirstColumnX + kColumnPitch * kKnobs[i].column;
        const auto y = rowTop (kKnobs[i].row);

        knobs[i].label.setBounds (x, y, kKnobSize, kCaptionHeight);
        knobs[i].slider.setBounds (x, y + kCaptionHeight, kKnobSize, kKnobSize);
    }
}

void TolvaneEditor::paint (juce::Graphics& g)
{
    g.fillAll (kBg);

    auto header = getLocalBounds().removeFromTop (kHeaderHeight);
    const auto stripeWidth = header.getWidth() / 3;
    const auto band = header;

    g.setColour (kGreen);
    g.fillRect (header.removeFromLeft (stripeWidth));
    g.setColour (kGold);
    g.fillRect (header.removeFromLeft (stripeWidth));
    g.setColour (kRed);
    g.fillRect (header);

    g.setColour (kTitleColour);
    g.setFont (tolvane::makeFont (kTitleFontHeight, juce::Font::bold));
    g.drawText ("TOLVANE", band.toFloat(), juce::Justification::centred, true);

    g.setColour (kGold.withAlpha (kHeadingAlpha));
    g.setFont (tolvane::makeFont (kHeadingFontHeight, juce::Font::bold));

    for (const auto& heading : kHeadings)
        g.drawText (heading.text, heading.area, juce::Justification::centredLeft, true);
}
