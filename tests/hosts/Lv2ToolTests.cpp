// The built LV2 bundle as Debian's LV2 library sees it, through its own tools lv2ls and
// lv2info (package lilv-utils), which read LV2_PATH. A missing tool fails these tests: it
// is a fault of the machine's set-up, not a reason to skip.

#include "HostTestSupport.h"

#include <gmock/gmock.h>

#include <map>

using namespace tolvane::hosts;
using testing::ElementsAre;
using testing::UnorderedElementsAreArray;

namespace
{
ProgramResult runLv2Tool (const juce::String& tool, const juce::StringArray& arguments = {})
{
    juce::StringArray command { "env", "LV2_PATH=" + lv2Bundle().getParentDirectory().getFullPathName(), tool };
    command.addArray (arguments);
    return runProgram (command);
}

std::vector<juce::String> nonEmptyLines (const juce::String& text)
{
    std::vector<juce::String> lines;

    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.trim().isNotEmpty())
            lines.push_back (line);

    return lines;
}

// lv2info prints "Key: value" lines indented by tabs, a value that goes on over several lines
// continuing in spaces, and one block per port that starts with "Port N:".
struct Lv2Info
{
    using Fields = std::map<juce::String, juce::StringArray>;

    juce::String uri;
    Fields plugin;
    std::vector<Fields> ports;
};

Lv2Info parseLv2Info (const juce::String& text)
{
    Lv2Info info;
    Lv2Info::Fields* block = &info.plugin; // the plug-in's fields, or a port's
    juce::StringArray* lastValue = nullptr;

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto depth = line.initialSectionContainingOnly ("\t").length();
        const auto content = line.substring (depth);

        if (content.trim().isEmpty())
            continue;

        if (depth == 0)
        {
            info.uri = content.trim();
            continue;
        }

        if (content.startsWithChar (' '))
        {
            if (lastValue != nullptr)
                lastValue->add (content.trim());

            continue;
        }

        const auto key = content.upToFirstOccurrenceOf (":", false, false);
        const auto value = content.fromFirstOccurrenceOf (":", false, false).trim();

        if (depth == 1)
            block = key.startsWith ("Port ") ? &info.ports.emplace_back() : &info.plugin;

        // Deeper fields belong to a port, or to a nested listing (the UIs) that is not read.
        const auto isRead = depth == 1 || block != &info.plugin;
        lastValue = isRead ? &(*block)[key] : nullptr;

        if (lastValue != nullptr && value.isNotEmpty())
            lastValue->add (value);
    }

    return info;
}

int countPorts (const Lv2Info& info, const juce::String& direction)
{
    int count = 0;

    for (const auto& port : info.ports)
    {
        const auto& types = port.at ("Type");

        if (types.contains ("http://lv2plug.in/ns/lv2core#AudioPort")
            && types.contains ("http://lv2plug.in/ns/lv2core#" + direction))
            ++count;
    }

    return count;
}

std::vector<juce::String> valuesOf (const Lv2Info::Fields& fields, const juce::String& key)
{
    const auto found = fields.find (key);

    if (found == fields.end())
        return {};

    return { found->second.begin(), found->second.end() };
}
} // namespace

TEST (Lv2Tools, Lv2lsListsOnlyThePluginUnderItsUri)
{
    const auto result = runLv2Tool ("lv2ls");
    ASSERT_EQ (result.exitCode, 0) << "lv2ls (Debian package lilv-utils): " << result.errors;

    EXPECT_THAT (nonEmptyLines (result.output), ElementsAre (kLv2Uri));
}

TEST (Lv2Tools, Lv2infoDescribesTheStereoEffectAndItsPresets)
{
    const auto result = runLv2Tool ("lv2info", { kLv2Uri });
    ASSERT_EQ (result.exitCode, 0) << "lv2info (Debian package lilv-utils): " << result.errors;

    const auto info = parseLv2Info (result.output);
    EXPECT_EQ (info.uri, kLv2Uri);
    EXPECT_THAT (valuesOf (info.plugin, "Name"), ElementsAre ("Tolvane"));
    EXPECT_THAT (valuesOf (info.plugin, "Bundle"),
        ElementsAre (juce::URL (lv2Bundle()).toString (false) + "/"));

    EXPECT_EQ (countPorts (info, "InputPort"), 2);
    EXPECT_EQ (countPorts (info, "OutputPort"), 2);

    // lv2info lists presets in no particular order.
    EXPECT_THAT (valuesOf (info.plugin, "Presets"), UnorderedElementsAreArray (factoryPresetNames()));
}
