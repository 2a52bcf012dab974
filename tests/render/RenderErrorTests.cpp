// What a user who gets something wrong sees: one clear line, a distinct exit code, and no
// trace on disk - no output, no temporary file, the input as it was.

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sys/stat.h>
#include <thread>

using namespace rendertest;

namespace
{
// Exit status for a command line that cannot be carried out as written; every argument row in the
// table expects it.
constexpr int kUsage = 2;
// Exit status for an input, state or output file the run cannot use, kept distinct from kUsage.
constexpr int kFileProblem = 3;

// One row of the table: the arguments run in the scratch folder, the exit status expected and a
// piece of the single stderr line.
struct ErrorCase
{
    const char* name;
    std::vector<std::string> arguments; // "{dir}" stands for the scratch folder's full path
    int exitCode;
    const char* message; // a distinctive part of the one line on stderr
};

// Prints only the name, so gtest reports a failing row by its name rather than its contents.
std::ostream& operator<< (std::ostream& out, const ErrorCase& c) { return out << c.name; }

// A working command; good() appends to it so each option row differs from a valid run only by what
// it tests.
const std::vector<std::string> kGood { "in.wav", "-o", "out.wav", "--tail", "0.1" };

// Copies kGood and appends extra after it, keeping both in order.
std::vector<std::string> good (std::vector<std::string> extra)
{
    auto arguments = kGood;
    arguments.insert (arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// Shared by every state file that is read but rejected, whatever is wrong with it.
const char* const kNotAState = "is not a Tolvane state block";

// clang-format off
const ErrorCase kErrorCases[] = {
    // the input
    { "MissingInput",            { "missing.wav", "-o", "out.wav" },           kFileProblem, "cannot read \"missing.wav\": no such file" },
    { "InputIsAFolder",          { "folder", "-o", "out.wav" },                kFileProblem, "it is a folder" },
    { "InputIsNotAudio",         { "notes.txt", "-o", "out.wav" },             kFileProblem, "\"notes.txt\" is not an audio file that can be read" },
    { "ThreeChannels",           { "three.wav", "-o", "out.wav" },             kFileProblem, "has 3 channels; only mono and stereo" },
    // the command line
    { "NoInput",                 { "-o", "out.wav" },                          kUsage, "no input file given" },
    { "TwoInputs",               { "in.wav", "in.wav", "-o", "out.wav" },      kUsage, "one input file at a time" },
    { "NoOutput",                { "in.wav" },                                 kUsage, "add -o OUTPUT" },
    { "OutputOptionWithoutFile", { "in.wav", "-o" },                           kUsage, "-o needs a value" },
    { "UnknownOption",           good ({ "--wet", "1" }),                      kUsage, "unknown option \"--wet\"" },
    { "BlockZero",               good ({ "--block", "0" }),                    kUsage, "--block needs a whole number of frames from 1 to 65536, not \"0\"" },
    { "BlockNegative",           good ({ "--block", "-5" }),                   kUsage, "not \"-5\"" },
    { "BlockNotWhole",           good ({ "--block", "51.2" }),                 kUsage, "not \"51.2\"" },
    { "BlockTooLarge",           good ({ "--block=70000" }),                   kUsage, "not \"70000\"" },
    { "TailNegative",            good ({ "--tail", "-1" }),                    kUsage, "--tail needs a number of seconds from 0 to 3600, not \"-1\"" },
    { "TailNotANumber",          good ({ "--tail", "long" }),                  kUsage, "not \"long\"" },
    { "TailNaN",                 good ({ "--tail", "nan" }),                   kUsage, "not \"nan\"" },
    { "TailInfinite",            good ({ "--tail", "inf" }),                   kUsage, "not \"inf\"" },
    { "TailTooLong",             good ({ "--tail", "4000" }),                  kUsage, "not \"4000\"" },
    // presets
    { "UnknownPresetName",       good ({ "--preset", "Dub Siren" }),           kUsage, "unknown preset \"Dub Siren\"; --list-presets shows the 9 factory presets" },
    { "PresetNumberTooLarge",    good ({ "--preset", "9" }),                   kUsage, "numbered 0 to 8" },
    { "PresetNumberNegative",    good ({ "--preset", "-1" }),                  kUsage, "numbered 0 to 8" },
    // parameters and values
    { "UnknownParameter",        good ({ "--set", "volume=1" }),               kUsage, "unknown parameter \"volume\"" },
    { "ParameterInWrongCase",    good ({ "--set", "Mix=0.5" }),                kUsage, "unknown parameter \"Mix\" (did you mean \"mix\"?" },
    { "DisplayNameForId",        good ({ "--set", "Delay Time=300" }),         kUsage, "did you mean \"delayTime\"?" },
    { "AboveRange",              good ({ "--set", "mix=1.5" }),                kUsage, "outside the range of mix, 0 to 1 (0 % to 100 %)" },
    { "PercentageAboveRange",    good ({ "--set", "mix=101%" }),               kUsage, "outside the range of mix, 0 to 1 (0 % to 100 %)" },
    { "BelowRangeWithUnit",      good ({ "--set", "delayTime=10" }),           kUsage, "outside the range of delayTime, 20 to 2000 ms" },
    { "JustAboveFeedbackTop",    good ({ "--set", "delayFb=1.151" }),          kUsage, "0 to 1.15 (0 % to 115 %)" },
    { "BelowGainRange",          good ({ "--set", "outGain=-25" }),            kUsage, "-24 to 12 dB" },
    { "PercentageOfAFrequency",  good ({ "--set", "lowCut=50%" }),             kUsage, "lowCut is in Hz, not a proportion" },
    { "SetWithoutEquals",        good ({ "--set", "mix" }),                    kUsage, "--set needs ID=VALUE" },
    { "SetWithoutValue",         good ({ "--set", "mix=" }),                   kUsage, "--set needs ID=VALUE" },
    { "SetWithoutId",            good ({ "--set", "=0.5" }),                   kUsage, "--set needs ID=VALUE" },
    { "SetWithoutArgument",      good ({ "--set" }),                           kUsage, "--set needs a value" },
    { "ValueNotANumber",         good ({ "--set", "mix=lots" }),               kUsage, "\"lots\" is not a number" },
    { "ValueInAnotherUnit",      good ({ "--set", "delayTime=0.3s" }),         kUsage, "\"0.3s\" is not a number" },
    // state files
    { "StateIsBareXml",          good ({ "--state", "bare.xml" }),             kFileProblem, kNotAState },
    { "StateHasWrongMagic",      good ({ "--state", "magic.bin" }),            kFileProblem, kNotAState },
    { "StateIsEmpty",            good ({ "--state", "empty.bin" }),            kFileProblem, kNotAState },
    { "StateHasAnotherRoot",     good ({ "--state", "other-root.bin" }),       kFileProblem, kNotAState },
    { "StateIsMissing",          good ({ "--state", "none.bin" }),             kFileProblem, "cannot read the state file \"none.bin\": no such file" },
    { "StateIsAFolder",          good ({ "--state", "folder" }),               kFileProblem, "it is not a file" },
    // files the run would overwrite
    { "OutputIsInput",           { "in.wav", "-o", "in.wav" },                 kFileProblem, "is the input file" },
    { "OutputIsInputSpeltOtherwise", { "in.wav", "-o", "sub/../in.wav" },      kFileProblem, "is the input file" },
    { "OutputIsInputByFullPath", { "{dir}/in.wav", "-o", "./in.wav" },         kFileProblem, "is the input file" },
    { "OutputIsLinkToInput",     { "in.wav", "-o", "link.wav" },               kFileProblem, "is the input file" },
    { "OutputIsHardLinkToInput", { "in.wav", "-o", "hard.wav" },               kFileProblem, "is the input file" },
    { "OutputIsStateFile",       { "in.wav", "-o", "good.bin", "--state", "good.bin" }, kFileProblem, "is the state file" },
    { "SavedStateOverInput",     good ({ "--save-state", "link.wav" }),        kFileProblem, "would replace the input or the output" },
    { "SavedStateOverOutput",    good ({ "--save-state", "./out.wav" }),       kFileProblem, "would replace the input or the output" },
    { "OutputFolderMissing",     { "in.wav", "-o", "nowhere/out.wav" },        kFileProblem, "its folder \"nowhere\" does not exist" },
    { "OutputIsAFolder",         { "in.wav", "-o", "folder" },                 kFileProblem, "it is a folder" },
    // what a rename would destroy: only a regular file is ever replaced
    { "OutputIsADevice",         { "in.wav", "-o", "/dev/null" },              kFileProblem, "cannot write the output \"/dev/null\": it is a device, not a file" },
    { "OutputIsLinkToADevice",   { "in.wav", "-o", "null.wav" },               kFileProblem, "cannot write the output \"null.wav\": it is a device, not a file" },
    { "OutputIsANamedPipe",      { "in.wav", "-o", "pipe.wav" },               kFileProblem, "cannot write the output \"pipe.wav\": it is a named pipe, not a file" },
    { "SavedStateIsADevice",     good ({ "--save-state", "/dev/null" }),       kFileProblem, "cannot write the state file \"/dev/null\": it is a device, not a file" },
    { "SavedStateIsLinkToADevice", good ({ "--save-state", "null.wav" }),      kFileProblem, "it is a device, not a file" },
    { "SavedStateIsANamedPipe",  good ({ "--save-state", "pipe.wav" }),        kFileProblem, "it is a named pipe, not a file" },
    { "SavedStateIsAFolder",     good ({ "--save-state", "folder" }),          kFileProblem, "cannot write the state file \"folder\": it is a folder" },
    // a file nobody may write is not replaced, even by root, who could
    { "OutputIsWriteProtected",  { "in.wav", "-o", "locked.wav" },             kFileProblem, "cannot write the output \"locked.wav\": it is write-protected" },
    { "OutputLinksToWriteProtected", { "in.wav", "-o", "to-locked.wav" },      kFileProblem, "cannot write the output \"to-locked.wav\": it is write-protected" },
    { "SavedStateIsWriteProtected", good ({ "--save-state", "locked.bin" }),   kFileProblem, "cannot write the state file \"locked.bin\": it is write-protected" },
    // a name that leaves no room for the temporary name beside it (255 bytes at most)
    { "OutputNameTooLongForItsTemporaryName", { "in.wav", "-o", std::string (240, 'o') }, kFileProblem, "its name is too long to write it under a temporary name first" },
    { "SavedStateNameTooLongForItsTemporaryName", good ({ "--save-state", std::string (240, 's') }), kFileProblem, "its name is too long to write it under a temporary name first" },
};
// clang-format on

// A folder holding an input and every kind of wrong file the table refers to.
class RenderErrors : public testing::TestWithParam<ErrorCase>
{
protected:
    // gtest makes a new fixture for each row, so each row gets a fresh folder holding every name
    // the table refers to, and nothing a row changes can reach the next.
    void SetUp() override
    {
        writeAudio (dir / "in.wav", makeTestSignal (2, 4410, 44100.0), 44100.0, FileFormat::wav, 16);
        writeAudio (dir / "three.wav", makeTestSignal (3, 441, 44100.0), 44100.0, FileFormat::wav, 16);
        fs::create_directory (dir / "folder");
        fs::create_directory (dir / "sub");
        // Link targets are relative, so link.wav and to-locked.wav resolve inside the folder, to
        // in.wav and locked.wav.
        fs::create_symlink ("in.wav", dir / "link.wav");
        // null.wav reaches the system's null device only through a link, for the rows that name
        // the device that way.
        fs::create_symlink ("/dev/null", dir / "null.wav");
        // mkfifo makes pipe.wav a named pipe readable and writable only by its owner; the test
        // cannot go on without it.
        ASSERT_EQ (mkfifo ((dir / "pipe.wav").c_str(), 0600), 0);
        // A hard link gives in.wav's contents a second name, which comparing the spelt paths would
        // not reveal.
        fs::create_hard_link (dir / "in.wav", dir / "hard.wav");
        writeBytes (dir / "locked.wav", "kept");
        writeBytes (dir / "locked.bin", "kept");
        // Every write bit is removed, for owner, group and others; the rows expect both files
        // refused as write-protected, and the test checks they still read "kept".
        fs::permissions (dir / "locked.wav", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::permissions (dir / "locked.bin", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::create_symlink ("locked.wav", dir / "to-locked.wav");
        writeBytes (dir / "notes.txt", "a text file, not audio\n");

        // bare.xml is this declaration and PARAMS XML with nothing around it; the other state
        // files wrap XML with stateBlockAround.
        const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
        writeBytes (dir / "bare.xml", declaration + "<PARAMS><PARAM id=\"mix\" value=\"0.7\"/></PARAMS>");
        // magic.bin passes stateBlockAround a second argument, which the other wrapped files leave
        // out.
        writeBytes (dir / "magic.bin", stateBlockAround (declaration + "<PARAMS/>", 0x21324357));
        writeBytes (dir / "empty.bin", std::string());
        // Wrapped like a state, but with OTHER as the XML root in place of PARAMS.
        writeBytes (dir / "other-root.bin", stateBlockAround (declaration + "<OTHER><PARAM id=\"mix\" value=\"0.7\"/></OTHER>"));

        TolvaneProcessor processor;
        // A readable state saved from a default processor, so OutputIsStateFile is refused because
        // output and state are one file, not because the state is bad.
        writeBytes (dir / "good.bin", savedState (processor));
    }

    // Copies the row's arguments and puts the folder's full path in place of the first "{dir}" in
    // each; 5 is the length of "{dir}".
    std::vector<std::string> arguments() const
    {
        auto result = GetParam().arguments;

        for (auto& argument : result)
            if (const auto at = argument.find ("{dir}"); at != std::string::npos)
                argument.replace (at, 5, dir.path().string());

        return result;
    }

    ScratchFolder dir;
};

// Each name in the folder with what it is: a file, a folder, a link, a named pipe.
std::map<std::string, fs::file_type> kindsIn (const ScratchFolder& dir)
{
    // Keyed by name, so the maps from before and after a run compare name by name.
    std::map<std::string, fs::file_type> kinds;

    for (const auto& name : dir.names())
        kinds[name] = fs::symlink_status (dir / name).type();

    return kinds;
}

TEST_P (RenderErrors, OneClearLineAndNothingLeftBehind)
{
    // Taken before the run, so the comparison after it shows any name added, removed or changed in
    // kind, such as a temporary file left behind.
    const auto kindsBefore = kindsIn (dir);
    const auto inputBefore = readBytes (dir / "in.wav");

    const auto outcome = runRenderer (arguments(), dir.path());

    EXPECT_EQ (outcome.exitCode, GetParam().exitCode) << outcome.standardError;
    // rfind from position 0 can only match at the start, so this checks the line begins with the
    // program's name.
    EXPECT_EQ (outcome.standardError.rfind ("tolvane-render: ", 0), 0u) << outcome.standardError;
    EXPECT_NE (outcome.standardError.find (GetParam().message), std::string::npos) << outcome.standardError;
    // Exactly one newline on stderr: a single line ending in its newline, with no second message.
    EXPECT_EQ (std::count (outcome.standardError.begin(), outcome.standardError.end(), '\n'), 1) << outcome.standardError;
    EXPECT_EQ (outcome.standardOutput, "");

    // A rename over locked.wav would leave it a regular file, so its contents are compared as well
    // as its kind; /dev/null lies outside the folder and is checked on its own.
    EXPECT_EQ (kindsIn (dir), kindsBefore);
    EXPECT_EQ (readBytes (dir / "in.wav"), inputBefore);
    EXPECT_TRUE (readBytes (dir / "locked.wav") == "kept") << "a write-protected output must be left as it was";
    EXPECT_TRUE (readBytes (dir / "locked.bin") == "kept") << "a write-protected state file must be left as it was";
    EXPECT_TRUE (fs::is_character_file ("/dev/null")) << "the system's null device must be left alone";
}

// Runs the check once for each row of kErrorCases, naming each test after its row.
INSTANTIATE_TEST_SUITE_P (Table, RenderErrors, testing::ValuesIn (kErrorCases),
    NameOfCase());

//==============================================================================
TEST (RenderFailure, ExistingOutputSurvivesAFailedRun)
{
    ScratchFolder dir;
    writeAudio (dir / "in.wav", makeTestSignal (1, 4410, 44100.0), 44100.0, FileFormat::wav, 16);
    writeBytes (dir / "out.wav", "an earlier render the user wants to keep");
    // Not a state block, so the run must end with kFileProblem while out.wav already exists.
    writeBytes (dir / "bad.bin", "not a state block");

    const auto outcome = runRenderer ({ "in.wav", "-o", "out.wav", "--state", "bad.bin" }, dir.path());

    EXPECT_EQ (outcome.exitCode, kFileProblem);
    EXPECT_EQ (readBytes (dir / "out.wav"), "an earlier render the user wants to keep");
    // Only the three files written here remain: no temporary file and no partial output.
    EXPECT_EQ (dir.names(), (std::set<std::string> { "bad.bin", "in.wav", "out.wav" }));
}

// Stopped while it writes by any signal that ends it and can be caught, the renderer removes
// its temporary file: the target keeps its old contents and no half-written file appears.
struct StopSignal
{
    const char* name;
    // The signal sent to the running renderer.
    int number;
};

// Prints the signal's name, which NameOfCase uses for the test's name.
std::ostream& operator<< (std::ostream& out, const StopSignal& s) { return out << s.name; }

// An empty fixture whose only role is to give LeavesNoPartialFile a StopSignal parameter.
class InterruptedRender : public testing::TestWithParam<StopSignal>
{
};

TEST_P (InterruptedRender, LeavesNoPartialFile)
{
    ScratchFolder dir;
    writeAudio (dir / "in.wav", makeTestSignal (1, 4410, 44100.0), 44100.0, FileFormat::wav, 16);
    writeBytes (dir / "out.wav", "kept");

    // An hour of tail: the render is still busy whenever the signal comes.
    RunningRenderer renderer ({ "in.wav", "-o", "out.wav", "--tail", "3600" }, dir.path());

    // The renderer writes under a temporary name starting ".out.wav." beside its target; seeing
    // one means writing has begun.
    const auto writing = [&dir]
    {
        for (const auto& name : dir.names())
            if (name.rfind (".out.wav.", 0) == 0)
                return true;

        return false;
    };

    // Polls every 5 ms for up to 60 s; 3600 s, the tail asked for, is also the longest --tail
    // accepts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

    while (! writing() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    // Without a temporary file the test stops here rather than signal a run that never wrote.
    ASSERT_TRUE (writing()) << "the render never started writing";

    // The run must end with status 128 plus the signal's number, the usual shell status for a
    // process ended by a signal: 130 for SIGINT, which is 2 on Linux.
    EXPECT_EQ (renderer.stopWith (GetParam().number), 128 + GetParam().number);
    // Afterwards only the two files written here remain, and out.wav still reads "kept".
    EXPECT_EQ (dir.names(), (std::set<std::string> { "in.wav", "out.wav" }));
    EXPECT_EQ (readBytes (dir / "out.wav"), "kept");
}

// Fifteen signals, one test each, named after its entry; SIGRTMIN and SIGRTMAX cover both ends of
// the real-time range.
INSTANTIATE_TEST_SUITE_P (Signals, InterruptedRender,
    testing::Values (StopSignal { "Interrupt", SIGINT }, StopSignal { "Terminate", SIGTERM },
        StopSignal { "HangUp", SIGHUP }, StopSignal { "Quit", SIGQUIT }, StopSignal { "Abort", SIGABRT },
        StopSignal { "User1", SIGUSR1 }, StopSignal { "User2", SIGUSR2 }, StopSignal { "BrokenPipe", SIGPIPE },
        StopSignal { "Alarm", SIGALRM }, StopSignal { "CpuLimit", SIGXCPU }, StopSignal { "VirtualAlarm", SIGVTALRM },
        StopSignal { "Profiling", SIGPROF }, StopSignal { "BadSystemCall", SIGSYS }, StopSignal { "FirstRealTime", SIGRTMIN },
        StopSignal { "LastRealTime", SIGRTMAX }),
    NameOfCase());
} // namespace
