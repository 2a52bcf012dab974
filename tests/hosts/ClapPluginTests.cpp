// The built CLAP, opened and driven through the CLAP's own C API by the small host in
// ClapHost, as Bitwig Studio, REAPER and other CLAP hosts do: what it says about itself, its
// parameters, its state (also against the VST3's, loaded by tolvane-host) and its sound
// (against the offline renderer's, to the last bit). What hostile hosts do to it is in
// HostileClapHostTests.cpp, which also runs against the sanitized CLAP.

#include "ClapTestSupport.h"
#include "HostTestSupport.h"
#include "ParameterTexts.h"

#include <array>
#include <optional>

using namespace tolvane::hosts;
using namespace tolvane::hosts::clap;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{
juce::String identifierOf (const tolvane::ParameterInfo& info)
{
    return { info.identifier.data(), info.identifier.size() };
}

std::vector<ParameterChange> changesFor (const std::vector<Setting>& settings)
{
    std::vector<ParameterChange> changes;

    for (const auto& setting : settings)
        changes.push_back ({ clapIdOf (infoOf (setting.id)), static_cast<double> (setting.normalised) });

    return changes;
}

std::vector<std::string> featuresOf (const clap_plugin_descriptor& descriptor)
{
    std::vector<std::string> features;

    for (auto* const* feature = descriptor.features; feature != nullptr && *feature != nullptr; ++feature)
        features.emplace_back (*feature);

    return features;
}

//==============================================================================
std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

std::vector<uint8_t> readBytes (const juce::File& file)
{
    juce::MemoryBlock contents;

    if (! file.loadFileAsData (contents))
        throw std::runtime_error (("cannot read " + file.getFullPathName()).toStdString());

    return bytesOf (contents);
}

void writeBytes (const juce::File& file, const std::vector<uint8_t>& bytes)
{
    if (! file.replaceWithData (bytes.data(), bytes.size()))
        throw std::runtime_error (("cannot write " + file.getFullPathName()).toStdString());
}

uint32_t littleEndianAt (const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint32_t> (bytes[offset]) | static_cast<uint32_t> (bytes[offset + 1]) << 8
           | static_cast<uint32_t> (bytes[offset + 2]) << 16 | static_cast<uint32_t> (bytes[offset + 3]) << 24;
}

//==============================================================================
PlanarAudio planarOf (const juce::AudioBuffer<float>& audio, int trailingSilence = 0)
{
    PlanarAudio planar;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const auto* samples = audio.getReadPointer (ch);
        auto& channel = planar.emplace_back (samples, samples + audio.getNumSamples());
        channel.resize (channel.size() + static_cast<size_t> (trailingSilence));
    }

    return planar;
}

juce::AudioBuffer<float> bufferOf (const PlanarAudio& planar)
{
    juce::AudioBuffer<float> audio (static_cast<int> (planar.size()), static_cast<int> (planar.front().size()));

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        audio.copyFrom (ch, 0, planar[static_cast<size_t> (ch)].data(), audio.getNumSamples());

    return audio;
}

// Every parameter's text as the VST3 lists it in a tolvane-host report, in the table's order.
std::vector<std::string> textsOf (const juce::var& vst3Parameters)
{
    std::vector<std::string> texts;

    for (const auto& info : tolvane::kParameters)
        texts.push_back (parameterOf (vst3Parameters, vst3Format(), identifierOf (info))["text"].toString().toStdString());

    return texts;
}

using ClapPlugin = ClapPluginFixture;
} // namespace

