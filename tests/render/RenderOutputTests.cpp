// What a render produces: a 32-bit float WAV at the input's rate and channel count, as long
// as the input plus the tail, holding exactly what the processor makes of the input when a
// host runs it block by block. And where it goes: never through another user's link in a
// shared folder, never over what was planted there during the render, and never as a
// half-written file left behind.

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace rendertest;

namespace
{
struct FileCase
{
    const char* name;
    FileFormat format;
    const char* extension;
    int numChannels;
    double sampleRate;
    int bitsPerSample;
    std::vector<std::string> options;
    double tailSeconds; // what the options ask for, or the plug-in's own tail
};

std::ostream& operator<< (std::ostream& out, const FileCase& c) { return out << c.name; }

// Lengths that are no multiple of any block size, so that the last block is a short one.
constexpr int kInputFrames = 13337;

// clang-format off
const FileCase kFileCases[] = {
    { "WavStereo16",       FileFormat::wav,  "wav",  2, 44100.0, 16, { "--tail", "0.5" },                    0.5 },
    { "WavMono24At48k",    FileFormat::wav,  "wav",  1, 48000.0, 24, { "--tail", "0.25", "--block", "100" }, 0.25 },
    { "WavStereoFloat96k", FileFormat::wav,  "wav",  2, 96000.0, 32, { "--tail=0.1", "--block=4096" },       0.1 },
    { "WavNoTail",         FileFormat::wav,  "wav",  2, 44100.0, 16, { "--tail", "0" },                      0.0 },
    { "AiffStereo16",      FileFormat::aiff, "aiff", 2, 44100.0, 16, { "--tail", "0.5" },                    0.5 },
    { "AiffMonoHalfFrame", FileFormat::aiff, "aif",  1, 22050.0, 24, { "--tail", "0.25" },                   0.25 }, // 5512.5 frames
    { "FlacStereo16At48k", FileFormat::flac, "flac", 2, 48000.0, 16, { "--tail", "0.5", "--block", "1" },    0.5 },
    { "FlacMonoDefaultTail", FileFormat::flac, "flac", 1, 44100.0, 24, {},                                   6.0 },
};
// clang-format on

class GoodRender : public testing::TestWithParam<FileCase>
{
};

TEST_P (GoodRender, FloatWavOfInputPlusTailAtTheInputsRateAndChannels)
{
    const auto& c = GetParam();
    ScratchFolder dir;
    const auto inputName = std::string ("in.") + c.extension;
    writeAudio (dir / inputName, makeTestSignal (c.numChannels, kInputFrames, c.sampleRate), c.sampleRate, c.format,
        c.bitsPerSample);
    const auto inputBefore = readBytes (dir / inputName);

    auto arguments = std::vector<std::string> { inputName, "-o", "out.wav" };
    arguments.insert (arguments.end(), c.options.begin(), c.options.end());
    const auto outcome = runRenderer (arguments, dir.path());

    ASSERT_EQ (outcome.exitCode, 0) << outcome.standardError;
    EXPECT_EQ (outcome.standardError, "") << "no progress bar when stderr is no terminal";
    EXPECT_EQ (outcome.standardOutput.rfind ("wrote \"out.wav\": ", 0), 0u) << outcome.standardOutput;
    EXPECT_NE (outcome.standardOutput.find ("peak "), std::string::npos);
    EXPECT_NE (outcome.standardOutput.find ("RMS "), std::string::npos);

    const auto output = readAudio (dir / "out.wav");
    EXPECT_EQ (output.formatName, "WAV file");
    EXPECT_EQ (output.bitsPerSample, 32);
    EXPECT_TRUE (output.isFloatingPoint);
    EXPECT_EQ (output.sampleRate, c.sampleRate);
    EXPECT_EQ (output.audio.getNumChannels(), c.numChannels);
    EXPECT_EQ (output.audio.getNumSamples(), kInputFrames + std::llround (c.tailSeconds * c.sampleRate));
    EXPECT_GT (output.audio.getMagnitude (0, output.audio.getNumSamples()), 0.01f);

    EXPECT_EQ (readBytes (dir / inputName), inputBefore);
    EXPECT_EQ (dir.names(), (std::set<std::string> { inputName, "out.wav" }));

    // A strict reader finds nothing to warn about in the header.
    const auto sox = run ("/usr/bin/soxi", { "out.wav" }, dir.path());
    EXPECT_EQ (sox.exitCode, 0);
    EXPECT_EQ (sox.standardError, "");
    EXPECT_NE (sox.standardOutput.find ("32-bit Floating Point PCM"), std::string::npos) << sox.standardOutput;
}

INSTANTIATE_TEST_SUITE_P (Formats, GoodRender, testing::ValuesIn (kFileCases),
    NameOfCase());

//==============================================================================
// The same input and settings run through the processor here, as a host does: the matching
// layout, one preparation, then blocks of the given size over the input and the tail.
juce::AudioBuffer<float> renderInProcess (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
    int tailFrames)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (6); // "Brask Siren"
    setPlainValue (processor, P::delayTime, 250.0f);
    setPlainValue (processor, P::mix, 0.6f);

