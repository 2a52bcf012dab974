#pragma once

// The delay line of the engine: the same circular memory and linearly interpolated read as
// DelayLine, with one spare slot at the end that always holds a copy of the first, so that
// the read's second sample never has to wrap. The owner keeps the write position and reads
// a whole run of samples before writing them, as long as every delay in the run is longer
// than the run.

#include "Kernels.h"

#include <algorithm>
#include <cstddef>
#include <vector>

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

    // For `count` positions from the current one on, each with its own delay, what
    // DelayLine::read returns at that position: a vector of positions at a time.
    void readRun (const Kernels& kernels, const float* delays, float* out, int count) const noexcept
    {
        kernels.readDelays (buffer.data(), size, writeIndex, delays, out, count);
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

private:
    // The write position `ahead` samples after the current one (ahead < size).
    int writePositionAhead (int ahead) const noexcept
    {
        const int position = writeIndex + ahead;
        return position >= size ? position - size : position;
    }

    std::vector<float> buffer;
    int size = 0;
    int writeIndex = 0;
};

} // namespace tolvane::fast
