// What a host may do around the audio: cut it into blocks of any size, run two instances,
// release and re-prepare, change presets while the tail rings. None of it may change the
// sound in ways the host did not ask for.

#include "SoundTestSupport.h"

#include <limits>

namespace
{
using namespace sound;

constexpr double kRate = 44100.0;

Channels stereoBurst (double seconds, double rate = kRate)
{
    const auto length = samplesFor (seconds, rate);
    return { burstToneSilence (length, rate, 7u), burstToneSilence (length, rate, 8u) };
}

TEST (Lifecycle, BlockSizeDoesNotChangeTheSound)
{
    const auto input = stereoBurst (1.5);

    for (const int preset : { 0, 3, 6 })
    {
        Prepared reference (kRate);
        reference.processor.setCurrentProgram (preset);
        SCOPED_TRACE (reference.processor.getProgramName (preset));
        const auto expected = render (reference.processor, input, 4096);

        for (const int blockSize : { 1, 7, 512 })
        {
            SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
            Prepared prepared (kRate);
            prepared.processor.setCurrentProgram (preset);

            EXPECT_TRUE (bitIdentical (render (prepared.processor, input, blockSize), expected));
        }
    }
}

TEST (Lifecycle, TwoInstancesSoundTheSame)
{
    const auto input = stereoBurst (1.0);

    for (const int preset : { 0, 5, 8 })
    {
        SCOPED_TRACE (testing::Message() << "preset " << preset);
        Prepared first (kRate), second (kRate);
        first.processor.setCurrentProgram (preset);
        second.processor.setCurrentProgram (preset);

        const auto a = render (first.processor, input, 512);
        EXPECT_GT (peak (a[0], static_cast<size_t> (samplesFor (0.5, kRate))), 1.0e-3f) << "a ringing tail, or this shows little";
        EXPECT_TRUE (bitIdentical (render (second.processor, input, 512), a));
    }
}

// Releasing frees nothing: processing simply carries on.
TEST (Lifecycle, ProcessingAfterReleaseCarriesOn)
{
    const auto input = stereoBurst (1.0);
    const auto half = static_cast<int> (input[0].size() / 2);

    Prepared uninterrupted (kRate);
    const auto expected = render (uninterrupted.processor, input);

    Prepared released (kRate);
    auto output = input;
    processInBlocks (released.processor, output, 512, 0, half);
    released.processor.releaseResources();
    processInBlocks (released.processor, output, 512, half);

    EXPECT_TRUE (bitIdentical (output, expected));
}

// Preparing again, at another rate or the same one, clears every delay, filter and the echo's
// glide, so the next block starts from silence; only the spring's wobble runs on.
TEST (Lifecycle, PreparingAgainStartsFromSilence)
{
    for (const double newRate : { 48000.0, 22050.0, kRate })
    {
        SCOPED_TRACE (testing::Message() << "again at " << newRate << " Hz");
        Prepared prepared (kRate);
        render (prepared.processor, stereoBurst (1.0));
        prepared.processor.prepareToPlay (newRate, 512);

        const auto length = samplesFor (0.5, newRate);
        EXPECT_TRUE (bitIdentical (render (prepared.processor, { silence (length), silence (length) }),
            Channels { silence (length), silence (length) }));
    }
}

TEST (Lifecycle, PreparingAgainLeavesNothingButTheWobblesPhase)
{
    constexpr double newRate = 48000.0;
    const auto before = stereoBurst (0.7);
    const auto silentBefore = Channels { silence (static_cast<int> (before[0].size())), silence (static_cast<int> (before[0].size())) };
    const auto after = stereoBurst (1.0, newRate);

    // The spring's wobble runs on whatever it is fed, so an instance that ran on silence
    // before preparing again has its phase where the one that ran on audio has it. The echo
    // time also changes before preparing: the echo starts at its new target, without a glide.
    const auto renderAfterPreparingAgain = [&] (const Channels& first, const Settings& settings)
    {
        Prepared prepared (kRate, settings);
        render (prepared.processor, first);
        setParameter (prepared.processor, P::delayTime, 250);
        prepared.processor.prepareToPlay (newRate, 512);
        return render (prepared.processor, after);
    };

    const auto renderFresh = [&] (const Settings& settings)
    {
        Prepared fresh (newRate, settings);
        setParameter (fresh.processor, P::delayTime, 250);
        return render (fresh.processor, after);
    };

    const auto output = renderAfterPreparingAgain (before, {});
    EXPECT_TRUE (bitIdentical (output, renderAfterPreparingAgain (silentBefore, {})));
    EXPECT_FALSE (bitIdentical (output, renderFresh ({}))) << "the wobble's phase should have run on, not restarted";

    // With no wobble the phase plays no part: preparing again gives a fresh instance's sound.
    const Settings noWobble { { P::wobbleDepth, 0 } };
    EXPECT_TRUE (bitIdentical (renderAfterPreparingAgain (before, noWobble), renderFresh (noWobble)));
}

// A host cannot be refused a sample rate. At one the plug-in is not made for, absurd ones
// included, it passes the audio through unchanged; prepared again at a rate within its range
// it sounds as a fresh instance does. At the range's ends it processes as usual.
TEST (Lifecycle, OutsideItsRangeOfRatesTheAudioPassesThrough)
{
    const auto input = stereoBurst (0.3);
    Prepared fresh (kRate);
    const auto expected = render (fresh.processor, input);

    for (const double rate : { 0.0, -kRate, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
             7999.0, 768001.0, 858993458.0, 1.0e12 })
    {
        SCOPED_TRACE (testing::Message() << "prepared at " << rate << " Hz");
        TolvaneProcessor processor;
        processor.prepareToPlay (rate, 512);
        EXPECT_TRUE (bitIdentical (render (processor, input), input));

        processor.prepareToPlay (kRate, 512);
        EXPECT_TRUE (bitIdentical (render (processor, input), expected));

        processor.prepareToPlay (rate, 512);
        EXPECT_TRUE (bitIdentical (render (processor, input), input)) << "after running at " << kRate << " Hz";
    }

    for (const double rate : { tolvane::kSampleRates.lowest, tolvane::kSampleRates.highest })
    {
        SCOPED_TRACE (testing::Message() << "prepared at " << rate << " Hz");
        Prepared prepared (rate);
        const auto output = render (prepared.processor, stereoBurst (0.3, rate));
        EXPECT_TRUE (allFinite (output[0]) && allFinite (output[1]));
        EXPECT_FALSE (bitIdentical (output, stereoBurst (0.3, rate)));
    }
}

// A preset chosen while audio runs changes the settings at the next block and nothing else:
// the echo and the spring ring on. A fresh instance with the new preset has no tail at all.
TEST (Lifecycle, PresetChangeLeavesTheTailRinging)
{
    const auto length = samplesFor (1.6, kRate);
    const auto switchAt = samplesFor (0.9, kRate);
    const auto input = Channels { burstToneSilence (length, kRate, 1u), burstToneSilence (length, kRate, 2u) };
    const auto tailLength = static_cast<size_t> (length - switchAt);
    const auto firstBlock = size_t { 512 };

    for (const auto& [from, to] : { std::pair { 0, 1 }, std::pair { 0, 5 }, std::pair { 5, 1 }, std::pair { 3, 7 }, std::pair { 8, 6 } })
    {
        Prepared switched (kRate), unswitched (kRate), fresh (kRate);
        switched.processor.setCurrentProgram (from);
        unswitched.processor.setCurrentProgram (from);
        fresh.processor.setCurrentProgram (to);
        SCOPED_TRACE (switched.processor.getProgramName (from) + " to " + switched.processor.getProgramName (to));

        auto output = input, unchanged = input;
        processInBlocks (switched.processor, output, 512, 0, switchAt);
        processInBlocks (unswitched.processor, unchanged, 512);

        switched.processor.setCurrentProgram (to);
        processInBlocks (switched.processor, output, 512, switchAt);

        const auto silentTail = render (fresh.processor, { silence (static_cast<int> (tailLength)), silence (static_cast<int> (tailLength)) });

        for (size_t ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE (testing::Message() << "channel " << ch);
            const Signal tail (output[ch].begin() + switchAt, output[ch].end());
            const Signal tailWithoutSwitch (unchanged[ch].begin() + switchAt, unchanged[ch].end());

            EXPECT_TRUE (allZero (silentTail[ch])) << "a fresh instance is silent after silence";
            EXPECT_GT (rms (tail, 0, firstBlock), 1.0e-3) << "the first block after the change";
            EXPECT_GT (rms (tail, tailLength - firstBlock, tailLength), 1.0e-5) << "the last block";
            EXPECT_FALSE (bitIdentical (tail, tailWithoutSwitch)) << "the new settings should be heard";
            EXPECT_TRUE (bitIdentical (Signal (output[ch].begin(), output[ch].begin() + switchAt),
                Signal (unchanged[ch].begin(), unchanged[ch].begin() + switchAt)));
        }
    }
}
} // namespace
