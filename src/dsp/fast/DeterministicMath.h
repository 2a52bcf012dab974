#pragma once

// The engine's own exponentials and hyperbolic tangent. The C library picks one of several
// versions of tanhf, expf and powf when the program starts, depending on the processor,
// and they differ in the last bit; these give the same bits on every x86-64 machine. Each
// is evaluated in double precision with additions, multiplications and one division only
// (never fused), then rounded once to single precision, so the result is the correctly
// rounded value in all but the rarest cases.
//
// The hyperbolic tangent of a run of values runs in vectors of either width (Vectors.h),
// with the same operations lane by lane, so every width gives the bits of the scalar form.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "Vectors.h"

namespace tolvane::fast
{
namespace detail
{
inline constexpr double kLn2Hi = 6.93147180369123816490e-01; // ln 2 to 32 bits: k × kLn2Hi is exact
inline constexpr double kLn2Lo = 1.90821492927058770002e-10;
inline constexpr double kInvLn2 = 1.44269504088896338700e+00;

// e^r − 1 for |r| ≤ ln2 / 2: Taylor to degree 13, whose remainder is below 1e-17.
inline double expm1Reduced (double r) noexcept
{
    double p = 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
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

#if defined(TOLVANE_VECTORS)
// The same formulas, a vector of lanes at a time: the same operations in the same order, so
// they give the same bits as the scalar functions above, at either width.
namespace detail
{
// Round to the nearest integer (ties to even, as the processor's default rounding) by
// adding and taking away 1.5 × 2^52; the sum's low bits then hold the integer itself.
inline constexpr double kRoundingMagic = 6755399441055744.0;

template <typename D>
TOLVANE_INLINE_KERNEL D withBits (const vec::MaskOf<D>& bits) noexcept
{
    return reinterpret_cast<const D&> (bits);
}

template <typename D>
TOLVANE_INLINE_KERNEL vec::MaskOf<D> bitsOf (const D& x) noexcept
{
    return reinterpret_cast<const vec::MaskOf<D>&> (x);
}

// 2^k from k + kRoundingMagic, for a small integer k.
template <typename D>
TOLVANE_INLINE_KERNEL D powerOfTwoFromRounded (const D& kPlusMagic) noexcept
{
    const auto k = bitsOf (kPlusMagic) - bitsOf (vec::broadcast<D> (kRoundingMagic));
    return withBits<D> ((k + 1023) << 52);
}

// The Taylor coefficients of expm1Reduced, highest first.
inline constexpr double kExpm1Coefficients[] = { 1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0,
    1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0,
    1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5 };

// tanh of N vectors at once: each step for all of them before the next, so that the long
// chain of one vector's polynomial does not leave the processor waiting.
template <typename D, std::size_t N>
TOLVANE_INLINE_KERNEL void tanh (D (&x)[N]) noexcept
{
    const auto signBit = bitsOf (vec::broadcast<D> (-0.0));
    const D magic = vec::broadcast<D> (kRoundingMagic);
    const D ten = vec::broadcast<D> (10.0);
    vec::MaskOf<D> sign[N];
    D kPlusMagic[N], r[N], p[N];
    for (std::size_t v = 0; v < N; ++v)
    {
        sign[v] = bitsOf (x[v]) & signBit;
        D a = withBits<D> (bitsOf (x[v]) & ~signBit);
        a = a < ten ? a : ten;
        const D y = a + a;
        kPlusMagic[v] = y * kInvLn2 + magic;
        const D k = kPlusMagic[v] - magic;
        r[v] = (y - k * kLn2Hi) - k * kLn2Lo;
        p[v] = vec::broadcast<D> (kExpm1Coefficients[0]);
    }
    for (std::size_t c = 1; c < std::size (kExpm1Coefficients); ++c)
        for (std::size_t v = 0; v < N; ++v)
            p[v] = p[v] * r[v] + kExpm1Coefficients[c];
    for (std::size_t v = 0; v < N; ++v)
    {
        const D em = (p[v] * r[v]) * r[v] + r[v];
        const D scale = powerOfTwoFromRounded (kPlusMagic[v]);
        const D expm1 = scale * em + (scale - 1.0);
        const D t = expm1 / (expm1 + 2.0);
        x[v] = withBits<D> (bitsOf (t) | sign[v]);
    }
}

struct TanhMath
{
    template <typename D, std::size_t N>
    TOLVANE_INLINE_KERNEL static void inPlace (D (&x)[N]) noexcept
    {
        tanh (x);
    }
};
} // namespace detail

// tanh of `count` values, with the vectors `set` names.
inline void tanhOf (const float* in, float* out, int count, VectorSet set) noexcept
{
    vec::inDoubles<detail::TanhMath> (in, out, count, set);
}
#else
inline void tanhOf (const float* in, float* out, int count, VectorSet) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = tanh (in[i]);
}
#endif

} // namespace tolvane::fast
