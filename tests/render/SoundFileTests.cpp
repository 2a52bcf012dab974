// The renderer's audio files on their own, without the framework, so that the sanitizer
// build runs them too: every crafted shape refused with its message or read to the end of
// the data it really holds, the same from a file as from memory; and the WAVs the renderer
// writes, read back sample for sample with a standard header.

#include "CraftedAudio.h"
#include "SoundFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using tolvane::render::SampleFormat;
using tolvane::render::SoundFileError;
using tolvane::render::SoundFileReader;
using tolvane::render::SoundFileWriter;

// A private, empty folder that disappears with the object.
struct ScratchFolder
{
    ScratchFolder()
    {
        // mkdtemp fills in the XXXXXX suffix in place and creates the folder, so no two tests
        // share one.
        auto pattern = (fs::temp_directory_path() / "tolvane-sound-file-test-XXXXXX").string();

        if (mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("no scratch folder");

        path = pattern;
    }

    ~ScratchFolder()
    {
        std::error_code ignored;
        // Errors are ignored so that the cleanup never throws from a destructor.
        fs::remove_all (path, ignored);
    }

    fs::path path;
};

void writeFile (const fs::path& file, const std::string& bytes) { std::ofstream (file, std::ios::binary) << bytes; }

std::string readFile (const fs::path& file)
{
    // The string is sized from the file first and then filled in one read; file_size throws if the
    // file is missing.
    std::string bytes (fs::file_size (file), '\0');
    std::ifstream (file, std::ios::binary).read (bytes.data(), static_cast<std::streamsize> (bytes.size()));
    return bytes;
}

// Every sample up to the end of the data, in blocks of `blockFrames`.
std::vector<float> readToTheEnd (SoundFileReader& reader, size_t blockFrames = 256)
{
    // Reads interleaved blocks until one comes back short, then checks that a further read gives
    // nothing. With 1000 frames and blocks of 333 the reads give 333, 333, 333 and 1; with 999
    // frames the fourth read gives 0, which also ends the loop.
    const auto numChannels = static_cast<size_t> (reader.numChannels());
    std::vector<float> samples, block (blockFrames * numChannels);

    for (;;)
    {
        const auto frames = reader.read (block.data(), blockFrames);
        EXPECT_LE (frames, blockFrames);
        // Only the frames actually read are kept, not the rest of the block.
        samples.insert (samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t> (frames * numChannels));

        if (frames < blockFrames)
        {
            EXPECT_EQ (reader.read (block.data(), blockFrames), 0u) << "nothing after the end";
            return samples;
        }
    }
}

//==============================================================================
class CraftedShapes : public testing::TestWithParam<crafted::Shape>
{
protected:
    void expectRefusedOrRead (const std::function<SoundFileReader()>& open) const
    {
        // A shape with a refusal text must be refused; any other shape must open and read.
        const auto& shape = GetParam();

        if (shape.refusal != nullptr)
        {
            try
            {
                open();
                ADD_FAILURE() << "accepted";
            }
            catch (const SoundFileError& error)
            {
                const std::string message = error.what();
                // The message must begin with the display name given to the reader and a space,
                // contain the shape's refusal text, and stay on one line.
                EXPECT_EQ (message.rfind ("\"in\" ", 0), 0u) << message;
                EXPECT_NE (message.find (shape.refusal), std::string::npos) << message;
                EXPECT_EQ (message.find ('\n'), std::string::npos) << message;
            }

            return;
        }

        auto reader = open();
        EXPECT_EQ (reader.sampleRate(), shape.sampleRate);
        EXPECT_EQ (reader.numChannels(), shape.numChannels);
        // The sample count is compared with the frames the data really holds, not with any count a
        // header declares.
        EXPECT_EQ (static_cast<std::int64_t> (readToTheEnd (reader).size()), shape.realFrames * shape.numChannels);
    }
};

TEST_P (CraftedShapes, RefusedOrReadToTheEndOfItsRealDataFromMemory)
{
    const auto& bytes = GetParam().bytes;
    // Memory and file get the same display name, so both tests expect the same messages.
    expectRefusedOrRead ([&]
        { return SoundFileReader::openBytes (bytes.data(), bytes.size(), "\"in\""); });
}

TEST_P (CraftedShapes, TheSameFromAFile)
{
    ScratchFolder dir;
    writeFile (dir.path / "in", GetParam().bytes);
    expectRefusedOrRead ([&]
        { return SoundFileReader::open (dir.path / "in", "\"in\""); });
}

struct NameOfShape
{
    std::string operator() (const testing::TestParamInfo<crafted::Shape>& info) const { return info.param.name; }
};

// Each shape in the crafted table runs through both tests, named after the shape.
INSTANTIATE_TEST_SUITE_P (Table, CraftedShapes, testing::ValuesIn (crafted::shapes()), NameOfShape());

// A 12-bit WAV keeps its samples in 16-bit slots: they come back exactly, nothing invented.
TEST (SoundFileReader, TwelveBitSamplesAsTheirSixteenBitSlotsHoldThem)
{
    crafted::WavFields twelveBits;
    twelveBits.bitsPerSample = 12;
    const auto bytes = crafted::wav (twelveBits, crafted::pcm16Frames (1000));
    auto reader = SoundFileReader::openBytes (bytes.data(), bytes.size(), "\"in\"");
    const auto samples = readToTheEnd (reader, 333);

    ASSERT_EQ (samples.size(), 1000u);

    // Sample i must equal ((i mod 200) − 100) × 64 / 32768, so i = 0 gives −0.1953125 and i = 100
    // gives 0; blocks of 333 make the reads end in the middle of the pattern.
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ (samples[i], static_cast<float> (static_cast<int> (i % 200) - 100) * 64.0f / 32768.0f) << "sample " << i;
}

TEST (SoundFileReader, MissingFilesAndFoldersAreNamed)
{
    ScratchFolder dir;

    // A missing file and a folder must each give exactly their message, built around the display
    // name "x".
    for (const auto& [path, message] : { std::pair { dir.path / "none.wav", "cannot read \"x\": no such file" },
             std::pair { dir.path, "cannot read \"x\": it is a folder, not an audio file" } })
    {
        try
        {
            SoundFileReader::open (path, "\"x\"");
            ADD_FAILURE() << path << " was opened";
        }
        catch (const SoundFileError& error)
        {
            EXPECT_EQ (std::string (error.what()), message);
        }
    }
}

//==============================================================================
std::vector<float> testSamples (size_t count)
{
    std::vector<float> samples (count);

    // i·i mod 9973 scatters the phases so that neighbouring samples differ; sample 5 gets 3.0
    // added, beyond full scale, to show that the float file keeps it.
    for (size_t i = 0; i < count; ++i)
        samples[i] = 0.9f * std::sin (0.01f * static_cast<float> (i * i % 9973)) + (i == 5 ? 3.0f : 0.0f);

    return samples;
}

std::uint32_t littleEndianAt (const std::string& bytes, size_t at, int size)
{
    std::uint32_t value = 0;

    // Builds the value from the highest byte down, shifting the earlier ones left, so bytes 0x12
    // 0x00 with size 2 give 0x0012 = 18.
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char> (bytes[at + static_cast<size_t> (i)]);

    return value;
}

// The float WAV the renderer writes: every sample back as it was, beyond full scale too, in a
// header with the plain float format and the extension size every format but PCM must carry.
TEST (SoundFileWriter, FloatWavReadsBackExactlyWithAStandardHeader)
{
    ScratchFolder dir;
    const auto file = dir.path / "out.wav";
    const auto samples = testSamples (2 * 3001);

    auto writer = SoundFileWriter::create (file, "\"out.wav\"", 48000.0, 2, SampleFormat::float32);
    writer.write (samples.data(), 1000);
    // The samples are interleaved stereo, so 1000 frames are 2000 floats: this write starts at
    // frame 1000 and adds 2001 frames, 3001 in all, showing that a file written in pieces reads
    // back as one block.
    writer.write (samples.data() + 2000, 2001);
    writer.finish();

    auto reader = SoundFileReader::open (file, "\"out.wav\"");
    EXPECT_EQ (reader.sampleRate(), 48000.0);
    EXPECT_EQ (reader.numChannels(), 2);
    EXPECT_EQ (reader.declaredFrames(), 3001);
    EXPECT_EQ (readToTheEnd (reader), samples);

    const auto bytes = readFile (file);
    const auto format = bytes.find ("fmt ");
    ASSERT_NE (format, std::string::npos);
    EXPECT_EQ (bytes.compare (0, 4, "RIFF"), 0);
    // The RIFF size counts everything after its own 8-byte id and size.
    EXPECT_EQ (littleEndianAt (bytes, 4, 4), bytes.size() - 8) << "the RIFF chunk's size";
    // The chunk's size follows its 4-byte id and its body starts at +8: the format tag opens the
    // body, bits per sample lie 14 bytes in and the extension size 16 bytes in.
    EXPECT_EQ (littleEndianAt (bytes, format + 4, 4), 18u) << "the format chunk's size";
    EXPECT_EQ (littleEndianAt (bytes, format + 8, 2), 3u) << "the plain float format";
    EXPECT_EQ (littleEndianAt (bytes, format + 8 + 14, 2), 32u) << "bits per sample";
    EXPECT_EQ (littleEndianAt (bytes, format + 8 + 16, 2), 0u) << "the extension's size";
    EXPECT_NE (bytes.find ("fact"), std::string::npos) << "the frame count every format but PCM must carry";
}

TEST (SoundFileWriter, TwentyFourBitWavHoldsFullScaleWithoutWrapping)
{
    ScratchFolder dir;
    const auto file = dir.path / "out.wav";
    const std::vector<float> samples { 0.0f, 0.5f, -0.5f, 1.5f, -1.5f };

    auto writer = SoundFileWriter::create (file, "\"out.wav\"", 44100.0, 1, SampleFormat::pcm24);
    writer.write (samples.data(), samples.size());
    writer.finish();

    auto reader = SoundFileReader::open (file, "\"out.wav\"");
    const auto read = readToTheEnd (reader);
    ASSERT_EQ (read.size(), samples.size());
    EXPECT_EQ (read[0], 0.0f);
    EXPECT_NEAR (read[1], 0.5f, 1.0e-6f);
    EXPECT_NEAR (read[2], -0.5f, 1.0e-6f);
    // Samples beyond ±1 must come back at full scale rather than wrapped to the other sign; the
    // 1e-6 tolerance is wider than one 24-bit step, 2^-23 ≈ 1.2e-7.
    EXPECT_NEAR (read[3], 1.0f, 1.0e-6f);
    EXPECT_NEAR (read[4], -1.0f, 1.0e-6f);
}

TEST (SoundFileWriter, AFolderThatCannotHoldTheFileIsNamed)
{
    ScratchFolder dir;

    try
    {
        SoundFileWriter::create (dir.path / "missing" / "out.wav", "\"out.wav\"", 44100.0, 1, SampleFormat::float32);
        ADD_FAILURE() << "created";
    }
    catch (const SoundFileError& error)
    {
        // Only the start of the message is fixed, since the reason after it comes from the system.
        EXPECT_EQ (std::string (error.what()).rfind ("cannot write \"out.wav\": ", 0), 0u) << error.what();
    }
}
} // namespace
