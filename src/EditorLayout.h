#pragma once

// The window's palette and where each parameter's knob sits: the editor draws from these,
// and the tests that check its drawing and layout read them here too.

#include "Parameters.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tolvane::editor
{
//==============================================================================
// The palette.
inline const juce::Colour kBg { 0xFF141210 };
inline const juce::Colour kPanel { 0xFF20201D };
inline const juce::Colour kGold { 0xFFF4C531 };
inline const juce::Colour kRed { 0xFFD6322A };
inline const juce::Colour kGreen { 0xFF1F8A3B };

//==============================================================================
// The knobs: two rows of columns, each with its caption.
enum class Row
{
    spring,
    echo
};

struct KnobPlacement
{
    ParameterId parameter;
    const char* caption;
    Row row;
    int column;
};

// clang-format off
inline constexpr std::array<KnobPlacement, kNumParameters> kKnobs { {
    { ParameterId::mix,         "MIX",         Row::spring, 0 },
    { ParameterId::decay,       "DECAY",       Row::spring, 1 },
    { ParameterId::tension,     "TENSION",     Row::spring, 2 },
    { ParameterId::wobbleDepth, "WOBBLE",      Row::spring, 3 },
    { ParameterId::wobbleRate,  "RATE",        Row::spring, 4 },
    { ParameterId::springDamp,  "DAMP",        Row::spring, 5 },
    { ParameterId::delayTime,   "DLY TIME",    Row::echo,   0 },
    { ParameterId::delayFb,     "FEEDBACK",    Row::echo,   1 },
    { ParameterId::delayMix,    "DLY MIX",     Row::echo,   2 },
    { ParameterId::drive,       "BRASK DRIVE", Row::echo,   3 },
    { ParameterId::lowCut,      "LOW CUT",     Row::echo,   4 },
    { ParameterId::highCut,     "HIGH CUT",    Row::echo,   5 },
    { ParameterId::outGain,     "OUTPUT",      Row::echo,   6 },
} };
// clang-format on

constexpr bool eachParameterHasOneKnob()
{
    std::array<int, kNumParameters> knobsPerParameter {};

    for (const auto& knob : kKnobs)
        ++knobsPerParameter[indexOf (knob.parameter)];

    for (const auto count : knobsPerParameter)
        if (count != 1)
            return false;

    return true;
}

static_assert (eachParameterHasOneKnob(), "every parameter has exactly one knob");
} // namespace tolvane::editor
