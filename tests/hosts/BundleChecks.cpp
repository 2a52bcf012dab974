// The built VST3 and CLAP, held to the same facts on every processor and system they are
// built for: natively, and under an emulator (qemu, wine64) in a build for another processor
// or for Windows. Each is driven by the tests' own framework-free host on one thread: what it
// says about itself, its thirteen parameters with their texts, a state saved on x86-64 Linux
// (restored to the same values, saved back to the same bytes), and each factory preset's
// render, which must give the engine's fingerprint (SoundFingerprints.h) to the last bit.

#include "ClapTestSupport.h"
#include "SoundFingerprints.h"
#include "Vst3InterfaceHost.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using namespace tolvane::hosts::clap;
namespace vst3 = tolvane::vst3host;
using fingerprints::RenderCase;

//==============================================================================
// A state block that the plug-in saved on x86-64 Linux (tests/processor/state-fixtures), with
// every range's ends and values between the steps' round numbers, and the texts that the
// x86-64 bundles show for it and for the parameters' defaults, in the table's order.
constexpr auto kX86State = "edited.state";

struct ParameterTexts
{
    const char* identifier;
    const char* atDefault;
    const char* inX86State;
};

// clang-format off
constexpr std::array<ParameterTexts, tolvane::kNumParameters> kTexts { {
    { "mix",         "35 %",    "12 %" },
    { "decay",       "55 %",    "100 %" },
    { "tension",     "50 %",    "0 %" },
    { "wobbleDepth", "40 %",    "78 %" },
    { "wobbleRate",  "0.80",    "12.00" },
    { "springDamp",  "3500",    "800" },
    { "delayTime",   "375",     "1234" },
    { "delayFb",     "40 %",    "115 %" },
    { "delayMix",    "30 %",    "50 %" },
    { "drive",       "30 %",    "100 %" },
    { "lowCut",      "80",      "1000" },
    { "highCut",     "9000",    "1000" },
    { "outGain",     "0.0",     "-24.0" },
} };
// clang-format on

std::vector<uint8_t> fixtureBytes (const std::string& name)
{
    std::ifstream file (std::filesystem::path (TOLVANE_STATE_FIXTURES) / name, std::ios::binary);

    if (! file)
        throw std::runtime_error ("no state fixture " + name);

    return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
}

// A factory program's state as the plug-in saved it on x86-64 Linux: preset-<n>-<name>.state.
std::vector<uint8_t> presetStateBytes (int program)
{
    const auto prefix = "preset-" + std::to_string (program + 1) + "-";

    for (const auto& entry : std::filesystem::directory_iterator (TOLVANE_STATE_FIXTURES))
        if (entry.path().filename().string().rfind (prefix, 0) == 0)
            return fixtureBytes (entry.path().filename().string());

    throw std::runtime_error ("no state fixture for program " + std::to_string (program));
}

std::vector<std::string> textsOf (const vst3::Instance& instance)
{
    std::vector<std::string> texts;

    for (const auto& info : tolvane::kParameters)
        texts.push_back (instance.shownText (instance.parameterTitled (info.name)));

    return texts;
}

std::vector<std::string> expectedTexts (const char* ParameterTexts::*column)
{
    std::vector<std::string> texts;

    for (const auto& row : kTexts)
        texts.emplace_back (row.*column);

    return texts;
}

// The fingerprints' cases that a stereo plug-in plays: every one with two channels.
std::vector<RenderCase> stereoRenderCases()
{
    std::vector<RenderCase> cases;

    for (const auto& c : fingerprints::kRenderCases)
        if (c.channels == 2)
            cases.push_back (c);

    return cases;
}

std::string nameOf (const testing::TestParamInfo<RenderCase>& test) { return fingerprints::nameOf (test.param); }

//==============================================================================
class ClapBundle : public testing::Test
{
protected:
    void TearDown() override { EXPECT_TRUE (host.misbehaviourReports().empty()) << host.misbehaviourReports().front(); }

    ClapLibrary library { TOLVANE_CLAP_FILE };
    ClapHost host { Threads::one };
};

TEST_F (ClapBundle, DescribesItselfAsTheTolvaneEffect)
{
    const auto& factory = library.factory();
    ASSERT_EQ (factory.get_plugin_count (&factory), 1u);

    const auto* descriptor = factory.get_plugin_descriptor (&factory, 0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_STREQ (descriptor->id, kClapId);
    EXPECT_STREQ (descriptor->name, "Tolvane");
    EXPECT_STREQ (descriptor->vendor, "Tolvane Audio");
    EXPECT_STREQ (descriptor->version, TOLVANE_VERSION);

    std::vector<std::string> features;

    for (auto* const* feature = descriptor->features; feature != nullptr && *feature != nullptr; ++feature)
        features.emplace_back (*feature);

    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "reverb", "delay", "stereo" }));
}

TEST_F (ClapBundle, ListsTheThirteenParametersWithTheirNamesAndTexts)
{
    const ClapInstance instance (library, host, kClapId);
    const auto infos = instance.parameterInfos();
    ASSERT_EQ (infos.size(), tolvane::kParameters.size());

    for (size_t i = 0; i < infos.size(); ++i)
    {
        EXPECT_EQ (infos[i].id, clapIdOf (tolvane::kParameters[i]));
        EXPECT_STREQ (infos[i].name, tolvane::kParameters[i].name);
        EXPECT_EQ (infos[i].min_value, 0.0);
        EXPECT_EQ (infos[i].max_value, 1.0);
    }

    EXPECT_EQ (textsOf (instance), expectedTexts (&ParameterTexts::atDefault));
}

