#include "SoundFiles.h"

#include "dsp/SampleRateRange.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tolvane::render
{
namespace
{
// libsndfile's messages end in a full stop and may span lines; a user's message is one line.
std::string oneLine (const char* message)
{
    std::string text = message != nullptr ? message : "unknown error";

    for (auto& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';

    while (! text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();

    return text;
}

std::string wholeNumber (double value) { return std::to_string (static_cast<long long> (value)); }

// Why libsndfile could not open a file for reading: the system's reason, or the contents.
SoundFileError openFailure (const std::string& name)
{
    const auto reason = oneLine (sf_strerror (nullptr));

    if (sf_error (nullptr) == SF_ERR_SYSTEM)
        return SoundFileError ("cannot read " + name + ": " + reason);

    return SoundFileError (name + " is not an audio file that can be read (libsndfile: " + reason + ")");
}

// What the renderer refuses in a file libsndfile has opened.
void checkRenderable (const SF_INFO& info, const std::string& name)
{
    if (info.channels < 1 || info.channels > kMaxSoundFileChannels)
        throw SoundFileError (name + " has " + std::to_string (info.channels)
                              + " channels; only mono and stereo files can be rendered");

    if (! kSampleRates.contains (static_cast<double> (info.samplerate)))
        throw SoundFileError (name + " is at " + std::to_string (info.samplerate) + " Hz; only rates from "
                              + wholeNumber (kSampleRates.lowest) + " to " + wholeNumber (kSampleRates.highest)
                              + " Hz can be rendered");
}

//==============================================================================
// libsndfile writes float samples into a WAV either under the extensible format tag (its RF64
// writer, downgraded to a WAV while the file stays below 4 GiB) or under the plain float tag
// without the two bytes of extension size that every format but PCM must carry; strict
// readers such as sox warn about both. The samples stay where they are: the format chunk is
// rewritten with the plain float tag and an empty extension, and the JUNK chunk that
// libsndfile reserves before it for RF64's sizes takes up the bytes the format chunk gives up.
namespace wav
{
constexpr std::size_t kJunkAt = 12, kReservedJunk = 24;
constexpr std::size_t kFormatAt = kJunkAt + 8 + kReservedJunk;
constexpr std::size_t kExtensibleSize = 40, kFloatSize = 18;
constexpr std::size_t kHeaderEnd = kFormatAt + 8 + kExtensibleSize;

constexpr std::uint16_t kFloatTag = 3, kExtensibleTag = 0xfffe;

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, as it lies in the file.
constexpr std::array<unsigned char, 16> kFloatSubformat { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };

using Header = std::array<unsigned char, kHeaderEnd>;

std::uint32_t readLittleEndian (const Header& header, std::size_t at, int bytes)
{
    std::uint32_t value = 0;

    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | header[at + static_cast<std::size_t> (i)];

    return value;
}

void writeLittleEndian (Header& header, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i, value >>= 8)
        header[at + static_cast<std::size_t> (i)] = static_cast<unsigned char> (value & 0xff);
}

bool holds (const Header& header, std::size_t at, const char* id) { return std::memcmp (header.data() + at, id, 4) == 0; }

// The layout libsndfile gives a float WAV: RIFF, WAVE, JUNK of 24 bytes, the extensible format.
bool isExtensibleFloat (const Header& header)
{
    const auto extension = kFormatAt + 8 + 16;

    return holds (header, 0, "RIFF") && holds (header, 8, "WAVE") && holds (header, kJunkAt, "JUNK")
           && readLittleEndian (header, kJunkAt + 4, 4) == kReservedJunk && holds (header, kFormatAt, "fmt ")
           && readLittleEndian (header, kFormatAt + 4, 4) == kExtensibleSize
           && readLittleEndian (header, kFormatAt + 8, 2) == kExtensibleTag && readLittleEndian (header, extension, 2) == 22
           && std::equal (kFloatSubformat.begin(), kFloatSubformat.end(), header.begin() + static_cast<std::ptrdiff_t> (extension + 8));
}

// The same bytes from the JUNK chunk on: a longer JUNK chunk, then the plain float format.
Header withPlainFloatFormat (const Header& extensible)
{
    constexpr auto junkSize = kReservedJunk + kExtensibleSize - kFloatSize;
    constexpr auto formatAt = kJunkAt + 8 + junkSize;
    Header header = extensible;

    std::fill (header.begin() + static_cast<std::ptrdiff_t> (kJunkAt + 8), header.end(), 0);
    writeLittleEndian (header, kJunkAt + 4, junkSize, 4);
    std::memcpy (header.data() + formatAt, "fmt ", 4);
    writeLittleEndian (header, formatAt + 4, kFloatSize, 4);
    std::copy_n (extensible.begin() + static_cast<std::ptrdiff_t> (kFormatAt + 8), 16, header.begin() + static_cast<std::ptrdiff_t> (formatAt + 8));
    writeLittleEndian (header, formatAt + 8, kFloatTag, 2);
    return header; // the extension's size, the last two bytes, stays zero
}

// Leaves a file of any other layout as libsndfile wrote it: an RF64 file beyond 4 GiB, or a
// later libsndfile's own header.
void useThePlainFloatFormat (int descriptor, const std::string& name)
{
    Header header {};

    if (::pread (descriptor, header.data(), header.size(), 0) != static_cast<ssize_t> (header.size())
        || ! isExtensibleFloat (header))
        return;

    const auto plain = withPlainFloatFormat (header);

    if (::pwrite (descriptor, plain.data(), plain.size(), 0) != static_cast<ssize_t> (plain.size()))
        throw SoundFileError ("cannot write " + name + ": its header could not be completed (is the disk full?)");
}

void useThePlainFloatFormat (const fs::path& file, const std::string& name)
{
    const auto descriptor = ::open (file.c_str(), O_RDWR | O_CLOEXEC);

    if (descriptor < 0)
        return;

    try
    {
        useThePlainFloatFormat (descriptor, name);
    }
    catch (...)
    {
        ::close (descriptor);
        throw;
    }

    ::close (descriptor);
}
} // namespace wav
} // namespace

//==============================================================================
// The bytes of a file held in memory, as libsndfile's virtual input reads them.
struct SoundFileReader::Bytes
{
    const unsigned char* data;
    sf_count_t size;
    sf_count_t position = 0;

    static Bytes& of (void* user) { return *static_cast<Bytes*> (user); }

    static sf_count_t length (void* user) { return of (user).size; }
    static sf_count_t tell (void* user) { return of (user).position; }

    // Anywhere from the start on, past the end too (reads there find nothing), as in a file.
    static sf_count_t seek (sf_count_t offset, int whence, void* user)
    {
        auto& bytes = of (user);
        const auto base = whence == SEEK_SET ? 0 : (whence == SEEK_END ? bytes.size : bytes.position);

        if (offset < -base || offset > std::numeric_limits<sf_count_t>::max() - base)
            return -1;

        bytes.position = base + offset;
        return bytes.position;
    }

    static sf_count_t read (void* destination, sf_count_t count, void* user)
    {
        auto& bytes = of (user);
        const auto available = std::max<sf_count_t> (0, bytes.size - std::min (bytes.position, bytes.size));
        const auto n = std::clamp<sf_count_t> (count, 0, available);

        if (n > 0)
            std::memcpy (destination, bytes.data + bytes.position, static_cast<std::size_t> (n));

        bytes.position += n;
        return n;
    }
};

SoundFileReader SoundFileReader::open (const fs::path& file, const std::string& name)
{
    std::error_code error;
    const auto status = fs::status (file, error);

    if (! fs::exists (status))
        throw SoundFileError ("cannot read " + name + ": no such file");

    if (fs::is_directory (status))
        throw SoundFileError ("cannot read " + name + ": it is a folder, not an audio file");

    SF_INFO info {};
    auto* opened = sf_open (file.string().c_str(), SFM_READ, &info);
    return { opened, info, name, nullptr };
}

SoundFileReader SoundFileReader::openBytes (const void* data, std::size_t size, const std::string& name)
{
    static SF_VIRTUAL_IO callbacks { Bytes::length, Bytes::seek, Bytes::read, nullptr, Bytes::tell };

    auto source = std::make_unique<Bytes> (Bytes { static_cast<const unsigned char*> (data), static_cast<sf_count_t> (size) });
    SF_INFO info {};
    auto* opened = sf_open_virtual (&callbacks, SFM_READ, &info, source.get());
    return { opened, info, name, std::move (source) };
}

// Every reader, from a file or from memory, passes through here.
SoundFileReader::SoundFileReader (SNDFILE* opened, const SF_INFO& openedInfo, const std::string& fileName,
    std::unique_ptr<Bytes> source) :
    bytes (std::move (source)),
    handle (opened, sf_close),
    info (openedInfo),
    name (fileName)
{
    if (handle == nullptr)
        throw openFailure (name);

    checkRenderable (info, name);
}

SoundFileReader::SoundFileReader (SoundFileReader&&) noexcept = default;
SoundFileReader::~SoundFileReader() = default;

std::int64_t SoundFileReader::declaredFrames() const noexcept
{
    return info.frames > 0 && info.frames < SF_COUNT_MAX ? info.frames : 0;
}

std::size_t SoundFileReader::read (float* interleaved, std::size_t frames)
{
    std::size_t done = 0;

    while (done < frames)
    {
        const auto n = sf_readf_float (handle.get(), interleaved + done * static_cast<std::size_t> (info.channels),
            static_cast<sf_count_t> (frames - done));

        if (n <= 0)
            break;

        done += static_cast<std::size_t> (n);
    }

    if (done < frames && sf_error (handle.get()) != SF_ERR_NO_ERROR)
        throw SoundFileError (name + " is damaged after frame " + std::to_string (framesRead + static_cast<std::int64_t> (done))
                              + " (libsndfile: " + oneLine (sf_strerror (handle.get())) + ")");

    framesRead += static_cast<std::int64_t> (done);
    return done;
}

//==============================================================================
namespace
{
SF_INFO describeOutput (const std::string& name, double sampleRate, int numChannels, SampleFormat format)
{
    if (! kSampleRates.contains (sampleRate) || numChannels < 1 || numChannels > kMaxSoundFileChannels)
        throw SoundFileError ("cannot write " + name + " with " + std::to_string (numChannels) + " channels at "
                              + std::to_string (sampleRate) + " Hz");

    SF_INFO info {};
    info.samplerate = static_cast<int> (sampleRate);
    info.channels = numChannels;
    info.format = SF_FORMAT_RF64 | (format == SampleFormat::float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
    return info;
}

// The system's reason when there is one: a write beyond the file-size limit is no full disk.
std::string whyWritingFailed (SNDFILE* file, int systemError)
{
    if (systemError == EFBIG)
        return "it would grow beyond the file-size limit (ulimit -f)";

    return "the disk may be full (libsndfile: " + oneLine (sf_strerror (file)) + ")";
}
} // namespace

SoundFileWriter SoundFileWriter::create (const fs::path& file, const std::string& name, double sampleRate,
    int numChannels, SampleFormat format)
{
    auto info = describeOutput (name, sampleRate, numChannels, format);
    auto* opened = sf_open (file.string().c_str(), SFM_WRITE, &info);

    if (opened == nullptr)
        throw SoundFileError ("cannot write " + name + ": " + oneLine (sf_strerror (nullptr)));

    return { opened, file, -1, name, format };
}

SoundFileWriter SoundFileWriter::create (int descriptor, const std::string& name, double sampleRate, int numChannels,
    SampleFormat format)
{
    auto info = describeOutput (name, sampleRate, numChannels, format);
    errno = 0;
    auto* opened = sf_open_fd (descriptor, SFM_WRITE, &info, SF_FALSE);

    if (opened == nullptr)
        throw SoundFileError ("cannot write " + name + ": "
                              + (errno == EFBIG ? whyWritingFailed (nullptr, EFBIG) : oneLine (sf_strerror (nullptr))));

    return { opened, {}, descriptor, name, format };
}

SoundFileWriter::SoundFileWriter (SNDFILE* opened, const fs::path& path, int openDescriptor, const std::string& fileName,
    SampleFormat sampleFormat) :
    handle (opened, sf_close),
    file (path),
    descriptor (openDescriptor),
    name (fileName),
    format (sampleFormat)
{
    // A WAV until the data outgrows its sizes; set before anything is written.
    sf_command (opened, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

    // Integer samples beyond full scale are held there rather than wrapping round.
    if (format != SampleFormat::float32)
        sf_command (opened, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

void SoundFileWriter::write (const float* interleaved, std::size_t frames)
{
    const auto expected = static_cast<sf_count_t> (frames);

    errno = 0;

    if (sf_writef_float (handle.get(), interleaved, expected) != expected)
        throw SoundFileError ("cannot write " + name + ": " + whyWritingFailed (handle.get(), errno));
}

void SoundFileWriter::finish()
{
    if (const auto error = sf_close (handle.release()); error != SF_ERR_NO_ERROR)
        throw SoundFileError ("cannot write " + name + ": " + oneLine (sf_error_number (error)));

    if (format != SampleFormat::float32)
        return;

    if (descriptor >= 0)
        wav::useThePlainFloatFormat (descriptor, name);
    else
        wav::useThePlainFloatFormat (file, name);
}
} // namespace tolvane::render
