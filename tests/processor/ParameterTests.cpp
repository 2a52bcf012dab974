// The thirteen parameters as a host and the editor see them: identity, order, ranges,
// defaults, labels, texts and the conversions between plain and normalised values.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct ParameterCase
{
    const char* id;
    const char* name;
    float min, max, step, skew, defaultValue;
    const char* label;
    const char* defaultText;
    const char* minText;
    const char* maxText;
};

// In the host's order.
const std::vector<ParameterCase> kExpected {
    { "mix", "Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.35f, "", "35 %", "0 %", "100 %" },
    { "decay", "Reverb Decay", 0.0f, 1.0f, 0.001f, 1.0f, 0.55f, "", "55 %", "0 %", "100 %" },
    { "tension", "Spring Tension", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, "", "50 %", "0 %", "100 %" },
    { "wobbleDepth", "Wobble Depth", 0.0f, 1.0f, 0.001f, 1.0f, 0.4f, "", "40 %", "0 %", "100 %" },
    { "wobbleRate", "Wobble Rate", 0.05f, 12.0f, 0.01f, 0.4f, 0.8f, "Hz", "0.80", "0.05", "12.00" },
    { "springDamp", "Spring Damp", 800.0f, 12000.0f, 1.0f, 0.4f, 3500.0f, "Hz", "3500", "800", "12000" },
    { "delayTime", "Delay Time", 20.0f, 2000.0f, 1.0f, 0.4f, 375.0f, "ms", "375", "20", "2000" },
    { "delayFb", "Delay Feedback", 0.0f, 1.15f, 0.001f, 1.0f, 0.4f, "", "40 %", "0 %", "115 %" },
    { "delayMix", "Delay Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.3f, "", "30 %", "0 %", "100 %" },
    { "drive", "Brask Drive", 0.0f, 1.0f, 0.001f, 1.0f, 0.3f, "", "30 %", "0 %", "100 %" },
    { "lowCut", "Low Cut", 20.0f, 1000.0f, 1.0f, 0.4f, 80.0f, "Hz", "80", "20", "1000" },
    { "highCut", "High Cut", 1000.0f, 20000.0f, 1.0f, 0.4f, 9000.0f, "Hz", "9000", "1000", "20000" },
    { "outGain", "Output", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB", "0.0", "-24.0", "12.0" },
};

bool isPercent (const ParameterCase& c) { return juce::String (c.label).isEmpty(); }

// The parameter through the interface a host uses.
juce::RangedAudioParameter& floatParameter (TolvaneProcessor& processor, const char* id)
{
    auto* parameter = processor.apvts.getParameter (id);

    if (dynamic_cast<juce::AudioParameterFloat*> (parameter) == nullptr)
        throw std::runtime_error (std::string ("no float parameter ") + id);

    return *parameter;
}

float plainValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

TEST (Parameters, HostSeesThirteenInTableOrderWithVersionHintOne)
{
    TolvaneProcessor processor;
    const auto& parameters = processor.getParameters();

    ASSERT_EQ (parameters.size(), static_cast<int> (kExpected.size()));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& expected = kExpected[static_cast<size_t> (i)];
        SCOPED_TRACE (expected.id);

        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), expected.id);
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_EQ (withId->getParameterIndex(), i);
        EXPECT_EQ (parameters[i], processor.apvts.getParameter (expected.id));
    }
}

TEST (Parameters, RangesDefaultsLabelsAndTexts)
{
    TolvaneProcessor processor;

    for (const auto& expected : kExpected)
    {
        SCOPED_TRACE (expected.id);
        auto& parameter = floatParameter (processor, expected.id);
        const auto& range = parameter.getNormalisableRange();

        EXPECT_EQ (parameter.getName (100), expected.name);
        EXPECT_EQ (range.start, expected.min);
        EXPECT_EQ (range.end, expected.max);
        EXPECT_EQ (range.interval, expected.step);
        EXPECT_EQ (range.skew, expected.skew);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_EQ (parameter.getLabel(), expected.label);
        EXPECT_FLOAT_EQ (plainValue (parameter), expected.defaultValue);
        EXPECT_EQ (processor.apvts.getRawParameterValue (expected.id)->load(), expected.defaultValue)
            << "what the sound and a save use: the default as written, on every framework version";
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getDefaultValue()), expected.defaultValue);

        EXPECT_EQ (parameter.getCurrentValueAsText(), expected.defaultText);
        EXPECT_EQ (parameter.getText (0.0f, 0), expected.minText);
        EXPECT_EQ (parameter.getText (1.0f, 0), expected.maxText);

        EXPECT_TRUE (parameter.isAutomatable());
        EXPECT_FALSE (parameter.isMetaParameter());
        EXPECT_FALSE (parameter.isOrientationInverted());
        EXPECT_FALSE (parameter.isDiscrete());
        EXPECT_FALSE (parameter.isBoolean());
        EXPECT_EQ (parameter.getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
}

