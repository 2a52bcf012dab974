// The built CLAP driven by the tests' own host as broken and hostile hosts drive it: buffers
// too small for a text, typed text that is no number, streams that read short, report more
// than they hold, never end or refuse to write, values that are not finite numbers, and a
// reset in the middle of a tail. No framework here: this suite also runs in the sanitizer
// build, against the sanitized CLAP.

#include "ClapTestSupport.h"
#include "Sanitizers.h"

#if TOLVANE_TEST_SANITIZED
    #include <sanitizer/allocator_interface.h>
#else
    #include <malloc.h>
#endif

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

using namespace tolvane;
using namespace tolvane::hosts::clap;

namespace
{
using HostileClapHost = ClapPluginFixture;

// The bytes the process's allocator holds for its callers, the plug-in's among them (under
// a sanitizer, its allocator's count: the C library's then sees none of them).
size_t heapInUse()
{
#if TOLVANE_TEST_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

std::vector<ParameterChange> changesFor (const std::vector<std::pair<const char*, double>>& positions)
{
    std::vector<ParameterChange> changes;

    for (const auto& [identifier, position] : positions)
        changes.push_back ({ clapIdOf (infoOf (identifier)), position });

    return changes;
}
} // namespace

// However small the host's buffer, the text ends inside it with a zero byte, cut where it
// has to be. A buffer with no room for a character is the host's fault: the plug-in
// refuses it and says so.
TEST_F (HostileClapHost, EndsEveryTextInsideTheHostsBuffer)
{
    const auto instance = makeInstance();
    const auto feedback = clapIdOf (infoOf ("delayFb")); // "115 %" at the top of its range
    ASSERT_EQ (instance->valueText (feedback, 1.0), "115 %");

    struct Buffer
    {
        uint32_t size;
        std::optional<std::string> text; // none: refused
    };

    const std::vector<Buffer> cases { { 0, std::nullopt }, { 1, std::nullopt }, { 2, "1" }, { 3, "11" }, { 4, "115" },
        { 5, "115 " }, { 6, "115 %" }, { 7, "115 %" }, { 8, "115 %" } };

    for (const auto& row : cases)
    {
        SCOPED_TRACE ("a buffer of " + std::to_string (row.size));
        constexpr char untouched = '#';
        std::array<char, 16> buffer {};
        buffer.fill (untouched);

        const auto given = instance->params().value_to_text (&instance->plugin(), feedback, 1.0, buffer.data(), row.size);
        EXPECT_EQ (given, row.text.has_value());
        EXPECT_THAT (host.takeMisbehaviourReports(), testing::SizeIs (row.text.has_value() ? 0 : 1));

        const auto* end = std::find (buffer.begin(), buffer.begin() + row.size, '\0');

        if (row.text.has_value() && end == buffer.begin() + row.size)
        {
            ADD_FAILURE() << "no terminating zero inside the buffer";
        }
        else if (row.text.has_value())
        {
            EXPECT_EQ (std::string (buffer.data()), *row.text);
        }

        EXPECT_TRUE (std::all_of (buffer.begin() + row.size, buffer.end(), [] (char c)
            { return c == untouched; }))
            << "written beyond the buffer";
    }
}

// A host's value box hands over what the user typed: the plug-in's own texts (with or without
// the unit) are read, anything that is not a finite number in that form is refused.
TEST_F (HostileClapHost, ReadsTypedTextOnlyWhenItIsAFiniteNumber)
{
    const auto instance = makeInstance();

    struct Typed
    {
        const char* parameter;
        const char* text;
        std::optional<float> plain; // none: refused
    };

    const std::vector<Typed> cases {
        { "mix", "35 %", 0.35f },
        { "mix", "35", 0.35f },
        { "mix", "  35 %  ", 0.35f },
        { "delayTime", "375", 375.0f },
        { "delayTime", "375 ms", 375.0f },
        { "outGain", "-3", -3.0f },
        { "outGain", "-3.0 dB", -3.0f },
        { "springDamp", "99999", 12000.0f }, // a number beyond the range: its end
        { "mix", "junk", std::nullopt },
        { "mix", "", std::nullopt },
        { "mix", "   ", std::nullopt },
        { "mix", "abc", std::nullopt },
        { "mix", "%", std::nullopt },
        { "mix", "-", std::nullopt },
        { "mix", "35 junk", std::nullopt },
        { "mix", "nan", std::nullopt },
        { "mix", "inf", std::nullopt },
        { "mix", "-inf %", std::nullopt },
        { "delayTime", "NaN ms", std::nullopt },
        { "delayTime", "375 Hz", std::nullopt },
        { "delayTime", "1e999", std::nullopt },
        { "outGain", "infinity", std::nullopt },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (std::string (row.parameter) + " typed as \"" + row.text + "\"");
        const auto& info = infoOf (row.parameter);
        double value = -1.0;
        const auto read = instance->textValue (clapIdOf (info), row.text, value);
        EXPECT_EQ (read, row.plain.has_value());

        if (read && row.plain.has_value())
        {
            EXPECT_NEAR (value, positionOf (info, static_cast<double> (*row.plain)), 1.0e-6);
        }
    }
}

// A stream a host got wrong, or a damaged project, changes nothing; a failed read is reported,
// and what was read of it is let go. A stream's counts are not trusted, and one that never
// ends is given up long before the host's own ceiling.
TEST_F (HostileClapHost, IgnoresAStateItCannotRead)
{
    auto source = makeInstance();
    source->flush (everyParameterAt (0.1));
    const auto valid = source->saveState();

    struct BadState
    {
        const char* what;
        std::vector<uint8_t> bytes;
        StateStream stream;
        std::optional<bool> loaded; // where CLAP lets the plug-in tell
    };

    const std::vector<BadState> cases {
        { "an empty stream", {}, {}, false },
        { "a valid block, then a read error", valid, { SIZE_MAX, true }, false },
        { "another format's data", { 'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e' }, {}, std::nullopt },
        { "the first half of a valid block", { valid.begin(), valid.begin() + static_cast<std::ptrdiff_t> (valid.size() / 2) }, {}, std::nullopt },
        { "a valid block, each read reporting more than it was asked for", valid, readsReportingMore(), false },
        { "a valid block, then zeros without end", valid, endlessStream(), false },
    };

    for (const auto& bad : cases)
    {
        SCOPED_TRACE (bad.what);
        auto instance = makeInstance();
        instance->flush (everyParameterAt (0.9));
        const auto before = textsOf (*instance);
        const auto heapBefore = heapInUse();

        const auto loaded = instance->loadState (bad.bytes, bad.stream);

        if (bad.loaded.has_value())
        {
            EXPECT_EQ (loaded, *bad.loaded);
        }

        EXPECT_EQ (textsOf (*instance), before);
        EXPECT_LT (heapInUse(), heapBefore + (1u << 20)) << "bytes kept after the load";
    }
}

// The writes a host's stream may answer: a part of what it was given (down to a byte), or
// an error, or nothing at all, which ends the save as an error does: a stream that takes
// nothing would take nothing for ever. A write that reports more than it was given is broken.
TEST_F (HostileClapHost, SavesThroughShortWritesAndStopsAtOneThatFails)
{
    auto instance = makeInstance();
    instance->flush (everyParameterAt (0.3));
    const auto whole = instance->saveState();

    struct Stream
    {
        const char* what;
        StateStream stream;
        bool saved;
    };

    const std::vector<Stream> cases {
        { "one byte a call", StateStream { 1 }, true },
        { "a write that returns 0", writesReturning (0), false },
        { "a write that returns -1", writesReturning (-1), false },
        { "a write that reports more than it was given", writesReportingMore(), false },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.what);
        std::vector<uint8_t> bytes;
        EXPECT_EQ (instance->trySaveState (bytes, row.stream), row.saved);

        if (row.saved)
        {
            EXPECT_EQ (bytes, whole);
        }
    }