    const auto channels = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels);
    layout.outputBuses.add (channels);
    EXPECT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> audio (input.getNumChannels(), input.getNumSamples() + tailFrames);
    audio.clear();

    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        audio.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());

    juce::MidiBuffer midi;

    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const auto length = std::min (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        processor.processBlock (block, midi);
    }

    return audio;
}

struct IdentityCase
{
    const char* name;
    FileFormat format;
    int numChannels;
    int bitsPerSample;
    int blockSize;
};

std::ostream& operator<< (std::ostream& out, const IdentityCase& c) { return out << c.name; }

class SameAsInProcess : public testing::TestWithParam<IdentityCase>
{
};

TEST_P (SameAsInProcess, BitForBit)
{
    const auto& c = GetParam();
    constexpr double sampleRate = 48000.0;
    constexpr double tailSeconds = 0.5;
    ScratchFolder dir;

    writeAudio (dir / "in", makeTestSignal (c.numChannels, 62011, sampleRate), sampleRate, c.format, c.bitsPerSample);
    const auto input = readAudio (dir / "in"); // the samples as the file holds them

    const auto outcome = runRenderer ({ "in", "-o", "out.wav", "--preset", "Brask Siren", "--set", "delayTime=250",
                                          "--set", "mix=60%", "--tail", "0.5", "--block", std::to_string (c.blockSize) },
        dir.path());
    ASSERT_EQ (outcome.exitCode, 0) << outcome.standardError;

    const auto rendered = readAudio (dir / "out.wav").audio;
    const auto expected = renderInProcess (input.audio, sampleRate, c.blockSize,
        static_cast<int> (std::llround (tailSeconds * sampleRate)));

    EXPECT_TRUE (bitIdentical (rendered, expected));

    // The effect did change the sound, so the comparison above could have failed.
    juce::AudioBuffer<float> inputAndSilence (expected.getNumChannels(), expected.getNumSamples());
    inputAndSilence.clear();

    for (int ch = 0; ch < inputAndSilence.getNumChannels(); ++ch)
        inputAndSilence.copyFrom (ch, 0, input.audio, ch, 0, input.audio.getNumSamples());

    EXPECT_FALSE (bitIdentical (rendered, inputAndSilence));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Cases, SameAsInProcess, testing::Values (
    IdentityCase { "StereoFloatBlock512",  FileFormat::wav,  2, 32, 512 },
    IdentityCase { "MonoFloatBlock100",    FileFormat::wav,  1, 32, 100 },
    IdentityCase { "StereoFloatBlock1",    FileFormat::wav,  2, 32, 1 },
    IdentityCase { "Stereo16BitAiff4096",  FileFormat::aiff, 2, 16, 4096 },
    IdentityCase { "Mono24BitFlac333",     FileFormat::flac, 1, 24, 333 }),
    NameOfCase());
// clang-format on

//==============================================================================
// Where the outputs go when other users share the folders on the way: a symbolic link is
// followed only where the kernel's protected-symlinks rule lets a plain write follow it,
// what the names lead to is settled before the render, and a render that finds something
// else there at the end replaces nothing.
constexpr int kFileProblem = 3;
constexpr uid_t kRoot = 0, kAnotherUser = 65534; // nobody
const std::string kTheirs = "another user's file";

bool holdsATemporaryFile (const fs::path& folder)
{
    for (const auto& entry : fs::recursive_directory_iterator (folder))
        if (entry.path().filename().string().find (".tolvane-") != std::string::npos)
            return true;

    return false;
}

void ownAndMode (const fs::path& file, uid_t owner, mode_t mode)
{
    ASSERT_EQ (lchown (file.c_str(), owner, owner), 0) << file;

    if (! fs::is_symlink (fs::symlink_status (file)))
    {
        ASSERT_EQ (chmod (file.c_str(), mode), 0) << file;
    }
}

struct LinkRuleCase
{
    const char* name;
    mode_t sharedMode;
    uid_t sharedOwner, linkOwner;
    std::vector<std::string> arguments; // "shared/theirs" links to their file, "shared/way" to the folder "real"
    const char* reached; // what the link leads to
    bool followed;
};

