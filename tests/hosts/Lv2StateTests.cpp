// The built LV2 bundle driven by a host of the test's own (dlopen and the LV2 headers, no
// framework), as a buggy or hostile host would: a session whose saved StateString is damaged
// (the framework's wrapper decodes it with its size-prefixed base64, which allocated whatever
// size the text declared: std::bad_alloc escaped the restore call and the host aborted), and
// patch:Set messages whose values are not finite numbers.

#include "Lv2Host.h"
#include "Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using tolvane::hosts::lv2::Lv2Instance;

namespace
{
// An instance of the built bundle.
class Lv2Plugin : public Lv2Instance
{
public:
    Lv2Plugin() : Lv2Instance (TOLVANE_LV2_BUNDLE, TOLVANE_LV2_URI) {}
};

struct DamagedState
{
    const char* name;
    const char* text;
};

void PrintTo (const DamagedState& d, std::ostream* os) { *os << d.name; }

const DamagedState kDamagedStates[] = {
    { "NegativeSize", "-1.A" },
    { "NegativeSizeWithData", "-1.AAAA" },
    { "SizePastAnInt", "4294967295.A" },
};

class Lv2DamagedState : public testing::TestWithParam<DamagedState>
{
};

TEST_P (Lv2DamagedState, IsRefusedWithoutThrowingAndChangesNothing)
{
    Lv2Plugin instance;
    const auto before = instance.save();
    ASSERT_FALSE (before.empty());

    EXPECT_NO_THROW (instance.restore (GetParam().text));
    EXPECT_EQ (instance.save(), before);
}

INSTANTIATE_TEST_SUITE_P (StateString, Lv2DamagedState, testing::ValuesIn (kDamagedStates),
    [] (const testing::TestParamInfo<DamagedState>& test)
    { return std::string (test.param.name); });

//==============================================================================
// patch:Set messages whose values are NaN or infinite, for every parameter, change nothing:
// a second instance that never hears them plays and saves the same, to the bit.
std::vector<float> noise (size_t length, uint32_t state)
{
    std::vector<float> samples (length);

    for (auto& x : samples)
    {
        state = state * 1664525u + 1013904223u;
        x = static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    }

    return samples;
}

TEST (Lv2NonFiniteValues, AreIgnoredByEveryParameter)
{
    Lv2Plugin hostile, honest;
    uint32_t noiseStart = 1;

    for (const auto& info : tolvane::kParameters)
    {
        const auto identifier = std::string (info.identifier);

        for (const auto value : { std::nanf (""), -std::nanf (""), INFINITY, -INFINITY })
        {
            SCOPED_TRACE (identifier + " = " + std::to_string (value));
            const auto left = noise (512, noiseStart), right = noise (512, noiseStart + 1);
            noiseStart += 2;

            const auto played = hostile.run (left, right, identifier.c_str(), value);
            EXPECT_TRUE (std::all_of (played.begin(), played.end(), [] (float x) { return std::isfinite (x); }));
            EXPECT_EQ (played, honest.run (left, right));
        }
    }

    EXPECT_EQ (hostile.save(), honest.save()) << "a save writes the last finite values";
}
} // namespace
