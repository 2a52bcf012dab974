#pragma once

// The wobble's sine: the single-precision sine of Debian 12's C library (glibc 2.36), step for
// step in plain double-precision arithmetic, with its own constants, so that it gives that
// library's bits on every x86-64 machine and runs a vector of phases at a time.
//
// Why not any other good sine: the tank's loop delay follows the wobble so closely that a
// sine which differs from the library's in the last bit one time in a thousand moves the
// output by 1e-5 within seconds, and the reference chain calls the library. The library's
// processor-specific versions (fused multiply-add) give the same bits as its plain one, and
// this copy gives them too, for every single-precision value below 120 (checked one by one
// when it was written; the tests check every 257th and the quadrant edges).
//
// Exact for |x| < 120, which covers the wobble's phases (0 to 2π); other values, which the
// engine never produces, are handed to the library itself.

#include "Vectors.h"

#include <cmath>
#include <cstddef>

namespace tolvane::fast
{
namespace detail
{
// The library's reduction: n = x · 2/π, to the nearest integer, from a product scaled by 2^24.
inline constexpr double kHalfPiInverseScaled = 0x1.45f306dc9c883p+23; // 2/π · 2^24
inline constexpr double kHalfPi = 0x1.921fb54442d18p+0;

// The polynomials on the reduced argument.
inline constexpr double kCos0 = 1.0;
inline constexpr double kCos1 = -0x1.ffffffd0c621cp-2;
inline constexpr double kCos2 = 0x1.55553e1068f19p-5;
inline constexpr double kCos3 = -0x1.6c087e89a359dp-10;
inline constexpr double kCos4 = 0x1.99343027bf8c3p-16;
inline constexpr double kSin1 = -0x1.555545995a603p-3;
inline constexpr double kSin2 = 0x1.1107605230bc4p-7;
inline constexpr double kSin3 = -0x1.994eb3774cf24p-13;

inline constexpr float kSmallestReduced = 0.75f; // below: no reduction
inline constexpr float kTiny = 0x1p-12f; // below: sin x rounds to x
inline constexpr float kLargestExact = 120.0f;

// x − x³/6 + …, for x already reduced; x2 = x · x.
template <typename T>
TOLVANE_INLINE_KERNEL T sinePolynomial (const T& x, const T& x2) noexcept
{
    const T x3 = x * x2;
    const T s1 = x2 * kSin3 + kSin2;
    const T x7 = x3 * x2;
    const T s = x3 * kSin1 + x;
    return s + x7 * s1;
}

// 1 − x²/2 + …; x2 = x · x.
template <typename T>
TOLVANE_INLINE_KERNEL T cosinePolynomial (const T& x2) noexcept
{
    const T x4 = x2 * x2;
    const T c1 = x2 * kCos1 + kCos0;
    const T c = c1 + x4 * kCos2;
    const T c2 = x2 * kCos4 + kCos3;
    const T x6 = x2 * x4;
    return c + x6 * c2;
}

inline int quadrantOf (double x) noexcept { return (static_cast<int> (x * kHalfPiInverseScaled) + 0x800000) >> 24; }
} // namespace detail

// sinf (x), to the bit.
inline float librarySine (float y) noexcept
{
    using namespace detail;
    const float a = std::fabs (y);
    const auto x = static_cast<double> (y);

    if (a < kSmallestReduced)
        return a < kTiny ? y : static_cast<float> (sinePolynomial (x, x * x));

    if (! (a < kLargestExact))
        return std::sin (y);

    const int n = quadrantOf (x);
    const double reduced = x - static_cast<double> (n) * kHalfPi;
    const double x2 = reduced * reduced;
    // The cosine's sign is that of the half of the circle; the sine's that of the quadrant.
    if (n & 1)
        return static_cast<float> ((n & 2) ? -cosinePolynomial (x2) : cosinePolynomial (x2));
    return static_cast<float> (sinePolynomial ((n & 2) ? -reduced : reduced, x2));
}

#if defined(TOLVANE_VECTORS)
namespace detail
{
// The largest integer not above each lane, exactly, for 0 ≤ x < 2^51: round to the nearest
// by adding and taking away 1.5 × 2^52, then step down where that rounded up.
template <typename D>
TOLVANE_INLINE_KERNEL D floorOf (const D& x) noexcept
{
    const D magic = vec::broadcast<D> (0x1.8p52);
    const D nearest = (x + magic) - magic;
    return nearest > x ? nearest - 1.0 : nearest;
}

// Vectors of phases, each in [0, 120), in place. Each step for all of them before the next,
// so that one vector's long chain does not leave the processor waiting. The quadrant is the
// library's integer arithmetic done in exact double-precision steps: for x ≥ 0, truncating
// the scaled product is its floor, and the shift by 24 bits a floor of a quotient by 2^24.
struct SineMath
{
    template <typename D, std::size_t N>
    TOLVANE_INLINE_KERNEL static void inPlace (D (&x)[N]) noexcept
    {
        D n[N], quadrant[N];
        for (std::size_t v = 0; v < N; ++v)
            n[v] = floorOf (x[v] * kHalfPiInverseScaled);
        for (std::size_t v = 0; v < N; ++v)
            n[v] = floorOf ((n[v] + 0x1p23) * 0x1p-24);
        for (std::size_t v = 0; v < N; ++v)
            quadrant[v] = n[v] - floorOf (n[v] * 0.25) * 4.0; // n mod 4

        for (std::size_t v = 0; v < N; ++v)
        {
            // quadrant is 0, 1, 2 or 3; only ordered comparisons (GCC 12 builds equality
            // tests of 512-bit vectors lane by lane).
            const auto lowerHalf = quadrant[v] > 1.5;
            const auto odd = (lowerHalf ? quadrant[v] - 2.0 : quadrant[v]) > 0.5;

            const D reduced = x[v] - n[v] * kHalfPi;
            const D x2 = reduced * reduced;
            const D cosine = cosinePolynomial (x2);
            const D sine = sinePolynomial (lowerHalf ? -reduced : reduced, x2);
            const D turned = odd ? (lowerHalf ? -cosine : cosine) : sine;

            const D unreduced = x[v] < static_cast<double> (kTiny) ? x[v] : sinePolynomial (x[v], x[v] * x[v]);
            x[v] = x[v] < static_cast<double> (kSmallestReduced) ? unreduced : turned;
        }
    }
};
} // namespace detail

// librarySine of `count` values, with the vectors `set` names; in place or not.
inline void sineOf (const float* in, float* out, int count, VectorSet set) noexcept
{
    // The wobble's phases run from 0 to 2π; a run with any other value (which the engine
    // never makes) goes one value at a time.
    bool allInVectorRange = true;
    for (int i = 0; i < count; ++i)
        allInVectorRange &= in[i] >= 0.0f && in[i] < detail::kLargestExact;
    if (! allInVectorRange)
    {
        for (int i = 0; i < count; ++i)
            out[i] = librarySine (in[i]);
        return;
    }

    vec::inDoubles<detail::SineMath> (in, out, count, set);
}
#else
inline void sineOf (const float* in, float* out, int count, VectorSet) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = librarySine (in[i]);
}
#endif

} // namespace tolvane::fast