TEST_F (ClapBundle, RestoresAStateSavedOnX86LinuxToTheSameValues)
{
    const auto saved = fixtureBytes (kX86State);
    ClapInstance instance (library, host, kClapId);
    ASSERT_TRUE (instance.loadState (saved));

    EXPECT_EQ (textsOf (instance), expectedTexts (&ParameterTexts::inX86State));
    // The block holds every plain value to the last bit: saved again, it is the same block.
    EXPECT_EQ (instance.saveState(), saved);
}

// Each factory program, restored from the state that the x86-64 plug-in saved with it.
class ClapPresetRender : public ClapBundle, public testing::WithParamInterface<RenderCase>
{
};

TEST_P (ClapPresetRender, GivesTheEnginesFingerprint)
{
    const auto& c = GetParam();
    ClapInstance instance (library, host, kClapId);
    ASSERT_TRUE (instance.loadState (presetStateBytes (c.program)));

    instance.activate (c.sampleRate, fingerprints::kBlockSize);
    const auto output = instance.process (fingerprints::makeInput (c.channels, c.sampleRate), fingerprints::kBlockSize);
    instance.deactivate();

    EXPECT_EQ (fingerprints::fingerprint (output), c.expected) << "the sound of program " << c.program << " differs";
}

INSTANTIATE_TEST_SUITE_P (FactoryPresets, ClapPresetRender, testing::ValuesIn (stereoRenderCases()), nameOf);

//==============================================================================
const vst3::Module& vst3Module()
{
    static const vst3::Module module (TOLVANE_VST3_LIBRARY);
    return module;
}

TEST (Vst3Bundle, DescribesItselfAsTheTolvaneEffect)
{
    auto& factory = vst3Module().factory();
    Steinberg::PFactoryInfo factoryInfo;
    ASSERT_EQ (factory.getFactoryInfo (&factoryInfo), Steinberg::kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Tolvane Audio");
    EXPECT_STREQ (factoryInfo.url, "https://tolvane.audio");

    std::vector<std::string> effects;

    for (Steinberg::int32 i = 0; i < factory.countClasses(); ++i)
    {
        Steinberg::PClassInfo info;

        if (factory.getClassInfo (i, &info) == Steinberg::kResultOk && std::string (info.category) == kVstAudioEffectClass)
            effects.emplace_back (info.name);
    }

    EXPECT_EQ (effects, std::vector<std::string> { "Tolvane" });
}

TEST (Vst3Bundle, ListsTheThirteenParametersWithTheirTexts)
{
    const vst3::Instance instance (vst3Module(), 48000.0, fingerprints::kBlockSize);

    // Every parameter is found by its name; the wrapper's bypass and program are not among them.
    EXPECT_EQ (textsOf (instance), expectedTexts (&ParameterTexts::atDefault));
}

TEST (Vst3Bundle, RestoresAStateSavedOnX86LinuxToTheSameValues)
{
    const auto saved = fixtureBytes (kX86State);
    vst3::Instance instance (vst3Module(), 48000.0, fingerprints::kBlockSize);
    instance.restore ({ saved.begin(), saved.end() });

    EXPECT_EQ (textsOf (instance), expectedTexts (&ParameterTexts::inX86State));
    // Saved again, the component's state is the same block, followed by the wrapper's own data.
    const auto resaved = instance.saveState();
    ASSERT_GT (resaved.size(), saved.size());
    EXPECT_TRUE (std::equal (saved.begin(), saved.end(), reinterpret_cast<const uint8_t*> (resaved.data())));
}

// Each factory program chosen through the controller's program list, as hosts do. A fresh
// instance is at the first program already, with the parameters' own defaults: the
// framework's wrapper takes no choice of the current program, so that one is restored from
// the state the x86-64 plug-in saved with it.
class Vst3PresetRender : public testing::TestWithParam<RenderCase>
{
};

TEST_P (Vst3PresetRender, GivesTheEnginesFingerprint)
{
    const auto& c = GetParam();
    vst3::Instance instance (vst3Module(), c.sampleRate, fingerprints::kBlockSize);

    if (c.program == 0)
    {
        const auto saved = presetStateBytes (c.program);
        instance.restore ({ saved.begin(), saved.end() });
    }
    else
    {
        instance.chooseProgram (c.program);
    }

    // The host's buffers: the input in its own, as VST3 hands it over.
    auto input = fingerprints::makeInput (c.channels, c.sampleRate);
    auto output = input;
    const auto length = static_cast<int> (input[0].size());

    for (int start = 0; start < length; start += fingerprints::kBlockSize)
    {
        float* const inputs[] = { input[0].data() + start, input[1].data() + start };
        float* const outputs[] = { output[0].data() + start, output[1].data() + start };
        ASSERT_EQ (instance.process (inputs, outputs, std::min (fingerprints::kBlockSize, length - start)), Steinberg::kResultOk);
    }

    EXPECT_EQ (fingerprints::fingerprint (output), c.expected) << "the sound of program " << c.program << " differs";
}

INSTANTIATE_TEST_SUITE_P (FactoryPresets, Vst3PresetRender, testing::ValuesIn (stereoRenderCases()), nameOf);
} // namespace