// clang-format off
const LinkRuleCase kLinkRuleCases[] = {
    // refused: another user's link in a sticky folder everyone may write, such as /tmp
    { "OthersLinkAsOutput",          01777, kRoot,        kAnotherUser, { "-o", "shared/theirs" },                                "theirs", false },
    { "OthersLinkAsStateFile",       01777, kRoot,        kAnotherUser, { "-o", "out.wav", "--save-state", "shared/theirs" },     "theirs", false },
    { "OthersLinkToAFolderOnTheWay", 01777, kRoot,        kAnotherUser, { "-o", "shared/way/out.wav" },                          "real/out.wav", false },
    // followed, as a plain write follows them
    { "OwnLink",                     01777, kRoot,        kRoot,        { "-o", "shared/theirs" },                                "theirs", true },
    { "LinkOfTheFoldersOwner",       01777, kAnotherUser, kAnotherUser, { "-o", "shared/theirs" },                                "theirs", true },
    { "OthersLinkInAFolderNotSticky", 00777, kRoot,       kAnotherUser, { "-o", "shared/way/out.wav" },                          "real/out.wav", true },
    { "OthersLinkInAStickyFolderOnlyItsOwnerWrites", 01755, kRoot, kAnotherUser, { "-o", "shared/theirs" },                    "theirs", true },
};
// clang-format on

