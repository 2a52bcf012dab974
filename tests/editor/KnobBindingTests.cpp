// Each knob is bound to its parameter: range, skew, default and texts come from the
// parameter; typing into the value box sets the parameter through its text conversion;
// a double-click returns to the default; a change made elsewhere moves the knob.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace
{
using namespace editortest;

// Throws instead of returning null, so a missing caption fails the test there with the caption in
// the message rather than dereferencing null later.
juce::Slider& sliderFor (juce::Component& editor, const char* caption)
{
    auto* slider = findKnob (editor, caption).slider;

    if (slider == nullptr)
        throw std::runtime_error (std::string ("no knob captioned ") + caption);

    return *slider;
}

// One part in 100000 of the value, but never below 1e-5: 2000 gets 0.02 and 0.35 gets 1e-5.
double tolerance (double value) { return 1.0e-5 * std::max (1.0, std::abs (value)); }

// An event from the main mouse source at `position`, pressed at `downAt`, with no modifiers, zero
// pressure, orientation, rotation and tilt, and the slider as both event component and originator.
// The final flag marks a drag once the position has left the press point.
juce::MouseEvent mouseEvent (juce::Slider& slider, juce::Point<float> position, juce::Point<float> downAt, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {}, 0.0f, 0.0f, 0.0f, 0.0f,
        0.0f, &slider, &slider, now, downAt, now, clicks, position != downAt);
}

// 48 is the middle of the 96-wide slider; 40 is halfway down the 80 pixels above the value box,
// which starts at y 80 within the slider.
const juce::Point<float> kKnobMiddle { 48.0f, 40.0f };

// Calls the slider's handler directly with a click count of 2, so no real clicks or desktop click
// timing are involved.
void doubleClick (juce::Slider& slider)
{
    slider.mouseDoubleClick (mouseEvent (slider, kKnobMiddle, kKnobMiddle, 2));
}

// Presses in the knob's middle, drags by the offset in steps and lets go.
void drag (juce::Slider& slider, juce::Point<float> offset)
{
    // The press comes first so the drags that follow are measured from it. An offset of (0, -50)
    // gives drags at 12.5, 25, 37.5 and 50 pixels up, and the release ends the gesture.
    slider.mouseDown (mouseEvent (slider, kKnobMiddle, kKnobMiddle, 1));

    for (const auto step : { 0.25f, 0.5f, 0.75f, 1.0f })
        slider.mouseDrag (mouseEvent (slider, kKnobMiddle + offset * step, kKnobMiddle, 1));

    slider.mouseUp (mouseEvent (slider, kKnobMiddle + offset, kKnobMiddle, 1));
}

// Types into the value box as a user does: open its editor, replace the text, press return.
testing::AssertionResult typeInto (juce::Slider& slider, const juce::String& text)
{
    // Returns an AssertionResult so ASSERT_TRUE at the caller prints which step failed.
    auto* box = findValueBox (slider);

    if (box == nullptr)
        return testing::AssertionFailure() << "no value box";

    // Opens the label's editor as a click on the box would. Without it there is no text editor to
    // type into.
    box->showEditor();
    auto* textEditor = box->getCurrentTextEditor();

    if (textEditor == nullptr)
        return testing::AssertionFailure() << "the value box does not open for typing";

    textEditor->setText (text, true);
    textEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

    // Waits for the editor to go, so the checks that follow read the parameter and the box after
    // the typed text has been handled.
    if (! runMessagesUntil ([box]
            { return box->getCurrentTextEditor() == nullptr; }))
        return testing::AssertionFailure() << "return did not close the value box's editor";

    return testing::AssertionSuccess();
}

