// A host opens and closes the window many times over one processor: nothing may be left
// behind, and the processor must work as before.
//
// Leaks are caught two ways. In a sanitizer build, LeakSanitizer fails the test's process
// at exit. Elsewhere this file counts the live allocations made through operator new, and
// a window that leaves anything behind grows that count by at least one per opening.

#include "EditorTestSupport.h"
#include "Sanitizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#if ! TOLVANE_TEST_SANITIZED
namespace
{
std::atomic<long> liveAllocations { 0 };
} // namespace

// The array, sized and non-throwing forms of the standard library call these two.
void* operator new (std::size_t size)
{
    if (void* p = std::malloc (size == 0 ? 1 : size))
    {
        liveAllocations.fetch_add (1, std::memory_order_relaxed);
        return p;
    }

    throw std::bad_alloc();
}

void operator delete (void* p) noexcept
{
    if (p != nullptr)
    {
        liveAllocations.fetch_sub (1, std::memory_order_relaxed);
        std::free (p);
    }
}

void operator delete (void* p, std::size_t) noexcept
{
    operator delete (p);
}
#endif

namespace
{
using namespace editortest;

// What a host does with the window: open it, let it paint, close it.
void openPaintAndClose (TolvaneProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    render (*editor);
    closeEditor (processor, editor);
}

TEST (EditorLifetime, OpeningAndClosingManyTimesLeavesNothingBehind)
{
    TolvaneProcessor processor;
    processor.setCurrentProgram (4);

    // The framework's caches (fonts, glyphs, the default look) fill on the first openings.
    for (int i = 0; i < 3; ++i)
        openPaintAndClose (processor);

#if ! TOLVANE_TEST_SANITIZED
    const auto before = liveAllocations.load();
#endif

    constexpr int openings = 40;

    for (int i = 0; i < openings; ++i)
        openPaintAndClose (processor);

#if ! TOLVANE_TEST_SANITIZED
    // A little slack for a timer message the parameter tree may have in flight.
    const auto leftBehind = liveAllocations.load() - before;
    EXPECT_LT (leftBehind, openings / 4) << leftBehind << " allocations left behind by " << openings << " windows";
#endif

    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}

TEST (EditorLifetime, ProcessorWorksAfterManyWindows)
{
    TolvaneProcessor processor;

    for (int i = 0; i < 20; ++i)
    {
        OpenEditorOver window (processor);
        parameter (processor, P::mix).setValueNotifyingHost (static_cast<float> (i) / 20.0f);
    }

    // Programs, parameter notifications and audio reach no closed window.
    processor.setCurrentProgram (6);
    EXPECT_FLOAT_EQ (plainValue (processor, P::outGain), -3.0f);
    parameter (processor, P::decay).setValueNotifyingHost (0.25f);
    EXPECT_FLOAT_EQ (plainValue (processor, P::decay), 0.25f);

    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    processor.processBlock (buffer, midi);

    auto tail = 0.0f;

    for (int block = 0; block < 50; ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        tail = std::max (tail, buffer.getMagnitude (0, 256));
    }

    EXPECT_GT (tail, 0.0f) << "the reverb tail rings on";
    EXPECT_TRUE (std::isfinite (tail));

    // And a window opened afterwards shows the processor's state.
    OpenEditorOver window (processor);
    EXPECT_EQ (findSelector (*window.editor)->getSelectedId(), 7);
    EXPECT_NEAR (findKnob (*window.editor, "OUTPUT").slider->getValue(), -3.0, 1.0e-6);
}
} // namespace
