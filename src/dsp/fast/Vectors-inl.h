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

// Math::apply on one vector of values, widened to double precision and rounded back.
template <class Math, class D>
HWY_INLINE void applyInDoubles (D d, const float* from, float* to) noexcept
{
    const hn::Rebind<float, D> df;
    hn::StoreU (hn::DemoteTo (df, Math::apply (d, hn::PromoteTo (d, hn::LoadU (df, from)))), df, to);
}

// Math::apply on `count` values, a vector at a time; in place or not. The last few values go
// through a vector padded with zeros, so that every value sees the same code.
template <class Math>
HWY_INLINE void inDoubles (const float* in, float* out, int count) noexcept
{
    constexpr hn::ScalableTag<double> d {};
    const auto lanes = static_cast<int> (hn::Lanes (d));

    int i = 0;
    for (; i + lanes <= count; i += lanes)
        applyInDoubles<Math> (d, in + i, out + i);

    if (i < count)
    {
        float padded[hn::MaxLanes (d)] {};
        std::copy (in + i, in + count, padded);
        applyInDoubles<Math> (d, padded, padded);
        std::copy (padded, padded + (count - i), out + i);
    }
}

} // namespace tolvane::fast::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
