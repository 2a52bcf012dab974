/*
 * Builds audio files as byte strings for the reader tests. WAV, AIFF and RF64 are assembled field
 * by field from little- or big-endian integers and chunk wrappers. FLAC, Ogg, CAF and float RF64
 * come from libsndfile encoding into an in-memory buffer through MemoryFile's callbacks, and
 * flacDeclaring then rewrites the STREAMINFO of such an encoding. shapes() gathers the results
 * into one table, built on its first call, pairing each file either with a piece of the refusal
 * expected or with the frames, rate and channels it really holds.
 */
#include "CraftedAudio.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace crafted
{
namespace
{
// Appends the low `bytes` bytes of value, least significant first: 0x1234 with 2 bytes gives 0x34
// then 0x12, and any higher bits are dropped.
void putLittleEndian (std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i, value >>= 8)
        out.push_back (static_cast<char> (value & 0xff));
}

// Appends the low `bytes` bytes of value, most significant first: 0x1234 with 2 bytes gives 0x12
// then 0x34.
void putBigEndian (std::string& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back (static_cast<char> ((value >> (8 * i)) & 0xff));
}

// A chunk of a RIFF or AIFF file: its id, its size in the file's byte order, its contents.
std::string chunk (const char* id, const std::string& contents, bool bigEndian = false)
{
    // The id is taken as exactly four characters, so ids such as "fmt " must carry their trailing
    // space.
    std::string out (id, 4);
    (bigEndian ? putBigEndian : putLittleEndian) (out, contents.size(), 4);
    // The size counts only the contents, not the eight bytes of id and size, and is cut to its low
    // 32 bits.
    return out + contents;
}

// The 80-bit extended float in which AIFF gives its sample rate.
std::string extended (double value)
{
    int exponent = 0;
    const auto fraction = std::frexp (value, &exponent); // value = fraction * 2^exponent, fraction in [0.5, 1)
    std::string out;
    // The exponent is biased by 16383 and lowered by one because frexp's fraction lies in [0.5,
    // 1), while this format holds its leading 1 as an explicit integer bit; 44100 = 0.6729 * 2^16
    // is stored with exponent 16398.
    putBigEndian (out, static_cast<std::uint64_t> (16383 + exponent - 1), 2);
    // Scaling the fraction by 2^64 puts its first bit, set for any nonzero value, in the
    // mantissa's top bit, with 63 bits of fraction after it.
    putBigEndian (out, static_cast<std::uint64_t> (std::ldexp (fraction, 64)), 8);
    return out;
}

// libsndfile writing into memory.
struct MemoryFile
{
    // Everything written so far; write grows it whenever a block lands past its end.
    std::string bytes;
    // Where the next read or write starts; seek never lets it fall below zero.
    sf_count_t position = 0;

    // Recovers the MemoryFile given to sf_open_virtual as its user pointer, which each callback
    // receives.
    static MemoryFile& of (void* user) { return *static_cast<MemoryFile*> (user); }
    static sf_count_t length (void* user) { return static_cast<sf_count_t> (of (user).bytes.size()); }
    static sf_count_t tell (void* user) { return of (user).position; }

    static sf_count_t seek (sf_count_t offset, int whence, void* user)
    {
        auto& file = of (user);
        // SEEK_SET counts from 0, SEEK_END from the current length and anything else from the
        // position; a seek to before the start lands on 0.
        const auto base = whence == SEEK_SET ? 0 : (whence == SEEK_END ? length (user) : file.position);
        file.position = std::max<sf_count_t> (0, base + offset);
        return file.position;
    }

    static sf_count_t read (void* destination, sf_count_t count, void* user)
    {
        auto& file = of (user);
        // Copies no more than is left past the position, and nothing when the position is at or
        // past the end, so a read there returns 0.
        const auto n = std::clamp<sf_count_t> (length (user) - file.position, 0, count);
        std::memcpy (destination, file.bytes.data() + file.position, static_cast<size_t> (n));
        file.position += n;
        return n;
    }

    static sf_count_t write (const void* source, sf_count_t count, void* user)
    {
        auto& file = of (user);
        const auto end = static_cast<size_t> (file.position + count);
        // The buffer grows to reach the write's end but never shrinks, so a header rewritten in
        // place leaves the data after it intact.
        file.bytes.resize (std::max (file.bytes.size(), end));
        std::memcpy (file.bytes.data() + file.position, source, static_cast<size_t> (count));
        file.position += count;
        return count;
    }
};

// A 16-bit mono PCM WAV whose header fields all agree, differing from the default only in its
// rate.
std::string wavAt (std::uint32_t sampleRate, int numFrames = 1000)
{
    WavFields fields;
    fields.sampleRate = sampleRate;
    return wav (fields, pcm16Frames (numFrames));
}

// 100 bits a sample, a rate of 0xFFFFFFFF and a byte rate of INT_MIN, in 164 bytes.
std::string hundredBitSamples()
{
    WavFields fields;
    fields.sampleRate = 0xffffffffu;
    fields.bitsPerSample = 100;
    // bytesPerSecond is given, so it is not derived from the rate and the 13-byte block; 44 header
    // bytes plus 120 of data make the 164.
    fields.bytesPerSecond = 0x80000000u;
    return wav (fields, std::string (120, '\x11'));
}

std::string declaringAllOnesDataSize()
{
    WavFields fields;
    // The data chunk claims 0xFFFFFFFF bytes while holding 1000 frames, 2000 bytes.
    fields.dataSize = 0xffffffffu;
    return wav (fields, pcm16Frames (1000));
}

std::string wavWithChannels (int numChannels)
{
    WavFields fields;
    fields.numChannels = static_cast<std::uint16_t> (numChannels);
    // At least one channel of samples is written, so a header declaring no channels still carries
    // 100 frames, 200 bytes, of data.
    return wav (fields, pcm16Frames (100, std::max (numChannels, 1)));
}

std::string twelveBitSamples()
{
    WavFields fields;
    // blockAlign is derived as (12 + 7) / 8 = 2 bytes, so the 1000 16-bit frames fill whole
    // blocks.
    fields.bitsPerSample = 12;
    return wav (fields, pcm16Frames (1000));
}
} // namespace

