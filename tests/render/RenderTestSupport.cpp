/*
 * Runs a program as a child process and collects its exit code, standard output and standard
 * error, and prepares and inspects the files such runs work on. Every run goes through start,
 * which forks and then, in the child, applies any resource limits and a default signal state,
 * moves into the working folder, redirects output and error and execs. The parent then either
 * waits at once (run, runRendererLimitingFileSize), polls while draining a pseudo-terminal
 * (runRendererOnTerminal), or keeps the process id for later (RunningRenderer). Output and error
 * go to anonymous temporary files, which are rewound and read only after the child has been
 * reaped. The audio and state helpers write test inputs with the framework's own writers and read
 * renderer outputs and plug-in state back for comparison.
 */
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace rendertest
{
namespace
{
// Built before the fork: after it, the child may only make system calls.
struct ArgumentVector
{
    // Puts the program first so that it becomes argv[0], as execv expects, followed by the
    // arguments in order.
    ArgumentVector (const std::string& program, const std::vector<std::string>& arguments) :
        strings ({ program })
    {
        strings.insert (strings.end(), arguments.begin(), arguments.end());

        // The pointers are taken only after every string is in place, since inserting could move
        // the strings and leave earlier pointers dangling; for the same reason the object is not
        // copied or grown afterwards.
        for (auto& s : strings)
            pointers.push_back (s.data());

        // execv finds the end of the list by this null entry.
        pointers.push_back (nullptr);
    }

    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

// Limits above zero cap the program's address space and the size of any file it writes.
struct Limits
{
    rlim_t addressSpace = 0, fileSize = 0;
};

// Zero leaves the inherited limit alone; any other value sets the soft and hard limits to `bytes`
// alike, so the program cannot raise the soft one back.
bool applyLimit (int resource, rlim_t bytes)
{
    const rlimit limit { bytes, bytes };
    return bytes == 0 || setrlimit (resource, &limit) == 0;
}

// The program starts as from an interactive shell, whatever the test runner ignores or
// blocks: every signal at its default action and none blocked. A signal that dumps core
// leaves no core file in the scratch folder.
bool startAfresh()
{
    // SIGKILL and SIGSTOP are skipped because their actions cannot be changed; execv itself resets
    // caught signals but keeps ignored ones ignored, hence SIG_DFL for every other one.
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        if (signalNumber != SIGKILL && signalNumber != SIGSTOP)
            std::signal (signalNumber, SIG_DFL);

    sigset_t none;
    sigemptyset (&none);
    const rlimit noCore { 0, 0 };
    return sigprocmask (SIG_SETMASK, &none, nullptr) == 0 && setrlimit (RLIMIT_CORE, &noCore) == 0;
}

// Starts the program with its output and error going to the given descriptors; when
// `terminal` names a terminal, its error goes there instead and it becomes the program's own.
int start (const std::string& program, const std::vector<std::string>& arguments, const fs::path& workingFolder,
    int outputFd, int errorFd, const char* terminal = nullptr, Limits limits = {})
{
    // Built before fork so that the child needs no allocation between fork and execv.
    ArgumentVector argv (program, arguments);
    const auto folder = workingFolder.string();

    const auto pid = fork();

    if (pid == 0)
    {
        if (terminal != nullptr)
        {
            // setsid detaches the child from the runner's session first, so that opening the
            // terminal afterwards without O_NOCTTY can make it the controlling terminal.
            setsid();
            errorFd = open (terminal, O_RDWR);
        }

        // Limits are applied in the child only, so the test runner stays unrestricted; a limit or
        // signal state that cannot be set gives 126, the shell's code for a program found but not
        // run.
        if (! applyLimit (RLIMIT_AS, limits.addressSpace) || ! applyLimit (RLIMIT_FSIZE, limits.fileSize) || ! startAfresh())
            _exit (126);

        // Checking errorFd here makes a failed open of the terminal end with 126 like any other
        // setup failure.
        if (chdir (folder.c_str()) != 0 || errorFd < 0 || dup2 (outputFd, STDOUT_FILENO) < 0
            || dup2 (errorFd, STDERR_FILENO) < 0)
            _exit (126);

        // execv returns only on failure, which gives 127, the code a shell uses for a program it
        // cannot run; _exit skips the atexit handlers and stdio buffers copied from the parent.
        execv (argv.pointers[0], argv.pointers.data());
        _exit (127);
    }

    return pid;
}

// Maps a wait status the way a shell reports it: a normal exit gives its own code, death by a
// signal gives 128 plus its number, so SIGKILL (9) gives 137 and SIGTERM (15) gives 143; anything
// else gives -1.
int exitCodeOf (int status)
{
    if (WIFEXITED (status))
        return WEXITSTATUS (status);

    return WIFSIGNALED (status) ? 128 + WTERMSIG (status) : -1;
}

int waitFor (int pid)
{
    int status = 0;

    // A signal reaching the test runner interrupts waitpid with EINTR; retrying keeps waiting
    // until the child is reaped.
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    return exitCodeOf (status);
}

std::string contentsOf (std::FILE* file)
{
    std::string text;
    // The child wrote through a duplicate of this file's descriptor, which shares its offset, so
    // the offset sits at the end; rewinding goes back to the start and drops any stale stdio
    // buffering.
    std::rewind (file);
    char chunk[4096];

    // fread gives 0 at the end of the file or on an error, which ends the loop.
    while (const auto n = std::fread (chunk, 1, sizeof (chunk), file))
        text.append (chunk, n);

    return text;
}

// Reads whatever the terminal has for us within the time given.
void drain (int terminalFd, std::string& into, int milliseconds)
{
    // poll waits up to `milliseconds` for each further chunk, so the loop ends once the terminal
    // stays quiet that long; with 0 it takes only what is already waiting.
    pollfd waiting { terminalFd, POLLIN, 0 };

    while (poll (&waiting, 1, milliseconds) > 0)
    {
        char chunk[4096];
        const auto n = read (terminalFd, chunk, sizeof (chunk));

        // read gives 0 or -1 once nothing more can come, as when the program's side of the
        // terminal has been closed.
        if (n <= 0)
            return;

        into.append (chunk, static_cast<size_t> (n));
    }
}

// The inputs come from the framework's writers: files made elsewhere than by the library
// the renderer reads them with.
std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormat& format, std::unique_ptr<juce::OutputStream> stream,
    double sampleRate, int numChannels, int bitsPerSample)
{
    // JUCE 8 adds a writer factory that takes an options object and deprecates this one;
    // this one exists in both, so the deprecation warning is silenced here only.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    JUCE_BEGIN_IGNORE_WARNINGS_MSVC (4996)
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate,
        static_cast<unsigned int> (numChannels), bitsPerSample, {}, 0));
    JUCE_END_IGNORE_WARNINGS_MSVC
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    if (writer != nullptr)
        stream.release(); // now owned by the writer

    // When no writer was made, `stream` still owns the output stream and closes it on return, and
    // the result is null.
    return writer;
}

