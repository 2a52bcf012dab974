// The LV2 bundle's metadata as hosts read it, through lilv (the library most LV2 hosts use):
// the plug-in's classes, licence and version, and every parameter's range, default and unit
// with the literal types that the data's atom:Float range asks for. The expected ranges and
// units come from the processor's own parameters.

#include "PluginProcessor.h"

#include <gmock/gmock.h>
#include <lilv/lilv.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
const std::string kUri = "https://tolvane.audio/plugins/tolvane";
const std::string kLv2 = "http://lv2plug.in/ns/lv2core#";
const std::string kUnits = "http://lv2plug.in/ns/extensions/units#";
const std::string kDoap = "http://usefulinc.com/ns/doap#";

struct NodeFree
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, NodeFree>;

struct NodesFree
{
    void operator() (LilvNodes* nodes) const { lilv_nodes_free (nodes); }
};
using Nodes = std::unique_ptr<LilvNodes, NodesFree>;

// The build's bundle, loaded as a host loads a bundle, with the LV2 core bundle
// that holds the plug-in classes: whatever else is installed in the user's or the system's
// LV2 folders (another copy of the plug-in too) stays out of it.
struct Lv2Bundle : testing::Test
{
    Lv2Bundle()
    {
        loadBundle (TOLVANE_LV2_CORE_BUNDLE);
        lilv_world_load_specifications (world.get());
        lilv_world_load_plugin_classes (world.get());
        loadBundle (TOLVANE_LV2_BUNDLE);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri (kUri).get());
    }

    void loadBundle (const std::string& folder)
    {
        const Node bundle { lilv_new_file_uri (world.get(), nullptr, (folder + "/").c_str()) };
        lilv_world_load_bundle (world.get(), bundle.get());
    }

    Node uri (const std::string& text) const { return Node { lilv_new_uri (world.get(), text.c_str()) }; }

    std::vector<std::string> pluginValues (const std::string& predicate) const
    {
        const Nodes nodes { lilv_plugin_get_value (plugin, uri (predicate).get()) };
        std::vector<std::string> texts;

        LILV_FOREACH (nodes, i, nodes.get())
        texts.emplace_back (lilv_node_as_string (lilv_nodes_get (nodes.get(), i)));

        return texts;
    }

    // The one object of (subject, predicate) in the loaded data, if there is one.
    const LilvNode* object (const LilvNode* subject, const std::string& predicate)
    {
        owned.emplace_back (lilv_world_get (world.get(), subject, uri (predicate).get(), nullptr));
        return owned.back().get();
    }

    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world { lilv_world_new(), lilv_world_free };
    const LilvPlugin* plugin = nullptr;
    std::vector<Node> owned;
};

