#pragma once

// The renderer's audio files, read and written through libsndfile, without the framework
// (the audio-file fuzzer drives the reading on its own). A file travels from elsewhere and
// nobody checked it, so nothing it declares about its size is trusted: it is read block by
// block until its data ends, memory is bounded by the block, never by what the header
// claims, and only the rates the engine runs at and one or two channels are accepted.

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace tolvane::render
{
// A file that cannot be read or written as the renderer needs it. The message is one line
// for the user: it names the file and says what is wrong with it.
class SoundFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Mono or stereo: the plug-in's buses.
inline constexpr int kMaxSoundFileChannels = 2;

using SoundFileHandle = std::unique_ptr<SNDFILE, int (*) (SNDFILE*)>;

// An audio file in any format libsndfile reads: WAV, RF64, AIFF, FLAC, Ogg and more.
class SoundFileReader
{
public:
    // `name` is how messages show the file.
    static SoundFileReader open (const std::filesystem::path& file, const std::string& name);

    // The same from bytes in memory, which must outlive the reader.
    static SoundFileReader openBytes (const void* bytes, std::size_t size, const std::string& name);

    SoundFileReader (SoundFileReader&&) noexcept;
    SoundFileReader& operator= (SoundFileReader&&) = delete; // the handle may read the bytes until it closes
    ~SoundFileReader();

    int numChannels() const noexcept { return info.channels; }
    double sampleRate() const noexcept { return static_cast<double> (info.samplerate); }

    // The length the file declares, for a progress display only: the data may end long
    // before it or run past it. Zero when the file declares nothing sensible.
    std::int64_t declaredFrames() const noexcept;

    // Reads up to `frames` frames into `interleaved` (room for frames × numChannels floats)
    // and returns how many it read: fewer only once the data has ended, and none after that.
    // Throws when the file turns out to be damaged.
    std::size_t read (float* interleaved, std::size_t frames);

private:
    struct Bytes;

    SoundFileReader (SNDFILE* opened, const SF_INFO& openedInfo, const std::string& name, std::unique_ptr<Bytes> source);

    std::unique_ptr<Bytes> bytes; // read by the handle: closed after it
    SoundFileHandle handle;
    SF_INFO info;
    std::string name;
    std::int64_t framesRead = 0;
};

enum class SampleFormat
{
    float32,
    pcm24,
};

// A WAV file: a standard WAV header while the file stays within the 4 GiB a WAV's sizes
// can count, RF64 beyond.
class SoundFileWriter
{
public:
    // `name` is how messages show the file (its final name, when this is a temporary one).
    static SoundFileWriter create (const std::filesystem::path& file, const std::string& name, double sampleRate,
        int numChannels, SampleFormat format);

    // The same into a file already open for reading and writing, which stays open: the
    // caller created it and keeps it.
    static SoundFileWriter create (int descriptor, const std::string& name, double sampleRate, int numChannels,
        SampleFormat format);

    // `frames` frames of numChannels interleaved samples.
    void write (const float* interleaved, std::size_t frames);

    // Completes the header and closes the file; throws when that fails.
    void finish();

private:
    SoundFileWriter (SNDFILE* opened, const std::filesystem::path& file, int descriptor, const std::string& name,
        SampleFormat format);

    SoundFileHandle handle;
    std::filesystem::path file; // when created by name
    int descriptor; // when created on an open file, or -1
    std::string name;
    SampleFormat format;
};
} // namespace tolvane::render
