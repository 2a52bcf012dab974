// The engine's sound, to the bit: every factory preset rendered through the engine alone
// (SoundFingerprints.h), with no framework and nothing that depends on the processor or the
// system, so that every build of the engine is held to the same fingerprints. They were
// recorded when the engine took its own tanh, exponentials and copy of the library's sine
// in place of the C library's, whose versions differ in the last bit from one processor to
// another.

#include "SoundFingerprints.h"

#include <gtest/gtest.h>

namespace
{
using fingerprints::RenderCase;

class SoundFingerprint : public testing::TestWithParam<RenderCase>
{
};

TEST_P (SoundFingerprint, MatchesTheRecordedRender)
{
    const auto& c = GetParam();
    EXPECT_EQ (fingerprints::fingerprint (fingerprints::renderEngine (c.program, c.channels, c.sampleRate, fingerprints::kBlockSize)),
        c.expected)
        << "the sound of program " << c.program << " changed";
}

INSTANTIATE_TEST_SUITE_P (FactoryPresets, SoundFingerprint, testing::ValuesIn (fingerprints::kRenderCases),
    [] (const testing::TestParamInfo<RenderCase>& testInfo)
    { return fingerprints::nameOf (testInfo.param); });
} // namespace