//==============================================================================
std::string wav (const WavFields& fields, const std::string& data)
{
    // A zero in blockAlign or bytesPerSecond means derive it: mono 16-bit gives 1 * 2 = 2 bytes a
    // frame and 44100 * 2 = 88200 bytes a second, the product taken in 64 bits and then cut to 32.
    const auto blockAlign = fields.blockAlign != 0 ? fields.blockAlign : fields.numChannels * ((fields.bitsPerSample + 7) / 8);
    const auto bytesPerSecond = fields.bytesPerSecond != 0 ? fields.bytesPerSecond
                                                           : static_cast<std::uint32_t> (fields.sampleRate * static_cast<std::uint64_t> (blockAlign));
    std::string format;
    // The fmt chunk's 16 bytes in order: format tag, channels, rate, byte rate, block align, bits
    // per sample.
    putLittleEndian (format, fields.formatTag, 2);
    putLittleEndian (format, fields.numChannels, 2);
    putLittleEndian (format, fields.sampleRate, 4);
    putLittleEndian (format, bytesPerSecond, 4);
    putLittleEndian (format, static_cast<std::uint64_t> (blockAlign), 2);
    putLittleEndian (format, fields.bitsPerSample, 2);

    std::string dataChunk ("data");
    // A negative dataSize, the default -1, declares the data's real length; any other value is
    // written as given, cut to 32 bits.
    putLittleEndian (dataChunk, fields.dataSize >= 0 ? static_cast<std::uint64_t> (fields.dataSize) : data.size(), 4);

    // RIFF header, fmt chunk and data header come to 12 + 24 + 8 = 44 bytes before the samples,
    // the offset from which the cut files in shapes() count.
    const auto body = "WAVE" + chunk ("fmt ", format) + dataChunk + data;
    return chunk ("RIFF", body);
}

std::string pcm16Frames (int numFrames, int numChannels)
{
    std::string out;

    // Samples, not frames, are counted, so channels interleave along one sawtooth: sample i is (i
    // % 200 - 100) * 64, from -6400 to 6336, stored in two's complement through the unsigned cast.
    for (int i = 0; i < numFrames * numChannels; ++i)
        putLittleEndian (out, static_cast<std::uint16_t> ((i % 200 - 100) * 64), 2);

    return out;
}

