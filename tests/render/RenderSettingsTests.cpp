// How the renderer's settings reach the processor - state file, then preset, then each
// --set - and what it tells the user: the lists, the help, the progress bar.

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

using namespace rendertest;

namespace
{
// A folder with a short input and a state block that differs from the defaults and from
// every preset value the cases check.
class RenderSettings : public testing::Test
{
protected:
    // Writes a 2205-frame stereo input (0.05 s at 44100 Hz) and three state blocks: one with
    // chosen values, one of a fresh processor, and one whose XML names only mix.
    void SetUp() override
    {
        writeAudio (dir / "in.wav", makeTestSignal (2, 2205, 44100.0), 44100.0, FileFormat::wav, 16);

        TolvaneProcessor processor;
        // These values differ from the defaults (mix 0.35, decay 0.55, delayTime 375) and from
        // "Vocal Throw" (0.32, 0.5, 444), so each case can tell which source a value came from.
        setPlainValue (processor, P::mix, 0.9f);
        setPlainValue (processor, P::decay, 0.1f);
        setPlainValue (processor, P::delayTime, 1000.0f);
        writeBytes (dir / "state.bin", savedState (processor));

        // Both valid, though neither changes much: the plug-in takes them, so must the renderer.
        TolvaneProcessor fresh;
        writeBytes (dir / "defaults.bin", savedState (fresh));
        // Only mix appears here, so "StateNamingOneValue" expects mix 0.7 while decay and
        // delayTime keep their defaults of 0.55 and 375.
        writeBytes (dir / "partial.bin", stateBlockAround ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> "
                                                           "<PARAMS><PARAM id=\"mix\" value=\"0.7\"/></PARAMS>"));
    }

    // The values the run used, from the state block it saved.
    std::map<P, float> settingsUsedBy (std::vector<std::string> options)
    {
        // The case's options go after these base arguments, so a case can show that where an
        // option stands does not change the result.
        std::vector<std::string> arguments { "in.wav", "-o", "out.wav", "--tail", "0", "--save-state", "used.bin" };
        arguments.insert (arguments.end(), options.begin(), options.end());
        const auto outcome = runRenderer (arguments, dir.path());
        // EXPECT rather than ASSERT, because ASSERT only works in a function returning void; a
        // failed run still goes on to read used.bin.
        EXPECT_EQ (outcome.exitCode, 0) << outcome.standardError;

        TolvaneProcessor fresh;
        // The saved block is read back through a fresh processor, so the values checked are the
        // ones the run actually used, not what it printed.
        auto& restored = restoredFrom (fresh, dir / "used.bin");
        std::map<P, float> values;

        // Only the four parameters that OrderCase carries are read back.
        for (const auto id : { P::mix, P::decay, P::delayTime, P::outGain })
            values[id] = plainValue (restored, id);

        return values;
    }

    ScratchFolder dir;
};

struct OrderCase
{
    const char* name;
    std::vector<std::string> options;
    // Expected plain values after the run, in each parameter's own units: delayTime in ms, outGain
    // in dB.
    float mix, decay, delayTime, outGain;
};

// gtest prints a parameter through operator<<, so failure messages show only the case's name.
std::ostream& operator<< (std::ostream& out, const OrderCase& c) { return out << c.name; }

// Each case gets its own fixture, with its own folder and state files, through the RenderSettings
// base.
class SettingsOrder : public RenderSettings, public testing::WithParamInterface<OrderCase>
{
};

// "Vocal Throw" is program 7: mix 0.32, decay 0.5, delayTime 444, outGain 0.
// clang-format off
const OrderCase kOrderCases[] = {
    { "StateAlone",             { "--state", "state.bin" },                                     0.9f,  0.1f,  1000.0f, 0.0f },
    { "StateOfTheDefaults",     { "--state", "defaults.bin" },                                  0.35f, 0.55f, 375.0f,  0.0f },
    { "StateNamingOneValue",    { "--state", "partial.bin" },                                   0.7f,  0.55f, 375.0f,  0.0f },
    { "PresetOverridesState",   { "--state", "state.bin", "--preset", "7" },                    0.32f, 0.5f,  444.0f,  0.0f },
    { "OrderIsByKindNotPlace",  { "--set", "decay=0.2", "--set", "decay=25%", "--preset", "Vocal Throw",
                                  "--state", "state.bin" },                                     0.32f, 0.25f, 444.0f,  0.0f },
    { "SetOverridesState",      { "--set", "mix=0.4", "--state", "state.bin" },                 0.4f,  0.1f,  1000.0f, 0.0f },
    { "NameInAnyCaseAndUnits",  { "--preset", "vocal throw", "--set", "delayTime=300 ms", "--set", "mix=35%" },
                                                                                                0.35f, 0.5f,  300.0f,  0.0f },
    { "InlineOptionValues",     { "--preset=7", "--set=outGain=-3.5" },                         0.32f, 0.5f,  444.0f,  -3.5f },
    { "NothingGivenIsDefaults", {},                                                             0.35f, 0.55f, 375.0f,  0.0f },
};
// clang-format on