TEST (KnobBinding, RangeSkewDefaultAndTextsComeFromTheParameter)
{
    OpenEditor open;

    for (const auto& c : kKnobs)
    {
        SCOPED_TRACE (c.caption);
        auto& slider = sliderFor (*open.editor, c.caption);
        auto& param = parameter (open.processor, c.id);
        const auto& range = param.getNormalisableRange();
        const auto min = static_cast<double> (range.start);
        const auto max = static_cast<double> (range.end);
        const auto step = static_cast<double> (range.interval);
        // The default is stored normalised, and converting it gives the plain value the slider
        // holds.
        const auto defaultValue = static_cast<double> (param.convertFrom0to1 (param.getDefaultValue()));

        EXPECT_NEAR (slider.getMinimum(), min, tolerance (min));
        EXPECT_NEAR (slider.getMaximum(), max, tolerance (max));
        EXPECT_NEAR (slider.getInterval(), step, tolerance (step));
        EXPECT_NEAR (slider.getValue(), defaultValue, tolerance (defaultValue));
        EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
        EXPECT_NEAR (slider.getDoubleClickReturnValue(), defaultValue, tolerance (defaultValue));

        // The parameter's skew: travel is the parameter's normalised value.

        for (const auto proportion : { 0.1f, 0.5f, 0.9f })
        {
            // At 0.5, a skewed range gives a value away from the arithmetic midpoint. The slider
            // must map the same way in both directions.
            const auto value = static_cast<double> (range.convertFrom0to1 (proportion));
            const auto position = static_cast<double> (proportion);
            EXPECT_NEAR (slider.proportionOfLengthToValue (position), value, tolerance (value)) << proportion;
            EXPECT_NEAR (slider.valueToProportionOfLength (value), position, 1.0e-5) << proportion;
        }

        auto* box = findValueBox (slider);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getText(), param.getText (param.getDefaultValue(), 0));
        // A normalised 1 is the range's end, so the slider's text for its maximum must equal the
        // parameter's own text for it.
        EXPECT_EQ (slider.getTextFromValue (max), param.getText (1.0f, 0));
    }
}

TEST (KnobBinding, ValueBoxesShowTheParametersTexts)
{
    OpenEditor open;

    struct ShownCase
    {
        P id;
        const char* text;
    };

    // The values of a freshly opened editor, one case per text format: percent with a space, two
    // decimals, whole numbers and one decimal.
    for (const auto& c : { ShownCase { P::mix, "35 %" }, ShownCase { P::wobbleRate, "0.80" },
             ShownCase { P::springDamp, "3500" }, ShownCase { P::outGain, "0.0" } })
    {
        SCOPED_TRACE (knobFor (c.id).caption);
        EXPECT_EQ (findValueBox (sliderFor (*open.editor, knobFor (c.id).caption))->getText(), c.text);
    }
}

TEST (KnobBinding, TypedValuesGoThroughTheParametersTextConversion)
{
    struct TypedCase
    {
        P id;
        const char* typed;
        float expected;
        const char* shown;
    };

    // The expected values show a bare "72" read as percent. "12.5 %" stores 0.125 but shows "12
    // %". "300" and "5000" stop at the range ends, 115 % and 2000. "140.4" lands on 140.
    const std::vector<TypedCase> cases {
        { P::mix, "35 %", 0.35f, "35 %" },
        { P::mix, "72", 0.72f, "72 %" },
        { P::decay, "12.5 %", 0.125f, "12 %" },
        { P::delayFb, "105 %", 1.05f, "105 %" },
        { P::delayFb, "300", 1.15f, "115 %" },
        { P::drive, "0", 0.0f, "0 %" },
        { P::wobbleRate, "2.5", 2.5f, "2.50" },
        { P::springDamp, "1200 Hz", 1200.0f, "1200" },
        { P::delayTime, "5000", 2000.0f, "2000" },
        { P::lowCut, "140.4", 140.0f, "140" },
        { P::outGain, "-6.5", -6.5f, "-6.5" },
    };

    OpenEditor open;

    for (const auto& c : cases)
    {
        const auto* caption = knobFor (c.id).caption;
        SCOPED_TRACE (testing::Message() << caption << " typed \"" << c.typed << "\"");
        auto& slider = sliderFor (*open.editor, caption);

        ASSERT_TRUE (typeInto (slider, c.typed));

        // A relative tolerance, since the stored value is a float after conversion.
        EXPECT_NEAR (plainValue (open.processor, c.id), c.expected, 1.0e-5f * std::max (1.0f, std::abs (c.expected)));
        EXPECT_EQ (findValueBox (slider)->getText(), c.shown);
    }
}

// Text that holds no finite number leaves the knob, the parameter and the box as they were:
// the box shows the value again, not a dash or a number the knob cannot take.
TEST (KnobBinding, TypedTextWithoutANumberChangesNothing)
{
    OpenEditor open;

    for (const auto id : { P::mix, P::delayTime, P::outGain })
    {
        const auto* caption = knobFor (id).caption;
        auto& slider = sliderFor (*open.editor, caption);
        const auto before = plainValue (open.processor, id);
        const auto shown = findValueBox (slider)->getText();

        // "1e39" overflows float's finite range, "-- %" has a unit but no digits, and the empty
        // string has nothing at all.
        for (const auto* typed : { "nan", "inf", "-inf", "junk", "", "1e39", "-- %" })
        {
            SCOPED_TRACE (testing::Message() << caption << " typed \"" << typed << "\"");
            ASSERT_TRUE (typeInto (slider, typed));

            // Exact equality: the parameter must not have been set at all, not merely set close to
            // its old value.
            EXPECT_EQ (plainValue (open.processor, id), before);
            EXPECT_NEAR (slider.getValue(), static_cast<double> (before), 1.0e-4 * std::max (1.0, std::abs (static_cast<double> (before))));
            EXPECT_EQ (findValueBox (slider)->getText(), shown);
        }
    }
}

