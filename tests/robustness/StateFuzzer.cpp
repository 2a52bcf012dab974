// Feeds arbitrary bytes to the state restore, as a damaged or hostile project file would.
// Whatever the bytes, the restore must not crash or trip a sanitizer; a block that is
// ignored changes nothing; and whatever a restore leaves behind saves and restores again
// to exactly the same bytes and values.
//
// Two things let it find a guard that lets too deep a text through while the text is still
// small: every text the guard passes is parsed by the framework directly and its tree
// measured against the cap, and each input runs on a thread with a small stack, so that
// a recursion the guard failed to bound overflows within a few kilobytes of input.

#include "PluginProcessor.h"
#include "ProcessorProbes.h"
#include "SavedState.h"
#include "XmlMeasure.h"

#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

using tolvane::test::measure;
using tolvane::test::observe;

namespace
{
// Half a macOS worker thread's stack. A restore at the cap fits it even with the sanitizers'
// larger frames; the framework's parser overflows it at about 170 levels here, half a
// kilobyte of the reported block.
constexpr size_t kStackBytes = 256 * 1024;

juce::MemoryBlock save (TolvaneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state restore fault: %s\n", what);
        std::abort();
    }
}

// A restore can only change anything when the block's text names the tree's type.
bool couldBeAccepted (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    return size > 8 && juce::String::fromUTF8 (text + 8, static_cast<int> (std::min<size_t> (size - 8, 1u << 24)))
                           .containsIgnoreCase ("params");
}

// Whenever the guard passes a text, the framework's own parse of it stays within the cap.
void checkTheGuardAgreesWithTheParser (const uint8_t* data, size_t size)
{
    const auto text = tolvane::state::textOfBlock (data, static_cast<int> (size));

    if (text.empty() || ! tolvane::state::isSafeToParse (text))
        return;

    auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));

    if (xml == nullptr)
        return;

    const auto measured = measure (*xml);
    check (measured.depth <= tolvane::state::kMaxElements, "the guard passed a text that parses deeper than the cap");
    check (measured.elements <= tolvane::state::kMaxElements, "the guard passed a text that parses into more elements than the cap");
}

// The processors are made on the calling thread, as a host makes them on its main thread.
void restoreAndCheck (TolvaneProcessor& processor, TolvaneProcessor& reopened, const uint8_t* data, size_t size)
{
    checkTheGuardAgreesWithTheParser (data, size);

    const auto before = observe (processor);
    processor.setStateInformation (data, static_cast<int> (size));
    const auto after = observe (processor);

    check (after.program == before.program, "the current program changed");

    if (! couldBeAccepted (data, size))
        check (after == before, "an ignored block changed the state");

    for (auto* parameter : processor.getParameters())
        check (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f, "a parameter left its range");

    const auto saved = save (processor);
    reopened.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    check (observe (reopened).values == after.values, "a saved state did not restore the same values");
    check (save (reopened) == saved, "a restored state did not save the same bytes");
}

void* runJob (void* job)
{
    (*static_cast<const std::function<void()>*> (job))();
    return nullptr;
}

// A host may restore on any thread, and a worker thread's stack can be small.
void runOnASmallStack (const std::function<void()>& job)
{
    pthread_attr_t attributes;
    pthread_t thread;

    check (pthread_attr_init (&attributes) == 0, "no thread attributes");
    check (pthread_attr_setstacksize (&attributes, kStackBytes) == 0, "the stack size was refused");
    check (pthread_create (&thread, &attributes, runJob, const_cast<std::function<void()>*> (&job)) == 0,
           "no thread for the restore");
    check (pthread_join (thread, nullptr) == 0, "the restore thread could not be joined");
    pthread_attr_destroy (&attributes);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never shut down: libFuzzer ends through exit(), after the framework's own statics
    // are gone, and shutting it down then frees them a second time.
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return 0;

    TolvaneProcessor processor, reopened;
    processor.setCurrentProgram (3);
    processor.apvts.getParameter ("mix")->setValueNotifyingHost (0.8f);

    runOnASmallStack ([&] { restoreAndCheck (processor, reopened, data, size); });
    return 0;
}
