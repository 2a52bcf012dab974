#pragma once

#include "dsp/EchoLine.h"
#include "dsp/Primitives.h"
#include "dsp/SpringReverb.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <utility>
#include <vector>

// The object the host talks to: identity, buses, parameters, factory presets, saved state
// and the per-block signal chain of two channels.
class TolvaneProcessor final : public juce::AudioProcessor
{
public:
    // A factory preset: a name and a plain value for each parameter, by identifier.
    struct Preset
    {
        juce::String name;
        std::vector<std::pair<juce::String, float>> values;
    };

    static constexpr int numParameters = 13;

    TolvaneProcessor();
    ~TolvaneProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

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

    juce::AudioProcessorValueTreeState apvts;
    std::vector<Preset> presets;

private:
    using Snapshot = std::array<float, numParameters>;
    struct BlockSettings;

    void buildPresets();
    void appendUnnamedParameters (juce::ValueTree& restored) const;
    Snapshot readParameters() const noexcept;
    void configureChannel (size_t channel, const Snapshot& values, const BlockSettings& block) noexcept;
    void processChannel (size_t channel, float* samples, int numSamples, const BlockSettings& block) noexcept;

    // Relaxed atomic: the host may choose a program on one thread while the editor reads
    // the current one on another.
    std::atomic<int> currentProgram { 0 };

    std::array<tolvane::SpringReverb, 2> springs;
    std::array<tolvane::EchoLine, 2> echoes;
    std::array<tolvane::OnePole, 2> outLowCut;
    std::array<tolvane::OnePole, 2> outHighCut;

    // Each parameter's atomic plain value, looked up once so that the audio thread does
    // no string work.
    std::array<std::atomic<float>*, numParameters> parameterValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvaneProcessor)
};
