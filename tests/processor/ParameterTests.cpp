// The thirteen parameters as a host and the editor see them: identity, order, ranges,
// defaults, labels, texts and the conversions between plain and normalised values.

#include "FiniteParameter.h"
#include "ParameterAccess.h"
#include "ParameterTexts.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace
{
using tolvane::kParameters;
using tolvane::ParameterId;
using tolvane::test::expectedLabel;
using tolvane::test::expectedText;
using tolvane::test::identifierOf;
using tolvane::test::plainValue;

// Used only by TypedPercentTextReadsBackAsTheValueShown to skip every parameter whose table unit
// is not kPercent.
bool isPercent (const tolvane::ParameterInfo& info) { return info.unit == tolvane::kPercent; }

// The parameter through the interface a host uses.
juce::RangedAudioParameter& floatParameter (TolvaneProcessor& processor, ParameterId id)
{
    // getParameter gives nullptr for an unknown identifier, and dynamic_cast of nullptr is
    // nullptr, so an unknown identifier and a parameter of another type both end in the throw
    // below.
    auto* parameter = processor.apvts.getParameter (identifierOf (id));

    // Throwing with the identifier makes a missing or wrongly typed parameter fail the test with
    // its name, instead of dereferencing null.
    if (dynamic_cast<tolvane::FiniteParameter*> (parameter) == nullptr)
        throw std::runtime_error ("no float parameter " + identifierOf (id).toStdString());

    return *parameter;
}

// The host's list must hold exactly the table's parameters, in table order, each with version hint
// 1 and an index equal to its position.
TEST (Parameters, HostSeesThirteenInTableOrderWithVersionHintOne)
{
    TolvaneProcessor processor;
    const auto& parameters = processor.getParameters();

    // An ASSERT, because the loop below indexes kParameters by the host's count and would read
    // past its end if the counts differed.
    ASSERT_EQ (parameters.size(), static_cast<int> (kParameters.size()));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& expected = kParameters[static_cast<size_t> (i)];
        SCOPED_TRACE (expected.name);

        // getParameters hands out base pointers; only the WithID subclass carries the identifier
        // and version hint.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), identifierOf (expected.id));
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_EQ (withId->getParameterIndex(), i);
        // The host's list, the tree's lookup by identifier and processor.parameter must give one
        // and the same object, not copies.
        EXPECT_EQ (parameters[i], processor.apvts.getParameter (identifierOf (expected.id)));
        EXPECT_EQ (parameters[i], &processor.parameter (expected.id));
    }
}

// Each parameter's range fields must equal the table's exactly, and its label, default, end texts
// and flags must match what a host reads.
TEST (Parameters, RangesDefaultsLabelsAndTexts)
{
    TolvaneProcessor processor;

    for (const auto& expected : kParameters)
    {
        SCOPED_TRACE (expected.name);
        auto& parameter = floatParameter (processor, expected.id);
        const auto& range = parameter.getNormalisableRange();

        EXPECT_EQ (parameter.getName (100), expected.name);
        EXPECT_EQ (range.start, expected.min);
        EXPECT_EQ (range.end, expected.max);
        EXPECT_EQ (range.interval, expected.step);
        EXPECT_EQ (range.skew, expected.skew);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_EQ (parameter.getLabel(), expectedLabel (expected));
        // EXPECT_EQ rather than a float tolerance: the stored plain default must be bit for bit
        // the table's number.
        EXPECT_EQ (plainValue (processor, expected.id), expected.defaultValue)
            << "what the sound and a save use: the default as written, on every framework version";
        // Through the normalised default and back, only near equality is asked, since that round
        // trip may lose precision.
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getDefaultValue()), expected.defaultValue);

        EXPECT_EQ (parameter.getCurrentValueAsText(), expectedText (expected, expected.defaultValue));
        // getText takes a normalised value, so 0 and 1 must give the texts of the range's minimum
        // and maximum.
        EXPECT_EQ (parameter.getText (0.0f, 0), expectedText (expected, expected.min));
        EXPECT_EQ (parameter.getText (1.0f, 0), expectedText (expected, expected.max));

        EXPECT_TRUE (parameter.isAutomatable());
        EXPECT_FALSE (parameter.isMetaParameter());
        EXPECT_FALSE (parameter.isOrientationInverted());
        // Every parameter reports itself as continuous, not discrete and not boolean, to a host.
        EXPECT_FALSE (parameter.isDiscrete());
        EXPECT_FALSE (parameter.isBoolean());
        EXPECT_EQ (parameter.getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
}

