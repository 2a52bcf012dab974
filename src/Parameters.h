#pragma once

// The thirteen parameters, once: their identifiers (the keys of saved projects and of
// host automation), names, ranges, defaults, units, and the engine setting each one
// drives. Everything else - the host's parameter list, the presets, the editor's knobs,
// the saved state and the tests - iterates this table.

#include "dsp/Params.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace tolvane
{

// In the host's order.
enum class ParameterId : std::size_t
{
    mix,
    decay,
    tension,
    wobbleDepth,
    wobbleRate,
    springDamp,
    delayTime,
    delayFb,
    delayMix,
    drive,
    lowCut,
    highCut,
    outGain,
};

inline constexpr std::size_t kNumParameters = 13;

constexpr std::size_t indexOf (ParameterId id) noexcept { return static_cast<std::size_t> (id); }

struct ParameterInfo
{
    ParameterId id;
    std::string_view identifier;
    const char* name;
    float min, max, step, skew, defaultValue;
    const char* unit; // nullptr: a proportion, shown as whole percent
    float Params::*setting;
};

inline constexpr const char* kPercent = nullptr;

// clang-format off
inline constexpr std::array<ParameterInfo, kNumParameters> kParameters { {
    { ParameterId::mix,         "mix",         "Mix",            0.0f,    1.0f,     0.001f, 1.0f, 0.35f,   kPercent, &Params::mix },
    { ParameterId::decay,       "decay",       "Reverb Decay",   0.0f,    1.0f,     0.001f, 1.0f, 0.55f,   kPercent, &Params::decay },
    { ParameterId::tension,     "tension",     "Spring Tension", 0.0f,    1.0f,     0.001f, 1.0f, 0.5f,    kPercent, &Params::tension },
    { ParameterId::wobbleDepth, "wobbleDepth", "Wobble Depth",   0.0f,    1.0f,     0.001f, 1.0f, 0.4f,    kPercent, &Params::wobbleDepth },
    { ParameterId::wobbleRate,  "wobbleRate",  "Wobble Rate",    0.05f,   12.0f,    0.01f,  0.4f, 0.8f,    "Hz",     &Params::wobbleRate },
    { ParameterId::springDamp,  "springDamp",  "Spring Damp",    800.0f,  12000.0f, 1.0f,   0.4f, 3500.0f, "Hz",     &Params::springDamp },
    { ParameterId::delayTime,   "delayTime",   "Delay Time",     20.0f,   2000.0f,  1.0f,   0.4f, 375.0f,  "ms",     &Params::delayTime },
    { ParameterId::delayFb,     "delayFb",     "Delay Feedback", 0.0f,    1.15f,    0.001f, 1.0f, 0.4f,    kPercent, &Params::delayFb },
    { ParameterId::delayMix,    "delayMix",    "Delay Mix",      0.0f,    1.0f,     0.001f, 1.0f, 0.3f,    kPercent, &Params::delayMix },
    { ParameterId::drive,       "drive",       "Brask Drive",    0.0f,    1.0f,     0.001f, 1.0f, 0.3f,    kPercent, &Params::drive },
    { ParameterId::lowCut,      "lowCut",      "Low Cut",        20.0f,   1000.0f,  1.0f,   0.4f, 80.0f,   "Hz",     &Params::lowCut },
    { ParameterId::highCut,     "highCut",     "High Cut",       1000.0f, 20000.0f, 1.0f,   0.4f, 9000.0f, "Hz",     &Params::highCut },
    { ParameterId::outGain,     "outGain",     "Output",         -24.0f,  12.0f,    0.1f,   1.0f, 0.0f,    "dB",     &Params::outGain },
} };
// clang-format on

constexpr bool eachRowSitsAtItsOwnPosition()
{
    for (std::size_t i = 0; i < kParameters.size(); ++i)
        if (indexOf (kParameters[i].id) != i)
            return false;

    return true;
}

static_assert (eachRowSitsAtItsOwnPosition(), "the table lists the parameters in the order of ParameterId");
static_assert (sizeof (Params) == kNumParameters * sizeof (float), "every engine setting has a parameter");

constexpr const ParameterInfo& infoOf (ParameterId id) noexcept { return kParameters[indexOf (id)]; }

// A full set of plain values, one per parameter in the table's order.
using ParameterValues = std::array<float, kNumParameters>;

constexpr ParameterValues defaultValues() noexcept
{
    ParameterValues values {};

    for (std::size_t i = 0; i < kParameters.size(); ++i)
        values[i] = kParameters[i].defaultValue;

    return values;
}

inline Params toParams (const ParameterValues& values) noexcept
{
    Params params;

    for (std::size_t i = 0; i < kParameters.size(); ++i)
        params.*kParameters[i].setting = values[i];

    return params;
}

//==============================================================================
// A factory preset: a name and a plain value for every parameter, in the table's order.
struct FactoryPreset
{
    const char* name;
    ParameterValues values;
};

// The first preset is the parameters' defaults.
// clang-format off
inline constexpr std::array<FactoryPreset, 9> kFactoryPresets { {
    //                        mix    decay  tension depth  rate   damp     time    fb     dlyMix drive  lowCut  highCut   out
    { "Init",               { 0.35f, 0.55f, 0.5f,   0.4f,  0.8f,  3500.0f, 375.0f, 0.4f,  0.3f,  0.3f,  80.0f,  9000.0f,  0.0f } },
    { "Skank Spring",       { 0.28f, 0.35f, 0.78f,  0.2f,  1.0f,  6500.0f, 180.0f, 0.18f, 0.12f, 0.2f,  140.0f, 11000.0f, 0.0f } },
    { "One Drop Tank",      { 0.4f,  0.55f, 0.5f,   0.45f, 0.75f, 3500.0f, 300.0f, 0.15f, 0.1f,  0.3f,  90.0f,  8000.0f,  0.0f } },
    { "Boing Spring",       { 0.45f, 0.7f,  0.88f,  0.9f,  1.6f,  5000.0f, 250.0f, 0.3f,  0.2f,  0.4f,  110.0f, 9000.0f,  0.0f } },
    { "Brask Echo Chamber", { 0.45f, 0.6f,  0.45f,  0.5f,  0.6f,  3000.0f, 500.0f, 0.75f, 0.5f,  0.5f,  100.0f, 4500.0f,  0.0f } },
    { "Deep Brask Cavern",  { 0.55f, 0.9f,  0.4f,   0.6f,  0.5f,  2200.0f, 666.0f, 0.7f,  0.45f, 0.55f, 80.0f,  3500.0f,  0.0f } },
    { "Brask Siren",        { 0.5f,  0.8f,  0.6f,   0.7f,  2.2f,  4000.0f, 350.0f, 1.05f, 0.4f,  0.6f,  100.0f, 5000.0f,  -3.0f } },
    { "Vocal Throw",        { 0.32f, 0.5f,  0.5f,   0.3f,  0.9f,  4500.0f, 444.0f, 0.55f, 0.35f, 0.35f, 120.0f, 7000.0f,  0.0f } },
    { "Steppers Wash",      { 0.5f,  0.8f,  0.55f,  0.55f, 0.7f,  2800.0f, 250.0f, 0.45f, 0.3f,  0.45f, 90.0f,  5500.0f,  0.0f } },
} };
// clang-format on

constexpr bool firstPresetIsTheDefaults()
{
    for (std::size_t i = 0; i < kNumParameters; ++i)
        if (kFactoryPresets[0].values[i] != kParameters[i].defaultValue)
            return false;

    return true;
}

static_assert (firstPresetIsTheDefaults(), "a fresh instance sounds like the first preset");

} // namespace tolvane
