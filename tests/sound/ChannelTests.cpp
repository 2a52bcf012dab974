// Which channels are processed, with which units, and the three fixed differences between
// the two channels, shown by comparing channels with each other rather than with a model.

#include "SoundTestSupport.h"

namespace
{
using namespace sound;

constexpr double kRate = 44100.0;

Signal testSignal (double seconds = 0.6, unsigned int startValue = 1u)
{
    return burstToneSilence (samplesFor (seconds, kRate), kRate, startValue);
}

// The same signal on both channels of a fresh, prepared processor.
Channels renderStereo (const Settings& settings, const Signal& input, int blockSize = 512)
{
    Prepared prepared (kRate, settings);
    return render (prepared.processor, { input, input }, blockSize);
}

TEST (Channels, MonoSoundsLikeTheLeftChannelOfStereo)
{
    const std::vector<std::pair<const char*, Settings>> cases {
        { "defaults", {} },
        { "tension and wobble where the channels' constants matter", { { P::tension, 0.3f }, { P::wobbleRate, 5 }, { P::delayMix, 1 } } },
        { "long echo, full feedback", { { P::delayTime, 120 }, { P::delayFb, 1.15f }, { P::mix, 1 } } },
    };

    const auto input = testSignal();

    for (const auto& [description, settings] : cases)
    {
        SCOPED_TRACE (description);
        Prepared mono (kRate, settings);

        const auto monoOut = render (mono.processor, { input });
        const auto stereoOut = renderStereo (settings, input);

        EXPECT_TRUE (bitIdentical (monoOut[0], stereoOut[0]));
        EXPECT_FALSE (bitIdentical (stereoOut[0], stereoOut[1])) << "the channels should differ, or this shows nothing";
    }
}

// Mono blocks run channel 0's units only: channel 1's are where a fresh processor has them.
TEST (Channels, MonoBlocksLeaveTheSecondChannelsUnitsAlone)
{
    const auto first = testSignal (0.4, 1u), then = testSignal (0.6, 2u);

    Prepared afterMono (kRate);
    render (afterMono.processor, { first });
    const auto stereoAfterMono = render (afterMono.processor, { then, then });

    const auto fresh = renderStereo ({}, then);

    EXPECT_TRUE (bitIdentical (stereoAfterMono[1], fresh[1]));
    EXPECT_FALSE (bitIdentical (stereoAfterMono[0], fresh[0])) << "channel 0 carries the mono blocks' tail";
}

TEST (Channels, BeyondTheSecondTheyAreSilenced)
{
    const auto left = testSignal (0.6, 1u), right = testSignal (0.6, 2u);
    const auto length = static_cast<int> (left.size());

    Prepared stereo (kRate);
    const auto expected = render (stereo.processor, { left, right });

    // Whatever the extra channels hold, including values that are not numbers.
    auto garbage = noise (length, 9u, 100.0f);
    garbage[10] = std::numeric_limits<float>::quiet_NaN();
    garbage[11] = std::numeric_limits<float>::infinity();

    for (const int channels : { 3, 4, 8 })
    {
        SCOPED_TRACE (testing::Message() << channels << " channels");
        Channels input { left, right };

        while (static_cast<int> (input.size()) < channels)
            input.push_back (garbage);

        Prepared wide (kRate);
        const auto output = render (wide.processor, input, 300);

        EXPECT_TRUE (bitIdentical (output[0], expected[0]));
        EXPECT_TRUE (bitIdentical (output[1], expected[1]));

        for (size_t ch = 2; ch < output.size(); ++ch)
            EXPECT_TRUE (allZero (output[ch])) << "channel " << ch;
    }
}

// Buffers that carry nothing to process change no audio and leave no trace in the state:
// what follows sounds as if they had never come, even when settings changed in between.
TEST (Channels, EmptyBuffersLeaveAudioAndStateUntouched)
{
    const auto input = testSignal (0.8);
    const auto half = static_cast<int> (input.size() / 2);

    Prepared plain (kRate);
    const auto expected = render (plain.processor, { input, input });

    struct EmptyCase
    {
        const char* description;
        int channels, samples;
    };

    for (const auto& empty : { EmptyCase { "no channels", 0, 256 },
             EmptyCase { "no samples, mono", 1, 0 },
             EmptyCase { "no samples, stereo", 2, 0 },
             EmptyCase { "no samples, four channels", 4, 0 } })
    {
        SCOPED_TRACE (empty.description);
        Prepared interrupted (kRate);
        Channels output { input, input };
        processInBlocks (interrupted.processor, output, 512, 0, half);

        // Settings that would change the sound, then straight back before the next block.
        setParameter (interrupted.processor, P::delayTime, 1200);
        setParameter (interrupted.processor, P::wobbleRate, 9);

        juce::AudioBuffer<float> buffer (empty.channels, empty.samples);
        buffer.clear();
        juce::MidiBuffer midi;
        interrupted.processor.processBlock (buffer, midi);

        setParameter (interrupted.processor, P::delayTime, 375);
        setParameter (interrupted.processor, P::wobbleRate, 0.8f);
        processInBlocks (interrupted.processor, output, 512, half);

        EXPECT_TRUE (bitIdentical (output, expected));
        EXPECT_EQ (buffer.getNumChannels(), empty.channels);
        EXPECT_EQ (buffer.getNumSamples(), empty.samples);
    }
}

//==============================================================================
// The stereo image comes from three fixed differences between the channels: channel 1's
// tension is 0.02 higher, its wobble 1.07 times as fast, and channel 0's echo 0.997 times as
// long. Each case compares one channel of one run with one channel of another, fed the same
// signal on both channels; settings that take the other two differences out of play isolate
// the one under test (with no delay mix the echo is not heard; with no wobble depth the LFO
// has no effect; tension 1 and 12 Hz are held for both channels alike).
struct ChannelPair
{
    const char* description;
    Settings a;
    int channelOfA;
    Settings b;
    int channelOfB;
    bool identical;
    double seconds = 0.6; // past the second repeat of the echo when it matters
};

TEST (Channels, FixedDifferencesBetweenTheTwo)
{
    const Settings noEcho { { P::delayMix, 0 } };
    const auto with = [] (Settings base, const Settings& more)
    {
        base.insert (base.end(), more.begin(), more.end());
        return base;
    };

    const std::vector<ChannelPair> cases {
        { "tension 1 and 12 Hz wobble: channel 1 is held where channel 0 is",
            with (noEcho, { { P::tension, 1 }, { P::wobbleRate, 12 } }), 1,
            with (noEcho, { { P::tension, 1 }, { P::wobbleRate, 12 } }), 0, true },
        { "tension 0.99: channel 1 is held at 1 but channel 0 is not",
            with (noEcho, { { P::tension, 0.99f }, { P::wobbleRate, 12 } }), 1,
            with (noEcho, { { P::tension, 0.99f }, { P::wobbleRate, 12 } }), 0, false },
        { "11.5 Hz wobble: channel 1's 12.3 Hz is held at 12 Hz, channel 0 stays at 11.5 Hz",
            with (noEcho, { { P::tension, 1 }, { P::wobbleRate, 11.5f } }), 1,
            with (noEcho, { { P::tension, 1 }, { P::wobbleRate, 11.5f } }), 0, false },
        // 0.4 and 2 Hz: values whose sum with 0.02, and product with 1.07, fall exactly on the
        // parameter's step grid in single precision.
        { "channel 1 at tension 0.4 is channel 0 at tension 0.42",
            with (noEcho, { { P::tension, 0.4f }, { P::wobbleDepth, 0 } }), 1,
            with (noEcho, { { P::tension, 0.42f }, { P::wobbleDepth, 0 } }), 0, true },
        { "channel 1 at tension 0.4 is not channel 0 at tension 0.4",
            with (noEcho, { { P::tension, 0.4f }, { P::wobbleDepth, 0 } }), 1,
            with (noEcho, { { P::tension, 0.4f }, { P::wobbleDepth, 0 } }), 0, false },
        { "channel 1 wobbling at 2 Hz is channel 0 wobbling at 2.14 Hz",
            with (noEcho, { { P::tension, 1 }, { P::wobbleRate, 2 }, { P::wobbleDepth, 1 } }), 1,
            with (noEcho, { { P::tension, 1 }, { P::wobbleRate, 2.14f }, { P::wobbleDepth, 1 } }), 0, true },
        { "channel 1 wobbling at 2 Hz is not channel 0 wobbling at 2 Hz",
            with (noEcho, { { P::tension, 1 }, { P::wobbleRate, 2 }, { P::wobbleDepth, 1 } }), 1,
            with (noEcho, { { P::tension, 1 }, { P::wobbleRate, 2 }, { P::wobbleDepth, 1 } }), 0, false },
        { "channel 0's echo at 1000 ms is channel 1's at 997 ms",
            { { P::tension, 1 }, { P::wobbleRate, 12 }, { P::delayTime, 1000 }, { P::delayMix, 1 } }, 0,
            { { P::tension, 1 }, { P::wobbleRate, 12 }, { P::delayTime, 997 }, { P::delayMix, 1 } }, 1, true, 2.1 },
        { "channel 0's echo at 1000 ms is not channel 1's at 1000 ms",
            { { P::tension, 1 }, { P::wobbleRate, 12 }, { P::delayTime, 1000 }, { P::delayMix, 1 } }, 0,
            { { P::tension, 1 }, { P::wobbleRate, 12 }, { P::delayTime, 1000 }, { P::delayMix, 1 } }, 1, false, 2.1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto input = testSignal (c.seconds);
        const auto a = renderStereo (c.a, input);
        const auto b = renderStereo (c.b, input);

        EXPECT_EQ (static_cast<bool> (bitIdentical (a[static_cast<size_t> (c.channelOfA)], b[static_cast<size_t> (c.channelOfB)])), c.identical);
    }
}
} // namespace
