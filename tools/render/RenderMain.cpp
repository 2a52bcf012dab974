// tolvane-render: runs an audio file through the plug-in's processor, exactly as a host
// would, and writes the result with the effect's tail.

#include "OutputFiles.h"
#include "CommandLine.h"
#include "Render.h"
#include "Settings.h"
#include "SoundFiles.h"
#include "UserError.h"

#include "PluginProcessor.h"
#include "dsp/SampleRateRange.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#if defined(_WIN32)
    #include <io.h>
#else
    #include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace tolvane::render;

namespace
{
// A state block is well under a kilobyte; anything this large is not one.
constexpr std::uintmax_t kMaxStateFileBytes = 16 * 1024 * 1024;

// "8000 to 768000"
juce::String sampleRates()
{
    // Built from the plug-in's supported range, so the help follows it, shown as whole numbers.
    return juce::String (tolvane::kSampleRates.lowest, 0) + " to " + juce::String (tolvane::kSampleRates.highest, 0);
}

juce::String helpText (double defaultTailSeconds)
{
    // The tail default is the value passed in, the processor's own tail length, which render also
    // uses when --tail is absent.
    return juce::String (R"(Usage: tolvane-render INPUT -o OUTPUT [options]

Runs an audio file through Tolvane's spring tank and echo, exactly as a host would,
and writes the result followed by the effect's tail.

INPUT is an audio file in any format libsndfile reads (WAV, RF64, AIFF, FLAC, Ogg
and more), mono or stereo, at a sample rate from )"
                         + sampleRates() + R"( Hz. It is read
until its data ends, whatever length its header declares.

OUTPUT is a 32-bit float WAV file (RF64 beyond 4 GiB) at the input's rate and
channel count. It is written beside its target and appears only once the whole
render has succeeded; the input is never changed. OUTPUT and the --save-state
file must be files: a folder, a device (such as /dev/null), a named pipe or a
write-protected file is refused, and nothing is written to it. A symbolic link
is followed only where a plain write would follow it (not another user's link in
a sticky folder such as /tmp), and if anything else appears at either name while
the render runs, neither is replaced.

Options:
  -o, --output FILE     where to write the result (required)
  --preset NAME|NUMBER  start from a factory preset, by name or by the number that
                        --list-presets shows
  --set ID=VALUE        set a parameter to a plain value in its unit: mix=0.35,
                        delayTime=444 (or 444ms). A trailing % gives a proportion in
                        percent: mix=35%. Repeatable.
  --state FILE          start from a state block as the plug-in saves it
  --save-state FILE     also write the settings the render used as a state block,
                        for --state or a host to load later
  --tail SECONDS        silence rendered after the input for the effect to ring out,
                        0 to )")
           + juce::String (kMaxTailSeconds, 0) + R"( (default: the plug-in's tail, )"
           + juce::String (defaultTailSeconds, 0) + R"( s)
  --block N             frames per processing block, 1 to )"
           + juce::String (kMaxBlockSize) + R"( (default 512)
  --list-presets        print the factory presets with their numbers and exit
  --list-parameters     print the parameters with their ranges, units and defaults
                        and exit
  -h, --help            print this help and exit

Settings apply in this order, wherever they stand on the command line: the state
file, then the preset, then each --set from left to right.

A progress bar is drawn on stderr when it is a terminal; a summary line goes to
stdout at the end.

Exit status:
  0  the output was written
  1  an unexpected failure
  2  a command-line mistake: unknown option, preset or parameter, a value out of
     range, a missing INPUT or -o
  3  a file problem: the input is missing, unreadable, damaged or not a mono or
     stereo audio file at a rate the plug-in runs at; the state file is missing or
     not a state block; the output cannot be written, is not a file, is
     write-protected, changed during the render, or would replace a file the
     render reads
)";
}

bool stderrIsTerminal()
{
#if defined(_WIN32)
    return _isatty (_fileno (stderr)) != 0;
#else
    // Only a terminal gets the bar, so stderr redirected to a file collects no carriage-return
    // redraws.
    return isatty (STDERR_FILENO) != 0;
#endif
}

