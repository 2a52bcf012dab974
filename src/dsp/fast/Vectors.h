#pragma once

// The vector types the fast engine computes with, and the choice between the widths it runs
// on. Every x86-64 processor has 128-bit vectors (SSE2); most have 256-bit ones (AVX), and
// some 512-bit ones (AVX-512), which the double-precision kernels use: their long chains of
// dependent steps keep few values in flight, so twice the lanes per instruction is nearly
// twice the speed. The engine's loops are written once, for any width, with the compiler's
// vector types, and use only additions, subtractions, multiplications, divisions,
// comparisons and moves of lanes: each lane does exactly what one value would do alone, so
// every width gives the same bits. Only the plain vector instructions are asked for, never
// fused multiply-add.

#include <algorithm>
#include <cstddef>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    #define TOLVANE_VECTORS 1
    // Mark functions whose bodies may use those instruction sets: called only after
    // detectVectorSet() found them.
    #define TOLVANE_TARGET_AVX __attribute__ ((target ("avx")))
    #define TOLVANE_TARGET_AVX2 __attribute__ ((target ("avx2")))
    #define TOLVANE_TARGET_AVX512 __attribute__ ((target ("avx512f")))
    // The loops written for any width are inlined into the function of each width, where
    // the compiler knows which instructions it may use.
    #define TOLVANE_INLINE_KERNEL inline __attribute__ ((always_inline))

#endif

namespace tolvane::fast
{

// Each set includes the ones before it.
enum class VectorSet
{
    sse2, // 128 bits, on every x86-64 processor (and the plain code elsewhere)
    avx, // 256 bits
    avx2, // 256 bits, with the integer instructions that move lanes in one step
    avx512, // 512 bits for the double-precision kernels, 256 (AVX2) for the rest
};

// What this processor (and its operating system) can run; decided once, when the engine is
// prepared.
inline VectorSet detectVectorSet() noexcept
{
#if defined(TOLVANE_VECTORS)
    if (__builtin_cpu_supports ("avx512f"))
        return VectorSet::avx512;
    if (__builtin_cpu_supports ("avx2"))
        return VectorSet::avx2;
    return __builtin_cpu_supports ("avx") ? VectorSet::avx : VectorSet::sse2;
#else
    return VectorSet::sse2;
#endif
}

#if defined(TOLVANE_VECTORS)
} // namespace tolvane::fast

    #include <immintrin.h>

namespace tolvane::fast
{
namespace vec
{
typedef float F4 __attribute__ ((vector_size (16)));
typedef float F8 __attribute__ ((vector_size (32)));
typedef double D2 __attribute__ ((vector_size (16)));
typedef double D4 __attribute__ ((vector_size (32)));
typedef double D8 __attribute__ ((vector_size (64)));

// The integer vector a comparison of two V gives: all bits set in a lane where it holds.
template <typename V>
using MaskOf = decltype (V {} < V {});

template <typename V>
inline constexpr int lanes = static_cast<int> (sizeof (V) / sizeof (V {}[0]));

template <typename V>
TOLVANE_INLINE_KERNEL V load (const void* from) noexcept
{
    V v;
    std::memcpy (&v, from, sizeof v);
    return v;
}

template <typename V>
TOLVANE_INLINE_KERNEL void store (void* to, const V& v) noexcept
{
    std::memcpy (to, &v, sizeof v);
}

// Every lane s (adding s to zeros would lose the sign of −0).
template <typename V, typename Scalar>
TOLVANE_INLINE_KERNEL V broadcast (Scalar s) noexcept
{
    V v;
    for (int l = 0; l < lanes<V>; ++l)
        v[l] = s;
    return v;
}

// Apply (from, to) for each group of Group values of a run, in place or not; the last few
// values go through a padded group, so that every value sees the same code.
template <int Group, void (*Apply) (const float*, float*)>
inline void forEachGroup (const float* in, float* out, int count) noexcept
{
    int i = 0;
    for (; i + Group <= count; i += Group)
        Apply (in + i, out + i);
    if (i < count)
    {
        float padded[static_cast<std::size_t> (Group)] {};
        std::copy (in + i, in + count, padded);
        Apply (padded, padded);
        std::copy (padded, padded + (count - i), out + i);
    }
}

// The two ends of a kernel that works in double precision, for each width: four vectors of
// floats widened to doubles, Math::inPlace on them, and each rounded back to a float. The
// widening is written with each width's own instructions (GCC 12 would split the 256-bit one
// and go through memory), so each wider end is a function of its own, compiled for its
// instruction set and called once per group.
template <typename Math>
TOLVANE_INLINE_KERNEL void eightInDoublesSse2 (const float* from, float* to) noexcept
{
    D2 x[4];
    for (int h = 0; h < 2; ++h)
    {
        const __m128 f = _mm_loadu_ps (from + 4 * h);
        x[2 * h] = reinterpret_cast<D2> (_mm_cvtps_pd (f));
        x[2 * h + 1] = reinterpret_cast<D2> (_mm_cvtps_pd (_mm_movehl_ps (f, f)));
    }
    Math::inPlace (x);
    for (int h = 0; h < 2; ++h)
    {
        const __m128 low = _mm_cvtpd_ps (reinterpret_cast<__m128d> (x[2 * h]));
        const __m128 high = _mm_cvtpd_ps (reinterpret_cast<__m128d> (x[2 * h + 1]));
        _mm_storeu_ps (to + 4 * h, _mm_movelh_ps (low, high));
    }
}

template <typename Math>
TOLVANE_TARGET_AVX inline void sixteenInDoublesAvx (const float* from, float* to) noexcept
{
    D4 x[4];
    for (int v = 0; v < 4; ++v)
        x[v] = reinterpret_cast<D4> (_mm256_cvtps_pd (_mm_loadu_ps (from + 4 * v)));
    Math::inPlace (x);
    for (int v = 0; v < 4; ++v)
        _mm_storeu_ps (to + 4 * v, _mm256_cvtpd_ps (reinterpret_cast<__m256d> (x[v])));
}

template <typename Math>
TOLVANE_TARGET_AVX512 inline void thirtyTwoInDoublesAvx512 (const float* from, float* to) noexcept
{
    D8 x[4];
    for (int v = 0; v < 4; ++v)
    {
        F8 floats; // read here: Clang will not take a 256-bit vector from a function not built for it
        std::memcpy (&floats, from + 8 * v, sizeof floats);
        x[v] = __builtin_convertvector(floats, D8);
    }
    Math::inPlace (x);
    for (int v = 0; v < 4; ++v)
        store (to + 8 * v, __builtin_convertvector(x[v], F8));
}

template <typename Math>
inline void inDoubles (const float* in, float* out, int count, VectorSet set) noexcept
{
    switch (set)
    {
        case VectorSet::avx512:
            return forEachGroup<32, thirtyTwoInDoublesAvx512<Math>> (in, out, count);
        case VectorSet::avx:
        case VectorSet::avx2:
            return forEachGroup<16, sixteenInDoublesAvx<Math>> (in, out, count);
        case VectorSet::sse2:
            break;
    }
    forEachGroup<8, eightInDoublesSse2<Math>> (in, out, count);
}
} // namespace vec
#endif

} // namespace tolvane::fast