TEST (Parameters, PercentTextIsNeverShortenedOtherTextsAre)
{
    TolvaneProcessor processor;

    EXPECT_EQ (floatParameter (processor, "mix").getText (0.35f, 2), "35 %");
    EXPECT_EQ (floatParameter (processor, "delayFb").getText (1.0f, 1), "115 %");

    auto& damp = floatParameter (processor, "springDamp");
    EXPECT_EQ (damp.getText (damp.convertTo0to1 (3500.0f), 2), "35");
}

TEST (Parameters, PercentTextRoundsHalvesToEven)
{
    TolvaneProcessor processor;
    auto& mix = floatParameter (processor, "mix");

    // 0.125 and 0.375 are exact in single precision: 12.5 and 37.5 percent.
    EXPECT_EQ (mix.getText (mix.convertTo0to1 (0.125f), 0), "12 %");
    EXPECT_EQ (mix.getText (mix.convertTo0to1 (0.375f), 0), "38 %");
    EXPECT_EQ (mix.getText (mix.convertTo0to1 (0.001f), 0), "0 %");
    EXPECT_EQ (mix.getText (mix.convertTo0to1 (0.999f), 0), "100 %");
}

TEST (Parameters, NormalisedAndPlainValuesFollowTheSkew)
{
    TolvaneProcessor processor;

    struct Conversion
    {
        const char* id;
        float normalised;
        float plain;
    };

    // delayTime at 0.5: 1980 × 0.5^2.5 + 20 = 370.0 after snapping to 1 ms.
    for (const auto& c : { Conversion { "delayTime", 0.5f, 370.0f },
                           Conversion { "springDamp", 0.0f, 800.0f },
                           Conversion { "springDamp", 1.0f, 12000.0f },
                           Conversion { "outGain", 0.5f, -6.0f },
                           Conversion { "delayFb", 1.0f, 1.15f } })
    {
        SCOPED_TRACE (c.id);
        auto& parameter = floatParameter (processor, c.id);
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (c.normalised), c.plain);

        parameter.setValueNotifyingHost (c.normalised);
        EXPECT_FLOAT_EQ (plainValue (parameter), c.plain);
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (c.id)->load(), c.plain);
    }

    auto& delayTime = floatParameter (processor, "delayTime");
    EXPECT_EQ (delayTime.convertTo0to1 (5000.0f), 1.0f) << "a plain value beyond the range clamps";
    EXPECT_EQ (delayTime.convertTo0to1 (-5.0f), 0.0f);
}

TEST (Parameters, IdentifiersAreExactAndCaseSensitive)
{
    TolvaneProcessor processor;

    for (const auto* unknown : { "Mix", "MIX", "mix ", "Reverb Decay", "wobbledepth", "", "bypass" })
    {
        SCOPED_TRACE (unknown);
        EXPECT_EQ (processor.apvts.getParameter (unknown), nullptr);
        EXPECT_EQ (processor.apvts.getRawParameterValue (unknown), nullptr);
    }
}

TEST (Parameters, TypedPercentTextReadsBackAsTheValueShown)
{
    TolvaneProcessor processor;

    for (const auto& expected : kExpected)
    {
        if (! isPercent (expected))
            continue;

        SCOPED_TRACE (expected.id);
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
            ASSERT_EQ (shown, juce::String (percent) + " %");
            ASSERT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getValueForText (shown)), plain) << shown;
        }
    }
}

TEST (Parameters, TypedTextOfOtherParametersIsThePlainValue)
{
    TolvaneProcessor processor;

    auto& time = floatParameter (processor, "delayTime");
    EXPECT_FLOAT_EQ (time.convertFrom0to1 (time.getValueForText ("444")), 444.0f);

    auto& gain = floatParameter (processor, "outGain");
    EXPECT_FLOAT_EQ (gain.convertFrom0to1 (gain.getValueForText ("-3.0")), -3.0f);
}
} // namespace
