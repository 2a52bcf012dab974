#include "AudioFiles.h"

#include "UserError.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>

#if ! defined(_WIN32)
    #include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tolvane::render
{
namespace
{
juce::File toJuceFile (const fs::path& path) { return juce::File (fs::absolute (path).string()); }

juce::String describeSystemError (const std::error_code& error) { return juce::String (error.message()).toLowerCase(); }

// Tries each format on the contents, whatever the file's name says.
std::unique_ptr<juce::AudioFormatReader> readerFor (std::unique_ptr<juce::FileInputStream> stream)
{
    if (stream->failedToOpen())
        return nullptr;

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
#if JUCE_USE_FLAC
    formats.registerFormat (new juce::FlacAudioFormat(), false);
#endif

    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (std::move (stream)));
}

//==============================================================================
// The interrupt handler may only touch plain memory: the paths of the pending files are
// published as C strings that their PendingFile keeps alive.
std::array<std::atomic<const char*>, 4> pendingPaths {};

void registerPending (const char* path)
{
    for (auto& slot : pendingPaths)
    {
        const char* empty = nullptr;

        if (slot.compare_exchange_strong (empty, path))
            return;
    }
}

void unregisterPending (const char* path)
{
    for (auto& slot : pendingPaths)
    {
        auto expected = path;
        slot.compare_exchange_strong (expected, nullptr);
    }
}

extern "C" void removePendingAndStop (int signalNumber)
{
    for (auto& slot : pendingPaths)
        if (const auto* path = slot.load())
        {
#if defined(_WIN32)
            std::remove (path);
#else
            ::unlink (path);
#endif
        }

    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

// Creates the file only if no file of that name exists, so that two runs never share one.
bool createExclusively (const fs::path& path)
{
    if (auto* file = std::fopen (path.string().c_str(), "wbx"))
    {
        std::fclose (file);
        return true;
    }

    return false;
}
} // namespace

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> openAudioInput (const fs::path& file)
{
    const auto name = displayName (file);
    std::error_code error;
    const auto status = fs::status (file, error);

    if (! fs::exists (status))
        throw fileError ("cannot read " + name + ": no such file");

    if (fs::is_directory (status))
        throw fileError ("cannot read " + name + ": it is a folder, not an audio file");

    auto stream = std::make_unique<juce::FileInputStream> (toJuceFile (file));

    if (stream->failedToOpen())
        throw fileError ("cannot read " + name + ": " + stream->getStatus().getErrorMessage().toLowerCase());

    auto reader = readerFor (std::move (stream));

    if (reader == nullptr)
        throw fileError (name + " is not a WAV, AIFF or FLAC file that can be read");

    return reader;
}

std::unique_ptr<juce::AudioFormatReader> readerFor (const fs::path& file)
{
    return readerFor (std::make_unique<juce::FileInputStream> (toJuceFile (file)));
}

std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (juce::AudioFormat& format,
    std::unique_ptr<juce::OutputStream> stream,
    double sampleRate, int numChannels, int bitsPerSample)
{
    // JUCE 8 adds a writer factory that takes an options object and deprecates this one;
    // this one exists in both, so the deprecation warning is silenced here only.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    JUCE_BEGIN_IGNORE_WARNINGS_MSVC (4996)
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate,
        static_cast<unsigned int> (numChannels),
        bitsPerSample, {}, 0));
    JUCE_END_IGNORE_WARNINGS_MSVC
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    if (writer != nullptr)
        stream.release(); // now owned by the writer

    return writer;
}

std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const fs::path& file, double sampleRate, int numChannels,
    int bitsPerSample)
{
    auto stream = std::make_unique<juce::FileOutputStream> (toJuceFile (file));

    if (stream->failedToOpen())
        throw fileError ("cannot write " + displayName (file) + ": "
                         + stream->getStatus().getErrorMessage().toLowerCase());

    juce::WavAudioFormat wav;
    auto writer = createAudioWriter (wav, std::move (stream), sampleRate, numChannels, bitsPerSample);

    if (writer == nullptr)
        throw fileError ("cannot write a " + juce::String (bitsPerSample) + "-bit WAV file with "
                         + juce::String (numChannels) + " channels at " + juce::String (sampleRate) + " Hz");

    return writer;
}

//==============================================================================
PendingFile::PendingFile (const fs::path& targetFile) :
    target (targetFile)
{
    const auto folder = target.parent_path().empty() ? fs::path (".") : target.parent_path();
    auto& random = juce::Random::getSystemRandom();

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto suffix = juce::String::toHexString (random.nextInt64()).getLastCharacters (8);
        const auto candidate = folder / ("." + target.filename().string() + ".tolvane-" + suffix.toStdString() + ".tmp");

        // Registered before it exists, so that an interrupt can never leave it behind.
        temporary = candidate;
        temporaryText = candidate.string();
        registerPending (temporaryText.c_str());

        if (createExclusively (candidate))
            return;

        unregisterPending (temporaryText.c_str());
        std::error_code error;

        if (! fs::exists (candidate, error))
            break; // not a clash of names: the folder cannot be written
    }

    throw fileError ("cannot write " + displayName (target) + ": no temporary file can be created in its folder");
}

PendingFile::~PendingFile()
{
    if (committed)
        return;

    std::error_code ignored;
    fs::remove (temporary, ignored);
    unregisterPending (temporaryText.c_str());
}

void PendingFile::commit()
{
    std::error_code error;
    fs::rename (temporary, target, error);

    if (error)
        throw fileError ("cannot write " + displayName (target) + ": " + describeSystemError (error));

    unregisterPending (temporaryText.c_str());
    committed = true;
}

void removePendingFilesOnInterrupt()
{
    std::signal (SIGINT, removePendingAndStop);
    std::signal (SIGTERM, removePendingAndStop);
#if ! defined(_WIN32)
    std::signal (SIGHUP, removePendingAndStop);
#endif
}

//==============================================================================
bool isSameFile (const fs::path& a, const fs::path& b)
{
    std::error_code error;

    if (fs::exists (a, error) && fs::exists (b, error))
        return fs::equivalent (a, b, error);

    // Not both there yet: the same file when the same folder and name, however spelt.
    return fs::weakly_canonical (fs::absolute (a), error) == fs::weakly_canonical (fs::absolute (b), error);
}

void checkWritable (const fs::path& file, const char* role)
{
    const auto name = displayName (file);
    const auto folder = file.parent_path().empty() ? fs::path (".") : file.parent_path();
    std::error_code error;

    if (! fs::is_directory (folder, error))
        throw fileError ("cannot write " + juce::String (role) + " " + name + ": its folder "
                         + inQuotes (folder.string()) + " does not exist");

    if (fs::is_directory (file, error))
        throw fileError ("cannot write " + juce::String (role) + " " + name + ": it is a folder");
}

fs::path resolveTarget (const fs::path& file)
{
    std::error_code error;

    if (fs::is_symlink (fs::symlink_status (file, error)))
        if (const auto resolved = fs::weakly_canonical (file, error); ! error)
            return resolved;

    return file;
}

juce::String displayName (const fs::path& file) { return inQuotes (file.string()); }
} // namespace tolvane::render
