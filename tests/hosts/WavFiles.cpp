#include "WavFiles.h"

#include <memory>
#include <stdexcept>

namespace tolvane::hosts
{
AudioFile readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        throw std::runtime_error (("cannot read " + file.getFullPathName()).toStdString());

    AudioFile result;
    result.sampleRate = reader->sampleRate;
    result.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&result.audio, 0, result.audio.getNumSamples(), 0, true, true);
    return result;
}

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        throw std::runtime_error (("cannot write " + file.getFullPathName()).toStdString());

    // JUCE 8 deprecates this factory for one that takes an options object; this one exists in
    // both, so the deprecation warning is silenced here only.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), 32, {}, 0));
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    if (writer == nullptr)
        throw std::runtime_error ("the WAV writer refuses 32-bit float");

    stream.release(); // the writer owns it now
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace tolvane::hosts
