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
#include <sys/mman.h>

#if defined(__has_feature)
    #if __has_feature(address_sanitizer)
        #include <sanitizer/asan_interface.h>
        #define TOLVANE_FUZZ_ADDRESS_SANITIZER 1
    #endif
#endif

#include <algorithm>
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
    return size > 8 && juce::String::fromUTF8 (text + 8, static_cast<int> (std::min<size_t> (size - 8, 1u << 24))).containsIgnoreCase ("params");
}

void* runJob (void* job)
{
    (*static_cast<const std::function<void()>*> (job))();
    return nullptr;
}

void runOnAThread (const std::function<void()>& job, pthread_attr_t& attributes)
{
    pthread_t thread;
    check (pthread_create (&thread, &attributes, runJob, const_cast<std::function<void()>*> (&job)) == 0, "no thread");
    check (pthread_join (thread, nullptr) == 0, "a thread could not be joined");
    pthread_attr_destroy (&attributes);
}

// A thread stack kept filled with a pattern: after a job has run on it, the lowest word that
// changed tells how deep its calls went, whether the job succeeded or not.
class MeasuredStack
{
public:
    MeasuredStack()
    {
        memory = static_cast<uint64_t*> (mmap (nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        check (memory != MAP_FAILED, "no memory for a measured stack");
        check (mprotect (memory, kGuardBytes, PROT_NONE) == 0, "no guard page below the measured stack"); // overflow faults
        std::fill (bottom(), top(), kPattern);
    }

    // Bytes of stack that `job` used.
    size_t run (const std::function<void()>& job)
    {
        pthread_attr_t attributes;
        check (pthread_attr_init (&attributes) == 0, "no thread attributes");
        check (pthread_attr_setstack (&attributes, bottom(), kBytes - kGuardBytes) == 0, "the stack was refused");
        runOnAThread (job, attributes);

#ifdef TOLVANE_FUZZ_ADDRESS_SANITIZER
        // The frames' red zones may still be marked; the scan reads them all.
        __asan_unpoison_memory_region (bottom(), kBytes - kGuardBytes);
#endif
        auto* lowest = std::find_if (bottom(), top(), [] (uint64_t word)
            { return word != kPattern; });
        std::fill (lowest, top(), kPattern);
        return static_cast<size_t> (top() - lowest) * sizeof (uint64_t);
    }

private:
    static constexpr size_t kBytes = 1 << 20, kGuardBytes = 64 << 10;
    static constexpr uint64_t kPattern = 0xa5a5a5a5a5a5a5a5;

    uint64_t* bottom() const { return memory + kGuardBytes / sizeof (uint64_t); }
    uint64_t* top() const { return memory + kBytes / sizeof (uint64_t); }

    uint64_t* memory = nullptr;
};

struct Differential
{
    MeasuredStack stack;
    size_t stackAtTheCap = 0;
};

Differential* differential = nullptr;

std::unique_ptr<juce::XmlElement> parse (std::string_view text, size_t& stackUsed)
{
    std::unique_ptr<juce::XmlElement> xml;
    stackUsed = differential->stack.run ([&]
        { xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()))); });
    return xml;
}

// The stack that the framework's parser needs for the deepest text the checks pass, with a
// little to spare for the deepest calls it makes at any one level.
size_t stackForTheCap()
{
    std::string deepest = "<PARAMS>";

    for (int i = 1; i < tolvane::state::kMaxElements; ++i)
        deepest += "<a>";

    check (tolvane::state::isSafeToParse (deepest), "the text at the cap was refused");

    size_t used = 0;
    check (parse (deepest, used) == nullptr, "the text at the cap was not left unclosed");
    return used + used / 8 + (16 << 10);
}

// Whenever the guard passes a text, the framework's own parse of it stays within the cap:
// the tree it yields, and, whether it yields one or stops at an error, how deep it recursed.
void checkTheGuardAgreesWithTheParser (const uint8_t* data, size_t size)
{
    const auto text = tolvane::state::textOfBlock (data, static_cast<int> (size));

    if (text.empty() || ! tolvane::state::isSafeToParse (text))
        return;

    size_t stackUsed = 0;
    const auto xml = parse (text, stackUsed);
    check (stackUsed <= differential->stackAtTheCap, "the guard passed a text on which the parser recursed deeper than the cap allows");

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

// A host may restore on any thread, and a worker thread's stack can be small.
void runOnASmallStack (const std::function<void()>& job)
{
    pthread_attr_t attributes;
    check (pthread_attr_init (&attributes) == 0, "no thread attributes");
    check (pthread_attr_setstacksize (&attributes, kStackBytes) == 0, "the stack size was refused");
    runOnAThread (job, attributes);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never shut down: libFuzzer ends through exit(), after the framework's own statics
    // are gone, and shutting it down then frees them a second time.
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);

    differential = new Differential();
    differential->stackAtTheCap = stackForTheCap();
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