    // The fixture's teardown finds the host's report of a plug-in that wrote on after the
    // stream had refused.
}

//==============================================================================
// A host resets a plug-in where the sound jumps (a new position, a loop): the tails of the
// echo and the springs stop there, and the settings stay.
TEST_F (HostileClapHost, ResetSilencesTheTailsAndKeepsTheSettings)
{
    constexpr uint32_t blockSize = 256;
    const auto signal = toneBurst (frames (0.5));
    const PlanarAudio silence (2, std::vector<float> (static_cast<size_t> (frames (1.0))));

    // Long tails; the wobble still, since its phase runs on through a reset.
    const auto settings = changesFor ({ { "mix", 1.0 }, { "delayFb", 0.8 }, { "decay", 1.0 }, { "wobbleDepth", 0.0 } });

    auto instance = makeInstance();
    instance->flush (settings);
    instance->activate (kClapSampleRate, blockSize);

    instance->process (signal, blockSize);
    ASSERT_FALSE (allZero (instance->process (silence, blockSize))) << "the fixture has no tail to cut";

    instance->process (signal, blockSize);
    instance->reset();
    EXPECT_TRUE (allZero (instance->process (silence, blockSize)));

    // From there it sounds, to the last bit, as a fresh instance with the same settings that
    // heard the same silence (the delays' read positions round alike only after as many
    // samples).
    auto fresh = makeInstance();
    fresh->flush (settings);
    fresh->activate (kClapSampleRate, blockSize);
    fresh->process (silence, blockSize);
    const auto expected = fresh->process (signal, blockSize);
    EXPECT_TRUE (sameBitsBetween (instance->process (signal, blockSize), expected, 0, signal.front().size()));
}

//==============================================================================
// A value that is not a number, from a host's flush or inside a process call, is ignored:
// every parameter keeps its value and the sound stays finite.
TEST_F (HostileClapHost, IgnoresParameterValuesThatAreNotFiniteNumbers)
{
    constexpr uint32_t blockSize = 256;
    const auto signal = toneBurst (frames (0.25));

    struct Hostile
    {
        const char* what;
        double value;
        bool inProcess; // otherwise through params.flush
    };

    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();
    const std::vector<Hostile> cases {
        { "NaN by flush", nan, false },
        { "+inf by flush", inf, false },
        { "-inf by flush", -inf, false },
        { "NaN in a process call", nan, true },
        { "+inf in a process call", inf, true },
        { "-inf in a process call", -inf, true },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.what);
        auto instance = makeInstance();
        instance->flush (everyParameterAt (0.6));
        std::vector<double> before;

        for (const auto& info : kParameters)
            before.push_back (instance->value (clapIdOf (info)));

        if (row.inProcess)
        {
            instance->activate (kClapSampleRate, blockSize);
            EXPECT_TRUE (allFinite (instance->process (signal, blockSize, Buffers::separate, { { 1, everyParameterAt (row.value) } })));
        }
        else
        {
            instance->flush (everyParameterAt (row.value));
        }

        for (size_t i = 0; i < kParameters.size(); ++i)
        {
            SCOPED_TRACE (kParameters[i].name);
            EXPECT_EQ (instance->value (clapIdOf (kParameters[i])), before[i]);
        }
    }
}
