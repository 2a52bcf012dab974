// The all-pass chains' wavefront (AllpassChain.h). Stage 4j + l of a chain sits in lane l of
// the chain's 128-bit block of vector j, so that a lane move within each block hands every
// stage the output of the stage before it; where vectors hold two blocks, two chains share
// them. The seven vectors of a chain's state are seven variables of their own: on SVE, whose
// vectors have no size the compiler knows, they can be neither in an array nor in a class.
// Compiled once for each instruction set (see Vectors-inl.h).

#include "AllpassChain.h"

#if defined(TOLVANE_DSP_FAST_ALLPASS_CHAIN_INL_H_) == defined(HWY_TARGET_TOGGLE)
    #ifdef TOLVANE_DSP_FAST_ALLPASS_CHAIN_INL_H_
        #undef TOLVANE_DSP_FAST_ALLPASS_CHAIN_INL_H_
    #else
        #define TOLVANE_DSP_FAST_ALLPASS_CHAIN_INL_H_
    #endif

    #include "Vectors-inl.h"

    #include <algorithm>
    #include <array>
    #include <cstddef>

HWY_BEFORE_NAMESPACE();
namespace tolvane::fast::HWY_NAMESPACE
{

    #if HWY_TARGET == HWY_SCALAR

// One lane moves nothing: stage by stage over the whole run, one stage's recurrence at a time,
// with the same results.
inline void allpassStageByStage (AllpassChain& chain, float* x, int count) noexcept
{
    const float c = chain.coefficient;
    for (std::size_t k = 0; k < AllpassChain::kStages; ++k)
    {
        float x1 = chain.inputs[k];
        float y1 = chain.outputs[k];
        for (int i = 0; i < count; ++i)
        {
            const float in = x[i];
            const float out = c * y1 + (x1 - c * in);
            x1 = in;
            y1 = out;
            x[i] = out;
        }
        chain.inputs[k] = x1;
        chain.outputs[k] = y1;
    }
}

inline void allpass (AllpassChain* const* chains, float* const* samples, int chainCount, int count) noexcept
{
    for (int ch = 0; ch < chainCount; ++ch)
        allpassStageByStage (*chains[ch], samples[ch], count);
}

