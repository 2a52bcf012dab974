// tolvane-demo-source: writes the dry signal of the demo - clicks, a plucked chord and a
// rimshot - as a short 44.1 kHz stereo WAV file. Every sample is computed here, the same
// on every run, so the demo never depends on a recording from elsewhere.

#include "OutputFiles.h"
#include "SoundFiles.h"
#include "UserError.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <iostream>
#include <vector>

using namespace tolvane::render;

namespace
{
constexpr double kSampleRate = 44100.0;
constexpr double kLengthSeconds = 4.5;
constexpr int kChannels = 2;
constexpr float kPeak = 0.5f; // -6 dBFS, leaving the effect room to add level

// The noise of the plucks and the rimshot comes from a random-number generator with a
// fixed start, so the file is identical every time.
constexpr juce::int64 kNoiseStart = 0x746f6c76;

struct Pan
{
    float left, right;
};

constexpr Pan kCentre { 0.7f, 0.7f };

int frameAt (double seconds) { return static_cast<int> (std::lround (seconds * kSampleRate)); }

void addSample (juce::AudioBuffer<float>& out, int frame, float value, Pan pan)
{
    if (frame < 0 || frame >= out.getNumSamples())
        return;

    out.addSample (0, frame, value * pan.left);
    out.addSample (1, frame, value * pan.right);
}

// A sharp click with a little undershoot, like a needle on a record.
void addClick (juce::AudioBuffer<float>& out, double at, Pan pan)
{
    const auto frame = frameAt (at);
    addSample (out, frame, 1.0f, pan);
    addSample (out, frame + 1, -0.5f, pan);
}

// A plucked string (Karplus-Strong): a burst of noise recirculating through a delay of one
// period with an averaging low-pass, so the highs die first. A palm mute after `ringSeconds`
// gives the short offbeat chop of a skank.
void addPluck (juce::AudioBuffer<float>& out, juce::Random& noise, double at, float frequency, double ringSeconds,
    float gain, Pan pan)
{
    const auto period = static_cast<size_t> (std::lround (kSampleRate / static_cast<double> (frequency)));
    std::vector<float> string (period);

    for (auto& s : string)
        s = noise.nextFloat() * 2.0f - 1.0f;

    const auto start = frameAt (at);
    const auto muteFrame = frameAt (ringSeconds);
    const auto muteLength = frameAt (0.03);
    const auto length = muteFrame + muteLength;

    for (int n = 0; n < length; ++n)
    {
        const auto i = static_cast<size_t> (n) % period;
        const auto current = string[i];
        string[i] = 0.5f * (current + string[(i + 1) % period]) * 0.996f;

        const auto mute = n < muteFrame ? 1.0f : 1.0f - static_cast<float> (n - muteFrame) / static_cast<float> (muteLength);
        addSample (out, start + n, current * gain * mute, pan);
    }
}

// A minor chord strummed downwards, a few milliseconds between strings, spread across the image.
void addChord (juce::AudioBuffer<float>& out, juce::Random& noise, double at, double ringSeconds)
{
    constexpr float notes[] = { 220.0f, 261.63f, 329.63f, 440.0f };
    constexpr Pan pans[] = { { 0.85f, 0.5f }, { 0.75f, 0.65f }, { 0.65f, 0.75f }, { 0.5f, 0.85f } };

    for (size_t i = 0; i < std::size (notes); ++i)
        addPluck (out, noise, at + 0.008 * static_cast<double> (i), notes[i], ringSeconds, 0.3f, pans[i]);
}

// A rimshot: a bright, fast-decaying noise crack over the short ring of the drum's shell.
void addRimshot (juce::AudioBuffer<float>& out, juce::Random& noise, double at)
{
    const auto start = frameAt (at);
    const auto length = frameAt (0.15);
    auto previousNoise = 0.0f;

    for (int n = 0; n < length; ++n)
    {
        const auto t = static_cast<double> (n) / kSampleRate;
        const auto white = noise.nextFloat() * 2.0f - 1.0f;
        const auto crack = (white - previousNoise) * 0.5f * static_cast<float> (std::exp (-t / 0.008));
        previousNoise = white;

        const auto shell = static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 420.0 * t)
                                               * std::exp (-t / 0.03));
        addSample (out, start + n, crack + 0.6f * shell, kCentre);
    }
}

juce::AudioBuffer<float> makeDemo()
{
    juce::AudioBuffer<float> out (kChannels, frameAt (kLengthSeconds));
    out.clear();
    juce::Random noise (kNoiseStart);

    addClick (out, 0.00, { 1.0f, 0.0f });
    addClick (out, 0.25, { 0.0f, 1.0f });
    addClick (out, 0.50, kCentre);

    addChord (out, noise, 1.00, 0.12);
    addChord (out, noise, 1.50, 0.12);
    addChord (out, noise, 2.00, 1.20);

    addRimshot (out, noise, 3.40);
    addRimshot (out, noise, 3.65);

    out.applyGain (kPeak / out.getMagnitude (0, out.getNumSamples()));
    return out;
}

std::vector<float> interleaved (const juce::AudioBuffer<float>& audio)
{
    using Float32 = juce::AudioData::Format<juce::AudioData::Float32, juce::AudioData::NativeEndian>;
    const auto numChannels = audio.getNumChannels();
    std::vector<float> samples (static_cast<size_t> (numChannels) * static_cast<size_t> (audio.getNumSamples()));

    juce::AudioData::interleaveSamples (juce::AudioData::NonInterleavedSource<Float32> { audio.getArrayOfReadPointers(), numChannels },
        juce::AudioData::InterleavedDest<Float32> { samples.data(), numChannels }, audio.getNumSamples());
    return samples;
}

void writeDemo (const std::filesystem::path& path)
{
    const OutputTarget target (path, "the demo");
    removePendingFilesOnSignals();

    const auto demo = interleaved (makeDemo());
    PendingFile file (target);

    auto writer = SoundFileWriter::create (file.descriptor(), displayName (path).toStdString(), kSampleRate, kChannels,
        SampleFormat::pcm24);
    writer.write (demo.data(), demo.size() / static_cast<size_t> (kChannels));
    writer.finish();

    commitTogether ({ &file });
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::String usage = "Usage: tolvane-demo-source FILE\n\n"
                               "Writes the demo's dry signal - clicks, a plucked chord and a rimshot, "
                               + juce::String (kLengthSeconds, 1) + " s - to FILE as a 44.1 kHz stereo 24-bit WAV.\n";

    const juce::String argument = argc == 2 ? argv[1] : "";

    if (argument == "-h" || argument == "--help")
    {
        std::cout << usage;
        return 0;
    }

    try
    {
        if (argc != 2 || argument.startsWithChar ('-'))
            throw usageError ("give exactly one output file (see --help)");

        writeDemo (argument.toStdString());
        std::cout << "wrote " << displayName (argument.toStdString()) << std::endl;
        return 0;
    }
    catch (const UserError& error)
    {
        std::cerr << "tolvane-demo-source: " << error.what() << std::endl;
        return static_cast<int> (error.code);
    }
    catch (const SoundFileError& error)
    {
        std::cerr << "tolvane-demo-source: " << error.what() << std::endl;
        return static_cast<int> (ExitCode::fileProblem);
    }
}