juce::MemoryBlock readStateFile (const fs::path& file)
{
    const auto name = displayName (file);
    std::error_code error;
    // With the error code, a failed lookup gives an unknown status, which fs::exists treats as
    // absent, so it is reported as no such file.
    const auto status = fs::status (file, error);

    if (! fs::exists (status))
        throw fileError ("cannot read the state file " + name + ": no such file");

    // Folders, devices and pipes are refused before any read.
    if (! fs::is_regular_file (status))
        throw fileError ("cannot read the state file " + name + ": it is not a file");

    // On failure, file_size with an error code returns the largest uintmax_t, which also exceeds
    // the limit and is reported as too large.
    if (fs::file_size (file, error) > kMaxStateFileBytes)
        throw fileError (name + " is too large to be a Tolvane state block");

    juce::MemoryBlock block;

    if (! juce::File (fs::absolute (file).string()).loadFileAsData (block))
        throw fileError ("cannot read the state file " + name);

    return block;
}

Settings resolveSettings (TolvaneProcessor& processor, const RenderOptions& options)
{
    // The state file is not read here; render reads it only after the outputs are settled.
    Settings settings;

    if (options.preset)
        settings.program = findProgram (processor, *options.preset);

    for (const auto& assignment : options.assignments)
        settings.assignments.push_back (resolveAssignment (processor, assignment));

    return settings;
}

// Where the run writes, each settled once before anything is rendered.
struct OutputTargets
{
    OutputTarget audio;
    std::optional<OutputTarget> state; // --save-state
};

// Settles every file the run writes and refuses any that is also one it reads or another it
// writes.
std::unique_ptr<OutputTargets> settleOutputs (const RenderOptions& options)
{
    const fs::path input (options.input.toStdString()), output (options.output.toStdString());

    // Held on the heap so each OutputTarget keeps its address, since every PendingFile keeps a
    // reference to its target.
    auto targets = std::make_unique<OutputTargets> (OutputTargets { OutputTarget (output, "the output"), std::nullopt });

    // Compared as files, so another spelling or a link to the input still counts; committing would
    // otherwise replace the file being read.
    if (isSameFile (output, input))
        throw fileError ("the output " + displayName (output) + " is the input file; choose another name");

    if (options.stateFile && isSameFile (output, options.stateFile->toStdString()))
        throw fileError ("the output " + displayName (output) + " is the state file; choose another name");

    if (! options.saveStateFile)
        return targets;

    const fs::path saveState (options.saveStateFile->toStdString());
    // Settled in place inside the held struct, so the reference a PendingFile takes later stays
    // valid.
    targets->state.emplace (saveState, "the state file");

    // Saving the state over the input or the output would replace that file at commit.
    if (isSameFile (saveState, input) || isSameFile (saveState, output))
        throw fileError ("--save-state " + displayName (saveState) + " would replace the input or the output");

    return targets;
}

// The writer reports a failed write but not always a failed header at the end; reading the
// file back shows whether it came out whole (libsndfile counts no more frames than it holds).
void checkWrittenAudio (const PendingFile& file, const RenderSummary& summary)
{
    const auto name = displayName (file.target().givenPath());

    try
    {
        // Read back through the descriptor, so that the file checked is the file written,
        // whatever its name leads to by now.
        const auto written = SoundFileReader::open ("/proc/self/fd/" + std::to_string (file.descriptor()), name.toStdString());

        // All three must match what renderThrough counted; an unfinished header shows a different
        // frame count. Any read error falls through to the same message.
        if (written.declaredFrames() == summary.totalFrames && written.numChannels() == summary.numChannels
            && written.sampleRate() == summary.sampleRate)
            return;
    }
    catch (const SoundFileError&)
    {
    }

    throw fileError ("cannot write " + name + ": the file came out incomplete (is the disk full?)");
}

void writeStateBlock (const PendingFile& file, const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    size_t written = 0;

    // write may take fewer bytes than asked, so the loop resumes after the last byte written;
    // EINTR retries the same range.
    while (written < block.getSize())
    {
        const auto n = ::write (file.descriptor(), bytes + written, block.getSize() - written);

        if (n < 0 && errno == EINTR)
            continue;

        // EFBIG arrives as an error rather than a signal because removePendingFilesOnSignals has
        // run before any state file is written.
        if (n <= 0)
            throw fileError (file.target().refusal (errno == EFBIG ? juce::String ("it would grow beyond the file-size limit (ulimit -f)")
                                                                   : juce::String (std::strerror (errno)).toLowerCase()));

        written += static_cast<size_t> (n);
    }
}

