// The built VST3 driven by a hostile host through its SDK interfaces (Vst3InterfaceHost.h):
// streams that give a saved state a few bytes at a time, never end or run long, saved
// blocks whose framework trailer lies about its sizes, and process calls longer than
// setupProcessing promised after promises of 0, -1, 1 and INT_MAX samples. The framework's
// wrapper is patched for each (patches/juce*/); before, every row here crashed, exhausted
// memory, or restored or refused the state wrongly.

#include "Parameters.h"
#include "Vst3InterfaceHost.h"

#include <pluginterfaces/base/ibstream.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

using namespace tolvane::vst3host;
using Steinberg::int32;
using Steinberg::int64;
using Steinberg::tresult;

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

const Module& tolvaneModule()
{
    static const Module module (TOLVANE_VST3_LIBRARY);
    return module;
}

// AddressSanitizer reserves terabytes of address space for its shadow memory, which a cap
// on the address space would take away: under it the cap is left out, and a runaway
// allocation meets the sanitizer's own limit on one allocation or the test's time-out.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
    #else
constexpr bool kUnderAddressSanitizer = false;
    #endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// A fault that makes the plug-in allocate without bound ends this test program with
// std::bad_alloc within 2 GiB, rather than taking the shared machine's memory.
class MemoryCap : public testing::Environment
{
public:
    void SetUp() override
    {
        if (kUnderAddressSanitizer)
            return;

        rlimit limit {};
        getrlimit (RLIMIT_AS, &limit);
        limit.rlim_cur = std::min<rlim_t> (limit.rlim_max, rlim_t { 2 } << 30);
        setrlimit (RLIMIT_AS, &limit);
    }
};

[[maybe_unused]] const auto* const memoryCap = testing::AddGlobalTestEnvironment (new MemoryCap);

// A host's stream over a saved state: it gives at most `mostBytesARead` at a time and
// answers every read with `answer`. An endless one gives spaces after the state forever;
// only a sized one tells its size (ISizeableStream), as hosts' memory streams do.
class HostStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    struct Behaviour
    {
        int32 mostBytesARead = INT32_MAX;
        tresult answer = Steinberg::kResultOk;
        bool endless = false;
        bool sized = true;
    };

    HostStream (std::vector<char> content, Behaviour behaviour) :
        bytes (std::move (content)), how (behaviour) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto left = how.endless ? int64 { numBytes } : std::max<int64> (0, static_cast<int64> (bytes.size()) - position);
        const auto given = static_cast<int32> (std::min<int64> ({ int64 { numBytes }, left, int64 { how.mostBytesARead } }));

        for (int32 i = 0; i < given; ++i, ++position)
            static_cast<char*> (buffer)[i] = position < static_cast<int64> (bytes.size()) ? bytes[static_cast<size_t> (position)] : ' ';

        if (numBytesRead != nullptr)
            *numBytesRead = given;

        return how.answer;
    }

    tresult PLUGIN_API write (void*, int32, int32*) override { return Steinberg::kResultFalse; }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position
                                                                      : static_cast<int64> (bytes.size());
        position = std::max<int64> (0, base + pos);

        if (result != nullptr)
            *result = position;

        return Steinberg::kResultTrue;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;

        return Steinberg::kResultTrue;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = static_cast<int64> (bytes.size());
        return Steinberg::kResultOk;
    }

    tresult PLUGIN_API setStreamSize (int64) override { return Steinberg::kResultFalse; }

    tresult PLUGIN_API queryInterface (const Steinberg::TUID requested, void** object) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        *object = nullptr;

        if (iidEqual (requested, Steinberg::IBStream::iid) || iidEqual (requested, Steinberg::FUnknown::iid))
            *object = static_cast<Steinberg::IBStream*> (this);
        else if (how.sized && iidEqual (requested, Steinberg::ISizeableStream::iid))
            *object = static_cast<Steinberg::ISizeableStream*> (this);

        return *object != nullptr ? Steinberg::kResultOk : Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<char> bytes;
    Behaviour how;
    int64 position = 0;
};

// A saved block as the wrapper writes it ends with a trailer of the framework's own:
// 8 zero bytes, its private data, the private data's size (8 bytes) and this name.
const std::string kTrailerName = "JUCEPrivateData";

std::vector<char> pluginPartOf (const std::vector<char>& saved)
{
    uint64_t privateSize = 0;
    std::memcpy (&privateSize, saved.data() + saved.size() - kTrailerName.size() - 8, 8);
    return { saved.begin(), saved.end() - static_cast<std::ptrdiff_t> (kTrailerName.size() + 16 + privateSize) };
}

std::vector<char> withTrailer (std::vector<char> block, const std::string& privateData, uint64_t declaredSize)
{
    const auto append = [&block] (const void* data, size_t size)
    { block.insert (block.end(), static_cast<const char*> (data), static_cast<const char*> (data) + size); };

    const uint64_t zero = 0;
    append (&zero, 8);
    append (privateData.data(), privateData.size());
    append (&declaredSize, 8);
    append (kTrailerName.data(), kTrailerName.size());
    return block;
}

