// Feeds arbitrary bytes to the state restore, as a damaged or hostile project file would.
// Whatever the bytes, the restore must not crash or trip a sanitizer; reading them must cost
// work in proportion to their length; a block that is ignored changes nothing; every
// parameter keeps a value in its range; no entry of a parameter is saved without a number;
// and whatever a restore leaves behind saves and restores again to exactly the same bytes
// and values.
//
// Each input runs on a thread with a small stack, so that a recursion the element cap failed
// to bound (in building, saving or destroying the tree) overflows within a few kilobytes.

#include "PluginProcessor.h"
#include "ProcessorProbes.h"
#include "SavedState.h"
#include "StateBlocks.h"

#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

using tolvane::test::observe;

namespace
{
// Half a macOS worker thread's stack. A restore at the cap fits it even with the sanitizers'
// larger frames.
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

// A restore can only change anything when the block's text holds the root's name: names
// cannot be spelt with references.
bool couldBeAccepted (const uint8_t* data, size_t size)
{
    return tolvane::state::textOfBlock (data, static_cast<int> (size)).find ("PARAMS") != std::string_view::npos;
}

void checkTheReadIsInProportion (const uint8_t* data, size_t size)
{
    size_t work = 0;
    tolvane::state::read (
        data, static_cast<int> (size), "PARAMS", [] (juce::ValueTree&) {}, &work);
    check (tolvane::test::isInProportion (work, size), "reading took work out of proportion to the block");
}

// Every entry the framework binds to a parameter holds a number: nothing else is saved back.
void checkEveryParameterEntryHoldsANumber (TolvaneProcessor& processor, const juce::MemoryBlock& saved)
{
    const auto tree = tolvane::state::read (saved.getData(), static_cast<int> (saved.getSize()), "PARAMS", [] (juce::ValueTree&) {});
    check (tree.isValid(), "a saved block was refused");

    for (const auto& entry : tree)
        if (processor.apvts.getParameter (entry["id"].toString()) != nullptr)
            check (tolvane::state::numberIn (entry["value"].toString().toStdString()).has_value(), "a parameter was saved without a number");
}

// The processors are made on the calling thread, as a host makes them on its main thread.
void restoreAndCheck (TolvaneProcessor& processor, TolvaneProcessor& reopened, const uint8_t* data, size_t size)
{
    checkTheReadIsInProportion (data, size);

    const auto before = observe (processor);
    processor.setStateInformation (data, static_cast<int> (size));
    const auto after = observe (processor);

    check (after.program == before.program, "the current program changed");

    if (! couldBeAccepted (data, size))
        check (after == before, "an ignored block changed the state");

    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = static_cast<juce::RangedAudioParameter*> (parameter);
        check (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f, "a parameter left its range");
        check (std::isfinite (ranged->convertFrom0to1 (ranged->getValue())), "a parameter's value is not a number");
    }

    const auto saved = save (processor);
    checkEveryParameterEntryHoldsANumber (processor, saved);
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
    check (pthread_attr_init (&attributes) == 0, "no thread attributes");
    check (pthread_attr_setstacksize (&attributes, kStackBytes) == 0, "the stack size was refused");

    pthread_t thread;
    check (pthread_create (&thread, &attributes, runJob, const_cast<std::function<void()>*> (&job)) == 0, "no thread");
    check (pthread_join (thread, nullptr) == 0, "a thread could not be joined");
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

    runOnASmallStack ([&]
        { restoreAndCheck (processor, reopened, data, size); });
    return 0;
}
