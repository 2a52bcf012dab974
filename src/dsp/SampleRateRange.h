#pragma once

// The sample rates the engine runs at, shared with everything that hands it audio (the
// processor, the offline renderer). Framework-free, like the rest of the DSP code.

namespace tolvane
{

struct SampleRateRange
{
    double lowest;
    double highest;

    // False for a NaN too.
    constexpr bool contains (double rate) const noexcept { return rate >= lowest && rate <= highest; }
};

// From 8 kHz, the telephone's rate and the lowest any audio interface offers, to 768 kHz,
// sixteen times 48 kHz and the highest that interfaces and hosts offer. At the top the echo's
// memory is 2.5 s of 768 000 samples, 7.7 MB a channel; a rate far beyond it is a host's
// mistake or a hostile file, and at 858 993 458 Hz the echo's length would no longer fit an
// int. Below 8 kHz no interface records, and the echo's shortest time (5 ms) shrinks
// towards a single sample.
inline constexpr SampleRateRange kSampleRates { 8000.0, 768000.0 };

} // namespace tolvane
