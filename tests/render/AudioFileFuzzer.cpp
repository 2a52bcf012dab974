// Feeds arbitrary bytes to the renderer's audio-file reader, as a damaged or hostile file
// would, through the same checks the renderer makes when it opens a file: the bytes are
// refused with a message, or read block by block to the end of their data. Neither may
// crash, trip a sanitizer or break what the reader promises: mono or stereo at a rate
// within the engine's range, no block longer than asked for, nothing after the end.
//
// Debian's libsndfile is not built for the fuzzer's coverage, so only the reader's own
// code guides it; the dictionary of chunk names and the corpus of small files of each
// format get it past the headers.

#include "SoundFiles.h"

#include "dsp/SampleRateRange.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
using tolvane::render::SoundFileError;
using tolvane::render::SoundFileReader;

// A FLAC or Ogg frame of a few bytes may decode to tens of thousands of samples; past this
// many the input has shown what it does, and the fuzzer moves on.
constexpr std::int64_t kMostFramesRead = 1 << 22;

constexpr std::size_t kBlockFrames = 512;

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "audio file reader fault: %s\n", what);
        std::abort();
    }
}

void readToTheEnd (SoundFileReader& reader)
{
    check (reader.numChannels() >= 1 && reader.numChannels() <= tolvane::render::kMaxSoundFileChannels,
        "a file with a channel count the renderer refuses was accepted");
    check (tolvane::kSampleRates.contains (reader.sampleRate()), "a file at a rate the engine refuses was accepted");

    std::vector<float> block (kBlockFrames * static_cast<std::size_t> (reader.numChannels()));
    std::int64_t framesRead = 0;

    for (;;)
    {
        const auto frames = reader.read (block.data(), kBlockFrames);
        check (frames <= kBlockFrames, "a block longer than asked for");
        framesRead += static_cast<std::int64_t> (frames);

        if (frames < kBlockFrames)
        {
            check (reader.read (block.data(), kBlockFrames) == 0, "frames after the end of the data");
            return;
        }

        if (framesRead >= kMostFramesRead)
            return;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    try
    {
        auto reader = SoundFileReader::openBytes (data, size, "\"input\"");
        readToTheEnd (reader);
    }
    catch (const SoundFileError& refusal)
    {
        check (std::strchr (refusal.what(), '\n') == nullptr, "a refusal of more than one line");
    }

    return 0;
}