TEST_F (Lv2Bundle, FiledAsAReverbAndADelayWithLicenceAndTheProjectsVersion)
{
    ASSERT_NE (plugin, nullptr) << "no " << kUri << " in " << TOLVANE_LV2_BUNDLE;

    const auto types = pluginValues ("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    EXPECT_THAT (types, testing::IsSupersetOf ({ kLv2 + "ReverbPlugin", kLv2 + "DelayPlugin" }));

    // What a host's plug-in list shows: one of the two, not the generic class.
    const auto* pluginClass = lilv_plugin_get_class (plugin);
    ASSERT_NE (pluginClass, nullptr);
    const std::string classUri = lilv_node_as_uri (lilv_plugin_class_get_uri (pluginClass));
    EXPECT_TRUE (classUri == kLv2 + "ReverbPlugin" || classUri == kLv2 + "DelayPlugin") << classUri;

    EXPECT_EQ (pluginValues (kDoap + "license"), std::vector<std::string> { TOLVANE_LICENCE_IRI });

    const auto versionPart = [this] (const char* predicate) -> std::optional<int>
    {
        const Nodes nodes { lilv_plugin_get_value (plugin, uri (kLv2 + predicate).get()) };

        if (lilv_nodes_size (nodes.get()) != 1 || ! lilv_node_is_int (lilv_nodes_get_first (nodes.get())))
            return std::nullopt;

        return lilv_node_as_int (lilv_nodes_get_first (nodes.get()));
    };

    EXPECT_EQ (versionPart ("minorVersion"), TOLVANE_VERSION_MINOR);
    EXPECT_EQ (versionPart ("microVersion"), TOLVANE_VERSION_PATCH);

    const auto releases = pluginValues (kDoap + "release");
    ASSERT_EQ (releases.size(), 1u);
    const Nodes releaseNodes { lilv_plugin_get_value (plugin, uri (kDoap + "release").get()) };
    const auto* revision = object (lilv_nodes_get_first (releaseNodes.get()), kDoap + "revision");
    ASSERT_NE (revision, nullptr);
    EXPECT_STREQ (lilv_node_as_string (revision), TOLVANE_VERSION);
}

TEST_F (Lv2Bundle, EveryParameterHasFloatRangeAndDefaultAndItsUnit)
{
    ASSERT_NE (plugin, nullptr);

    // The proportions have no label and no unit: their LV2 values run 0..1, and a percent
    // unit would make a host show 0.35 as "0.35 %".
    const std::map<juce::String, std::optional<std::string>> unitByLabel {
        { "", std::nullopt },
        { "Hz", kUnits + "hz" },
        { "ms", kUnits + "ms" },
        { "dB", kUnits + "db" },
    };

    const auto writable = pluginValues ("http://lv2plug.in/ns/ext/patch#writable");
    TolvaneProcessor processor;

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID().toStdString();
        SCOPED_TRACE (id);

        const auto iri = kUri + ":" + id;
        EXPECT_THAT (writable, testing::Contains (iri));
        const auto subject = uri (iri);

        const auto& range = ranged->getNormalisableRange();
        const std::pair<const char*, float> expectedNumbers[] {
            { "minimum", range.start },
            { "maximum", range.end },
            { "default", ranged->convertFrom0to1 (ranged->getDefaultValue()) },
        };

        for (const auto& [predicate, expected] : expectedNumbers)
        {
            const auto* value = object (subject.get(), kLv2 + predicate);
            ASSERT_NE (value, nullptr) << predicate;
            EXPECT_TRUE (lilv_node_is_float (value)) << predicate << " is written as " << lilv_node_as_string (value);
            EXPECT_FLOAT_EQ (lilv_node_as_float (value), expected) << predicate;
        }

        const auto expectedUnit = unitByLabel.find (ranged->getLabel());
        ASSERT_NE (expectedUnit, unitByLabel.end()) << "a label with no LV2 unit: " << ranged->getLabel();
        const auto* unit = object (subject.get(), kUnits + "unit");

        if (expectedUnit->second.has_value())
            EXPECT_EQ (unit == nullptr ? std::string ("none") : lilv_node_as_uri (unit), *expectedUnit->second);
        else
            EXPECT_EQ (unit, nullptr) << lilv_node_as_uri (unit);
    }
}

TEST_F (Lv2Bundle, KeepsEveryFactoryPresetUnderItsName)
{
    ASSERT_NE (plugin, nullptr);

    const auto presetClass = uri ("http://lv2plug.in/ns/ext/presets#Preset");
    const Nodes presets { lilv_plugin_get_related (plugin, presetClass.get()) };
    std::vector<std::string> names;

    LILV_FOREACH (nodes, i, presets.get())
    {
        const auto* preset = lilv_nodes_get (presets.get(), i);
        lilv_world_load_resource (world.get(), preset);

        if (const auto* label = object (preset, "http://www.w3.org/2000/01/rdf-schema#label"))
            names.emplace_back (lilv_node_as_string (label));
    }

    TolvaneProcessor processor;
    std::vector<std::string> expected;

    for (int i = 0; i < processor.getNumPrograms(); ++i)
        expected.push_back (processor.getProgramName (i).toStdString());

    std::sort (names.begin(), names.end());
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (names, expected);
}
} // namespace