// One table, both sides of the rule: a fix that refused every link would fail it as surely
// as one that followed them all.
TEST (RenderLinks, FollowedOnlyWhereAPlainWriteWouldFollowThem)
{
    if (geteuid() != kRoot)
        GTEST_SKIP() << "giving a link to another user needs root";

    for (const auto& c : kLinkRuleCases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder dir;
        writeAudio (dir / "in.wav", makeTestSignal (1, 4410, 44100.0), 44100.0, FileFormat::wav, 16);
        writeBytes (dir / "theirs", kTheirs);
        fs::create_directory (dir / "real");
        fs::create_directory (dir / "shared");
        fs::create_symlink ("../theirs", dir / "shared/theirs");
        fs::create_symlink ("../real", dir / "shared/way");
        ownAndMode (dir / "shared/theirs", c.linkOwner, 0);
        ownAndMode (dir / "shared/way", c.linkOwner, 0);
        ownAndMode (dir / "shared", c.sharedOwner, c.sharedMode);

        auto arguments = std::vector<std::string> { "in.wav", "--tail", "0" };
        arguments.insert (arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto outcome = runRenderer (arguments, dir.path());

        if (c.followed)
        {
            EXPECT_EQ (outcome.exitCode, 0) << outcome.standardError;
            EXPECT_NO_THROW (readAudio (dir / c.reached)) << "the render went where the link leads";
        }
        else
        {
            EXPECT_EQ (outcome.exitCode, kFileProblem);
            EXPECT_NE (outcome.standardError.find ("belongs to another user in a sticky folder everyone may write, so it is not followed"),
                std::string::npos)
                << outcome.standardError;
            EXPECT_EQ (std::count (outcome.standardError.begin(), outcome.standardError.end(), '\n'), 1);
            EXPECT_TRUE (readBytes (dir / "theirs") == kTheirs) << "their file must be left as it was";
            EXPECT_FALSE (fs::exists (dir / "real/out.wav"));
            EXPECT_FALSE (fs::exists (dir / "out.wav")) << "neither output is written";
        }

        EXPECT_TRUE (fs::is_symlink (dir / "shared/theirs"));
        EXPECT_FALSE (holdsATemporaryFile (dir.path()));
    }
}

//==============================================================================
// The input comes through a named pipe that the test feeds: the renderer settles its targets,
// starts rendering and waits for the rest of the input, and meanwhile the test plants
// something at one of the targets, as another user could.
struct PlantCase
{
    const char* name;
    const char* at; // "out.wav" or "state.bin"
    bool wasThere;
    bool folder; // a folder planted instead of a link to another user's file
};

std::ostream& operator<< (std::ostream& out, const PlantCase& c) { return out << c.name; }

class PlantedDuringRender : public testing::TestWithParam<PlantCase>
{
protected:
    // Opens the pipe's writing end once the renderer has opened its reading end.
    static int openForWriting (const fs::path& pipe)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

        while (std::chrono::steady_clock::now() < deadline)
        {
            if (const auto fd = open (pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
            {
                fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) & ~O_NONBLOCK);
                return fd;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        return -1;
    }

    static bool writeAll (int fd, const std::string& bytes)
    {
        for (size_t done = 0; done < bytes.size();)
        {
            const auto n = write (fd, bytes.data() + done, bytes.size() - done);

            if (n <= 0)
                return false;

            done += static_cast<size_t> (n);
        }

        return true;
    }

    // The output's temporary file shows that the renderer has settled its targets and begun.
    bool writing() const
    {
        for (const auto& name : dir.names())
            if (name.rfind (".out.wav.tolvane-", 0) == 0)
                return true;

        return false;
    }

    void SetUp() override
    {
        // A writer whose reader has gone must see an error, not end the test program.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction (SIGPIPE, &ignore, &pipeAction);
    }

    void TearDown() override { sigaction (SIGPIPE, &pipeAction, nullptr); }

    ScratchFolder dir;
    struct sigaction pipeAction = {};
};

TEST_P (PlantedDuringRender, NothingIsReplaced)
{
    const auto& c = GetParam();
    std::string input;
    {
        ScratchFolder source;
        writeAudio (source / "in.wav", makeTestSignal (2, 88200, 44100.0), 44100.0, FileFormat::wav, 16);
        input = readBytes (source / "in.wav");
    }

    ASSERT_EQ (mkfifo ((dir / "in.wav").c_str(), 0600), 0);
    fs::create_directory (dir / "elsewhere");
    writeBytes (dir / "elsewhere/theirs", kTheirs);
    const std::map<std::string, std::string> before { { "out.wav", "the old output" }, { "state.bin", "the old state" } };

    for (const auto& [name, bytes] : before)
        if (name != c.at || c.wasThere)
            writeBytes (dir / name, bytes);

    RunningRenderer renderer ({ "in.wav", "-o", "out.wav", "--save-state", "state.bin", "--tail", "0" }, dir.path());
    const auto pipe = openForWriting (dir / "in.wav");
    ASSERT_GE (pipe, 0) << "the renderer never opened its input";

    const auto half = input.size() / 2;
    EXPECT_TRUE (writeAll (pipe, input.substr (0, half)));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

    while (! writing() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    EXPECT_TRUE (writing()) << "the render never started writing";

    fs::remove (dir / c.at);

    if (c.folder)
        fs::create_directory (dir / c.at);
    else
        fs::create_symlink ("elsewhere/theirs", dir / c.at);

    EXPECT_TRUE (writeAll (pipe, input.substr (half)));
    close (pipe);
    const auto outcome = renderer.finish();

    EXPECT_EQ (outcome.exitCode, kFileProblem) << outcome.standardError;
    EXPECT_NE (outcome.standardError.find ("\"" + std::string (c.at) + "\": something else changed it while the file was being written"),
        std::string::npos)
        << outcome.standardError;
    EXPECT_TRUE (readBytes (dir / "elsewhere/theirs") == kTheirs) << "their file must be left as it was";
    EXPECT_EQ (c.folder ? fs::is_directory (fs::symlink_status (dir / c.at)) : fs::is_symlink (dir / c.at), true);

    for (const auto& [name, bytes] : before)
    {
        if (name != c.at)
        {
            EXPECT_TRUE (readBytes (dir / name) == bytes) << name << " must be left as it was";
        }
    }

    EXPECT_FALSE (holdsATemporaryFile (dir.path()));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Cases, PlantedDuringRender, testing::Values (
    PlantCase { "LinkAtANewOutput",        "out.wav",   false, false },
    PlantCase { "LinkOverTheOldOutput",    "out.wav",   true,  false },
    PlantCase { "LinkAtANewStateFile",     "state.bin", false, false },
    PlantCase { "LinkOverTheOldStateFile", "state.bin", true,  false },
    PlantCase { "FolderAtANewStateFile",   "state.bin", false, true }),
    NameOfCase());
// clang-format on

//==============================================================================
// Beyond the file-size limit (ulimit -f) a write fails instead of ending the program: the
// renderer says so and removes its temporary file.
TEST (RenderLimits, FileSizeLimitIsReportedAndLeavesNoTemporaryFile)
{
    ScratchFolder dir;
    writeAudio (dir / "in.wav", makeTestSignal (2, 44100, 44100.0), 44100.0, FileFormat::wav, 16);
    writeBytes (dir / "out.wav", "kept");

    const auto outcome = runRendererLimitingFileSize ({ "in.wav", "-o", "out.wav", "--tail", "1" }, dir.path(), 64 * 1024);

    EXPECT_EQ (outcome.exitCode, kFileProblem) << outcome.standardError;
    EXPECT_NE (outcome.standardError.find ("cannot write \"out.wav\": it would grow beyond the file-size limit"), std::string::npos)
        << outcome.standardError;
    EXPECT_EQ (dir.names(), (std::set<std::string> { "in.wav", "out.wav" }));
    EXPECT_TRUE (readBytes (dir / "out.wav") == "kept") << "the old output must be left as it was";
}
} // namespace
