#pragma once

#include "SoundFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace tolvane::render
{
struct RenderPlan
{
    int blockSize;
    juce::int64 tailFrames; // silence after the input, for the effect to ring out
};

struct RenderSummary
{
    juce::int64 inputFrames = 0, totalFrames = 0;
    double sampleRate = 0.0;
    int numChannels = 0;
    float peak = 0.0f;
    double sumOfSquares = 0.0;
};

using ProgressCallback = std::function<void (juce::int64 framesDone, juce::int64 framesTotal)>;

// Gives the processor the file's channel layout (mono or stereo in and out) and prepares it
// as a host does before playback.
void prepareForFile (juce::AudioProcessor& processor, int numChannels, double sampleRate, int blockSize);

// Runs the input until its data ends, followed by the tail's silence, through the processor
// in blocks of the plan's size (the last one shorter) and writes every processed block. The
// progress's total is an estimate until the input has ended: the file's declared length.
RenderSummary renderThrough (juce::AudioProcessor& processor, SoundFileReader& input, SoundFileWriter& output,
    const RenderPlan& plan, const ProgressCallback& progress);

juce::int64 tailFrames (double tailSeconds, double sampleRate);

// "12.35 s (6.35 s + 6.00 s tail), stereo, 44100 Hz, peak -3.1 dBFS, RMS -21.4 dBFS"
juce::String describe (const RenderSummary& summary);

// A bar that redraws itself on one line of the terminal, only as often as it changes.
class ProgressBar
{
public:
    explicit ProgressBar (juce::String label);
    void show (juce::int64 done, juce::int64 total);
    void clear();

private:
    juce::String label;
    int shownPercent = -1;
};
} // namespace tolvane::render