TEST (KnobBinding, DoubleClickReturnsToTheParametersDefault)
{
    // Opened on program 6, so the starting values are the program's own. Each knob is still moved
    // to 0.93 before its double-click.
    OpenEditor open (6);

    for (const auto& c : kKnobs)
    {
        SCOPED_TRACE (c.caption);
        auto& param = parameter (open.processor, c.id);
        const auto defaultText = param.getText (param.getDefaultValue(), 0);
        param.setValueNotifyingHost (0.93f);

        doubleClick (sliderFor (*open.editor, c.caption));

        // Compared exactly in normalised terms: the double-click must land on the default itself,
        // not near it.
        EXPECT_EQ (param.getValue(), param.getDefaultValue());
        EXPECT_EQ (findValueBox (sliderFor (*open.editor, c.caption))->getText(), defaultText);
    }
}

TEST (KnobBinding, ChangesMadeElsewhereMoveOnlyTheirOwnKnob)
{
    OpenEditor open;

    for (const auto& c : kKnobs)
    {
        SCOPED_TRACE (c.caption);

        // A snapshot of every knob, taken before this parameter changes, for checking that the
        // others stay put.
        std::vector<double> before;

        for (const auto& other : kKnobs)
            before.push_back (sliderFor (*open.editor, other.caption).getValue());

        // As a host's automation arrives: on a thread of its own.
        auto& param = parameter (open.processor, c.id);
        std::thread host ([&param]
            { param.setValueNotifyingHost (0.8f); });
        // Joined before waiting, so the change has certainly happened. The knob itself only moves
        // once the message loop delivers the update.
        host.join();

        auto& slider = sliderFor (*open.editor, c.caption);
        const auto expected = static_cast<double> (param.convertFrom0to1 (0.8f));
        ASSERT_TRUE (runMessagesUntil ([&]
            { return std::abs (slider.getValue() - expected) <= tolerance (expected); }))
            << "the knob stayed at " << slider.getValue();

        EXPECT_EQ (findValueBox (slider)->getText(), param.getCurrentValueAsText());

        // Exact equality: the other knobs must not have been touched by this parameter's update.
        for (size_t i = 0; i < kKnobs.size(); ++i)
        {
            if (kKnobs[i].id != c.id)
            {
                EXPECT_EQ (sliderFor (*open.editor, kKnobs[i].caption).getValue(), before[i]) << kKnobs[i].caption;
            }
        }
    }
}

TEST (KnobBinding, DraggingUpOrRightTurnsTheKnobAsOneGesture)
{
    struct GestureCounter final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        // Counts starts and ends separately, so a drag that begins twice or never ends shows up.
        void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended) += 1; }
        int begun = 0, ended = 0;
    };

    // The framework's drag covers the whole travel in 250 pixels, summing right and up.
    struct DragCase
    {
        juce::Point<float> offset;
        float travel;
    };

    // Travel is (right - down) / 250. (0, -50) and (50, 0) both give 50 / 250 = 0.2, (25, -25)
    // gives the same, and (-40, 15) gives -55 / 250 = -0.22.
    const std::vector<DragCase> drags {
        { { 0.0f, -50.0f }, 0.2f },
        { { 50.0f, 0.0f }, 0.2f },
        { { 25.0f, -25.0f }, 0.2f },
        { { -40.0f, 15.0f }, -0.22f },
    };

    OpenEditor open;

    for (const auto& c : kKnobs)
    {
        for (const auto& d : drags)
        {
            SCOPED_TRACE (testing::Message() << c.caption << " dragged by " << d.offset.toString());
            auto& param = parameter (open.processor, c.id);
            // Starting at 0.5 leaves room both ways: 0.5 - 0.22 and 0.5 + 0.2 stay inside 0 to 1.
            param.setValueNotifyingHost (0.5f);
            const auto start = param.getValue();

            GestureCounter gestures;
            // The listener is attached only around the drag and removed before the local counter
            // goes out of scope.
            param.addListener (&gestures);
            drag (sliderFor (*open.editor, c.caption), d.offset);
            param.removeListener (&gestures);

            // Within a step of the parameter's grid.
            EXPECT_NEAR (param.getValue(), start + d.travel, 3.0e-3f);
            // All four drag events must fall within one gesture, begun on the press and ended on
            // the release.
            EXPECT_EQ (gestures.begun, 1);
            EXPECT_EQ (gestures.ended, 1);
        }
    }
}
} // namespace
