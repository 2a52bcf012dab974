/*
 * Turns typed text into parameter values and keeps a continuous parameter's plain value finite.
 * typedNumber strips spaces, the unit and a leading '+', then lets state::numberIn read the rest,
 * refusing anything beyond float's range. FiniteParameter holds a plain atomic float and converts
 * through its range on every normalised get and set. setValue drops non-finite input, and
 * getValueForText answers NaN for a text with no value, which setValue would then ignore.
 */
#include "FiniteParameter.h"

#include "SavedState.h"

#include <cctype>
#include <cmath>

namespace tolvane
{
namespace
{
std::string_view trimmed (std::string_view text)
{
    const auto isSpace = [] (char c) { return std::isspace (static_cast<unsigned char> (c)) != 0; };

    while (! text.empty() && isSpace (text.front()))
        text.remove_prefix (1);
    while (! text.empty() && isSpace (text.back()))
        text.remove_suffix (1);

    return text;
}

// An empty suffix never matches, so a unit of "" strips nothing; case folds byte by byte, so only
// ASCII letters compare without case.
bool endsWithIgnoringCase (std::string_view text, std::string_view suffix)
{
    if (suffix.empty() || text.size() < suffix.size())
        return false;

    const auto end = text.substr (text.size() - suffix.size());

    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower (static_cast<unsigned char> (end[i])) != std::tolower (static_cast<unsigned char> (suffix[i])))
            return false;

    return true;
}
} // namespace

// Example: " +444 MS " with unit "ms" trims to "+444 MS", loses "MS" and the trailing space to
// become "+444", then loses the '+', leaving "444" for numberIn.
std::optional<float> typedNumber (std::string_view text, std::string_view unit)
{
    text = trimmed (text);

    if (endsWithIgnoringCase (text, unit))
        text = trimmed (text.substr (0, text.size() - unit.size()));

    // Only one '+' is removed, after the unit, and what follows is not trimmed again.
    if (! text.empty() && text.front() == '+')
        text.remove_prefix (1);

    const auto number = state::numberIn (text);

    // Finite as a double yet beyond float's range (1e39) is no value a parameter can take.
    if (! number || ! (std::abs (*number) <= static_cast<double> (std::numeric_limits<float>::max())))
        return {};

    return static_cast<float> (*number);
}

//==============================================================================
FiniteParameter::FiniteParameter (const juce::ParameterID& identifier,
    const juce::String& parameterName,
    juce::NormalisableRange<float> rangeToUse,
    float plainDefaultToUse,
    const juce::String& hostLabel,
    TextOfValue textOfValueToUse,
    ValueOfText valueOfTextToUse) :
    juce::RangedAudioParameter (identifier, parameterName, juce::AudioProcessorParameterWithIDAttributes().withLabel (hostLabel)),
    range (rangeToUse),
    plainDefault (plainDefaultToUse),
    textOfValue (std::move (textOfValueToUse)),
    valueOfText (std::move (valueOfTextToUse)),
    plainValue (plainDefaultToUse)
{
}

float FiniteParameter::getValue() const { return convertTo0to1 (plainValue.load (std::memory_order_relaxed)); }

void FiniteParameter::setValue (float normalisedValue)
{
    // A NaN or infinity leaves the last finite plain value in place.
    if (std::isfinite (normalisedValue))
        plainValue.store (convertFrom0to1 (normalisedValue), std::memory_order_relaxed);
}

float FiniteParameter::getDefaultValue() const { return convertTo0to1 (plainDefault); }

int FiniteParameter::getNumSteps() const { return juce::AudioProcessor::getDefaultNumParameterSteps(); }

juce::String FiniteParameter::getText (float normalisedValue, int maximumLength) const
{
    return textOfValue (convertFrom0to1 (normalisedValue), maximumLength);
}

float FiniteParameter::getValueForText (const juce::String& text) const
{
    const auto utf8 = text.toStdString();

    if (const auto plain = valueOfText (utf8))
        return convertTo0to1 (*plain);

    return std::numeric_limits<float>::quiet_NaN();
}
} // namespace tolvane