TEST_F (ClapPlugin, DescribesItselfAsTheTolvaneEffect)
{
    const auto& factory = library.factory();
    ASSERT_EQ (factory.get_plugin_count (&factory), 1u);

    const auto* descriptor = factory.get_plugin_descriptor (&factory, 0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (descriptor->clap_version));
    EXPECT_STREQ (descriptor->id, kClapId);
    EXPECT_STREQ (descriptor->name, "Tolvane");
    EXPECT_STREQ (descriptor->vendor, "Tolvane Audio");
    EXPECT_STREQ (descriptor->url, "https://tolvane.audio");
    EXPECT_STREQ (descriptor->version, TOLVANE_VERSION);
    EXPECT_THAT (featuresOf (*descriptor),
        ElementsAre (CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_REVERB, CLAP_PLUGIN_FEATURE_DELAY,
            CLAP_PLUGIN_FEATURE_STEREO));

    // The id is exact: the bundle identifier of the other formats finds nothing.
    EXPECT_EQ (factory.create_plugin (&factory, host.get(), "audio.tolvane.Tolvane"), nullptr);
}

// The extension offers the buses' default layout only: one stereo port each way, and no
// port configurations, so the CLAP names no mono feature.
TEST_F (ClapPlugin, HasOneStereoPortEachWayNoNotesNoLatencyAndASixSecondTail)
{
    auto instance = makeInstance();
    const auto* ports = instance->extension<clap_plugin_audio_ports> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);

    clap_audio_port_info input {}, output {};
    ASSERT_EQ (ports->count (&instance->plugin(), true), 1u);
    ASSERT_EQ (ports->count (&instance->plugin(), false), 1u);
    ASSERT_TRUE (ports->get (&instance->plugin(), 0, true, &input));
    ASSERT_TRUE (ports->get (&instance->plugin(), 0, false, &output));

    for (const auto* port : { &input, &output })
    {
        EXPECT_EQ (port->channel_count, 2u);
        EXPECT_STREQ (port->port_type, CLAP_PORT_STEREO);
        EXPECT_EQ (port->flags, static_cast<uint32_t> (CLAP_AUDIO_PORT_IS_MAIN)) << "main, single precision only";
    }

    EXPECT_EQ (input.in_place_pair, output.id);
    EXPECT_EQ (output.in_place_pair, input.id);

    const auto* configurations = instance->extension<clap_plugin_audio_ports_config> (CLAP_EXT_AUDIO_PORTS_CONFIG);
    EXPECT_TRUE (configurations == nullptr || configurations->count (&instance->plugin()) == 0);

    const auto* notes = instance->extension<clap_plugin_note_ports> (CLAP_EXT_NOTE_PORTS);
    ASSERT_NE (notes, nullptr);
    EXPECT_EQ (notes->count (&instance->plugin(), true), 0u);
    EXPECT_EQ (notes->count (&instance->plugin(), false), 0u);

    const auto* latency = instance->extension<clap_plugin_latency> (CLAP_EXT_LATENCY);
    const auto* tail = instance->extension<clap_plugin_tail> (CLAP_EXT_TAIL);
    ASSERT_NE (latency, nullptr);
    ASSERT_NE (tail, nullptr);

    instance->activate (kSampleRate, 512);
    EXPECT_EQ (latency->get (&instance->plugin()), 0u);
    EXPECT_EQ (tail->get (&instance->plugin()), static_cast<uint32_t> (frames (6.0)));
}

TEST_F (ClapPlugin, ListsTheThirteenParametersOnTheKnobsZeroToOneScale)
{
    const auto instance = makeInstance();
    const auto infos = instance->parameterInfos();
    ASSERT_EQ (infos.size(), tolvane::kParameters.size());

    for (size_t i = 0; i < infos.size(); ++i)
    {
        const auto& expected = tolvane::kParameters[i];
        const auto& info = infos[i];
        SCOPED_TRACE (expected.name);

        EXPECT_EQ (info.id, clapIdOf (expected));
        EXPECT_STREQ (info.name, expected.name);
        EXPECT_STREQ (info.module, "") << "no groups";
        EXPECT_EQ (info.min_value, 0.0);
        EXPECT_EQ (info.max_value, 1.0);
        EXPECT_NEAR (info.default_value, positionOf (expected, static_cast<double> (expected.defaultValue)), 1.0e-6);
        EXPECT_EQ (info.flags, static_cast<uint32_t> (CLAP_PARAM_IS_AUTOMATABLE)) << "continuous, automatable";

        EXPECT_EQ (instance->value (info.id), info.default_value);
        EXPECT_EQ (juce::String (instance->valueText (info.id, info.default_value)),
            tolvane::test::expectedText (expected, expected.defaultValue));
    }
}

