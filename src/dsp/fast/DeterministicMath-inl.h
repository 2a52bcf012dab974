// The hyperbolic tangent of DeterministicMath.h, a vector of values at a time: the same
// operations in the same order, lane by lane, so that every instruction set gives the bits of
// the scalar form. Compiled once for each instruction set (see Vectors-inl.h).

#include "DeterministicMath.h"

#if defined(TOLVANE_DSP_FAST_DETERMINISTIC_MATH_INL_H_) == defined(HWY_TARGET_TOGGLE)
    #ifdef TOLVANE_DSP_FAST_DETERMINISTIC_MATH_INL_H_
        #undef TOLVANE_DSP_FAST_DETERMINISTIC_MATH_INL_H_
    #else
        #define TOLVANE_DSP_FAST_DETERMINISTIC_MATH_INL_H_
    #endif

    #include "Vectors-inl.h"

    #include <cstddef>
    #include <iterator>

HWY_BEFORE_NAMESPACE();
namespace tolvane::fast::HWY_NAMESPACE
{

// 2^k from k + kRoundingMagic, for a small integer k: k + 1023 in the exponent's bits.
template <class D>
HWY_INLINE hn::Vec<D> powerOfTwoFromRounded (D d, hn::Vec<D> kPlusMagic) noexcept
{
    const hn::RebindToUnsigned<D> du;
    const auto k = hn::Sub (hn::BitCast (du, kPlusMagic), hn::BitCast (du, hn::Set (d, kRoundingMagic)));
    return hn::BitCast (d, hn::ShiftLeft<52> (hn::Add (k, hn::Set (du, 1023u))));
}

// tanh, as the scalar form: e^2|x| − 1 over itself plus 2, with the sign of x.
struct Tanh
{
    template <class D, class Each>
    HWY_INLINE static void apply (D d, const Each& each) noexcept
    {
        using V = hn::Vec<D>;
        const auto signBit = hn::SignBit (d);
        const auto magic = hn::Set (d, kRoundingMagic);
        const auto ten = hn::Set (d, 10.0);

        // e^y − 1 for y = 2|x|, reduced to r = y − k ln 2 (k + magic kept for 2^k).
        each ([&] (V& x, V& kPlusMagic, V& r, V& p)
            {
                const auto magnitude = hn::AndNot (signBit, x);
                const auto a = hn::IfThenElse (hn::Lt (magnitude, ten), magnitude, ten);
                const auto y = hn::Add (a, a);
                kPlusMagic = hn::Add (hn::Mul (y, hn::Set (d, detail::kInvLn2)), magic);
                const auto k = hn::Sub (kPlusMagic, magic);
                r = hn::Sub (hn::Sub (y, hn::Mul (k, hn::Set (d, detail::kLn2Hi))), hn::Mul (k, hn::Set (d, detail::kLn2Lo)));
                p = hn::Set (d, detail::kExpm1Coefficients[0]); });
        for (std::size_t c = 1; c < std::size (detail::kExpm1Coefficients); ++c)
        {
            const auto coefficient = hn::Set (d, detail::kExpm1Coefficients[c]);
            each ([&] (V&, V&, V& r, V& p)
                { p = hn::Add (hn::Mul (p, r), coefficient); });
        }
        each ([&] (V& x, V& kPlusMagic, V& r, V& p)
            {
                const auto reduced = hn::Add (hn::Mul (hn::Mul (p, r), r), r);
                const auto scale = powerOfTwoFromRounded (d, kPlusMagic);
                const auto expm1 = hn::Add (hn::Mul (scale, reduced), hn::Sub (scale, hn::Set (d, 1.0)));
                const auto t = hn::Div (expm1, hn::Add (expm1, hn::Set (d, 2.0)));
                x = hn::Or (t, hn::And (x, signBit)); });
    }
};

// The kernel: tanh of `count` values.
inline void tanhOf (const float* in, float* out, int count) noexcept
{
    inDoubles<Tanh> (in, out, count);
}

} // namespace tolvane::fast::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
