// Where the window puts its controls and how they are set up: a fixed 720 x 380 window,
// the selector in the header, each caption directly above its knob in two rows.

#include "EditorTestSupport.h"

#include "PluginEditor.h"

#include <gtest/gtest.h>

namespace
{
using namespace editortest;

TEST (EditorLayout, FixedWindowOf720By380)
{
    OpenEditor open;
    auto& editor = *open.editor;

    EXPECT_EQ (editor.getWidth(), 720);
    EXPECT_EQ (editor.getHeight(), 380);
    EXPECT_FALSE (editor.isResizable());
    // No corner resizer component exists.
    EXPECT_EQ (editor.resizableCorner, nullptr);

    // The framework's own constrainer, with no limits set.
    const juce::ComponentBoundsConstrainer unlimited;
    // Compared with a default-constructed constrainer: no limits beyond the framework's defaults
    // are set.
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), unlimited.getMinimumWidth());
    EXPECT_EQ (constrainer->getMaximumWidth(), unlimited.getMaximumWidth());
    EXPECT_EQ (constrainer->getMinimumHeight(), unlimited.getMinimumHeight());
    EXPECT_EQ (constrainer->getMaximumHeight(), unlimited.getMaximumHeight());
    // Opening through the processor registered this editor as the active one.
    EXPECT_EQ (open.processor.getActiveEditor(), &editor);
}

TEST (EditorLayout, ChildrenAreThirteenKnobsWithCaptionsThenTheSelector)
{
    OpenEditor open;
    const auto& children = open.editor->getChildren();

    // Nothing else: no resizer corner, no extra panels.
    ASSERT_EQ (children.size(), static_cast<int> (2 * kKnobs.size() + 1));

    // Children come in table order, slider at 2i and caption at 2i + 1, with the selector after
    // all of them.
    for (size_t i = 0; i < kKnobs.size(); ++i)
    {
        SCOPED_TRACE (kKnobs[i].caption);
        EXPECT_NE (dynamic_cast<juce::Slider*> (children[static_cast<int> (2 * i)]), nullptr);
        auto* caption = dynamic_cast<juce::Label*> (children[static_cast<int> (2 * i + 1)]);
        ASSERT_NE (caption, nullptr);
        EXPECT_EQ (caption->getText(), kKnobs[i].caption);
    }

    EXPECT_NE (dynamic_cast<juce::ComboBox*> (children.getLast()), nullptr) << "the selector is added last";

    for (auto* child : children)
    {
        EXPECT_TRUE (child->isVisible());
        // Every child is unnamed, so none can be found by name.
        EXPECT_EQ (child->getName(), "");
    }
}

TEST (EditorLayout, BoundsOfEveryChild)
{
    OpenEditor open;
    auto& editor = *open.editor;

    auto* selector = findSelector (editor);
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getBounds(), juce::Rectangle<int> (524, 10, 184, 24));

    for (const auto& knob : kKnobs)
    {
        SCOPED_TRACE (knob.caption);
        const auto controls = findKnob (editor, knob.caption);
        ASSERT_NE (controls.caption, nullptr);
        ASSERT_NE (controls.slider, nullptr);

        // In column 1 of the spring row, the caption is (112, 72, 96, 16) and the slider fills the
        // 96 x 96 square below it, from y 88.
        EXPECT_EQ (controls.caption->getBounds(), juce::Rectangle<int> (knob.x, knob.rowTop, 96, 16));
        EXPECT_EQ (controls.slider->getBounds(), juce::Rectangle<int> (knob.x, knob.rowTop + 16, 96, 96));

        auto* valueBox = findValueBox (*controls.slider);
        ASSERT_NE (valueBox, nullptr);
        // In slider coordinates: (96 - 70) / 2 = 13 from the left, and 80 + 16 = 96 puts the box's
        // bottom on the slider's edge.
        EXPECT_EQ (valueBox->getBounds(), juce::Rectangle<int> (13, 80, 70, 16)) << "centred under the knob";
    }
}

TEST (EditorLayout, KnobsCaptionsAndSelectorAreSetUpAsUsersExpect)
{
    OpenEditor open;
    auto& editor = *open.editor;

    EXPECT_NE (dynamic_cast<BraskLookAndFeel*> (&editor.getLookAndFeel()), nullptr);

    for (const auto& knob : kKnobs)
    {
        SCOPED_TRACE (knob.caption);
        const auto controls = findKnob (editor, knob.caption);
        ASSERT_NE (controls.slider, nullptr);
        auto& slider = *controls.slider;

        // Dragging either way turns it; the travel keeps the framework's 216 to 504 degrees.
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        const auto rotary = slider.getRotaryParameters();
        EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi * 1.2f);
        EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::MathConstants<float>::pi * 2.8f);
        EXPECT_TRUE (rotary.stopAtEnd);

        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (slider.isTextBoxEditable());
        // The knobs draw with the editor's look rather than one of their own.
        EXPECT_EQ (&slider.getLookAndFeel(), &editor.getLookAndFeel());

        const auto& caption = *controls.caption;
        EXPECT_EQ (caption.getJustificationType(), juce::Justification::centred);
        EXPECT_FLOAT_EQ (caption.getFont().getHeight(), 12.0f);
        EXPECT_TRUE (caption.getFont().isBold());
        // A caption not attached to its slider; its bounds come from the editor alone.
        EXPECT_EQ (caption.getAttachedComponent(), nullptr) << "placed by the editor, not attached";
    }

    auto* selector = findSelector (editor);
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (argb (selector->findColour (juce::ComboBox::backgroundColourId)), argb (kPanel));
    EXPECT_EQ (argb (selector->findColour (juce::ComboBox::textColourId)), argb (kGold));
    EXPECT_EQ (argb (selector->findColour (juce::ComboBox::outlineColourId)), "80F4C531") << "gold at half alpha";
}
} // namespace
