// The threads a host and the editor bring, all at once: the audio thread processes while
// a host thread saves and restores state, another chooses programs, and the message
// thread moves knobs with gestures, runs the parameter tree's timer and keeps an editor
// open. Built with ThreadSanitizer, this proves the plug-in's own code free of data races.

#include "AudioChecks.h"
#include "MessagePump.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

using tolvane::test::allFinite;

namespace
{
constexpr int kAudioBlocks = 4000;

TEST (Concurrency, AudioHostAndEditorThreadsTogether)
{
    TolvaneProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    std::vector<juce::MemoryBlock> presetStates;

    for (int program = 0; program < processor.getNumPrograms(); ++program)
    {
        processor.setCurrentProgram (program);
        processor.getStateInformation (presetStates.emplace_back());
    }

    std::atomic<int> blocksDone { 0 };
    std::atomic<bool> audioWasFinite { true };
    std::atomic<int> stateRounds { 0 }, programRounds { 0 };

    std::thread audio ([&]
        {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        std::mt19937 random (1);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int block = 0; block < kAudioBlocks; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, noise (random));

            processor.processBlock (buffer, midi);

            if (! allFinite (buffer))
                audioWasFinite = false;

            blocksDone = block + 1;
        } });

    std::thread hostState ([&]
        {
        for (size_t round = 0; blocksDone < kAudioBlocks; ++round, ++stateRounds)
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            const auto& restore = (round % 2 == 0) ? saved : presetStates[round % presetStates.size()];
            processor.setStateInformation (restore.getData(), static_cast<int> (restore.getSize()));
        } });

    std::thread hostPrograms ([&]
        {
        for (int round = 0; blocksDone < kAudioBlocks; ++round, ++programRounds)
        {
            processor.setCurrentProgram (round % processor.getNumPrograms());
            EXPECT_GE (processor.getCurrentProgram(), 0);
        } });

    // A host's display polls the current program without taking any of the plug-in's locks.
    std::atomic<bool> programsInRange { true };
    std::thread hostDisplay ([&]
        {
        while (blocksDone < kAudioBlocks)
        {
            const auto program = processor.getCurrentProgram();

            if (! juce::isPositiveAndBelow (program, processor.getNumPrograms()) || processor.getProgramName (program).isEmpty())
                programsInRange = false;
        } });

    // This thread is the message thread: the editor lives here, knobs move here with their
    // gestures, and the parameter tree's timer flushes values into the tree here.
    {
        const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        std::mt19937 random (2);
        std::uniform_real_distribution<float> position (0.0f, 1.0f);
        auto& parameters = processor.getParameters();

        for (int round = 0; blocksDone < kAudioBlocks; ++round)
        {
            auto* knob = parameters[round % parameters.size()];
            knob->beginChangeGesture();
            knob->setValueNotifyingHost (position (random));
            knob->endChangeGesture();
            tolvane::test::dispatchPendingMessages();
        }
    }

    audio.join();
    hostState.join();
    hostPrograms.join();
    hostDisplay.join();

    EXPECT_TRUE (audioWasFinite);
    EXPECT_TRUE (programsInRange);
    EXPECT_GT (stateRounds.load(), 0);
    EXPECT_GT (programRounds.load(), 0);

    // Whatever the threads left behind is a consistent state that saves and restores.
    juce::MemoryBlock finalState;
    processor.getStateInformation (finalState);
    TolvaneProcessor reopened;
    reopened.setStateInformation (finalState.getData(), static_cast<int> (finalState.getSize()));

    for (int i = 0; i < processor.getParameters().size(); ++i)
        EXPECT_EQ (reopened.getParameters()[i]->getValue(), processor.getParameters()[i]->getValue());
}
} // namespace
