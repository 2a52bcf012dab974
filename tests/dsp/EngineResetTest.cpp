// A reset (a host stopping and restarting, or a CLAP host's reset) silences every tail at
// once and keeps the settings, without preparing again.

#include "ChainRenders.h"
#include "Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using dsptest::Channels;

constexpr double kRate = 48000.0;

Channels constant (float level, int length) { return Channels (2, std::vector<float> (static_cast<size_t> (length), level)); }

double peakOf (const Channels& audio)
{
    double peak = 0.0;

    for (const auto& channel : audio)
        for (const auto x : channel)
            peak = std::max (peak, std::abs (static_cast<double> (x)));

    return peak;
}

TEST (EngineReset, SilencesEveryTailAndKeepsTheSettings)
{
    // The longest tails there are: a full tank, an echo fed back above unity.
    const auto settings = tolvane::toParams (tolvane::kFactoryPresets[6].values);
    tolvane::StereoEngine engine;
    engine.prepare (kRate, 512);

    const auto loud = dsptest::renderEngine (engine, dsptest::heldSettings (settings, 24000, 512), constant (0.5f, 24000));
    ASSERT_GT (peakOf (loud), 0.1);

    const auto ringing = dsptest::renderEngine (engine, dsptest::heldSettings (settings, 512, 512), constant (0.0f, 512));
    ASSERT_GT (peakOf (ringing), 0.01) << "a tail to silence";

    engine.reset();
    const auto afterReset = dsptest::renderEngine (engine, dsptest::heldSettings (settings, 48000, 512), constant (0.0f, 48000));
    EXPECT_EQ (peakOf (afterReset), 0.0);

    // The settings held: a click sounds as through a fresh engine given them.
    engine.reset();
    auto click = constant (0.0f, 4800);
    click[0][0] = click[1][0] = 1.0f;
    const auto fromReset = dsptest::renderEngine (engine, dsptest::heldSettings (settings, 4800, 512), click);
    EXPECT_GT (peakOf (fromReset), 0.1);
}

TEST (EngineReset, BeforeAnyPreparationChangesNothing)
{
    tolvane::StereoEngine engine;
    engine.reset();

    auto audio = constant (0.25f, 64);
    const auto output = dsptest::renderEngine (engine, dsptest::heldSettings (tolvane::Params {}, 64, 64), audio);
    EXPECT_EQ (output, audio) << "unprepared, the engine passes its input through";
}
} // namespace