int render (TolvaneProcessor& processor, const RenderOptions& options)
{
    // Resolved before any file is opened, so an unknown preset or parameter is reported as a
    // command-line mistake first.
    auto settings = resolveSettings (processor, options);

    const fs::path input (options.input.toStdString());
    // A missing or unreadable input is reported before any output name is looked at.
    auto reader = SoundFileReader::open (input, displayName (input).toStdString());
    const auto targets = settleOutputs (options);

    if (options.stateFile)
    {
        // Read only after the outputs are settled, so an output clashing with this file is refused
        // before it is read.
        settings.state = readStateFile (options.stateFile->toStdString());
        settings.stateFileName = *options.stateFile;
    }

    // Applied before prepareForFile, so the processor prepares with its final settings.
    applySettings (processor, settings);

    const auto sampleRate = reader.sampleRate();
    const auto numChannels = reader.numChannels();
    prepareForFile (processor, numChannels, sampleRate, options.blockSize);

    // --tail overrides the processor's own tail; the seconds become frames at the input's rate.
    const auto tail = tailFrames (options.tailSeconds.value_or (processor.getTailLengthSeconds()), sampleRate);

    // Installed before the first temporary file exists, so a signal at any later point still
    // removes it.
    removePendingFilesOnSignals();
    PendingFile audioFile (targets->audio);
    std::unique_ptr<PendingFile> stateFile;

    if (targets->state)
        stateFile = std::make_unique<PendingFile> (*targets->state);

    // The writer writes through the temporary file's descriptor, never through the output's name.
    auto writer = SoundFileWriter::create (audioFile.descriptor(), displayName (targets->audio.givenPath()).toStdString(),
        sampleRate, numChannels, SampleFormat::float32);

    ProgressBar bar (fs::path (options.input.toStdString()).filename().string());
    const auto showProgress = stderrIsTerminal();

    const auto summary = renderThrough (processor, reader, writer, { options.blockSize, tail },
        [&] (juce::int64 done, juce::int64 total)
        {
            if (showProgress)
                bar.show (done, total);
        });
    // Cleared before the summary line goes to stdout, so no half-drawn bar is left above it on a
    // shared terminal.
    bar.clear();
    // Finished before the check, so the header read back is the final one.
    writer.finish();
    // A failure here throws before commitTogether, leaving every target as it was; unwinding the
    // PendingFiles removes their temporary files.
    checkWrittenAudio (audioFile, summary);

    if (stateFile != nullptr)
    {
        juce::MemoryBlock block;
        // Taken after the render, so it holds the settings the render ran with, including each
        // --set.
        processor.getStateInformation (block);
        writeStateBlock (*stateFile, block);
    }

    processor.releaseResources();

    // Only here do the targets change; with a state file, both files move only if neither target
    // changed during the render.
    if (stateFile != nullptr)
        commitTogether ({ &audioFile, stateFile.get() });
    else
        commitTogether ({ &audioFile });

    // Names the output as the user gave it, not the temporary name.
    std::cout << "wrote " << displayName (options.output.toStdString()) << ": " << describe (summary) << std::endl;
    return static_cast<int> (ExitCode::success);
}

int run (const juce::StringArray& arguments)
{
    // A command-line mistake throws here, before a processor is built.
    const auto commandLine = parseCommandLine (arguments);
    // Built for every action, because the help and both listings read from it.
    TolvaneProcessor processor;

    switch (commandLine.action)
    {
        case Action::help:
            std::cout << helpText (processor.getTailLengthSeconds());
            return 0;
        case Action::listPresets:
            std::cout << describePresets (processor);
            return 0;
        case Action::listParameters:
            std::cout << describeParameters (processor);
            return 0;
        case Action::render:
            break;
    }

    return render (processor, commandLine.options);
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    // Starts at 1 to skip the program's own name, and decodes each argument as UTF-8.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // The processor's parameter tree runs a timer, which needs the framework's message
    // manager; nothing is shown and no display is needed.
    const juce::ScopedJuceInitialiser_GUI framework;

    // A UserError carries its own exit code; a SoundFileError from reading or writing audio counts
    // as a file problem; anything else is an unexpected failure.
    try
    {
        return run (arguments);
    }
    catch (const UserError& error)
    {
        std::cerr << "tolvane-render: " << error.what() << std::endl;
        return static_cast<int> (error.code);
    }
    catch (const SoundFileError& error)
    {
        std::cerr << "tolvane-render: " << error.what() << std::endl;
        return static_cast<int> (ExitCode::fileProblem);
    }
    catch (const std::exception& error)
    {
        std::cerr << "tolvane-render: unexpected failure: " << error.what() << std::endl;
        return static_cast<int> (ExitCode::failure);
    }
}
