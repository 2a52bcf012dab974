#pragma once

// Shared by the editor tests: an open editor over its own processor, the knob table as a
// user sees it, finding controls in the component tree, offscreen drawing, pixel
// arithmetic and running the message loop.

#include "EditorLayout.h"
#include "ParameterAccess.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace editortest
{
//==============================================================================
// The knobs as the window shows them: the editor's own list of parameters and captions,
// placed by the layout a user sees (columns 100 apart from x = 12, rows at 72 and 204).
struct KnobCase
{
    tolvane::ParameterId id;
    const char* caption;
    int x;
    int rowTop;
};

constexpr int kSpringRow = 72;
constexpr int kEchoRow = 204;

inline const std::vector<KnobCase> kKnobs = []
{
    std::vector<KnobCase> knobs;

    for (const auto& knob : tolvane::editor::kKnobs)
        knobs.push_back ({ knob.parameter, knob.caption, 12 + 100 * knob.column,
            knob.row == tolvane::editor::Row::spring ? kSpringRow : kEchoRow });

    return knobs;
}();

const KnobCase& knobFor (tolvane::ParameterId);

using tolvane::editor::kBg;
using tolvane::editor::kGold;
using tolvane::editor::kGreen;
using tolvane::editor::kPanel;
using tolvane::editor::kRed;
using P = tolvane::ParameterId;
using tolvane::test::parameter;
using tolvane::test::plainValue;

//==============================================================================
// A processor with its editor open, as a host holds them. The editor goes first.
struct OpenEditor
{
    OpenEditor();
    explicit OpenEditor (int programBeforeOpening);
    ~OpenEditor();

    TolvaneProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// Closes a window as a host's plug-in wrapper does: the processor hears of it first (JUCE 8
// leaves that to the wrapper, and until then will not open another window), then the window
// goes and the messages it left are delivered.
void closeEditor (juce::AudioProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& editor);

// A window opened over a processor that outlives it.
struct OpenEditorOver
{
    explicit OpenEditorOver (TolvaneProcessor&);
    ~OpenEditorOver();

    TolvaneProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// One knob's controls, found in the editor's component tree.
struct KnobControls
{
    juce::Label* caption = nullptr;
    juce::Slider* slider = nullptr;
};

// The caption label showing this text and the slider added just before it.
KnobControls findKnob (juce::Component& editor, const juce::String& caption);

juce::ComboBox* findSelector (juce::Component& editor);

// The editable box under a slider that shows its value.
juce::Label* findValueBox (juce::Slider& slider);

//==============================================================================
// The editor and its children painted by the software renderer, with no display.
juce::Image render (juce::Component&);

// "FF141210": colours compare readably in failure messages.
std::string argb (juce::Colour);

// A pixel fully covered by `top`, composed over the opaque `bottom` with the software
// renderer's integer arithmetic: the top colour premultiplied and rounded, the bottom
// scaled by 256 - alpha and truncated.
juce::Colour over (juce::Colour top, juce::Colour bottom);

// The sum of the differences of red, green and blue.
int distance (juce::Colour, juce::Colour);

// The pixel of the area that differs most from the background: the fullest-covered pixel
// of text drawn on it.
juce::Colour inkiest (const juce::Image&, juce::Rectangle<int> area, juce::Colour background);

// Whether every channel of every pixel of the area lies between the background's and the
// ink's (give or take the renderer's rounding): text drawn with that ink and nothing else.
bool onlyInkAndBackground (const juce::Image&, juce::Rectangle<int> area, juce::Colour background, juce::Colour ink);

// The smallest rectangle holding every pixel of the area that is not the background.
juce::Rectangle<int> inkBounds (const juce::Image&, juce::Rectangle<int> area, juce::Colour background);

//==============================================================================
// Dispatches the message thread's pending messages until the condition holds or the time
// runs out (generously: machines are busy); true when the condition held.
bool runMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 10000);

// Delivers what is pending now and what that posts in turn.
void drainMessages();
} // namespace editortest