std::string aiff (double sampleRate, int numFrames, std::uint32_t declaredFrames)
{
    std::string common;
    // COMM holds channels, the declared frame count, bits and the 10-byte rate, 18 bytes in all,
    // each big-endian.
    putBigEndian (common, 1, 2); // channels
    putBigEndian (common, declaredFrames, 4);
    putBigEndian (common, 16, 2); // bits
    common += extended (sampleRate);

    // SSND opens with an 8-byte offset and block size, both zero, then numFrames 16-bit samples
    // whose bytes are all 0x01.
    std::string sound (8, '\0'); // offset and block size
    sound += std::string (static_cast<size_t> (numFrames) * 2, '\x01');

    return chunk ("FORM", "AIFF" + chunk ("COMM", common, true) + chunk ("SSND", sound, true), true);
}

std::string rf64 (std::uint64_t declaredDataSize, int numFrames)
{
    // ds64 holds the RIFF size, the data size, the sample count and a table length: 8 + 8 + 8 + 4
    // = 28 bytes.
    std::string sizes;
    putLittleEndian (sizes, declaredDataSize + 100, 8); // the RIFF's size
    putLittleEndian (sizes, declaredDataSize, 8);
    putLittleEndian (sizes, static_cast<std::uint64_t> (numFrames), 8); // the sample count
    putLittleEndian (sizes, 0, 4); // no table

    const auto wave = wav (WavFields {}, pcm16Frames (numFrames));
    std::string out ("RF64");
    // All ones in the 32-bit RIFF size sends a reader to ds64 for the real one.
    putLittleEndian (out, 0xffffffffu, 4);
    // substr (12) drops the WAV's "RIFF", size and "WAVE", so only its fmt and data chunks follow
    // ds64.
    out += "WAVE" + chunk ("ds64", sizes) + wave.substr (12); // the WAV's fmt and data chunks
    // The 4 bytes after the data chunk's id are its 32-bit size, set to all ones in the same way.
    std::memset (out.data() + out.find ("data") + 4, 0xff, 4); // the data's size is in ds64
    return out;
}

std::string encoded (int format, int sampleRate, int numChannels, int numFrames)
{
    // The callbacks in the order SF_VIRTUAL_IO lists them: length, seek, read, write, tell; each
    // is handed &file as its user pointer.
    SF_VIRTUAL_IO io { MemoryFile::length, MemoryFile::seek, MemoryFile::read, MemoryFile::write, MemoryFile::tell };
    MemoryFile file;
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = numChannels;
    info.format = format;

    auto* handle = sf_open_virtual (&io, SFM_WRITE, &info, &file);

    if (handle == nullptr)
        throw std::runtime_error (std::string ("libsndfile cannot encode: ") + sf_strerror (nullptr));

    std::vector<float> samples (static_cast<size_t> (numFrames * numChannels));

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.25f * std::sin (0.05f * static_cast<float> (i));

    sf_writef_float (handle, samples.data(), numFrames);
    // Closing before the bytes are returned lets libsndfile finish its headers and flush what it
    // holds into file.
    sf_close (handle);
    return file.bytes;
}

std::string flacDeclaring (int sampleRate, std::uint64_t totalSamples, int numFrames)
{
    // Always encoded at 44100 Hz mono, so only the rewritten STREAMINFO word decides the rate and
    // total declared; numFrames is what the file really holds.
    auto bytes = encoded (SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, numFrames);

    // "fLaC", the first block's header, then STREAMINFO: two 16-bit block sizes, two 24-bit
    // frame sizes, then 64 bits of 20-bit rate, channels, bits per sample and 36-bit total.
    constexpr size_t at = 4 + 4 + 10;

    // The byte after "fLaC" opens the first metadata block header; its low 7 bits give the block
    // type, 0 for STREAMINFO, and its top bit only marks the last block.
    if (bytes.compare (0, 4, "fLaC") != 0 || (bytes[4] & 0x7f) != 0)
        throw std::runtime_error ("libsndfile's FLAC does not start with STREAMINFO");

    // at = 4 + 4 + 10 = 18 skips "fLaC", the block header and the block and frame sizes; the
    // 64-bit word there is read big-endian.
    std::uint64_t word = 0;

    for (size_t i = 0; i < 8; ++i)
        word = (word << 8) | static_cast<unsigned char> (bytes[at + i]);

    // Bits 43 to 36 hold channels and bits per sample as libsndfile wrote them, and are kept
    // unchanged.
    const auto channelsAndBits = (word >> 36) & 0xff;
    // The rate fills the top 20 bits, so any higher bits fall out (1000000 fits, being below
    // 1048576), and totalSamples is masked to 36 bits, of which (1 << 36) - 1 is the largest.
    word = (static_cast<std::uint64_t> (sampleRate) << 44) | (channelsAndBits << 36) | (totalSamples & ((1ull << 36) - 1));

    // Written back big-endian in place; the MD5 after the word and the audio frames stay as
    // encoded.
    for (size_t i = 0; i < 8; ++i)
        bytes[at + i] = static_cast<char> ((word >> (8 * (7 - i))) & 0xff);

    return bytes;
}