// CLAP gives a value no unit of its own: hosts show the numbers the VST3 shows.
TEST_F (ClapPlugin, ShowsThePluginsOwnTextsAndReadsThemBack)
{
    const auto instance = makeInstance();

    for (const auto& info : tolvane::kParameters)
    {
        for (const auto position : { 0.0, 0.25, 1.0 })
        {
            SCOPED_TRACE (std::string (info.name) + " at " + std::to_string (position));
            const auto id = clapIdOf (info);
            const auto text = instance->valueText (id, position);
            EXPECT_EQ (juce::String (text), tolvane::test::expectedText (info, plainAt (info, position)));

            double readBack = -1.0;
            ASSERT_TRUE (instance->textValue (id, text, readBack));
            EXPECT_EQ (instance->valueText (id, readBack), text);
        }
    }

    double typed = -1.0;
    const auto delayTime = clapIdOf (infoOf ("delayTime"));
    ASSERT_TRUE (instance->textValue (delayTime, "444", typed));
    EXPECT_EQ (instance->valueText (delayTime, typed), "444");
}

//==============================================================================
// What the CLAP hands over is the plug-in's own block, byte for byte the one the renderer,
// which runs the processor itself, saves for the same settings.
TEST_F (ClapPlugin, SavesThePluginsOwnStateBlock)
{
    const std::vector<Setting> settings { { "mix", 0.6f, "0.6" }, { "delayTime", 1.0f, "2000" },
        { "outGain", 0.25f, "-15" }, { "springDamp", 0.0f, "800" } };

    auto instance = makeInstance();
    instance->flush (changesFor (settings));
    const auto state = instance->saveState();

    ASSERT_GT (state.size(), 9u);
    EXPECT_EQ (littleEndianAt (state, 0), 0x21324356u) << "magic number";
    EXPECT_EQ (littleEndianAt (state, 4), state.size() - 9) << "length of the text";
    EXPECT_EQ (state.back(), 0) << "closing zero byte";

    const juce::TemporaryFile rendererState (".bin");
    auto arguments = rendererSettings (settings);
    arguments.addArray ({ "--tail", "0", "--save-state", rendererState.getFile().getFullPathName() });
    renderWithRenderer (makeTestSignal (64), arguments);

    EXPECT_EQ (state, readBytes (rendererState.getFile()));

    // A host whose stream takes a few bytes at a time gets the same block.
    EXPECT_EQ (instance->saveState ({ 5 }), state);
}

TEST_F (ClapPlugin, RestoresItsStateIntoANewInstanceAndTellsTheHost)
{
    auto original = makeInstance();
    original->flush (everyParameterAt (0.8));
    const auto state = original->saveState();

    auto restored = makeInstance();
    const auto defaults = textsOf (*restored);
    host.flushRequests = 0;

    // Read a few bytes at a time, as some hosts' streams hand them over.
    ASSERT_TRUE (restored->loadState (state, { 7 }));
    EXPECT_EQ (textsOf (*restored), textsOf (*original));

    // Down to one byte a call: a stream is read until it ends.
    auto byteByByte = makeInstance();
    ASSERT_TRUE (byteByByte->loadState (state, { 1 }));
    EXPECT_EQ (textsOf (*byteByByte), textsOf (*original));

    for (const auto& info : tolvane::kParameters)
    {
        SCOPED_TRACE (info.name);
        EXPECT_NEAR (restored->value (clapIdOf (info)), 0.8, 1.0e-3) << "snapped to the parameter's step";
    }

    // The host's controls and lanes follow: the plug-in asks for a flush and reports each
    // parameter that changed.
    EXPECT_GT (host.flushRequests.load(), 0);
    restored->flush ({});
    const auto reported = restored->takeReportedValues();

    for (size_t i = 0; i < tolvane::kParameters.size(); ++i)
    {
        const auto& info = tolvane::kParameters[i];
        SCOPED_TRACE (info.name);

        if (defaults[i] == textsOf (*restored)[i])
            continue;

        ASSERT_EQ (reported.count (clapIdOf (info)), 1u);
        EXPECT_EQ (reported.at (clapIdOf (info)), restored->value (clapIdOf (info)));
    }
}

