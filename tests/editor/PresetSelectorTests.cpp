// The preset selector: one item per factory preset, showing the program that was current
// when the window opened; choosing an item switches the program and the knobs follow.

#include "EditorTestSupport.h"
#include "ProcessorProbes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

using tolvane::test::NotificationCounter;

namespace
{
using namespace editortest;

using tolvane::kFactoryPresets;

// Every knob shows its parameter's value, and the parameters hold the preset's values.
void expectKnobsShowPreset (juce::Component& editor, TolvaneProcessor& processor, size_t presetIndex)
{
    // Walks every parameter rather than the knob table, so each parameter must also have a knob.
    for (const auto& info : tolvane::kParameters)
    {
        const auto value = kFactoryPresets[presetIndex].values[tolvane::indexOf (info.id)];
        SCOPED_TRACE (info.name);
        EXPECT_FLOAT_EQ (plainValue (processor, info.id), value);
        // A relative tolerance plus 1e-6, so parameters whose preset value is 0 still get some
        // slack.
        EXPECT_NEAR (findKnob (editor, knobFor (info.id).caption).slider->getValue(), static_cast<double> (value),
            1.0e-4 * std::abs (static_cast<double> (value)) + 1.0e-6);
    }
}

TEST (PresetSelector, ListsThePresetsWithIdsFromOne)
{
    OpenEditor open;
    auto* selector = findSelector (*open.editor);
    ASSERT_NE (selector, nullptr);

    ASSERT_EQ (selector->getNumItems(), static_cast<int> (kFactoryPresets.size()));

    for (int i = 0; i < selector->getNumItems(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (selector->getItemText (i), kFactoryPresets[static_cast<size_t> (i)].name);
        EXPECT_EQ (selector->getItemText (i), open.processor.getProgramName (i));
        // Ids start at 1 because a ComboBox treats id 0 as nothing selected.
        EXPECT_EQ (selector->getItemId (i), i + 1);
    }

    // A fresh processor is on program 0, which is item id 1.
    EXPECT_EQ (selector->getSelectedId(), 1);
    EXPECT_EQ (selector->getText(), kFactoryPresets[0].name);
}

TEST (PresetSelector, OpensOnTheCurrentProgramWithoutChoosingItAgain)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (2);

    // A knob turned since: choosing the program again would undo it.
    parameter (processor, P::mix).setValueNotifyingHost (0.9f);
    const auto turnedMix = plainValue (processor, P::mix);

    // Counting starts before the window opens, and the messages that opening posts are drained
    // before the counts are read.
    NotificationCounter counter (processor);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    drainMessages();

    auto* selector = findSelector (*editor);
    ASSERT_NE (selector, nullptr);
    // Program 2 shows as item id 3.
    EXPECT_EQ (selector->getSelectedId(), 3);
    EXPECT_EQ (selector->getText(), kFactoryPresets[2].name);

    EXPECT_TRUE (counter.counts.empty()) << "opening the window changed " << counter.counts.size() << " parameters";
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    EXPECT_FLOAT_EQ (plainValue (processor, P::mix), turnedMix);
}

TEST (PresetSelector, ChoosingAnItemSwitchesTheProgramAndTheKnobsFollow)
{
    OpenEditor open;
    auto* selector = findSelector (*open.editor);
    ASSERT_NE (selector, nullptr);

    // In the order a user might pick them, ending on the first item.
    for (const int id : { 8, 7, 2, 9, 3, 4, 5, 6, 1 })
    {
        SCOPED_TRACE (kFactoryPresets[static_cast<size_t> (id - 1)].name);

        // The pop-up menu reports a choice asynchronously.
        NotificationCounter counter (open.processor);
        // Asynchronous, like the pop-up menu's own choice, so the program changes only once
        // messages run. The wait ends when the counter holds one entry per knob.
        selector->setSelectedId (id, juce::sendNotificationAsync);
        ASSERT_TRUE (runMessagesUntil ([&]
            { return counter.counts.size() == kKnobs.size(); }))
            << "the program was not applied";

        EXPECT_EQ (open.processor.getCurrentProgram(), id - 1);
        expectKnobsShowPreset (*open.editor, open.processor, static_cast<size_t> (id - 1));
        EXPECT_EQ (selector->getSelectedId(), id);
    }
}

TEST (PresetSelector, NothingSelectedChangesNothing)
{
    OpenEditor open (4);
    auto* selector = findSelector (*open.editor);
    ASSERT_NE (selector, nullptr);
    parameter (open.processor, P::decay).setValueNotifyingHost (0.1f);

    NotificationCounter counter (open.processor);
    // Id 0 clears the selection. The decay turned to 0.1 after program 4 must survive it.
    selector->setSelectedId (0, juce::sendNotificationSync);
    drainMessages();

    EXPECT_EQ (selector->getSelectedId(), 0);
    EXPECT_TRUE (counter.counts.empty());
    EXPECT_EQ (open.processor.getCurrentProgram(), 4);
    EXPECT_FLOAT_EQ (plainValue (open.processor, P::decay), 0.1f);
}

TEST (PresetSelector, StaysPutWhenTheHostChangesTheProgramWhileTheKnobsFollow)
{
    OpenEditor open (2);
    auto* selector = findSelector (*open.editor);
    ASSERT_NE (selector, nullptr);

    // From the message thread, then from a host thread of its own.
    open.processor.setCurrentProgram (6);
    expectKnobsShowPreset (*open.editor, open.processor, 6);

    std::thread host ([&]
        { open.processor.setCurrentProgram (5); });
    host.join();

    auto& feedback = *findKnob (*open.editor, "FEEDBACK").slider;
    // Program 5 should put FEEDBACK at 0.7. The following drain lets the remaining knobs' updates
    // arrive before all of them are checked.
    EXPECT_TRUE (runMessagesUntil ([&]
        { return std::abs (feedback.getValue() - 0.7) < 1.0e-4; }))
        << "the knobs did not follow the host's program";
    drainMessages();
    expectKnobsShowPreset (*open.editor, open.processor, 5);

    EXPECT_EQ (open.processor.getCurrentProgram(), 5);
    // The selector keeps showing the program the window opened on; host program changes move only
    // the knobs.
    EXPECT_EQ (selector->getSelectedId(), 3);
    EXPECT_EQ (selector->getText(), kFactoryPresets[2].name);
}
} // namespace