//==============================================================================
const std::vector<Shape>& shapes()
{
    // clang-format off
    static const std::vector<Shape> all {
        // rates no host or engine uses, however the file gives them
        { "WavAt858993458Hz",          wavAt (858993458),                 "is at 858993458 Hz; only rates from 8000 to 768000 Hz can be rendered", 0, 0, 0 },
        { "AiffAt858993458Hz",         aiff (858993458.0, 1000, 1000),    "is at 858993458 Hz", 0, 0, 0 },
        { "WavAt20MHzIn10KB",          wavAt (20000000, 5000),            "is at 20000000 Hz", 0, 0, 0 },
        { "WavAt192MHz",               wavAt (192000000),                 "is at 192000000 Hz", 0, 0, 0 },
        { "FlacAt1MHz",                flacDeclaring (1000000, 1000, 1000), "is at 1000000 Hz", 0, 0, 0 },
        { "WavJustBelowTheRange",      wavAt (7999),                      "is at 7999 Hz", 0, 0, 0 },
        { "WavJustAboveTheRange",      wavAt (768001),                    "is at 768001 Hz", 0, 0, 0 },
        { "WavAtZeroHz",               wavAt (0),                         "is not an audio file that can be read", 0, 0, 0 },
        // headers nothing can read, and channels the plug-in has no buses for
        { "WavOf100BitSamplesIn164Bytes", hundredBitSamples(),            "is not an audio file that can be read", 0, 0, 0 },
        { "WavWithNoChannels",         wavWithChannels (0),               "is not an audio file that can be read", 0, 0, 0 },
        { "WavWithSixChannels",        wavWithChannels (6),               "has 6 channels; only mono and stereo files can be rendered", 0, 0, 0 },
        { "WavCutInItsHeader",         wavAt (44100).substr (0, 30),      "is not an audio file that can be read", 0, 0, 0 },
        { "EmptyFile",                 std::string(),                     "is not an audio file that can be read", 0, 0, 0 },
        // sizes that claim far more than the file holds: read to the end of the real data
        { "WavDeclaringFFFFFFFFBytes", declaringAllOnesDataSize(),        nullptr, 1000, 44100, 1 },
        { "Rf64Declaring2To62Bytes",   rf64 (1ull << 62, 1000),           nullptr, 1000, 44100, 1 },
        { "FlacDeclaring2To36Samples", flacDeclaring (44100, (1ull << 36) - 1, 3000), nullptr, 3000, 44100, 1 },
        { "AiffDeclaringMoreFrames",   aiff (44100.0, 1000, 0xffffffffu), nullptr, 1000, 44100, 1 },
        { "WavCutInItsData",           wavAt (44100).substr (0, 44 + 600), nullptr, 300, 44100, 1 },
        { "WavWithNoFrames",           wavAt (44100, 0),                  nullptr, 0, 44100, 1 },
        { "WavOf12BitSamples",         twelveBitSamples(),                nullptr, 1000, 44100, 1 },
        // the ends of the range, and formats beyond WAV, AIFF and FLAC
        { "WavAtTheLowestRate",        wavAt (8000),                      nullptr, 1000, 8000, 1 },
        { "WavAtTheHighestRate",       wavAt (768000),                    nullptr, 1000, 768000, 1 },
        { "OggVorbisStereo",           encoded (SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2, 4800), nullptr, 4800, 48000, 2 },
        { "Rf64FloatStereo",           encoded (SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 96000, 2, 960), nullptr, 960, 96000, 2 },
        { "CafMono",                   encoded (SF_FORMAT_CAF | SF_FORMAT_PCM_24, 22050, 1, 500), nullptr, 500, 22050, 1 },
    };
    // clang-format on
    return all;
}
} // namespace crafted
