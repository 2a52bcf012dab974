/*
 * Drives a processor over a sound file block by block and reports on the result. prepareForFile
 * must run before renderThrough. renderThrough reads interleaved frames, deinterleaves them into a
 * block, pads it with silence once the input runs short, processes it, measures it, interleaves it
 * back into the same buffer and writes it. The running peak and sum of squares in RenderSummary
 * feed describe, which turns them into dBFS figures. ProgressBar draws what renderThrough reports
 * through its callback.
 */
#include "Render.h"

#include "UserError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tolvane::render
{
namespace
{
// Folds every sample of every channel into the running peak and sum of squares; the squares are
// summed as double so a long render keeps its precision.
void measure (const juce::AudioBuffer<float>& block, RenderSummary& summary)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const auto* samples = block.getReadPointer (ch);

        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            summary.peak = std::max (summary.peak, std::abs (samples[i]));
            summary.sumOfSquares += static_cast<double> (samples[i]) * static_cast<double> (samples[i]);
        }
    }
}

using Float32 = juce::AudioData::Format<juce::AudioData::Float32, juce::AudioData::NativeEndian>;

// The first `frames` frames of the interleaved samples into the block's channels.
void deinterleave (const std::vector<float>& interleaved, int frames, juce::AudioBuffer<float>& block)
{
    // interleaved must hold at least frames times the channel count; block frames past `frames`
    // are left as they were, and renderThrough clears them.
    const auto numChannels = block.getNumChannels();
    juce::AudioData::deinterleaveSamples (juce::AudioData::InterleavedSource<Float32> { interleaved.data(), numChannels },
        juce::AudioData::NonInterleavedDest<Float32> { block.getArrayOfWritePointers(), numChannels }, frames);
}

// Writes all block.getNumSamples() frames, so interleaved must hold that many times the channel
// count.
void interleave (const juce::AudioBuffer<float>& block, std::vector<float>& interleaved)
{
    const auto numChannels = block.getNumChannels();
    juce::AudioData::interleaveSamples (juce::AudioData::NonInterleavedSource<Float32> { block.getArrayOfReadPointers(), numChannels },
        juce::AudioData::InterleavedDest<Float32> { interleaved.data(), numChannels }, block.getNumSamples());
}

juce::String decibels (double level)
{
    // log10 of zero or less is undefined, so silence gets fixed text; a level of 0.5 gives 20 *
    // log10(0.5), about -6.0 dBFS.
    if (level <= 0.0)
        return "-inf dBFS";

    return juce::String (20.0 * std::log10 (level), 1) + " dBFS";
}

juce::String seconds (juce::int64 frames, double sampleRate)
{
    // 88200 frames at 44100 Hz gives "2.00 s".
    return juce::String (static_cast<double> (frames) / sampleRate, 2) + " s";
}
} // namespace

void prepareForFile (juce::AudioProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
    // Input and output get the same set because renderThrough hands the processor one buffer that
    // serves as both.
    const auto channels = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels);
    layout.outputBuses.add (channels);

    if (! processor.setBusesLayout (layout))
        throw UserError (ExitCode::failure, "the plug-in refuses a layout of " + juce::String (numChannels) + " channels");

    // Set before prepareToPlay, so the processor already knows the offline mode, rate and block
    // size when it prepares.
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

juce::int64 tailFrames (double tailSeconds, double sampleRate)
{
    // Rounded to the nearest frame: 6 s at 44100 Hz gives 264600 frames.
    return static_cast<juce::int64> (std::llround (tailSeconds * sampleRate));
}

