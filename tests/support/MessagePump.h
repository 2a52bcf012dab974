#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own message dispatch on Linux; plug-ins build without modal loops, so
// runDispatchLoopUntil is not available to the tests.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace tolvane::test
{
// Delivers the messages waiting on the message thread (asynchronous updates, timers that
// are due), as the host's event loop would. Call it on the message thread.
inline void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// Keeps the message loop running for a while, so that timers fire.
inline void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);

    while (juce::Time::getMillisecondCounter() < end)
    {
        dispatchPendingMessages();
        juce::Thread::sleep (1);
    }
}
} // namespace tolvane::test