TEST_P (SettingsOrder, StateThenPresetThenEachSet)
{
    const auto& c = GetParam();
    // Traced for "OrderIsByKindNotPlace": the state gives decay 0.1, the preset then gives 0.5,
    // then decay=0.2 and decay=25% apply in turn, so 0.25 wins; mix 0.32 and delayTime 444 come
    // from the preset, although it was named before the state.
    const auto used = settingsUsedBy (c.options);

    // "35%" must reach the processor as 0.35 and "300 ms" as 300, within 1e-6.
    EXPECT_NEAR (used.at (P::mix), c.mix, 1e-6f);
    EXPECT_NEAR (used.at (P::decay), c.decay, 1e-6f);
    EXPECT_NEAR (used.at (P::delayTime), c.delayTime, 1e-6f);
    EXPECT_NEAR (used.at (P::outGain), c.outGain, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P (Table, SettingsOrder, testing::ValuesIn (kOrderCases),
    NameOfCase());

//==============================================================================
TEST_F (RenderSettings, SavedStateIsThePluginsOwnBlockAndRendersTheSame)
{
    // Runs one render with a named preset and two --set values, and saves the state it used.
    const auto first = runRenderer ({ "in.wav", "-o", "first.wav", "--tail", "1", "--preset", "Brask Echo Chamber",
                                        "--set", "mix=40%", "--set", "wobbleRate=2.5", "--save-state", "kept.bin" },
        dir.path());
    ASSERT_EQ (first.exitCode, 0) << first.standardError;

    // Exactly what the plug-in itself saves with these settings.
    TolvaneProcessor processor;
    // The bytes below match only if program 4 is the preset the run named and the two values are
    // applied the same way.
    processor.setCurrentProgram (4);
    setPlainValue (processor, P::mix, 0.4f);
    setPlainValue (processor, P::wobbleRate, 2.5f);
    const auto expected = savedState (processor);
    // The MemoryBlock is turned into a std::string from its data and size, so both sides compare
    // as raw bytes.
    EXPECT_EQ (readBytes (dir / "kept.bin"), std::string (static_cast<const char*> (expected.getData()), expected.getSize()));

    // Rendering again from the saved block must give first.wav byte for byte; the plain render
    // guards against settings that change nothing.
    const auto again = runRenderer ({ "in.wav", "-o", "again.wav", "--tail", "1", "--state", "kept.bin" }, dir.path());
    const auto plain = runRenderer ({ "in.wav", "-o", "plain.wav", "--tail", "1" }, dir.path());
    ASSERT_EQ (again.exitCode, 0) << again.standardError;
    ASSERT_EQ (plain.exitCode, 0) << plain.standardError;

    EXPECT_EQ (readBytes (dir / "again.wav"), readBytes (dir / "first.wav"));
    EXPECT_NE (readBytes (dir / "plain.wav"), readBytes (dir / "first.wav")) << "the settings must make a difference";
}

TEST_F (RenderSettings, SavingOverTheStateFileItReadIsAllowed)
{
    // The same file is both read and saved. The result holds mix 0.5 from --set and decay 0.1 from
    // the old file, so the old file was read before it was replaced.
    const auto outcome = runRenderer ({ "in.wav", "-o", "out.wav", "--tail", "0", "--state", "state.bin", "--set",
                                          "mix=0.5", "--save-state", "state.bin" },
        dir.path());
    ASSERT_EQ (outcome.exitCode, 0) << outcome.standardError;

    TolvaneProcessor fresh;
    auto& restored = restoredFrom (fresh, dir / "state.bin");
    EXPECT_FLOAT_EQ (plainValue (restored, P::mix), 0.5f);
    EXPECT_FLOAT_EQ (plainValue (restored, P::decay), 0.1f);
}

//==============================================================================
std::vector<std::string> linesOf (const std::string& text)
{
    // getline drops each newline and gives no empty entry for a trailing newline, so the line
    // count equals the number of printed rows.
    std::vector<std::string> lines;
    std::istringstream in (text);

    for (std::string line; std::getline (in, line);)
        lines.push_back (line);

    return lines;
}

TEST (RenderLists, PresetsWithTheHostsProgramNumbers)
{
    ScratchFolder dir;
    const auto outcome = runRenderer ({ "--list-presets" }, dir.path());
    ASSERT_EQ (outcome.exitCode, 0);

    TolvaneProcessor processor;
    const auto lines = linesOf (outcome.standardOutput);
    // One line per program with no header, so the count must equal getNumPrograms().
    ASSERT_EQ (static_cast<int> (lines.size()), processor.getNumPrograms());

    for (int i = 0; i < processor.getNumPrograms(); ++i)
        EXPECT_TRUE (std::regex_match (lines[static_cast<size_t> (i)],
            std::regex (" *" + std::to_string (i) + " +" + processor.getProgramName (i).toStdString())))
            << lines[static_cast<size_t> (i)];
}

TEST (RenderLists, ParametersInHostOrderWithRangesUnitsAndDefaults)
{
    ScratchFolder dir;
    const auto outcome = runRenderer ({ "--list-parameters" }, dir.path());
    ASSERT_EQ (outcome.exitCode, 0);

    TolvaneProcessor processor;
    auto lines = linesOf (outcome.standardOutput);
    // One header line starting "ID", then one row per parameter in the host's order.
    ASSERT_EQ (lines.size(), 1 + processor.getParameters().size()) << outcome.standardOutput;
    EXPECT_EQ (lines[0].rfind ("ID", 0), 0u);

    std::map<std::string, std::string> rows;

    for (int i = 0; i < processor.getParameters().size(); ++i)
    {
        // A reference dynamic_cast throws std::bad_cast if a parameter is not a
        // RangedAudioParameter, which ends this test.
        const auto id = dynamic_cast<juce::RangedAudioParameter&> (*processor.getParameters()[i]).getParameterID().toStdString();
        const auto& line = lines[static_cast<size_t> (i) + 1];
        EXPECT_EQ (line.rfind (id + " ", 0), 0u) << line;
        rows[id] = line;
    }

    // Spot checks of the formatting: the display name, the range with units, the default, and
    // percentages beside plain values for delayFb.
    EXPECT_NE (rows["delayTime"].find ("Delay Time"), std::string::npos);
    EXPECT_NE (rows["delayTime"].find ("20 to 2000 ms"), std::string::npos);
    EXPECT_NE (rows["delayTime"].find ("375 ms"), std::string::npos);
    EXPECT_NE (rows["delayFb"].find ("0 to 1.15 (0 % to 115 %)"), std::string::npos);
    EXPECT_NE (rows["delayFb"].find ("0.4 (40 %)"), std::string::npos);
    EXPECT_NE (rows["wobbleRate"].find ("0.05 to 12 Hz"), std::string::npos);
    EXPECT_NE (rows["outGain"].find ("-24 to 12 dB"), std::string::npos);
}

TEST (RenderHelp, ShowsUsageOptionsAndExitCodes)
{
    ScratchFolder dir;
    const auto outcome = runRenderer ({ "--help" }, dir.path());

    EXPECT_EQ (outcome.exitCode, 0);
    // The usage line must open the output, not merely appear somewhere in it.
    EXPECT_EQ (outcome.standardOutput.rfind ("Usage: tolvane-render INPUT -o OUTPUT [options]", 0), 0u);

    // Besides the option names, the help must state the exit codes and the default tail of 6 s.
    for (const auto* option : { "--preset", "--set", "--state", "--save-state", "--tail", "--block", "--list-presets",
             "--list-parameters", "Exit status", "the plug-in's tail, 6 s" })
        EXPECT_NE (outcome.standardOutput.find (option), std::string::npos) << option;
}

TEST (RenderProgress, BarOnATerminalThenSummary)
{
    ScratchFolder dir;
    writeAudio (dir / "in.wav", makeTestSignal (2, 44100, 44100.0), 44100.0, FileFormat::wav, 16);

    // Run on a terminal, so the progress bar is drawn on stderr, unlike the pipe runs elsewhere,
    // where stderr stays empty.
    const auto outcome = runRendererOnTerminal ({ "in.wav", "-o", "out.wav", "--tail", "1" }, dir.path());

    ASSERT_EQ (outcome.exitCode, 0) << outcome.standardError;
    EXPECT_NE (outcome.standardError.find ("in.wav ["), std::string::npos) << outcome.standardError;
    EXPECT_NE (outcome.standardError.find ("] 100%"), std::string::npos) << outcome.standardError;
    // 44100 frames at 44100 Hz give 1.00 s, and the 1 s tail brings the total to 2.00 s.
    EXPECT_NE (outcome.standardOutput.find ("wrote \"out.wav\": 2.00 s (1.00 s + 1.00 s tail), stereo, 44100 Hz, peak "),
        std::string::npos)
        << outcome.standardOutput;
}

//==============================================================================
TEST (DemoSource, SameShortStereoFileEveryTime)
{
    ScratchFolder dir;
    // Two runs with different output names must give identical bytes, so nothing in the file
    // varies from run to run.
    const auto first = run (TOLVANE_DEMO_SOURCE_PATH, { "one.wav" }, dir.path());
    const auto second = run (TOLVANE_DEMO_SOURCE_PATH, { "two.wav" }, dir.path());
    ASSERT_EQ (first.exitCode, 0) << first.standardError;
    ASSERT_EQ (second.exitCode, 0) << second.standardError;

    EXPECT_EQ (readBytes (dir / "one.wav"), readBytes (dir / "two.wav"));

    const auto demo = readAudio (dir / "one.wav");
    EXPECT_EQ (demo.sampleRate, 44100.0);
    EXPECT_EQ (demo.audio.getNumChannels(), 2);
    // About 4.5 s long, to within 0.01 s, with a peak of 0.5.
    EXPECT_NEAR (demo.audio.getNumSamples() / demo.sampleRate, 4.5, 0.01);
    EXPECT_NEAR (demo.audio.getMagnitude (0, demo.audio.getNumSamples()), 0.5f, 0.001f);

    // The two channels differ: the clicks and strings are placed across the image.
    const auto* left = demo.audio.getReadPointer (0);
    // If both channels were equal, the file would carry no stereo image.
    EXPECT_FALSE (std::equal (left, left + demo.audio.getNumSamples(), demo.audio.getReadPointer (1)));
}

TEST (DemoSource, RefusesAMissingFolder)
{
    ScratchFolder dir;
    const auto outcome = run (TOLVANE_DEMO_SOURCE_PATH, { "nowhere/demo.wav" }, dir.path());

    // Exit code 3 is the file-problem code, and the scratch folder must stay empty.
    EXPECT_EQ (outcome.exitCode, 3);
    EXPECT_NE (outcome.standardError.find ("does not exist"), std::string::npos) << outcome.standardError;
    EXPECT_TRUE (dir.names().empty());
}

TEST (DemoScript, RendersTheDryDemoThroughTwoPresets)
{
    ScratchFolder dir;
    // The script receives the build folder and the output folder "demo" as its two arguments.
    const auto outcome = run ("/bin/bash", { TOLVANE_RENDER_DEMO_SCRIPT, TOLVANE_BUILD_FOLDER, "demo" }, dir.path());
    ASSERT_EQ (outcome.exitCode, 0) << outcome.standardError;

    const auto dry = readAudio (dir / "demo" / "dry.wav");

    for (const auto* name : { "vocal-throw.wav", "deep-brask-cavern.wav" })
    {
        EXPECT_NE (outcome.standardOutput.find (name), std::string::npos) << outcome.standardOutput;
        const auto wet = readAudio (dir / "demo" / name);
        // Each wet file is the dry length plus the plug-in's default 6 s tail at 44100 Hz, that is
        // 264600 extra frames.
        EXPECT_EQ (wet.audio.getNumSamples(), dry.audio.getNumSamples() + 6 * 44100) << name;
    }
}
} // namespace
