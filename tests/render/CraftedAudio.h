#pragma once

// Audio files as an attacker, a broken program or a careless host would make them, built
// byte by byte (no framework), and the renderer's answer to each: refused with a clear
// message, or read to the end of the data it really holds, whatever its header declares.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace crafted
{
// The fields of a WAV file's header, each of which a crafted file may set to anything.
struct WavFields
{
    std::uint16_t formatTag = 1; // PCM
    std::uint16_t numChannels = 1;
    std::uint32_t sampleRate = 44100;
    std::uint16_t bitsPerSample = 16;
    std::uint32_t bytesPerSecond = 0; // 0: what the other fields give
    std::uint16_t blockAlign = 0; // 0: what the other fields give
    std::int64_t dataSize = -1; // what the data chunk declares; -1: the real size
};

// A RIFF WAVE file: the fields, then `data` as the data chunk's contents.
std::string wav (const WavFields& fields, const std::string& data);

// 16-bit frames of a quiet ramp, `numChannels` samples each.
std::string pcm16Frames (int numFrames, int numChannels = 1);

// An AIFF file of 16-bit samples at any rate (written as the format's 80-bit float),
// declaring `declaredFrames` while it holds `numFrames`.
std::string aiff (double sampleRate, int numFrames, std::uint32_t declaredFrames);

// An RF64 file of 16-bit mono samples whose ds64 chunk declares `declaredDataSize` bytes.
std::string rf64 (std::uint64_t declaredDataSize, int numFrames);

// A file in one of libsndfile's formats (SF_FORMAT_...), encoded by libsndfile itself.
std::string encoded (int format, int sampleRate, int numChannels, int numFrames);

// A FLAC file whose STREAMINFO declares another rate or another total of samples.
std::string flacDeclaring (int sampleRate, std::uint64_t totalSamples, int numFrames);

//==============================================================================
struct Shape
{
    const char* name;
    std::string bytes;
    const char* refusal; // a distinctive part of the message; null when the file is read
    std::int64_t realFrames; // what the file really holds, when it is read
    int sampleRate;
    int numChannels;
};

// Every hostile or odd shape the tests run through the reader and the renderer.
const std::vector<Shape>& shapes();

inline std::ostream& operator<< (std::ostream& out, const Shape& shape) { return out << shape.name; }
} // namespace crafted