std::vector<char> withTrailer (std::vector<char> block, const std::string& privateData)
{
    return withTrailer (std::move (block), privateData, privateData.size());
}

// The framework's binary tree format: a name, properties and children, each count a
// length byte and that many little-endian bytes.
std::string count (uint32_t value)
{
    std::string bytes (1, '\0');

    for (; value > 0; value >>= 8)
    {
        bytes += static_cast<char> (value & 0xff);
        ++bytes[0];
    }

    return bytes;
}

std::string treeNestedDeep (int depth)
{
    const auto node = std::string ("a", 2) + count (0);
    std::string tree;

    for (int level = 0; level < depth; ++level)
        tree += node + count (1);

    return tree + node + count (0);
}

// A tree whose one property is an array that declares `elements` elements and holds none.
std::string treeWithHugeArray (uint32_t elements)
{
    const char arrayMarker = 7;
    return std::string ("JUCEPrivateData", 16) + count (1) + std::string ("Bypass", 7) + count (1) + arrayMarker
           + count (elements) + count (0);
}

// A project's state: the plug-in chose a program and played a block.
std::vector<char> projectWithProgram (int program)
{
    Instance instance (tolvaneModule(), kSampleRate, kBlockSize);
    instance.chooseProgram (program);
    instance.processBlock();
    return instance.saveState();
}

const std::vector<char>& savedProject()
{
    static const auto project = projectWithProgram (7);
    return project;
}
const std::vector<char>& stateBefore()
{
    static const auto before = projectWithProgram (5);
    return before;
}

struct StateCase
{
    const char* name;
    std::function<std::vector<char>()> bytes;
    HostStream::Behaviour stream;
    bool restores; // otherwise refused with kResultFalse, the plug-in as it was
};

void PrintTo (const StateCase& c, std::ostream* os) { *os << c.name; }

std::vector<char> theProject() { return savedProject(); }

const StateCase kStateCases[] = {
    { "ReadSevenBytesAtATime", theProject, { 7, Steinberg::kResultOk, false, true }, true },
    { "ReadSevenBytesAtATimeEachAnsweredFalse", theProject, { 7, Steinberg::kResultFalse, false, true }, true },
    { "Endless", theProject, { 4096, Steinberg::kResultOk, true, false }, false },
    { "ThreeMebibytes", []
        { auto bytes = savedProject(); bytes.resize (3 << 20, ' '); return bytes; },
        {}, false },
    { "TrailerDeclaringMoreThanTheBlock", []
        { return withTrailer (pluginPartOf (savedProject()), "", 0x7fffffff); },
        {}, false },
    { "TrailerWithATreeNested100000Deep", []
        { return withTrailer (pluginPartOf (savedProject()), treeNestedDeep (100000)); },
        {}, true },
    { "TrailerWithAnArrayDeclaring100MillionElements", []
        { return withTrailer (pluginPartOf (savedProject()), treeWithHugeArray (100000000)); },
        {}, true },
};

class HostileState : public testing::TestWithParam<StateCase>
{
};

TEST_P (HostileState, IsReadWholeOrRefusedChangingNothing)
{
    const auto& row = GetParam();
    Instance instance (tolvaneModule(), kSampleRate, kBlockSize);
    instance.restore (stateBefore());
    ASSERT_EQ (instance.saveState(), stateBefore());

    HostStream stream (row.bytes(), row.stream);
    const auto answer = instance.setComponentState (stream);

    if (row.restores)
    {
        EXPECT_EQ (answer, Steinberg::kResultOk);
        EXPECT_EQ (instance.saveState(), savedProject()) << "the project's state, restored whole";
    }
    else
    {
        EXPECT_EQ (answer, Steinberg::kResultFalse);
        EXPECT_EQ (instance.saveState(), stateBefore()) << "the plug-in as it was";
    }
}

INSTANTIATE_TEST_SUITE_P (HostStreams, HostileState, testing::ValuesIn (kStateCases),
    [] (const testing::TestParamInfo<StateCase>& test)
    { return std::string (test.param.name); });

//==============================================================================
struct BlockCase
{
    const char* name;
    int promisedMaximum;
};

void PrintTo (const BlockCase& c, std::ostream* os) { *os << c.name; }

const BlockCase kBlockCases[] = {
    { "Promised512", 512 },
    { "Promised0", 0 },
    { "PromisedMinus1", -1 },
    { "Promised1", 1 },
    { "PromisedIntMax", INT_MAX },
};

constexpr int kSamplesSent = 600;
constexpr int kGuard = 64;
constexpr float kGuardValue = 1234.5f;

// The host's stereo buffers with guard samples after each channel.
struct HostBuffers
{
    std::vector<float> left, right;

    explicit HostBuffers (float fill) :
        left (static_cast<size_t> (kSamplesSent + kGuard), kGuardValue), right (left)
    {
        std::fill_n (left.begin(), kSamplesSent, fill);
        std::fill_n (right.begin(), kSamplesSent, fill);
    }

