#pragma once

// The numbers that make the spring tank and the echo what they are, once: the plain units
// (SpringReverb, EchoLine) and the engine (StereoEngine and its fast chain) both read them
// from here, so a change of the tank or the echo is made in one place and heard in both.
// Each keeps the type it is computed in: the sound is defined to the last bit, and 0.013f
// times a single-precision rate is not 0.013 times a double one.

#include <array>

namespace tolvane
{

namespace tank
{
inline constexpr int kDispersionStages = 28; // first-order all-passes: the spring's chirp

// The loop's delay memory, and the longest delay read from it.
inline constexpr double kLoopMemorySeconds = 0.12;
inline constexpr double kLongestLoopSeconds = 0.11;
inline constexpr float kShortestLoopSamples = 4.0f;

// Full wobble depth swings the spring's travel time by this much either way.
inline constexpr float kWobbleSwingMs = 6.0f;

// The two delay all-passes that diffuse the loop, and the memory each has.
struct Diffuser
{
    float seconds; // its delay
    float gain;
};

inline constexpr Diffuser kDiffuserA { 0.013f, 0.55f };
inline constexpr Diffuser kDiffuserB { 0.0093f, 0.45f };
inline constexpr double kDiffuserMemorySeconds = 0.03;

// Spring tension t (0..1) sets the loop's centre to kLoosestCentreMs - kCentreSpanMs × t:
// 65 ms for a loose spring, 25 ms for the tightest.
inline constexpr float kLoosestCentreMs = 65.0f;
inline constexpr float kCentreSpanMs = 40.0f;
inline constexpr float kShortestCentreMs = kLoosestCentreMs - kCentreSpanMs;
} // namespace tank

namespace echo
{
// The echo's times, and enough memory for the longest with some to spare.
inline constexpr double kMemorySeconds = 2.5;
inline constexpr float kShortestMs = 5.0f;
inline constexpr float kLongestMs = 2400.0f;

static_assert (static_cast<double> (kLongestMs) * 0.001 < kMemorySeconds, "the longest echo fits its memory");
} // namespace echo

// The small fixed differences between the two channels that give the stereo image.
struct ChannelConstants
{
    float tensionOffset;
    float wobbleRateFactor;
    float echoTimeFactor;
};

inline constexpr std::array<ChannelConstants, 2> kChannelConstants { {
    { 0.0f, 1.0f, 0.997f },
    { 0.02f, 1.07f, 1.0f },
} };

} // namespace tolvane
