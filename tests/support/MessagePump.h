#pragma once

#include <juce_events/juce_events.h>

// The framework's own message dispatch on Linux, declared by none of its headers (and in its
// internal namespace since JUCE 8); plug-ins build without modal loops, so
// runDispatchLoopUntil is not available to the tests.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#else
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace tolvane::test
{
#if JUCE_MAJOR_VERSION >= 8
using juce::detail::dispatchNextMessageOnSystemQueue;
#else
using juce::dispatchNextMessageOnSystemQueue;
#endif

// Delivers the messages waiting on the message thread (asynchronous updates, timers that
// are due), as the host's event loop would. Call it on the message thread.
inline void dispatchPendingMessages()
{
    while (dispatchNextMessageOnSystemQueue (true))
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
