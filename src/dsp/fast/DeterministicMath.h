#pragma once

// The engine's own exponentials and hyperbolic tangent. The C library picks one of several
// versions of tanhf, expf and powf when the program starts, depending on the processor,
// and they differ in the last bit; these give the same bits on every machine. Each is
// evaluated in double precision with additions, multiplications and one division only
// (never fused), then rounded once to single precision, so the result is the correctly
// rounded value in all but the rarest cases.
//
// The hyperbolic tangent of a run of values runs in vectors (DeterministicMath-inl.h), with
// the same operations lane by lane, so every instruction set gives the bits of the scalar
// form here.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace tolvane::fast
{
namespace detail
{
inline constexpr double kLn2Hi = 6.93147180369123816490e-01; // ln 2 to 32 bits: k × kLn2Hi is exact
inline constexpr double kLn2Lo = 1.90821492927058770002e-10;
inline constexpr double kInvLn2 = 1.44269504088896338700e+00;

// The Taylor coefficients of e^r − 1 from 1/13! down to 1/2!: beyond degree 13 the remainder
// is below 1e-17 for |r| ≤ ln2 / 2.
inline constexpr double kExpm1Coefficients[] = { 1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0,
    1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0,
    1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5 };

// e^r − 1 for |r| ≤ ln2 / 2.
inline double expm1Reduced (double r) noexcept
{
    double p = kExpm1Coefficients[0];
    for (std::size_t c = 1; c < std::size (kExpm1Coefficients); ++c)
        p = p * r + kExpm1Coefficients[c];
    return (p * r) * r + r;
}

inline double powerOfTwo (int k) noexcept
{
    const auto bits = static_cast<std::uint64_t> (k + 1023) << 52;
    double result;
    std::memcpy (&result, &bits, sizeof result);
    return result;
}

// e^x − 1 for |x| ≤ 700.
inline double expm1 (double x) noexcept
{
    const double k = std::nearbyint (x * kInvLn2);
    const double r = (x - k * kLn2Hi) - k * kLn2Lo;
    const double scale = powerOfTwo (static_cast<int> (k));
    return scale * expm1Reduced (r) + (scale - 1.0);
}
} // namespace detail

// e^x, rounded to single precision; for the filters' coefficients, once per block.
inline float exp (float x) noexcept
{
    const double clamped = std::fmin (std::fmax (static_cast<double> (x), -700.0), 700.0);
    return static_cast<float> (detail::expm1 (clamped) + 1.0);
}

// 10^x, rounded to single precision; for the output gain, once per block.
inline float pow10 (float x) noexcept
{
    const double exponent = static_cast<double> (x) * 2.30258509299404568402; // x ln 10
    return static_cast<float> (detail::expm1 (std::fmin (std::fmax (exponent, -700.0), 700.0)) + 1.0);
}

// tanh x for any finite x (and ±1 beyond ±10, where single precision has reached 1).
inline float tanh (float x) noexcept
{
    const double a = std::fmin (std::fabs (static_cast<double> (x)), 10.0);
    const double em = detail::expm1 (a + a);
    const double t = em / (em + 2.0);
    return static_cast<float> (std::copysign (t, static_cast<double> (x)));
}

} // namespace tolvane::fast
