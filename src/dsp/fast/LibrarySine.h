#pragma once

// The wobble's sine: the single-precision sine of Debian 12's C library (glibc 2.36), step for
// step in plain double-precision arithmetic, with its own constants, so that it gives that
// library's bits on every machine and runs a vector of phases at a time (LibrarySine-inl.h,
// with the same operations lane by lane).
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
inline double sinePolynomial (double x, double x2) noexcept
{
    const double x3 = x * x2;
    const double s1 = x2 * kSin3 + kSin2;
    const double x7 = x3 * x2;
    const double s = x3 * kSin1 + x;
    return s + x7 * s1;
}

// 1 − x²/2 + …; x2 = x · x.
inline double cosinePolynomial (double x2) noexcept
{
    const double x4 = x2 * x2;
    const double c1 = x2 * kCos1 + kCos0;
    const double c = c1 + x4 * kCos2;
    const double c2 = x2 * kCos4 + kCos3;
    const double x6 = x2 * x4;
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

} // namespace tolvane::fast