std::unique_ptr<juce::AudioFormat> makeFormat (FileFormat format)
{
    switch (format)
    {
        case FileFormat::wav: return std::make_unique<juce::WavAudioFormat>();
        case FileFormat::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case FileFormat::flac: return std::make_unique<juce::FlacAudioFormat>();
    }

    // Reached only for a value outside the enumeration; the result is then empty.
    return {};
}

Outcome runWithLimits (const std::string& program, const std::vector<std::string>& arguments, const fs::path& workingFolder,
    Limits limits)
{
    // Temporary files take the output rather than pipes, since a file never fills up: the child
    // cannot block on a write while the parent sits in waitFor, and both are read only afterwards.
    // Each file is closed, and so removed, with its pointer.
    std::unique_ptr<std::FILE, int (*) (std::FILE*)> output (std::tmpfile(), std::fclose), error (std::tmpfile(), std::fclose);

    const auto pid = start (program, arguments, workingFolder, fileno (output.get()), fileno (error.get()), nullptr, limits);
    const auto exitCode = waitFor (pid);

    return { exitCode, contentsOf (output.get()), contentsOf (error.get()) };
}
} // namespace

//==============================================================================
Outcome run (const std::string& program, const std::vector<std::string>& arguments, const fs::path& workingFolder,
    std::size_t memoryLimit)
{
    // The memory limit becomes the address-space limit; a file-size limit of 0 means none.
    return runWithLimits (program, arguments, workingFolder, { memoryLimit, 0 });
}

Outcome runRenderer (const std::vector<std::string>& arguments, const fs::path& workingFolder, std::size_t memoryLimit)
{
    return run (TOLVANE_RENDER_PATH, arguments, workingFolder, memoryLimit);
}

