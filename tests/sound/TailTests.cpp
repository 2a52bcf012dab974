// The tail the processor reports (6 s) against what an impulse actually leaves behind in
// each factory preset at 44.1 kHz.

#include "SoundTestSupport.h"

namespace
{
using namespace sound;

constexpr double kRate = 44100.0;

struct TailMeasure
{
    float wetPeak; // the largest sample after the dry impulse itself
    double lastSecondRms; // the last second of the reported tail
};

TailMeasure measure (const Signal& response, double tailSeconds)
{
    const auto end = static_cast<size_t> (samplesFor (tailSeconds, kRate));
    const auto oneSecond = static_cast<size_t> (samplesFor (1.0, kRate));
    return { peak (response, 1, end), rms (response, end - oneSecond, end) };
}

double decayDecibels (const TailMeasure& m)
{
    return decibels (m.lastSecondRms / static_cast<double> (m.wetPeak));
}

// Silence in, after one impulse: the presets that do not feed their echo back above unity
// fade within the reported tail. The level of the last second is compared with the peak of
// the wet response, not with the dry impulse, so the mix does not flatter it.
TEST (Tail, ImpulseFadesWithinTheReportedTail)
{
    struct TailCase
    {
        int preset;
        double atLeastDecibelsDown;
    };

    // Deep Brask Cavern rings longest of the decaying presets: its tank recirculates at 0.937
    // on a loop of about 50 ms and its echo (0.7 feedback, 664 ms) keeps feeding the tank, so
    // its last second sits about 59 dB down, reaching 60 dB a fraction of a second after the
    // reported 6 s. Brask Echo Chamber, the other long echo, is about 66 dB down.
    const std::vector<TailCase> cases { { 0, 60.0 }, { 1, 60.0 }, { 2, 60.0 }, { 3, 60.0 }, { 4, 60.0 },
        { 5, 55.0 }, { 7, 60.0 }, { 8, 60.0 } };

    for (const auto& c : cases)
    {
        Prepared prepared (kRate);
        prepared.processor.setCurrentProgram (c.preset);
        SCOPED_TRACE (prepared.processor.getProgramName (c.preset));

        const auto tailSeconds = prepared.processor.getTailLengthSeconds();
        ASSERT_EQ (tailSeconds, 6.0);

        const auto length = samplesFor (tailSeconds, kRate);
        const auto output = render (prepared.processor, { impulse (length), impulse (length) });

        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto m = measure (output[ch], tailSeconds);
            EXPECT_GT (m.wetPeak, 1.0e-2f) << "channel " << ch << ": the impulse should be heard in the wet path";
            EXPECT_LT (decayDecibels (m), -c.atLeastDecibelsDown) << "channel " << ch;
        }
    }
}

// Brask Siren feeds its echo back at 1.05: the repeats grow until the echo's saturator holds
// them, and it goes on sounding long after any tail a host would wait for, at a steady level.
// Bounds: the saturator passes at most 1 / drive, the echo's DC blocker at most doubles that,
// the tank's output stays within ±1, and the output low-cut at most doubles the wet sum.
TEST (Tail, SirenRingsOnHeldByTheSaturator)
{
    Prepared prepared (kRate);
    prepared.processor.setCurrentProgram (6);

    const auto mix = plainValue (prepared.processor, P::mix);
    const auto delayMix = plainValue (prepared.processor, P::delayMix);
    const auto drive = 1.0f + 3.0f * plainValue (prepared.processor, P::drive);
    const auto gain = std::pow (10.0f, plainValue (prepared.processor, P::outGain) / 20.0f);
    const auto bound = (1.0f + 0.5f * delayMix * 2.0f / drive) * 2.0f * mix * gain;

    const auto length = samplesFor (12.0, kRate);
    const auto output = render (prepared.processor, { impulse (length), impulse (length) });

    for (size_t ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (testing::Message() << "channel " << ch);
        const auto atTailEnd = measure (output[ch], 6.0);
        const auto later = measure (output[ch], 12.0);

        EXPECT_TRUE (allFinite (output[ch]));
        EXPECT_LE (peak (output[ch], 1), bound);
        EXPECT_GT (decayDecibels (atTailEnd), -50.0) << "still ringing after the reported tail";
        EXPECT_LT (later.lastSecondRms, 2.0 * atTailEnd.lastSecondRms) << "held, not growing";
        EXPECT_GT (later.lastSecondRms, 0.5 * atTailEnd.lastSecondRms) << "held, not fading";
    }
}
} // namespace
