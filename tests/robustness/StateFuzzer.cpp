// Feeds arbitrary bytes to the state restore, as a damaged or hostile project file would.
// Whatever the bytes, the restore must not crash or trip a sanitizer; a block that is
// ignored changes nothing; and whatever a restore leaves behind saves and restores again
// to exactly the same bytes and values.

#include "PluginProcessor.h"
#include "ProcessorProbes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using tolvane::test::observe;

namespace
{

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

    TolvaneProcessor processor;
    processor.setCurrentProgram (3);
    processor.apvts.getParameter ("mix")->setValueNotifyingHost (0.8f);
    const auto before = observe (processor);

    processor.setStateInformation (data, static_cast<int> (size));
    const auto after = observe (processor);

    check (after.program == before.program, "the current program changed");

    if (! couldBeAccepted (data, size))
        check (after == before, "an ignored block changed the state");

    for (auto* parameter : processor.getParameters())
        check (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f, "a parameter left its range");

    const auto saved = save (processor);
    TolvaneProcessor reopened;
    reopened.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    check (observe (reopened).values == after.values, "a saved state did not restore the same values");
    check (save (reopened) == saved, "a restored state did not save the same bytes");
    return 0;
}