RenderSummary renderThrough (juce::AudioProcessor& processor, SoundFileReader& input, SoundFileWriter& output,
    const RenderPlan& plan, const ProgressCallback& progress)
{
    RenderSummary summary;
    summary.sampleRate = input.sampleRate();
    summary.numChannels = input.numChannels();

    // Sized once for a full block; each pass wraps a shorter view over it instead of reallocating.
    juce::AudioBuffer<float> storage (summary.numChannels, plan.blockSize);
    std::vector<float> interleaved (static_cast<size_t> (plan.blockSize) * static_cast<size_t> (summary.numChannels));
    juce::MidiBuffer noMidi;
    auto tailLeft = plan.tailFrames;
    auto inputEnded = false;

    for (;;)
    {
        // A read returning fewer frames than asked is taken as the end of the data, and the input
        // is not read again after that.
        const auto fromFile = inputEnded ? 0 : static_cast<int> (input.read (interleaved.data(), static_cast<size_t> (plan.blockSize)));
        inputEnded = fromFile < plan.blockSize;
        // The tail fills the rest of the first short block, then whole blocks. With block 512, 200
        // frames left in the file and a 1000-frame tail, the blocks are 200 + 312, then 512, then
        // 176, and then length 0 ends the loop.
        const auto fromTail = inputEnded ? static_cast<int> (std::min<juce::int64> (tailLeft, plan.blockSize - fromFile)) : 0;
        const auto length = fromFile + fromTail;

        if (length == 0)
            break;

        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), summary.numChannels, length);
        deinterleave (interleaved, fromFile, block);
        // The tail's part still holds the previous block's processed samples, because deinterleave
        // did not touch it.
        block.clear (fromFile, fromTail);

        processor.processBlock (block, noMidi);
        measure (block, summary);
        // interleaved is reused for the output; its input frames are no longer needed once
        // deinterleaved.
        interleave (block, interleaved);
        output.write (interleaved.data(), static_cast<size_t> (length));

        summary.inputFrames += fromFile;
        summary.totalFrames += length;
        tailLeft -= fromTail;

        // Until the input ends, the total uses the declared length but never less than what has
        // been read, so done cannot pass total. Afterwards, the frames actually read replace the
        // estimate.
        const auto expectedInput = inputEnded ? summary.inputFrames : std::max<juce::int64> (summary.inputFrames, input.declaredFrames());
        progress (summary.totalFrames, expectedInput + plan.tailFrames);
    }

    return summary;
}

juce::String describe (const RenderSummary& summary)
{
    const auto samples = static_cast<double> (summary.totalFrames) * summary.numChannels;
    // RMS over every sample of every channel; with no frames it is 0, which decibels shows as
    // -inf.
    const auto rms = samples > 0.0 ? std::sqrt (summary.sumOfSquares / samples) : 0.0;
    const auto layout = summary.numChannels == 1 ? "mono" : "stereo";

    return seconds (summary.totalFrames, summary.sampleRate) + " (" + seconds (summary.inputFrames, summary.sampleRate)
           + " + " + seconds (summary.totalFrames - summary.inputFrames, summary.sampleRate) + " tail), " + layout + ", "
           + juce::String (summary.sampleRate, 0) + " Hz, peak " + decibels (summary.peak) + ", RMS " + decibels (rms);
}

ProgressBar::ProgressBar (juce::String labelText) :
    label (std::move (labelText)) {}

void ProgressBar::show (juce::int64 done, juce::int64 total)
{
    // 512 of 1024 frames gives 50; a zero total shows as complete.
    const auto percent = total > 0 ? static_cast<int> (done * 100 / total) : 100;

    if (percent == shownPercent)
        return;

    shownPercent = percent;
    constexpr int width = 30;
    // At 50% the bar fills 15 of its 30 cells.
    const auto filled = percent * width / 100;
    const auto bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled);

    // \r returns to the start of the line, so each draw overwrites the last.
    std::fprintf (stderr, "\r%s [%s] %3d%%", label.toRawUTF8(), bar.toRawUTF8(), percent);
    std::fflush (stderr);
}

void ProgressBar::clear()
{
    // Nothing was ever drawn, for example when stderr is not a terminal, so the line is left
    // alone.
    if (shownPercent < 0)
        return;

    // The label plus " [", 30 cells, "] " and "100%" come to the label's length plus 38, so 40
    // spaces cover it. The second \r lets the summary print in its place.
    const auto blank = juce::String::repeatedString (" ", label.length() + 40);
    std::fprintf (stderr, "\r%s\r", blank.toRawUTF8());
    std::fflush (stderr);
}
} // namespace tolvane::render
