#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string_view>

namespace tolvane
{
// A continuous parameter that only ever holds a finite value. Hosts, modulators and typed
// text can hand over NaN or an infinity; the framework's own float parameter would keep it,
// play it, show it and save it. This one ignores such a value and keeps the last finite one,
// so that neither the sound, nor a host's read-back, nor a saved project ever sees it.
class FiniteParameter final : public juce::RangedAudioParameter
{
public:
    // The text a value shows as, for a plain value and a longest length (0: any length).
    using TextOfValue = std::function<juce::String (float plainValue, int maximumLength)>;

    // The plain value a typed text holds, or nothing when it holds none.
    using ValueOfText = std::function<std::optional<float> (std::string_view text)>;

    // `hostLabel` is the unit hosts show after the value (empty for none); `textOfValue` and
    // `valueOfText` turn a value into its text and back.
    FiniteParameter (const juce::ParameterID& identifier,
        const juce::String& parameterName,
        juce::NormalisableRange<float> range,
        float plainDefault,
        const juce::String& hostLabel,
        TextOfValue textOfValue,
        ValueOfText valueOfText);

    float getValue() const override;
    void setValue (float normalisedValue) override;
    float getDefaultValue() const override;

    // Continuous for hosts, as the framework's float parameter is, whatever the range's step.
    int getNumSteps() const override;

    juce::String getText (float normalisedValue, int maximumLength) const override;

    // The normalised value of a typed text, clamped to the range; NaN when the text holds no
    // value (junk, an empty text, "nan", "inf"), which setValue ignores: callers that can
    // refuse a text check for it with std::isfinite.
    float getValueForText (const juce::String& text) const override;

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    const juce::NormalisableRange<float> range;
    const float plainDefault;
    const TextOfValue textOfValue;
    const ValueOfText valueOfText;
    std::atomic<float> plainValue;
};

// The number a typed text holds, in `unit` or none: white space around it, a leading '+',
// and the unit after it in any case are allowed; the number itself must be whole and
// finite, read the same in every locale. Nothing for any other text.
std::optional<float> typedNumber (std::string_view text, std::string_view unit);
} // namespace tolvane
