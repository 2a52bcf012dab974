#pragma once

// Shared by the editor tests: an open editor over its own processor, the knob table as a
// user sees it, finding controls in the component tree, offscreen drawing, pixel
// arithmetic and running the message loop.

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace editortest
{
//==============================================================================
// The knobs as the window shows them: parameter, caption, column left edge and row top.
struct KnobCase
{
    const char* id;
    const char* caption;
    int x;
    int rowTop;
};

constexpr int kSpringRow = 72;
constexpr int kEchoRow = 204;

inline const std::vector<KnobCase> kKnobs {
    { "mix", "MIX", 12, kSpringRow },
    { "decay", "DECAY", 112, kSpringRow },
    { "tension", "TENSION", 212, kSpringRow },
    { "wobbleDepth", "WOBBLE", 312, kSpringRow },
    { "wobbleRate", "RATE", 412, kSpringRow },
    { "springDamp", "DAMP", 512, kSpringRow },
    { "delayTime", "DLY TIME", 12, kEchoRow },
    { "delayFb", "FEEDBACK", 112, kEchoRow },
    { "delayMix", "DLY MIX", 212, kEchoRow },
    { "drive", "BRASK DRIVE", 312, kEchoRow },
    { "lowCut", "LOW CUT", 412, kEchoRow },
    { "highCut", "HIGH CUT", 512, kEchoRow },
    { "outGain", "OUTPUT", 612, kEchoRow },
};

//==============================================================================
// The palette, written out here so that a wrong constant in the editor shows.
inline const juce::Colour kBg { 0xFF141210 };
inline const juce::Colour kPanel { 0xFF20201D };
inline const juce::Colour kGold { 0xFFF4C531 };
inline const juce::Colour kRed { 0xFFD6322A };
inline const juce::Colour kGreen { 0xFF1F8A3B };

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

juce::RangedAudioParameter& parameter (TolvaneProcessor&, const char* id);
float plainValue (TolvaneProcessor&, const char* id);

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
