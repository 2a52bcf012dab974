/*
 * Helpers for editor tests: opening an editor on a processor and closing it, finding the editor's
 * child controls, painting it into a software image, and reading colours back from that image.
 * OpenEditor builds its editor from its own processor member, and OpenEditorOver from a processor
 * it is given. Both close through closeEditor. The pixel helpers measure colours by their summed
 * channel difference and allow one step of rounding where a blend is partly covered.
 */
#include "EditorTestSupport.h"

#include "MessagePump.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace editortest
{
OpenEditor::OpenEditor() :
    editor (processor.createEditorIfNeeded())
{
}

OpenEditor::OpenEditor (int programBeforeOpening)
{
    // The program is chosen first so that the editor is created on that program's values.
    processor.setCurrentProgram (programBeforeOpening);
    editor.reset (processor.createEditorIfNeeded());
}

void closeEditor (juce::AudioProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    // The processor is told before the editor is destroyed, so it forgets its active editor.
    // drainMessages then delivers whatever the teardown posted before the next test runs.
    if (editor != nullptr)
        processor.editorBeingDeleted (editor.get());

    editor.reset();
    drainMessages();
}

OpenEditor::~OpenEditor()
{
    closeEditor (processor, editor);
}

OpenEditorOver::OpenEditorOver (TolvaneProcessor& processorToOpen) :
    processor (processorToOpen), editor (processor.createEditorIfNeeded())
{
}

OpenEditorOver::~OpenEditorOver()
{
    closeEditor (processor, editor);
}

KnobControls findKnob (juce::Component& editor, const juce::String& caption)
{
    const auto& children = editor.getChildren();

    // Each caption label is expected to follow its slider among the editor's children, so label i
    // is paired with child i - 1 and the search starts at 1. With no matching label the result is
    // empty, and the slider is null if child i - 1 is not a Slider.
    for (int i = 1; i < children.size(); ++i)
    {
        auto* label = dynamic_cast<juce::Label*> (children[i]);

        if (label != nullptr && label->getText() == caption)
            return { label, dynamic_cast<juce::Slider*> (children[i - 1]) };
    }

    return {};
}

juce::ComboBox* findSelector (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* selector = dynamic_cast<juce::ComboBox*> (child))
            return selector;

    return nullptr;
}

juce::Label* findValueBox (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            return box;

    return nullptr;
}

const KnobCase& knobFor (tolvane::ParameterId id)
{
    for (const auto& knob : kKnobs)
        if (knob.id == id)
            return knob;

    // Throwing, rather than returning a default knob, makes a test fail with the identifier it
    // asked for.
    throw std::runtime_error ("no knob for " + tolvane::test::identifierOf (id).toStdString());
}

//==============================================================================
juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

std::string argb (juce::Colour colour)
{
    return colour.toDisplayString (true).toStdString();
}

juce::Colour over (juce::Colour top, juce::Colour bottom)
{
    // Integer blend per channel. For example, 0xD9 black over gold: the top terms are 0, and each
    // gold channel is scaled by 256 - 217 = 39 and shifted right by 8. At alpha 0xFF the top
    // passes unchanged and b * 1 >> 8 is 0.
    const auto alpha = static_cast<int> (top.getAlpha());

    const auto channel = [alpha] (int t, int b)
    {
        const auto premultiplied = alpha == 0xFF ? t : (t * alpha + 0x7F) >> 8;
        return static_cast<juce::uint8> (std::min (255, premultiplied + ((b * (256 - alpha)) >> 8)));
    };

    return juce::Colour (channel (top.getRed(), bottom.getRed()),
        channel (top.getGreen(), bottom.getGreen()),
        channel (top.getBlue(), bottom.getBlue()),
        juce::uint8 { 0xFF });
}

int distance (juce::Colour a, juce::Colour b)
{
    // Alpha is ignored, so the result runs from 0 to 765.
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
           + std::abs (a.getBlue() - b.getBlue());
}

namespace
{
// Within one step either way: partial coverage truncates each term of the blend.
bool between (int value, int a, int b)
{
    return value >= std::min (a, b) - 1 && value <= std::max (a, b) + 1;
}
} // namespace

juce::Colour inkiest (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    // An empty area returns the background. On ties the first pixel found is kept.
    auto best = background;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto pixel = image.getPixelAt (x, y); distance (pixel, background) > distance (best, background))
                best = pixel;

    return best;
}

bool onlyInkAndBackground (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, juce::Colour ink)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            // Each channel has to lie between the background and the ink, with one step of slack.
            if (! (between (pixel.getRed(), background.getRed(), ink.getRed())
                    && between (pixel.getGreen(), background.getGreen(), ink.getGreen())
                    && between (pixel.getBlue(), background.getBlue(), ink.getBlue())))
                return false;
        }
    }

    return true;
}

juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    juce::Rectangle<int> bounds;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            // This is an exact comparison including alpha, so any blended edge pixel counts as
            // ink. If no pixel differs, the result stays empty.
            if (image.getPixelAt (x, y) != background)
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                bounds = bounds.isEmpty() ? pixel : bounds.getUnion (pixel);
            }
        }
    }

    return bounds;
}

//==============================================================================
bool runMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    // The condition is tested before the deadline, so a condition that is already true succeeds
    // even with a timeout of 0.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        tolvane::test::dispatchPendingMessages();
        juce::Thread::sleep (1);
    }

    return true;
}

void drainMessages()
{
    // Long enough for what the pending messages post in turn to be delivered too.
    tolvane::test::runMessageLoopFor (20);
}
} // namespace editortest