// Percent parameters show whole percent with " %", wobbleRate two decimals, springDamp and
// delayTime whole numbers, outGain one decimal.
TEST (Parameters, TextsAsAUserReadsThem)
{
    TolvaneProcessor processor;

    struct TextCase
    {
        ParameterId id;
        float plain;
        const char* text;
    };

    // delayFb at 1.15 checks that percent text goes past 100, as "115 %".
    for (const auto& c : { TextCase { ParameterId::mix, 0.35f, "35 %" },
             TextCase { ParameterId::delayFb, 1.15f, "115 %" },
             TextCase { ParameterId::wobbleRate, 0.8f, "0.80" },
             TextCase { ParameterId::wobbleRate, 12.0f, "12.00" },
             TextCase { ParameterId::springDamp, 3500.0f, "3500" },
             TextCase { ParameterId::delayTime, 20.0f, "20" },
             TextCase { ParameterId::outGain, 0.0f, "0.0" },
             TextCase { ParameterId::outGain, -24.0f, "-24.0" } })
    {
        auto& parameter = floatParameter (processor, c.id);
        // The plain value is converted to normalised first, because getText takes normalised
        // input; a length of 0 is given, so no shortening applies.
        EXPECT_EQ (parameter.getText (parameter.convertTo0to1 (c.plain), 0), c.text) << c.text;
    }

    EXPECT_EQ (floatParameter (processor, ParameterId::mix).getName (100), "Mix");
    EXPECT_EQ (floatParameter (processor, ParameterId::outGain).getLabel(), "dB");
}

TEST (Parameters, PercentTextIsNeverShortenedOtherTextsAre)
{
    TolvaneProcessor processor;

    // A length of 2 or 1 must leave percent text whole: mix stays "35 %", and delayFb at
    // normalised 1 (its maximum, 1.15) stays "115 %".
    EXPECT_EQ (floatParameter (processor, ParameterId::mix).getText (0.35f, 2), "35 %");
    EXPECT_EQ (floatParameter (processor, ParameterId::delayFb).getText (1.0f, 1), "115 %");

    auto& damp = floatParameter (processor, ParameterId::springDamp);
    // Other texts obey the length: "3500" cut to 2 characters is "35".
    EXPECT_EQ (damp.getText (damp.convertTo0to1 (3500.0f), 2), "35");
}

// Rounding is half to even: 12.5 becomes 12 and 37.5 becomes 38; 0.1 and 99.9 percent round to 0
// and 100.
TEST (Parameters, PercentTextRoundsHalvesToEven)
{
    TolvaneProcessor processor;
    auto& mix = floatParameter (processor, ParameterId::mix);

    // 0.125 and 0.375 are exact in single precision: 12.5 and 37.5 percent.
    EXPECT_EQ (mix.getText (mix.convertTo0to1 (0.125f), 0), "12 %");
    EXPECT_EQ (mix.getText (mix.convertTo0to1 (0.375f), 0), "38 %");
    EXPECT_EQ (mix.getText (mix.convertTo0to1 (0.001f), 0), "0 %");
    EXPECT_EQ (mix.getText (mix.convertTo0to1 (0.999f), 0), "100 %");
}

// Both signs of NaN must show the dash, and an infinity is clamped by the range before formatting.
TEST (Parameters, PercentTextOfANaNIsADashNotAGarbageNumber)
{
    // A host may hand over any float; casting a NaN to int is undefined (it used to show as
    // "-2147483648 %", and the sanitizer build stops on it).
    TolvaneProcessor processor;
    auto& mix = floatParameter (processor, ParameterId::mix);
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    EXPECT_EQ (mix.getText (nan, 0), "-- %");
    EXPECT_EQ (mix.getText (-nan, 0), "-- %");
    EXPECT_EQ (mix.getText (std::numeric_limits<float>::infinity(), 0), "100 %") << "the range clamps infinities";

    // The dash text must read back as NaN, which is the same refusal a typed junk text gets.
    EXPECT_TRUE (std::isnan (mix.getValueForText (mix.getText (nan, 0)))) << "the dash reads back as no number";
}

