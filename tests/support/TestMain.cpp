#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The framework's message manager must exist for the parameter tree's timer and for
// editors; this thread becomes its message thread.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
