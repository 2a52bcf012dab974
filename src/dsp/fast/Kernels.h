#pragma once

// The engine's vector kernels, for one instruction set: the hyperbolic tangent, the library
// sine's copy, the delay reads and the all-pass wavefront. Each is written once, on Highway
// (Kernels.cpp and the *-inl.h files beside it), and compiled for every instruction set
// Highway targets on the processor family: on x86-64 a plain one, SSSE3, SSE4, AVX2 and
// AVX-512; on ARM64 NEON, SVE and SVE2. They use only additions, subtractions,
// multiplications, divisions, comparisons, selections, exact roundings and conversions,
// bit operations, gathers and moves of lanes, never fused multiply-add, so every instruction
// set gives the same bits as the scalar formulas they are held to. The engine takes one table
// when it is prepared and keeps it.

#include <cstdint>
#include <vector>

namespace tolvane::fast
{

struct AllpassChain;

struct Kernels
{
    std::int64_t target; // Highway's bit for the instruction set
    const char* name; // and its name, for messages

    // tanh (DeterministicMath.h) of `count` values; in place or not.
    void (*tanh) (const float* in, float* out, int count) noexcept;

    // librarySine (LibrarySine.h) of `count` values; in place or not.
    void (*sine) (const float* in, float* out, int count) noexcept;

    // The interpolated reads of a delay memory (DelayMemory.h) of `size` slots plus the
    // spare one, for `count` positions from `writeIndex` on, each with its own delay.
    void (*readDelays) (const float* memory, int size, int writeIndex, const float* delays, float* out, int count) noexcept;

    // `chainCount` (one or two) chains of all-pass stages (AllpassChain.h) over `count`
    // samples each, in place.
    void (*allpass) (AllpassChain* const* chains, float* const* samples, int chainCount, int count) noexcept;
};

// The best instruction set this processor has: what an engine runs unless told otherwise.
const Kernels& bestKernels() noexcept;

// The kernels of every instruction set this processor can run, best first, for the tests
// that hold them to the same bits. Not while an engine is being prepared elsewhere: it
// borrows Highway's choice of target for each in turn.
std::vector<const Kernels*> kernelsOfEveryTarget();

} // namespace tolvane::fast
