// The same input with the same settings through the built plug-in loaded by a host
// (tolvane-host, VST3 and LV2) and through the offline renderer (tolvane-render), which runs
// the processor in its own process: the outputs must be identical to the last bit. Both
// sides process in blocks of the same size, the last one shorter, and apply every setting
// before the first block.

#include "HostTestSupport.h"

#include <tuple>

using namespace tolvane::hosts;

namespace
{
// Only positions that mean the same plain value in every format are used: any position of a
// linear range, and the ends of a skewed one, since an LV2 host sees every range as linear.
struct RenderCase
{
    const char* name;
    const char* preset; // chosen through the host's program list, by name
    std::vector<Setting> settings;
    int blockSize;
    const char* tailSeconds;
};

void PrintTo (const RenderCase& renderCase, std::ostream* os)
{
    *os << renderCase.name;
}

// A program and parameter changes go in separate cases: the VST3 wrapper undoes changes made
// between a program change and the next block (see HostedPluginTests).
const std::vector<RenderCase>& renderCases()
{
    static const std::vector<RenderCase> cases {
        { "Defaults", nullptr, {}, 512, "1" },
        { "BraskSiren", "Brask Siren", {}, 256, "1.5" },
        { "Changes",
            nullptr,
            { { "mix", 1.0f, "1" }, { "delayFb", 0.8f, "0.92" }, { "delayTime", 1.0f, "2000" },
                { "highCut", 0.0f, "1000" }, { "outGain", 0.5f, "-6" } },
            100,
            "1.25" },
    };

    return cases;
}

// Not a whole number of blocks, so that the last block is a short one.
constexpr int kInputLength = 24007;

juce::StringArray hostArguments (const HostFormat& format, const RenderCase& renderCase)
{
    juce::StringArray arguments;

    if (renderCase.preset != nullptr)
        arguments.addArray ({ "--program", renderCase.preset });

    for (const auto& setting : renderCase.settings)
        arguments.addArray (tolvane::hosts::setting (format, setting.id, setting.normalised));

    arguments.addArray ({ "--block", juce::String (renderCase.blockSize), "--tail", renderCase.tailSeconds });
    return arguments;
}

juce::StringArray rendererArguments (const RenderCase& renderCase)
{
    juce::StringArray arguments;

    if (renderCase.preset != nullptr)
        arguments.addArray ({ "--preset", renderCase.preset });

    arguments.addArray (rendererSettings (renderCase.settings));
    arguments.addArray ({ "--block", juce::String (renderCase.blockSize), "--tail", renderCase.tailSeconds });
    return arguments;
}

class HostAndRenderer : public testing::TestWithParam<std::tuple<HostFormat, RenderCase>>
{
};
} // namespace

TEST_P (HostAndRenderer, GiveTheSameOutputToTheLastBit)
{
    const auto& [format, renderCase] = GetParam();
    const auto input = makeTestSignal (kInputLength);

    const auto hosted = renderThroughHost (format, input, hostArguments (format, renderCase));
    const auto rendered = renderWithRenderer (input, rendererArguments (renderCase));

    ASSERT_EQ (hosted.audio.getNumChannels(), rendered.audio.getNumChannels());
    ASSERT_EQ (hosted.audio.getNumSamples(), rendered.audio.getNumSamples());
    EXPECT_EQ (hosted.sampleRate, rendered.sampleRate);

    const auto difference = compareBits (hosted.audio, rendered.audio);
    EXPECT_EQ (difference.count, 0) << testing::PrintToString (difference);
}

// Outputs that agree only because both sides ignored the settings would prove nothing.
TEST (HostAndRendererSettings, ChangeTheSound)
{
    const auto input = makeTestSignal (kInputLength);
    const auto& defaults = renderCases().front();
    const auto withDefaults = renderWithRenderer (input, rendererArguments (defaults));

    for (const auto& renderCase : renderCases())
    {
        if (&renderCase == &defaults)
            continue;

        SCOPED_TRACE (renderCase.name);
        const auto withSettings = renderWithRenderer (
            input, rendererArguments ({ renderCase.name, renderCase.preset, renderCase.settings, defaults.blockSize, defaults.tailSeconds }));

        ASSERT_EQ (withSettings.audio.getNumSamples(), withDefaults.audio.getNumSamples());
        EXPECT_GT (compareBits (withSettings.audio, withDefaults.audio).count, withSettings.audio.getNumSamples());
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostAndRenderer,
    testing::Combine (testing::Values (vst3Format(), lv2Format()), testing::ValuesIn (renderCases())),
    [] (const auto& test)
    {
        return (std::get<0> (test.param).name + "_" + std::get<1> (test.param).name).toStdString();
    });
