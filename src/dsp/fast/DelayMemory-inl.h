// The delay memory's reads (DelayMemory.h), a vector of positions at a time: each lane does
// exactly what DelayLine::read does at its position. Compiled once for each instruction set
// (see Vectors-inl.h).

#if defined(TOLVANE_DSP_FAST_DELAY_MEMORY_INL_H_) == defined(HWY_TARGET_TOGGLE)
    #ifdef TOLVANE_DSP_FAST_DELAY_MEMORY_INL_H_
        #undef TOLVANE_DSP_FAST_DELAY_MEMORY_INL_H_
    #else
        #define TOLVANE_DSP_FAST_DELAY_MEMORY_INL_H_
    #endif

    #include "Vectors-inl.h"

    #include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace tolvane::fast::HWY_NAMESPACE
{

// Four positions at a time on every instruction set: wider reads were slower, since taps
// that sit side by side in all lanes, which two plain loads read, grow rarer with the width.
inline constexpr std::size_t kReadLanes = 4;

// The memory's samples at `index` and the lanes after it: where they sit side by side, one
// plain load.
template <class D, class VI>
HWY_INLINE hn::Vec<D> samplesAt (D d, const float* memory, VI index, bool sideBySide) noexcept
{
    if (sideBySide)
        return hn::LoadU (d, memory + hn::GetLane (index));
    return hn::GatherIndex (d, memory, index);
}

// One vector of reads, for the write positions from `firstAhead` on (wrapped into the memory).
template <class D>
HWY_INLINE void readVector (D d, const float* memory, int size, int firstAhead, const float* delays, float* out) noexcept
{
    const hn::RebindToSigned<D> di;
    const auto lane = hn::Iota (di, 0);
    const auto zero = hn::Zero (d);
    const auto one = hn::Set (d, 1.0f);
    const auto sizeF = hn::Set (d, static_cast<float> (size));

    // DelayLine::usableDelay: below one sample, one; a NaN or anything not below the longest,
    // the longest.
    const auto delay = hn::LoadU (d, delays);
    const auto longest = hn::Set (d, static_cast<float> (size - 2));
    const auto usable = hn::IfThenElse (hn::Lt (delay, one), one, hn::IfThenElse (hn::Lt (delay, longest), delay, longest));

    const auto ahead = hn::Add (hn::Set (di, firstAhead), lane);
    const auto position = hn::IfThenElse (hn::Lt (ahead, hn::Set (di, size)), ahead, hn::Sub (ahead, hn::Set (di, size)));
    auto at = hn::Sub (hn::ConvertTo (d, position), usable);
    at = hn::IfThenElse (hn::Lt (at, zero), hn::Add (at, sizeF), at);
    at = hn::IfThenElse (hn::Ge (at, sizeF), zero, at);

    const auto i0 = hn::ConvertTo (di, at); // truncated
    const auto frac = hn::Sub (at, hn::ConvertTo (d, i0));
    // A delay that holds or moves slowly reads neighbouring samples in every lane (the spare
    // slot at the end keeps the last one's partner in the memory).
    const bool sideBySide = hn::AllTrue (di, hn::Eq (i0, hn::Add (hn::Set (di, hn::GetLane (i0)), lane)));
    const auto older = samplesAt (d, memory, i0, sideBySide);
    const auto newer = samplesAt (d, memory + 1, i0, sideBySide);
    hn::StoreU (hn::Add (older, hn::Mul (hn::Sub (newer, older), frac)), d, out);
}

// The kernel. The last few positions go through a vector padded with delays of zero: every
// position is read by the same code, and the padding reads stay inside the memory.
inline void readDelays (const float* memory, int size, int writeIndex, const float* delays, float* out, int count) noexcept
{
    constexpr hn::CappedTag<float, kReadLanes> d {};
    const auto lanes = static_cast<int> (hn::Lanes (d));

    int i = 0;
    for (; i + lanes <= count; i += lanes)
        readVector (d, memory, size, writeIndex + i, delays + i, out + i);

    if (i < count)
    {
        float paddedDelays[hn::MaxLanes (d)] {};
        float paddedOut[hn::MaxLanes (d)];
        std::copy (delays + i, delays + count, paddedDelays);
        readVector (d, memory, size, writeIndex + i, paddedDelays, paddedOut);
        std::copy (paddedOut, paddedOut + (count - i), out + i);
    }
}

} // namespace tolvane::fast::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