Outcome runRendererLimitingFileSize (const std::vector<std::string>& arguments, const fs::path& workingFolder,
    std::size_t fileSizeLimit)
{
    // Because startAfresh restores SIGXFSZ to its default action, a write past the limit ends the
    // program unless it changes that action itself.
    return runWithLimits (TOLVANE_RENDER_PATH, arguments, workingFolder, { 0, fileSizeLimit });
}

Outcome runRendererOnTerminal (const std::vector<std::string>& arguments, const fs::path& workingFolder)
{
    // O_NOCTTY keeps the test runner from taking this terminal as its own; the program opens the
    // other end by the name ptsname gives.
    const auto terminal = posix_openpt (O_RDWR | O_NOCTTY);

    if (terminal < 0 || grantpt (terminal) != 0 || unlockpt (terminal) != 0)
        throw std::runtime_error ("no terminal available");

    std::unique_ptr<std::FILE, int (*) (std::FILE*)> output (std::tmpfile(), std::fclose);
    // The -1 error descriptor is replaced in the child by the terminal it opens.
    const auto pid = start (TOLVANE_RENDER_PATH, arguments, workingFolder, fileno (output.get()), -1, ptsname (terminal));

    std::string errorText;
    int status = 0;

    // Polls for the program's end without blocking, draining the terminal for up to 50 ms between
    // checks so that the program never stalls on a full terminal buffer.
    for (auto waited = std::chrono::steady_clock::now(); waitpid (pid, &status, WNOHANG) == 0;)
    {
        drain (terminal, errorText, 50);

        // After two minutes the program is killed and reaped, so its exit code is 137; the next
        // WNOHANG call then returns -1 rather than 0, ending the loop.
        if (std::chrono::steady_clock::now() - waited > std::chrono::minutes (2))
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
    }

    // Collects what the program wrote just before it ended, without waiting.
    drain (terminal, errorText, 0);
    close (terminal);
    return { exitCodeOf (status), contentsOf (output.get()), errorText };
}

RunningRenderer::RunningRenderer (const std::vector<std::string>& arguments, const fs::path& workingFolder) :
    output (std::tmpfile(), std::fclose),
    error (std::tmpfile(), std::fclose)
{
    // Returns at once; the program runs until stopWith, finish or the destructor ends it.
    processId = start (TOLVANE_RENDER_PATH, arguments, workingFolder, fileno (output.get()), fileno (error.get()));
}

RunningRenderer::~RunningRenderer()
{
    // processId is -1 once stopWith or finish has reaped the program, so only a program still
    // running is killed and reaped here, leaving no zombie behind.
    if (processId > 0)
    {
        kill (processId, SIGKILL);
        waitFor (processId);
    }
}

int RunningRenderer::stopWith (int signalNumber)
{
    // The code is 128 plus the signal's number when the program does not catch it, 130 for SIGINT
    // for instance; a program that handles the signal reports its own exit code.
    kill (processId, signalNumber);
    const auto code = waitFor (processId);
    processId = -1;
    return code;
}

Outcome RunningRenderer::finish()
{
    // Reading the files only after the wait means everything the program wrote is in them.
    const auto code = waitFor (processId);
    processId = -1;
    return { code, contentsOf (output.get()), contentsOf (error.get()) };
}

//==============================================================================
ScratchFolder::ScratchFolder()
{
    // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder
    // readable only by its owner.
    auto pattern = (fs::temp_directory_path() / "tolvane-render-test-XXXXXX").string();

    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("no scratch folder");

    folder = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    // Errors are swallowed so the destructor never throws, even if a test has already removed the
    // folder.
    fs::remove_all (folder, ignored);
}

std::set<std::string> ScratchFolder::names() const
{
    std::set<std::string> result;

    // The iterator leaves out . and .. and does not descend, so only top-level names appear.
    for (const auto& entry : fs::directory_iterator (folder))
        result.insert (entry.path().filename().string());

    return result;
}

