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
#include <cstddef>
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

#if defined(TOLVANE_FAST_SSE2)
// The same formulas, two lanes at a time: the same operations in the same order, so
// they give the same bits as the scalar functions above.
namespace detail
{
inline __m128d constant (double v) noexcept { return _mm_set1_pd (v); }

// Round to the nearest integer (ties to even, as the processor's default rounding), as
// doubles and as exponent bits of 2^k.
inline __m128d roundToInteger (__m128d x) noexcept
{
    const __m128d magic = constant (6755399441055744.0); // 1.5 × 2^52
    return _mm_sub_pd (_mm_add_pd (x, magic), magic);
}

inline __m128d powerOfTwo (__m128d k) noexcept
{
    const __m128i k32 = _mm_cvtpd_epi32 (k); // exact: k is already a small integer
    const __m128i biased = _mm_add_epi32 (k32, _mm_set1_epi32 (1023));
    const __m128i k64 = _mm_unpacklo_epi32 (biased, _mm_setzero_si128());
    return _mm_castsi128_pd (_mm_slli_epi64 (k64, 52));
}

inline __m128d horner (__m128d p, __m128d x, double c) noexcept { return _mm_add_pd (_mm_mul_pd (p, x), constant (c)); }

// The Taylor coefficients of expm1Reduced, highest first.
inline constexpr double kExpm1Coefficients[] = { 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0,
    1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0,
    1.0 / 24.0, 1.0 / 6.0, 0.5 };

// tanh of N vectors at once: each step for all of them before the next, so that the long
// chain of one vector's polynomial does not leave the processor waiting.
template <std::size_t N>
inline void tanh (__m128d (&x)[N]) noexcept
{
    const __m128d signBit = constant (-0.0);
    __m128d sign[N], k[N], r[N], p[N];
    for (std::size_t v = 0; v < N; ++v)
    {
        sign[v] = _mm_and_pd (signBit, x[v]);
        const __m128d a = _mm_min_pd (_mm_andnot_pd (signBit, x[v]), constant (10.0));
        const __m128d y = _mm_add_pd (a, a);
        k[v] = roundToInteger (_mm_mul_pd (y, constant (kInvLn2)));
        r[v] = _mm_sub_pd (_mm_sub_pd (y, _mm_mul_pd (k[v], constant (kLn2Hi))), _mm_mul_pd (k[v], constant (kLn2Lo)));
        p[v] = constant (1.0 / 6227020800.0);
    }
    for (const double c : kExpm1Coefficients)
        for (std::size_t v = 0; v < N; ++v)
            p[v] = horner (p[v], r[v], c);
    for (std::size_t v = 0; v < N; ++v)
    {
        const __m128d em = _mm_add_pd (_mm_mul_pd (_mm_mul_pd (p[v], r[v]), r[v]), r[v]);
        const __m128d scale = powerOfTwo (k[v]);
        const __m128d expm1 = _mm_add_pd (_mm_mul_pd (scale, em), _mm_sub_pd (scale, constant (1.0)));
        const __m128d t = _mm_div_pd (expm1, _mm_add_pd (expm1, constant (2.0)));
        x[v] = _mm_or_pd (t, sign[v]);
    }
}

inline void tanhOfEight (const float* in, float* out) noexcept
{
    const __m128 a = _mm_loadu_ps (in);
    const __m128 b = _mm_loadu_ps (in + 4);
    __m128d x[4] { _mm_cvtps_pd (a), _mm_cvtps_pd (_mm_movehl_ps (a, a)), _mm_cvtps_pd (b), _mm_cvtps_pd (_mm_movehl_ps (b, b)) };
    tanh (x);
    _mm_storeu_ps (out, _mm_movelh_ps (_mm_cvtpd_ps (x[0]), _mm_cvtpd_ps (x[1])));
    _mm_storeu_ps (out + 4, _mm_movelh_ps (_mm_cvtpd_ps (x[2]), _mm_cvtpd_ps (x[3])));
}

inline float tanhOfOne (float in) noexcept
{
    __m128d x[1] { _mm_set_sd (static_cast<double> (in)) };
    tanh (x);
    return _mm_cvtss_f32 (_mm_cvtpd_ps (x[0]));
}
} // namespace detail

inline void tanhOf (const float* in, float* out, int count) noexcept
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
        detail::tanhOfEight (in + i, out + i);
    for (; i < count; ++i)
        out[i] = detail::tanhOfOne (in[i]);
}
#else
inline void tanhOf (const float* in, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = tanh (in[i]);
}
#endif

} // namespace tolvane::fast