    float* const* channels()
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
        return pointers;
    }

    bool guardsIntact() const
    {
        const auto intact = [] (const std::vector<float>& channel)
        { return std::all_of (channel.begin() + kSamplesSent, channel.end(), [] (float x)
              { return x == kGuardValue; }); };
        return intact (left) && intact (right);
    }

    std::vector<float> played() const
    {
        auto both = std::vector<float> (left.begin(), left.begin() + kSamplesSent);
        both.insert (both.end(), right.begin(), right.begin() + kSamplesSent);
        return both;
    }

private:
    float* pointers[2] {};
};

HostBuffers clicks()
{
    HostBuffers input (0.0f);

    for (int i = 0; i < kSamplesSent; i += 97)
        input.left[static_cast<size_t> (i)] = input.right[static_cast<size_t> (i)] = 0.5f;

    return input;
}

// What the plug-in plays for the clicks from a host that keeps its promise.
std::vector<float> playedForAnHonestHost()
{
    Instance instance (tolvaneModule(), kSampleRate, kSamplesSent);
    auto input = clicks();
    HostBuffers output (std::nanf (""));
    EXPECT_EQ (instance.process (input.channels(), output.channels(), kSamplesSent), Steinberg::kResultOk);
    return output.played();
}

class LongerBlockThanPromised : public testing::TestWithParam<BlockCase>
{
};

TEST_P (LongerBlockThanPromised, PlaysEverySampleAndWritesNothingPastTheHostsBuffers)
{
    Instance instance (tolvaneModule(), kSampleRate, kBlockSize);
    EXPECT_EQ (instance.setUpAgain (GetParam().promisedMaximum), Steinberg::kResultTrue)
        << "a maximum out of bounds is clamped, not refused";

    auto input = clicks();
    HostBuffers output (std::nanf (""));
    ASSERT_EQ (instance.process (input.channels(), output.channels(), kSamplesSent), Steinberg::kResultOk);

    EXPECT_TRUE (input.guardsIntact());
    EXPECT_TRUE (output.guardsIntact());
    const auto played = output.played();
    EXPECT_TRUE (std::all_of (played.begin(), played.end(), [] (float x)
        { return std::isfinite (x); }))
        << "every sample of the block is played";
    EXPECT_EQ (played, playedForAnHonestHost()) << "the same bits as for a block the plug-in was prepared for";
}

INSTANTIATE_TEST_SUITE_P (SetupProcessing, LongerBlockThanPromised, testing::ValuesIn (kBlockCases),
    [] (const testing::TestParamInfo<BlockCase>& test)
    { return std::string (test.param.name); });

//==============================================================================
// Values that are not finite numbers, as a buggy host's automation or a modulator sends them,
// and typed texts that hold none. A second instance that never hears them plays the same
// blocks: the two must play, show and save the same throughout, to the bit.
std::vector<float> noise (int length, uint32_t state)
{
    std::vector<float> samples (static_cast<size_t> (length));

    for (auto& x : samples)
    {
        state = state * 1664525u + 1013904223u;
        x = static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    }

    return samples;
}

std::vector<float> playNoise (Instance& instance, uint32_t noiseStart)
{
    auto left = noise (kBlockSize, noiseStart), right = noise (kBlockSize, noiseStart + 1);
    std::vector<float> outLeft (left.size()), outRight (right.size());
    float* inputs[] { left.data(), right.data() };
    float* outputs[] { outLeft.data(), outRight.data() };
    EXPECT_EQ (instance.process (inputs, outputs, kBlockSize), Steinberg::kResultOk);
    outLeft.insert (outLeft.end(), outRight.begin(), outRight.end());
    return outLeft;
}

TEST (NonFiniteValues, AreIgnoredByEveryParameterWhateverTheRoute)
{
    Instance hostile (tolvaneModule(), kSampleRate, kBlockSize), honest (tolvaneModule(), kSampleRate, kBlockSize);
    const float nonFinite[] { std::nanf (""), -std::nanf (""), INFINITY, -INFINITY };
    uint32_t noiseStart = 1;

    for (const auto& info : tolvane::kParameters)
    {
        const auto id = hostile.parameterTitled (info.name);

        for (const auto value : nonFinite)
        {
            SCOPED_TRACE (std::string (info.name) + " = " + std::to_string (value));
            const auto before = hostile.controllerPosition (id);
            hostile.automate (id, static_cast<double> (value));

            const auto played = playNoise (hostile, noiseStart);
            EXPECT_TRUE (std::all_of (played.begin(), played.end(), [] (float x) { return std::isfinite (x); }));
            EXPECT_EQ (played, playNoise (honest, noiseStart));
            noiseStart += 2;

            EXPECT_EQ (hostile.controllerPosition (id), before) << "what the host reads back";
        }

        for (const auto* typed : { "nan", "inf", "-inf", "junk", "" })
        {
            SCOPED_TRACE (std::string (info.name) + " typed \"" + typed + "\"");
            auto position = -1.0;
            EXPECT_NE (hostile.readTypedText (id, typed, position), Steinberg::kResultOk);
            EXPECT_EQ (position, -1.0) << "a refused text gives no position";
        }
    }

    EXPECT_EQ (hostile.saveState(), honest.saveState()) << "a save writes the last finite values";
}
} // namespace

#pragma GCC diagnostic pop
