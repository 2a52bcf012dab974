#pragma once

// The delay line of the engine: the same circular memory and linearly interpolated read as
// DelayLine, with one spare slot at the end that always holds a copy of the first, so that
// the read's second sample never has to wrap. The owner keeps the write position and reads
// a whole run of samples before writing them, as long as every delay in the run is longer
// than the run.

#include "../Primitives.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define TOLVANE_DELAY_SSE2 1
#endif

namespace tolvane::fast
{

class DelayMemory
{
public:
    // The only operation that allocates.
    void resize (int length)
    {
        size = std::max (length, 0);
        buffer.assign (static_cast<std::size_t> (size) + 1, 0.0f);
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    // The write position `ahead` samples after the current one (ahead < size).
    int writePositionAhead (int ahead) const noexcept
    {
        const int position = writeIndex + ahead;
        return position >= size ? position - size : position;
    }

    // What DelayLine::read returns when its write index is `position`.
    float readAt (int position, float delay) const noexcept
    {
        float at = static_cast<float> (position) - usableDelay (delay);
        if (at < 0.0f)
            at += static_cast<float> (size);
        if (at >= static_cast<float> (size))
            at = 0.0f;

        const int i0 = static_cast<int> (at);
        const float frac = at - static_cast<float> (i0);
        const float older = buffer[static_cast<std::size_t> (i0)];
        return older + (buffer[static_cast<std::size_t> (i0) + 1] - older) * frac;
    }

    // readAt for `count` positions from the current one on, each with its own delay: the
    // positions four at a time, the same arithmetic as readAt.
    void readRun (const float* delays, float* out, int count) const noexcept
    {
        int i = 0;
#if defined(TOLVANE_DELAY_SSE2)
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 longest = _mm_set1_ps (static_cast<float> (size - 2));
        const __m128 sizeF = _mm_set1_ps (static_cast<float> (size));
        const __m128 zero = _mm_setzero_ps();
        const __m128i lastIndex = _mm_set1_epi32 (size - 1);
        const __m128i sizeI = _mm_set1_epi32 (size);
        alignas (16) int index[4];
        for (; i + 4 <= count; i += 4)
        {
            const __m128 delay = _mm_loadu_ps (delays + i);
            // usableDelay: a NaN fails both comparisons and takes the longest.
            const __m128 belowLongest = _mm_cmplt_ps (delay, longest);
            __m128 usable = _mm_or_ps (_mm_and_ps (belowLongest, delay), _mm_andnot_ps (belowLongest, longest));
            const __m128 belowOne = _mm_cmplt_ps (delay, one);
            usable = _mm_or_ps (_mm_and_ps (belowOne, one), _mm_andnot_ps (belowOne, usable));

            const __m128i ahead = _mm_add_epi32 (_mm_set1_epi32 (writeIndex + i), _mm_setr_epi32 (0, 1, 2, 3));
            const __m128i wrapped = _mm_and_si128 (_mm_cmpgt_epi32 (ahead, lastIndex), sizeI);
            const __m128 position = _mm_cvtepi32_ps (_mm_sub_epi32 (ahead, wrapped));
            __m128 at = _mm_sub_ps (position, usable);
            at = _mm_add_ps (at, _mm_and_ps (_mm_cmplt_ps (at, zero), sizeF));
            at = _mm_andnot_ps (_mm_cmpge_ps (at, sizeF), at);

            const __m128i i0 = _mm_cvttps_epi32 (at);
            const __m128 frac = _mm_sub_ps (at, _mm_cvtepi32_ps (i0));
            const float* b = buffer.data();
            __m128 older, newer;
            // A delay that holds or moves slowly reads four neighbouring samples: two loads
            // instead of eight (the spare slot at the end keeps the second in the memory).
            const int first = _mm_cvtsi128_si32 (i0);
            const __m128i neighbours = _mm_add_epi32 (_mm_set1_epi32 (first), _mm_setr_epi32 (0, 1, 2, 3));
            if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (i0, neighbours)) == 0xffff)
            {
                older = _mm_loadu_ps (b + first);
                newer = _mm_loadu_ps (b + first + 1);
            }
            else
            {
                _mm_store_si128 (reinterpret_cast<__m128i*> (index), i0);
                older = _mm_setr_ps (b[index[0]], b[index[1]], b[index[2]], b[index[3]]);
                newer = _mm_setr_ps (b[index[0] + 1], b[index[1] + 1], b[index[2] + 1], b[index[3] + 1]);
            }
            _mm_storeu_ps (out + i, _mm_add_ps (older, _mm_mul_ps (_mm_sub_ps (newer, older), frac)));
        }
#endif
        for (; i < count; ++i)
            out[i] = readAt (writePositionAhead (i), delays[i]);
    }

    // Writes `count` samples from the current position on and steps past them.
    void writeRun (const float* x, int count) noexcept
    {
        // In at most two contiguous pieces, split where the memory wraps.
        const int beforeWrap = std::min (count, size - writeIndex);
        std::copy (x, x + beforeWrap, buffer.begin() + writeIndex);
        std::copy (x + beforeWrap, x + count, buffer.begin());
        if (writeIndex == 0 || beforeWrap < count)
            buffer[static_cast<std::size_t> (size)] = buffer[0];
        writeIndex = writePositionAhead (count);
    }

    // Writes at the current position and steps on.
    void write (float x) noexcept
    {
        buffer[static_cast<std::size_t> (writeIndex)] = x;
        if (writeIndex == 0)
            buffer[static_cast<std::size_t> (size)] = x;
        writeIndex = writeIndex + 1 >= size ? 0 : writeIndex + 1;
    }

private:
    float usableDelay (float delay) const noexcept { return DelayLine::usableDelay (delay, size); }

    std::vector<float> buffer;
    int size = 0;
    int writeIndex = 0;
};

} // namespace tolvane::fast