//==============================================================================
// The same block moves between the formats: what a host saved through one restores through
// the other (the VST3 loaded by the framework's VST3 host in tolvane-host).
TEST_F (ClapPlugin, AStateSavedThroughTheClapRestoresThroughTheVst3)
{
    auto instance = makeInstance();
    instance->flush (everyParameterAt (0.8));

    const juce::TemporaryFile state (".bin");
    writeBytes (state.getFile(), instance->saveState());
    const auto report = runHost ("describe", vst3Format(), { "--component-state", state.getFile().getFullPathName() });

    EXPECT_EQ (textsOf (report["parameters"]), textsOf (*instance));
    EXPECT_NE (textsOf (*instance), textsOf (*makeInstance())) << "the settings did not reach the plug-in";
}

TEST_F (ClapPlugin, AStateSavedThroughTheVst3RestoresThroughTheClap)
{
    constexpr auto position = 0.2f;
    juce::StringArray arguments;

    for (const auto& info : tolvane::kParameters)
        arguments.addArray (setting (vst3Format(), identifierOf (info), position));

    const juce::TemporaryFile state (".bin");
    arguments.addArray ({ "--save-component-state", state.getFile().getFullPathName() });
    const auto report = runHost ("describe", vst3Format(), arguments);
    const auto vst3State = readBytes (state.getFile());

    auto restored = makeInstance();
    ASSERT_TRUE (restored->loadState (vst3State));
    EXPECT_EQ (textsOf (*restored), textsOf (report["parameters"]));

    // The VST3's component hands over the same block, followed by its wrapper's own data.
    auto sameSettings = makeInstance();
    sameSettings->flush (everyParameterAt (position));
    const auto clapState = sameSettings->saveState();
    ASSERT_GT (vst3State.size(), clapState.size());
    EXPECT_TRUE (std::equal (clapState.begin(), clapState.end(), vst3State.begin()));
}

//==============================================================================
namespace
{
struct ClapRenderCase
{
    const char* name;
    const char* preset; // restored from the state the renderer saved with it
    std::vector<Setting> settings; // as events in the first process call
    uint32_t blockSize;
    Buffers buffers;
};

void PrintTo (const ClapRenderCase& renderCase, std::ostream* os)
{
    *os << renderCase.name;
}

const std::vector<ClapRenderCase>& clapRenderCases()
{
    static const std::vector<ClapRenderCase> cases {
        { "VocalThrow", "Vocal Throw", {}, 256, Buffers::separate },
        { "DeepBraskCavernInPlace", "Deep Brask Cavern", {}, 100, Buffers::inPlace },
        { "SettingsByEvents",
            nullptr,
            { { "mix", 1.0f, "1" }, { "delayFb", 0.8f, "0.92" }, { "delayTime", 1.0f, "2000" },
                { "highCut", 0.0f, "1000" }, { "outGain", 0.5f, "-6" } },
            64,
            Buffers::separate },
    };

    return cases;
}

class ClapRender : public ClapPlugin, public testing::WithParamInterface<ClapRenderCase>
{
};

// Not a whole number of blocks, so that the last process call is a short one.
constexpr int kInputLength = 24007;
constexpr double kTailSeconds = 1.0;
} // namespace

