// What the vector kernels of each instruction set share. Highway compiles this once for each
// instruction set (foreach_target.h in Kernels.cpp), hence the guard that lets it in again for
// each of them.

#if defined(TOLVANE_DSP_FAST_VECTORS_INL_H_) == defined(HWY_TARGET_TOGGLE)
    #ifdef TOLVANE_DSP_FAST_VECTORS_INL_H_
        #undef TOLVANE_DSP_FAST_VECTORS_INL_H_
    #else
        #define TOLVANE_DSP_FAST_VECTORS_INL_H_
    #endif

    #include <hwy/highway.h>

    #include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace tolvane::fast::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Adding 1.5 × 2^52 to a double below 2^51 in magnitude rounds it to a whole number (ties to
// even, as the processor's default rounding), held in the sum's low bits; taking it away again
// leaves that whole number.
inline constexpr double kRoundingMagic = 0x1.8p52;

// `step` for each vector's four variables in turn, for any number of vectors. A kernel that
// takes its vectors through each step together keeps the processor busy: the long chain of
// one vector's dependent steps would leave it waiting. Variables, not arrays: SVE's vectors,
// whose size the compiler does not know, cannot be the elements of one.
template <class Step>
HWY_INLINE void inTurn (const Step&) noexcept
{
}

template <class Step, class V, class... Rest>
HWY_INLINE void inTurn (const Step& step, V& x, V& a, V& b, V& c, Rest&... rest) noexcept
{
    step (x, a, b, c);
    inTurn (step, rest...);
}

// Math::apply on `count` values, widened to double precision and rounded back to single, four
// vectors at a time, in place or not. Math::apply takes them through its steps with `each`,
// which calls a step for each vector's value x and three variables of its own. The last few
// values go through vectors padded with zeros, so that every value sees the same code.
template <class Math>
HWY_INLINE void inDoubles (const float* in, float* out, int count) noexcept
{
    constexpr hn::ScalableTag<double> d {};
    const hn::Rebind<float, decltype (d)> df;
    const auto lanes = static_cast<int> (hn::Lanes (d));

    const auto fourVectors = [&] (const float* from, float* to)
    {
        auto x0 = hn::PromoteTo (d, hn::LoadU (df, from));
        auto x1 = hn::PromoteTo (d, hn::LoadU (df, from + lanes));
        auto x2 = hn::PromoteTo (d, hn::LoadU (df, from + 2 * lanes));
        auto x3 = hn::PromoteTo (d, hn::LoadU (df, from + 3 * lanes));
        auto a0 = x0, a1 = x1, a2 = x2, a3 = x3;
        auto b0 = x0, b1 = x1, b2 = x2, b3 = x3;
        auto c0 = x0, c1 = x1, c2 = x2, c3 = x3;
        Math::apply (d, [&] (const auto& step)
            { inTurn (step, x0, a0, b0, c0, x1, a1, b1, c1, x2, a2, b2, c2, x3, a3, b3, c3); });
        hn::StoreU (hn::DemoteTo (df, x0), df, to);
        hn::StoreU (hn::DemoteTo (df, x1), df, to + lanes);
        hn::StoreU (hn::DemoteTo (df, x2), df, to + 2 * lanes);
        hn::StoreU (hn::DemoteTo (df, x3), df, to + 3 * lanes);
    };

    int i = 0;
    for (; i + 4 * lanes <= count; i += 4 * lanes)
        fourVectors (in + i, out + i);

    if (i < count)
    {
        float padded[4 * hn::MaxLanes (d)] {};
        std::copy (in + i, in + count, padded);
        fourVectors (padded, padded);
        std::copy (padded, padded + (count - i), out + i);
    }
}

} // namespace tolvane::fast::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
