#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <memory>

namespace tolvane::render
{
// Opens a WAV, AIFF or FLAC file for reading, whatever its name says; a user error names
// what is wrong with it.
std::unique_ptr<juce::AudioFormatReader> openAudioInput (const std::filesystem::path& file);

// The same without the diagnosis: null when the file cannot be read as audio.
std::unique_ptr<juce::AudioFormatReader> readerFor (const std::filesystem::path& file);

// A writer of the given format on the stream, which it takes over on success. The one place
// that depends on the framework's version.
std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (juce::AudioFormat& format,
    std::unique_ptr<juce::OutputStream> stream,
    double sampleRate, int numChannels, int bitsPerSample);

// Writes audio into a new file: 32-bit float WAV unless told otherwise.
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const std::filesystem::path& file, double sampleRate,
    int numChannels, int bitsPerSample = 32);

// A file written under a temporary name beside its target and moved over the target only
// once it is complete, so that the target is either the old file or the whole new one.
// The temporary file is removed when the object goes without being committed, and also
// when the program is interrupted.
class PendingFile
{
public:
    explicit PendingFile (const std::filesystem::path& target);
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    const std::filesystem::path& temporaryPath() const { return temporary; }
    const std::filesystem::path& targetPath() const { return target; }

    void commit();

private:
    std::filesystem::path target, temporary;
    std::string temporaryText; // kept for the interrupt handler
    bool committed = false;
};

// Removes unfinished temporary files when the program is interrupted or terminated.
void removePendingFilesOnInterrupt();

// A path the program is about to write: its folder must exist, it must not be a folder, and
// it must not be one of the files the run reads (compared as files, so that another
// spelling, a symbolic link or a hard link to the same file counts as the same).
void checkWritable (const std::filesystem::path& file, const char* role);
bool isSameFile (const std::filesystem::path& a, const std::filesystem::path& b);

// Where to put the output: through a symbolic link, the file it points to.
std::filesystem::path resolveTarget (const std::filesystem::path& file);

juce::String displayName (const std::filesystem::path& file);
} // namespace tolvane::render
