#pragma once

#include "Parameters.h"
#include "dsp/StereoEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The object the host talks to: identity, buses, parameters, factory presets and saved
// state. Each block it hands a snapshot of the parameters and the audio to the engine.
class TolvaneProcessor final : public juce::AudioProcessor
{
public:
    static constexpr int numParameters = static_cast<int> (tolvane::kNumParameters);

    TolvaneProcessor();
    ~TolvaneProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // The parameter that the table's row for `id` describes.
    juce::RangedAudioParameter& parameter (tolvane::ParameterId id) const noexcept;

    juce::AudioProcessorValueTreeState apvts;

private:
    void removeEntriesWithoutANumber (juce::ValueTree& restored) const;
    void appendUnnamedParameters (juce::ValueTree& restored) const;
    void keepRestoredOverProgram() noexcept;
    void settleProgramEdits();
    tolvane::Params readParameters() const noexcept;

    // Relaxed atomic: the host may choose a program on one thread while the editor reads
    // the current one on another.
    std::atomic<int> currentProgram { 0 };

    // Until the next block (settleProgramEdits): whether a program change's edits may still
    // be on their way to the host, and the positions of a state restored after them.
    std::atomic<bool> programEditsUnsettled { false }, restoredAfterProgram { false };
    std::array<std::atomic<float>, tolvane::kNumParameters> restoredPositions {};

    tolvane::StereoEngine engine;

    // Each parameter and its atomic plain value in the table's order, looked up once so
    // that neither the audio thread nor a preset change does string work.
    std::array<juce::RangedAudioParameter*, tolvane::kNumParameters> parameters {};
    std::array<std::atomic<float>*, tolvane::kNumParameters> parameterValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvaneProcessor)
};