// Hosts, modulators and typed text can hand over NaN or an infinity, by every route a host
// has. None of them reaches the parameter: it keeps its value, the audio thread's copy
// keeps it, and a save writes it.
TEST (Parameters, NonFiniteValuesLeaveEveryParameterAsItWas)
{
    using Route = void (*) (juce::RangedAudioParameter&, float);
    // Three routes a host can use: setValue, setValueNotifyingHost, and typed text, where
    // juce::String formats the non-finite float and getValueForText parses it back.
    const std::pair<const char*, Route> routes[] {
        { "setValue", [] (juce::RangedAudioParameter& p, float v) { p.setValue (v); } },
        { "setValueNotifyingHost", [] (juce::RangedAudioParameter& p, float v) { p.setValueNotifyingHost (v); } },
        { "typed text", [] (juce::RangedAudioParameter& p, float v) { p.setValueNotifyingHost (p.getValueForText (juce::String (v))); } },
    };
    // Both signs of NaN and both infinities, so each parameter is hit with 3 × 4 = 12 attempts.
    const float nonFinite[] { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };

    TolvaneProcessor processor;
    // A preset is chosen so that the values that must survive are that preset's.
    processor.setCurrentProgram (5);
    juce::MemoryBlock before;
    // The saved block before the attempts, compared byte for byte with one taken after them all.
    processor.getStateInformation (before);

    for (const auto& info : kParameters)
    {
        auto& parameter = floatParameter (processor, info.id);
        // Both values are recorded before any attempt and must stay exactly equal after each one,
        // not merely close.
        const auto normalised = parameter.getValue();
        const auto plain = plainValue (processor, info.id);

        for (const auto& [route, apply] : routes)
            for (const auto value : nonFinite)
            {
                SCOPED_TRACE (info.name + std::string (" by ") + route + " = " + std::to_string (value));
                apply (parameter, value);
                EXPECT_EQ (parameter.getValue(), normalised);
                EXPECT_EQ (plainValue (processor, info.id), plain);
                // Whatever normalised value is stored must still convert to a finite plain value.
                EXPECT_TRUE (std::isfinite (parameter.convertFrom0to1 (parameter.getValue())));
            }
    }

    juce::MemoryBlock after;
    processor.getStateInformation (after);
    EXPECT_EQ (after, before) << "a save writes the last finite values";
}

// A typed text counts only when it is a finite number, in the parameter's unit or none.
TEST (Parameters, TypedTextMustBeAFiniteNumber)
{
    TolvaneProcessor processor;

    // A NaN in plain marks a text that must be refused.
    struct Typed
    {
        ParameterId id;
        const char* text;
        float plain; // NaN: refused
    };

    const auto refused = std::numeric_limits<float>::quiet_NaN();

    // Accepted: spaces around the number, the unit with or without a space and in any case, a plus
    // sign and exponent notation. Refused: overflow past float ("1e39"), empty text, words, nan
    // and inf spellings, another unit, a doubled unit, leading text and hex.
    for (const auto& [id, text, plain] : { Typed { ParameterId::mix, "35", 0.35f },
             Typed { ParameterId::mix, " 35 % ", 0.35f },
             Typed { ParameterId::mix, "35%", 0.35f },
             Typed { ParameterId::mix, "+35", 0.35f },
             Typed { ParameterId::delayTime, "444 ms", 444.0f },
             Typed { ParameterId::delayTime, "444MS", 444.0f },
             Typed { ParameterId::delayTime, "4.44e2", 444.0f },
             Typed { ParameterId::outGain, "-3dB", -3.0f },
             Typed { ParameterId::outGain, "+3 dB", 3.0f },
             Typed { ParameterId::highCut, "1e39", refused },
             Typed { ParameterId::mix, "", refused },
             Typed { ParameterId::mix, "junk", refused },
             Typed { ParameterId::mix, "nan", refused },
             Typed { ParameterId::mix, "NaN %", refused },
             Typed { ParameterId::mix, "inf", refused },
             Typed { ParameterId::mix, "-inf", refused },
             Typed { ParameterId::mix, "35 dB", refused },
             Typed { ParameterId::mix, "35 % %", refused },
             Typed { ParameterId::mix, "abc 35", refused },
             Typed { ParameterId::mix, "0x10", refused },
             Typed { ParameterId::delayTime, "444 Hz", refused } })
    {
        SCOPED_TRACE (text);
        auto& parameter = floatParameter (processor, id);
        // A refused text must give NaN, not a value clamped into the range.
        const auto normalised = parameter.getValueForText (text);

        if (std::isnan (plain))
            EXPECT_TRUE (std::isnan (normalised)) << normalised;
        else
            EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (normalised), plain);
    }
}

