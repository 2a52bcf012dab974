#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

// The framework's message manager must exist for the parameter tree's timer and for
// editors; this thread becomes its message thread.
int main (int argc, char** argv)
{
#if JUCE_LINUX || JUCE_BSD
    // No test here draws on a screen. Without a DISPLAY the framework falls back to ":0", where
    // the Standalone's window checks run a virtual X server of their own for a few seconds: a
    // test, or a host program it starts (which inherits this), that connected there died when
    // that server went away. A display that cannot exist keeps them all off any server.
    setenv ("DISPLAY", ":-1", 0);
#endif
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
