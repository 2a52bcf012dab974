#pragma once

// The engine's own exponentials and hyperbolic tangent. The C library picks one of several
// versions of tanhf, expf and powf when the program starts, depending on the processor,
// and they differ in the last bit; these give the same bits on every x86-64 machine. Each is evaluated in double precision with additions, multiplications and one
// division only (never fused), then rounded once to single precision, so the result is the
// correctly rounded value in all but the rarest cases.
//
// SSE2 is part of every x86-64 processor, so there is no run-time choice of code path;
// elsewhere the same formulas run one value at a time and give the same bits.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TOLVANE_FAST_SSE2 1
#endif

namespace tolvane::fast
{
namespace detail
{
inline constexpr double kLn2Hi = 6.93147180369123816490e-01; // ln 2 to 32 bits: k × kLn2Hi is exact
inline constexpr double kLn2Lo = 1.90821492927058770002e-10;
inline constexpr double kInvLn2 = 1.44269504088896338700e+00;

// e^r − 1 for |r| ≤ ln2 / 2: Taylor to degree 13, whose remainder is below 1e-17.
inline double expm1Reduced(double r) noexcept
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

inline double powerOfTwo(int k) noexcept
{
    const auto bits = static_cast<std::uint64_t>(k + 1023) << 52;
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

// e^x − 1 for |x| ≤ 700.
inline double expm1(double x) noexcept
{
    const double k = std::nearbyint(x * kInvLn2);
    const double r = (x - k * kLn2Hi) - k * kLn2Lo;
    const double scale = powerOfTwo(static_cast<int>(k));
    return scale * expm1Reduced(r) + (scale - 1.0);
}
} // namespace detail

// e^x, rounded to single precision; for the filters' coefficients, once per block.
inline float exp(float x) noexcept
{
    const double clamped = std::fmin(std::fmax(static_cast<double>(x), -700.0), 700.0);
    return static_cast<float>(detail::expm1(clamped) + 1.0);
}

// 10^x, rounded to single precision; for the output gain, once per block.
inline float pow10(float x) noexcept
{
    const double exponent = static_cast<double>(x) * 2.30258509299404568402; // x ln 10
    return static_cast<float>(detail::expm1(std::fmin(std::fmax(exponent, -700.0), 700.0)) + 1.0);
}

// tanh x for any finite x (and ±1 beyond ±10, where single precision has reached 1).
inline float tanh(float x) noexcept
{
    const double a = std::fmin(std::fabs(static_cast<double>(x)), 10.0);
    const double em = detail::expm1(a + a);
    const double t = em / (em + 2.0);
    return static_cast<float>(std::copysign(t, static_cast<double>(x)));
}

#if defined(TOLVANE_FAST_SSE2)
// The same formulas, two lanes at a time: the same operations in the same order, so
// they give the same bits as the scalar functions above.
namespace detail
{
inline __m128d constant(double v) noexcept { return _mm_set1_pd(v); }

// Round to the nearest integer (ties to even, as the processor's default rounding), as
// doubles and as exponent bits of 2^k.
inline __m128d roundToInteger(__m128d x) noexcept
{
    const __m128d magic = constant(6755399441055744.0); // 1.5 × 2^52
    return _mm_sub_pd(_mm_add_pd(x, magic), magic);
}

inline __m128d powerOfTwo(__m128d k) noexcept
{
    const __m128i k32 = _mm_cvtpd_epi32(k); // exact: k is already a small integer
    const __m128i biased = _mm_add_epi32(k32, _mm_set1_epi32(1023));
    const __m128i k64 = _mm_unpacklo_epi32(biased, _mm_setzero_si128());
    return _mm_castsi128_pd(_mm_slli_epi64(k64, 52));
}

inline __m128d horner(__m128d p, __m128d x, double c) noexcept { return _mm_add_pd(_mm_mul_pd(p, x), constant(c)); }

inline __m128d expm1(__m128d x) noexcept
{
    const __m128d k = roundToInteger(_mm_mul_pd(x, constant(kInvLn2)));
    const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(k, constant(kLn2Hi))), _mm_mul_pd(k, constant(kLn2Lo)));
    __m128d p = constant(1.0 / 6227020800.0);
    p = horner(p, r, 1.0 / 479001600.0);
    p = horner(p, r, 1.0 / 39916800.0);
    p = horner(p, r, 1.0 / 3628800.0);
    p = horner(p, r, 1.0 / 362880.0);
    p = horner(p, r, 1.0 / 40320.0);
    p = horner(p, r, 1.0 / 5040.0);
    p = horner(p, r, 1.0 / 720.0);
    p = horner(p, r, 1.0 / 120.0);
    p = horner(p, r, 1.0 / 24.0);
    p = horner(p, r, 1.0 / 6.0);
    p = horner(p, r, 0.5);
    const __m128d em = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(p, r), r), r);
    const __m128d scale = powerOfTwo(k);
    return _mm_add_pd(_mm_mul_pd(scale, em), _mm_sub_pd(scale, constant(1.0)));
}

inline __m128d tanh(__m128d x) noexcept
{
    const __m128d signBit = constant(-0.0);
    const __m128d a = _mm_min_pd(_mm_andnot_pd(signBit, x), constant(10.0));
    const __m128d em = expm1(_mm_add_pd(a, a));
    const __m128d t = _mm_div_pd(em, _mm_add_pd(em, constant(2.0)));
    return _mm_or_pd(t, _mm_and_pd(signBit, x));
}

template <__m128d (*Function)(__m128d)>
inline void applyFourAtATime(const float* in, float* out, int count) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 x = _mm_loadu_ps(in + i);
        const __m128d lo = Function(_mm_cvtps_pd(x));
        const __m128d hi = Function(_mm_cvtps_pd(_mm_movehl_ps(x, x)));
        _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
    }
    for (; i < count; ++i)
    {
        const __m128d y = Function(_mm_set_sd(static_cast<double>(in[i])));
        out[i] = _mm_cvtss_f32(_mm_cvtpd_ps(y));
    }
}
} // namespace detail

inline void tanhOf(const float* in, float* out, int count) noexcept { detail::applyFourAtATime<detail::tanh>(in, out, count); }
#else
inline void tanhOf(const float* in, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = tanh(in[i]);
}
#endif

} // namespace tolvane::fast