// Normalised to plain conversion follows each table skew, and setting a normalised value by the
// host route lands on the same plain value the processor reads.
TEST (Parameters, NormalisedAndPlainValuesFollowTheSkew)
{
    TolvaneProcessor processor;

    struct Conversion
    {
        ParameterId id;
        float normalised;
        float plain;
    };

    // delayTime at 0.5: 1980 × 0.5^2.5 + 20 = 370.0 after snapping to 1 ms.
    for (const auto& c : { Conversion { ParameterId::delayTime, 0.5f, 370.0f },
             Conversion { ParameterId::springDamp, 0.0f, 800.0f },
             Conversion { ParameterId::springDamp, 1.0f, 12000.0f },
             Conversion { ParameterId::outGain, 0.5f, -6.0f },
             Conversion { ParameterId::delayFb, 1.0f, 1.15f } })
    {
        SCOPED_TRACE (identifierOf (c.id));
        auto& parameter = floatParameter (processor, c.id);
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (c.normalised), c.plain);

        // Set through setValueNotifyingHost, so both the parameter's stored value and the
        // processor's plain value are checked after the host route.
        parameter.setValueNotifyingHost (c.normalised);
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getValue()), c.plain);
        EXPECT_FLOAT_EQ (plainValue (processor, c.id), c.plain);
    }

    auto& delayTime = floatParameter (processor, ParameterId::delayTime);
    // convertTo0to1 clamps: 5000 lies above delayTime's maximum and gives 1; -5 lies below its
    // minimum and gives 0.
    EXPECT_EQ (delayTime.convertTo0to1 (5000.0f), 1.0f) << "a plain value beyond the range clamps";
    EXPECT_EQ (delayTime.convertTo0to1 (-5.0f), 0.0f);
}

// Lookups are exact: case variants, a trailing space, a display name, the empty string and
// "bypass" find nothing.
TEST (Parameters, IdentifiersAreExactAndCaseSensitive)
{
    TolvaneProcessor processor;

    for (const auto* unknown : { "Mix", "MIX", "mix ", "Reverb Decay", "wobbledepth", "", "bypass" })
    {
        SCOPED_TRACE (unknown);
        EXPECT_EQ (processor.apvts.getParameter (unknown), nullptr);
        // The raw value lookup must refuse the same names as getParameter.
        EXPECT_EQ (processor.apvts.getRawParameterValue (unknown), nullptr);
    }
}

// For percent parameters, typed text with or without "%" reads as percent, and 1000 % clamps to
// the table maximum.
TEST (Parameters, TypedPercentTextReadsBackAsTheValueShown)
{
    TolvaneProcessor processor;

    for (const auto& expected : kParameters)
    {
        if (! isPercent (expected))
            continue;

        SCOPED_TRACE (expected.name);
        auto& parameter = floatParameter (processor, expected.id);

        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getValueForText ("35 %")), 0.35f);
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getValueForText ("35")), 0.35f);
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getValueForText ("0 %")), 0.0f);
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getValueForText ("1000 %")), expected.max)
            << "typed values clamp to the range";

        // Every whole percent the parameter can show reads back to the value shown.
        for (int percent = 0; percent <= static_cast<int> (expected.max * 100.0f + 0.5f); ++percent)
        {
            const auto plain = static_cast<float> (percent) / 100.0f;
            const auto shown = parameter.getText (parameter.convertTo0to1 (plain), 0);
            // ASSERT stops at the first mismatch instead of reporting every later percent.
            ASSERT_EQ (shown, juce::String (percent) + " %");
            ASSERT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getValueForText (shown)), plain) << shown;
        }
    }
}

// Outside percent, a bare number is the plain value in the parameter's own unit: "444" is 444 ms.
TEST (Parameters, TypedTextOfOtherParametersIsThePlainValue)
{
    TolvaneProcessor processor;

    auto& time = floatParameter (processor, ParameterId::delayTime);
    EXPECT_FLOAT_EQ (time.convertFrom0to1 (time.getValueForText ("444")), 444.0f);

    auto& gain = floatParameter (processor, ParameterId::outGain);
    EXPECT_FLOAT_EQ (gain.convertFrom0to1 (gain.getValueForText ("-3.0")), -3.0f);
}
} // namespace
