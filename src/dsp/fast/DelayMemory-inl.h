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

// As many positions at a time as the vectors hold, up to sixteen (AVX-512). Taps that sit side
// by side in every lane, which two plain loads read, grow rarer with the width, but in the
// engine's benchmark eight and sixteen lanes still read faster than four.
inline constexpr std::size_t kReadLanes = 16;

// Memories up to this many slots (every one the engine makes below 3 MHz) have their slots'
// integer forms read from the bits of the slot plus 2^23: cheaper than a conversion, which
// also fixes up values out of range. Larger ones convert.
inline constexpr int kSlotsReadFromBits = 1 << 23;

// The memory's samples at each lane's slot: where the slots sit side by side, from `first` on,
// one plain load.
template <class D>
HWY_INLINE hn::Vec<D> samplesAt (D d, const float* memory, hn::Vec<D> slot, int first, bool sideBySide, bool slotsFromBits) noexcept
{
    if (sideBySide)
        return hn::LoadU (d, memory + first);

    const hn::RebindToSigned<D> di;
    if (! slotsFromBits)
        return hn::GatherIndex (d, memory, hn::ConvertTo (di, slot));
    const auto magic = hn::Set (d, 0x1p23f);
    return hn::GatherIndex (d, memory, hn::Sub (hn::BitCast (di, hn::Add (slot, magic)), hn::BitCast (di, magic)));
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

    // The slot below the position: what truncation gives for these positions (all ≥ 0), found
    // in floating point, exactly on every instruction set; only the gathers need it as an
    // integer.
    const auto slot = hn::Floor (at);
    const auto frac = hn::Sub (at, slot);
    // A delay that holds or moves slowly reads neighbouring slots in every lane (the spare
    // slot at the end keeps the last one's partner in the memory).
    const float firstSlot = hn::GetLane (slot);
    const bool sideBySide = hn::AllTrue (d, hn::Eq (slot, hn::Add (hn::Set (d, firstSlot), hn::Iota (d, 0.0f))));
    const auto first = static_cast<int> (firstSlot);
    const bool slotsFromBits = size <= kSlotsReadFromBits;
    const auto older = samplesAt (d, memory, slot, first, sideBySide, slotsFromBits);
    const auto newer = samplesAt (d, memory + 1, slot, first, sideBySide, slotsFromBits);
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