std::string readBytes (const fs::path& file)
{
    juce::MemoryBlock block;
    juce::File (file.string()).loadFileAsData (block);
    // The bytes go into the string with the block's size, so zero bytes inside the file survive.
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

void writeBytes (const fs::path& file, const std::string& bytes)
{
    // Binary mode writes the bytes unchanged; the stream is a temporary and closes at the end of
    // the statement.
    std::ofstream (file, std::ios::binary) << bytes;
}

void writeBytes (const fs::path& file, const juce::MemoryBlock& bytes)
{
    writeBytes (file, std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()));
}

//==============================================================================
juce::AudioBuffer<float> makeTestSignal (int numChannels, int numFrames, double sampleRate)
{
    juce::AudioBuffer<float> audio (numChannels, numFrames);
    // The fixed seed makes the noise, and so the whole signal, the same on every call; noise is
    // drawn only inside bursts and channel after channel, so each channel gets different noise.
    juce::Random random (1234);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        for (int i = 0; i < numFrames; ++i)
        {
            const auto t = static_cast<double> (i) / sampleRate;
            // The signal repeats every 0.25 s and the first 0.02 s of each period carry noise of
            // up to ±0.6; at 48000 Hz that is frames 0 to 959, 12000 to 12959 and so on.
            const auto burstPhase = std::fmod (t, 0.25);
            const auto burst = burstPhase < 0.02 ? 0.6f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f;
            // The tone is 220 Hz on channel 0, 330 Hz on channel 1 and 110 Hz higher per further
            // channel, starting at 0.3 each period and falling by exp(-4 × phase) to about 0.11 by
            // its end, so burst plus tone stays within ±0.9.
            const auto tone = static_cast<float> (0.3 * std::sin (2.0 * 3.14159265358979 * (220.0 + 110.0 * ch) * t)
                                                  * std::exp (-4.0 * burstPhase));
            audio.setSample (ch, i, burst + tone);
        }
    }

    return audio;
}

void writeAudio (const fs::path& file, const juce::AudioBuffer<float>& audio, double sampleRate, FileFormat format,
    int bitsPerSample)
{
    auto audioFormat = makeFormat (format);
    auto stream = std::make_unique<juce::FileOutputStream> (juce::File (file.string()));
    // A failed ASSERT returns from this function, not from the calling test, which then carries on
    // with the failure recorded.
    ASSERT_TRUE (stream->openedOk()) << file;

    auto writer = createWriter (*audioFormat, std::move (stream), sampleRate, audio.getNumChannels(), bitsPerSample);
    ASSERT_NE (writer, nullptr) << file;
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

AudioFile readAudio (const fs::path& file)
{
    juce::AudioFormatManager formats;
    // registerBasicFormats includes WAV, AIFF and FLAC, and the manager tries each on the stream,
    // so the format is found from the file's content.
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::FileInputStream> (juce::File (file.string()))));

    if (reader == nullptr)
        throw std::runtime_error ("cannot read " + file.string());

    AudioFile result;
    // The buffer is sized from the channel count and length the reader reports before the samples
    // are read into it.
    result.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (result.audio.getArrayOfWritePointers(), result.audio.getNumChannels(), 0, result.audio.getNumSamples());
    result.sampleRate = reader->sampleRate;
    result.bitsPerSample = static_cast<int> (reader->bitsPerSample);
    result.isFloatingPoint = reader->usesFloatingPointData;
    result.formatName = reader->getFormatName();
    return result;
}

bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Sizes are compared first because the memcmp below reads both buffers for the same length.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    // memcmp compares bit patterns, so unlike == it tells 0.0 from -0.0 and counts a NaN equal to
    // the same NaN.
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
            return false;

    return true;
}

//==============================================================================
juce::MemoryBlock savedState (TolvaneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

TolvaneProcessor& restoredFrom (TolvaneProcessor& freshProcessor, const fs::path& stateFile)
{
    const auto bytes = readBytes (stateFile);
    // The state goes into the caller's processor, which is returned so that a check can be chained
    // on it.
    freshProcessor.setStateInformation (bytes.data(), static_cast<int> (bytes.size()));
    return freshProcessor;
}

juce::MemoryBlock stateBlockAround (const std::string& text, uint32_t magic)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // MemoryOutputStream writes the integers little-endian: the magic, the text's length, then the
    // text and a trailing zero byte, so "ab" gives 4 + 4 + 2 + 1 = 11 bytes with length 2.
    out.writeInt (static_cast<int> (magic));
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    // Flushing makes the stream hand every byte to the block before it is returned.
    out.flush();
    return block;
}
} // namespace rendertest