    #else

inline constexpr int kStagesPerBlock = 4;
static_assert (AllpassChain::kStages == 7 * kStagesPerBlock, "the wavefront below names seven vectors");

using StageValues = std::array<float, AllpassChain::kStages> AllpassChain::*;

// Vector j of the chains' `values`.
template <std::size_t kChains, class D>
HWY_INLINE hn::Vec<D> loadStages (D d, AllpassChain* const* chains, StageValues values, int j) noexcept
{
    float lanes[hn::MaxLanes (d)] {};
    for (std::size_t ch = 0; ch < kChains; ++ch)
        std::copy_n ((chains[ch]->*values).begin() + kStagesPerBlock * j, kStagesPerBlock, lanes + kStagesPerBlock * ch);
    return hn::LoadU (d, lanes);
}

template <std::size_t kChains, class D>
HWY_INLINE void storeStages (D d, hn::Vec<D> v, AllpassChain* const* chains, StageValues values, int j) noexcept
{
    float lanes[hn::MaxLanes (d)];
    hn::StoreU (v, d, lanes);
    for (std::size_t ch = 0; ch < kChains; ++ch)
        std::copy_n (lanes + kStagesPerBlock * ch, kStagesPerBlock, (chains[ch]->*values).begin() + kStagesPerBlock * j);
}

// Each chain's coefficient in each of its block's lanes.
template <std::size_t kChains, class D>
HWY_INLINE hn::Vec<D> coefficients (D d, AllpassChain* const* chains) noexcept
{
    float lanes[hn::MaxLanes (d)] {};
    for (std::size_t ch = 0; ch < kChains; ++ch)
        std::fill_n (lanes + kStagesPerBlock * ch, kStagesPerBlock, chains[ch]->coefficient);
    return hn::LoadU (d, lanes);
}

// Each chain's sample of step s in its block, where the first stage takes it from (the last
// lane); nothing once the run's samples are all in.
template <std::size_t kChains, class D>
HWY_INLINE hn::Vec<D> inputOfStep (D d, float* const* samples, int s, int count) noexcept
{
    if (s >= count)
        return hn::Zero (d);
    if constexpr (kChains == 1)
        return hn::Set (d, samples[0][s]);
    else
        return hn::OddEvenBlocks (hn::Set (d, samples[1][s]), hn::Set (d, samples[0][s]));
}

// Each chain's last stage's output, from the last lane of its block of the last vector.
template <std::size_t kChains, class D>
HWY_INLINE void storeLastOutputs (D d, hn::Vec<D> last, float* const* samples, int at) noexcept
{
    float lanes[hn::MaxLanes (d)];
    hn::StoreU (last, d, lanes);
    for (std::size_t ch = 0; ch < kChains; ++ch)
        samples[ch][at] = lanes[kStagesPerBlock * ch + kStagesPerBlock - 1];
}

// Vector j's stages take one step. Each stage's input is the previous stage's last output: in
// each block, [a3, b0, b1, b2] of the previous vector a (or the input) and this one b. In the
// steps where some stages are idle (the first and last of a run), those keep their state;
// only the vector where the busy stages begin or end needs a mask.
template <bool kAllBusy, class D, class V>
HWY_INLINE void stepVector (D d, V c, V previous, V& x1, V& y1, int j, int s, int count) noexcept
{
    const int firstStage = kStagesPerBlock * j;
    const int lastStage = firstStage + kStagesPerBlock - 1;
    if (! kAllBusy && (firstStage > s || lastStage <= s - count))
        return;

    const V in = hn::CombineShiftRightLanes<kStagesPerBlock - 1> (d, y1, previous);
    const V out = hn::Add (hn::Mul (c, y1), hn::Sub (x1, hn::Mul (c, in)));
    if (kAllBusy || (lastStage <= s && firstStage > s - count))
    {
        y1 = out;
        x1 = in;
        return;
    }

    // Stage k has started (k < s + 1) and not finished (k > s − count).
    const hn::RebindToSigned<D> di;
    const auto stage = hn::Add (hn::And (hn::Iota (di, 0), hn::Set (di, kStagesPerBlock - 1)), hn::Set (di, firstStage));
    const auto busy = hn::RebindMask (d, hn::And (hn::Lt (stage, hn::Set (di, s + 1)), hn::Gt (stage, hn::Set (di, s - count))));
    y1 = hn::IfThenElse (busy, out, y1);
    x1 = hn::IfThenElse (busy, in, x1);
}

// All seven vectors take one step, the highest first, so that every stage takes its input
// from the previous step's outputs.
template <bool kAllBusy, class D, class V>
HWY_INLINE void stepAll (D d, V c, V input, int s, int count, V& x0, V& y0, V& x1, V& y1, V& x2, V& y2, V& x3, V& y3, V& x4,
    V& y4, V& x5, V& y5, V& x6, V& y6) noexcept
{
    stepVector<kAllBusy> (d, c, y5, x6, y6, 6, s, count);
    stepVector<kAllBusy> (d, c, y4, x5, y5, 5, s, count);
    stepVector<kAllBusy> (d, c, y3, x4, y4, 4, s, count);
    stepVector<kAllBusy> (d, c, y2, x3, y3, 3, s, count);
    stepVector<kAllBusy> (d, c, y1, x2, y2, 2, s, count);
    stepVector<kAllBusy> (d, c, y0, x1, y1, 1, s, count);
    stepVector<kAllBusy> (d, c, input, x0, y0, 0, s, count);
}

// `kChains` chains (one for each 128-bit block of D) over `count` samples, in place. Stage k
// is busy at step s with sample s − k.
template <std::size_t kChains, class D>
HWY_INLINE void runWavefront (D d, AllpassChain* const* chains, float* const* samples, int count) noexcept
{
    using V = hn::Vec<D>;
    const V c = coefficients<kChains> (d, chains);
    V x0 = loadStages<kChains> (d, chains, &AllpassChain::inputs, 0);
    V x1 = loadStages<kChains> (d, chains, &AllpassChain::inputs, 1);
    V x2 = loadStages<kChains> (d, chains, &AllpassChain::inputs, 2);
    V x3 = loadStages<kChains> (d, chains, &AllpassChain::inputs, 3);
    V x4 = loadStages<kChains> (d, chains, &AllpassChain::inputs, 4);
    V x5 = loadStages<kChains> (d, chains, &AllpassChain::inputs, 5);
    V x6 = loadStages<kChains> (d, chains, &AllpassChain::inputs, 6);
    V y0 = loadStages<kChains> (d, chains, &AllpassChain::outputs, 0);
    V y1 = loadStages<kChains> (d, chains, &AllpassChain::outputs, 1);
    V y2 = loadStages<kChains> (d, chains, &AllpassChain::outputs, 2);
    V y3 = loadStages<kChains> (d, chains, &AllpassChain::outputs, 3);
    V y4 = loadStages<kChains> (d, chains, &AllpassChain::outputs, 4);
    V y5 = loadStages<kChains> (d, chains, &AllpassChain::outputs, 5);
    V y6 = loadStages<kChains> (d, chains, &AllpassChain::outputs, 6);

    const int lastStage = AllpassChain::kStages - 1;
    const int steps = count + lastStage;
    for (int s = 0; s < steps; ++s)
    {
        const V input = inputOfStep<kChains> (d, samples, s, count);
        if (s >= lastStage && s < count)
            stepAll<true> (d, c, input, s, count, x0, y0, x1, y1, x2, y2, x3, y3, x4, y4, x5, y5, x6, y6);
        else
            stepAll<false> (d, c, input, s, count, x0, y0, x1, y1, x2, y2, x3, y3, x4, y4, x5, y5, x6, y6);

        if (s >= lastStage)
            storeLastOutputs<kChains> (d, y6, samples, s - lastStage);
    }

    storeStages<kChains> (d, x0, chains, &AllpassChain::inputs, 0);
    storeStages<kChains> (d, x1, chains, &AllpassChain::inputs, 1);
    storeStages<kChains> (d, x2, chains, &AllpassChain::inputs, 2);
    storeStages<kChains> (d, x3, chains, &AllpassChain::inputs, 3);
    storeStages<kChains> (d, x4, chains, &AllpassChain::inputs, 4);
    storeStages<kChains> (d, x5, chains, &AllpassChain::inputs, 5);
    storeStages<kChains> (d, x6, chains, &AllpassChain::inputs, 6);
    storeStages<kChains> (d, y0, chains, &AllpassChain::outputs, 0);
    storeStages<kChains> (d, y1, chains, &AllpassChain::outputs, 1);
    storeStages<kChains> (d, y2, chains, &AllpassChain::outputs, 2);
    storeStages<kChains> (d, y3, chains, &AllpassChain::outputs, 3);
    storeStages<kChains> (d, y4, chains, &AllpassChain::outputs, 4);
    storeStages<kChains> (d, y5, chains, &AllpassChain::outputs, 5);
    storeStages<kChains> (d, y6, chains, &AllpassChain::outputs, 6);
}

// The kernel. Two chains share vectors of two blocks where the processor has them; otherwise
// one chain at a time, whose state then fits sixteen vector registers.
inline void allpass (AllpassChain* const* chains, float* const* samples, int chainCount, int count) noexcept
{
    constexpr hn::CappedTag<float, 2 * kStagesPerBlock> twoBlocks {};
    if constexpr (hn::MaxLanes (twoBlocks) == 2 * kStagesPerBlock)
    {
        if (chainCount == 2 && hn::Lanes (twoBlocks) == 2 * kStagesPerBlock)
            return runWavefront<2> (twoBlocks, chains, samples, count);
    }

    constexpr hn::FixedTag<float, kStagesPerBlock> oneBlock {};
    for (int ch = 0; ch < chainCount; ++ch)
        runWavefront<1> (oneBlock, chains + ch, samples + ch, count);
}

    #endif

} // namespace tolvane::fast::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