TEST_P (ClapRender, GivesTheRenderersOutputToTheLastBit)
{
    const auto& renderCase = GetParam();
    const auto input = makeTestSignal (kInputLength);

    const juce::TemporaryFile presetState (".bin");
    juce::StringArray arguments { "--block", juce::String (renderCase.blockSize), "--tail", juce::String (kTailSeconds) };

    if (renderCase.preset != nullptr)
        arguments.addArray ({ "--preset", renderCase.preset, "--save-state", presetState.getFile().getFullPathName() });

    arguments.addArray (rendererSettings (renderCase.settings));
    const auto rendered = renderWithRenderer (input, arguments);

    auto instance = makeInstance();

    if (renderCase.preset != nullptr)
    {
        ASSERT_TRUE (instance->loadState (readBytes (presetState.getFile())));
    }

    // Spread over the first call: the plug-in applies them all from the call's start, as the
    // renderer applies its settings before the first block.
    auto changes = changesFor (renderCase.settings);

    for (size_t i = 0; i < changes.size(); ++i)
        changes[i].time = static_cast<uint32_t> (i * 13);

    instance->activate (kSampleRate, renderCase.blockSize);
    const auto output = instance->process (planarOf (input, frames (kTailSeconds)), renderCase.blockSize,
        renderCase.buffers, { { 0, changes } });

    const auto hosted = bufferOf (output);
    ASSERT_EQ (hosted.getNumChannels(), rendered.audio.getNumChannels());
    ASSERT_EQ (hosted.getNumSamples(), rendered.audio.getNumSamples());

    const auto difference = compareBits (hosted, rendered.audio);
    EXPECT_EQ (difference.count, 0) << testing::PrintToString (difference);
}

INSTANTIATE_TEST_SUITE_P (Cases, ClapRender, testing::ValuesIn (clapRenderCases()),
    [] (const auto& test)
    { return std::string (test.param.name); });

//==============================================================================
// An automation point in the middle of a process call: the plug-in applies it from that
// call on (it reads its parameters once a block), and the host reads the new values back.
TEST_F (ClapPlugin, AParameterEventInsideAProcessCallTakesEffectInThatCall)
{
    constexpr uint32_t blockSize = 256;
    constexpr size_t changedBlock = 40;
    const auto input = planarOf (makeTestSignal (frames (1.0)));

    auto unchanged = makeInstance();
    unchanged->activate (kSampleRate, blockSize);
    const auto before = unchanged->process (input, blockSize);

    // Mix at 0 leaves the dry signal alone; the output gain's middle is -6 dB.
    const auto mix = clapIdOf (infoOf ("mix"));
    const auto outGain = clapIdOf (infoOf ("outGain"));
    auto changed = makeInstance();
    changed->activate (kSampleRate, blockSize);
    const auto after = changed->process (input, blockSize, Buffers::separate,
        { { changedBlock, { { mix, 0.0, 100 }, { outGain, 0.5, 100 } } } });

    EXPECT_EQ (changed->value (mix), 0.0);
    EXPECT_EQ (changed->valueText (outGain, changed->value (outGain)), "-6.0");

    const auto changeStart = changedBlock * blockSize;
    EXPECT_TRUE (sameBitsBetween (before, after, 0, changeStart)) << "changed before the event";
    EXPECT_FALSE (sameBitsBetween (before, after, changeStart, changeStart + blockSize))
        << "the call that carried the event sounds as before";

    // Once the gains have moved, only the dry signal at -6 dB is left.
    const auto gain = static_cast<float> (std::pow (10.0, -6.0 / 20.0));
    auto largestError = 0.0f;

    for (size_t ch = 0; ch < 2; ++ch)
        for (auto i = changeStart + static_cast<size_t> (frames (0.25)); i < input[ch].size(); ++i)
            largestError = std::max (largestError, std::abs (after[ch][i] - input[ch][i] * gain));

    EXPECT_LT (largestError, 1.0e-6f);
}

