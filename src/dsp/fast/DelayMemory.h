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

namespace tolvane::fast
{

class DelayMemory
{
public:
    // The only operation that allocates.
    void resize(int length)
    {
        size = std::max(length, 0);
        buffer.assign(static_cast<std::size_t>(size) + 1, 0.0f);
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    int length() const noexcept { return size; }

    // The write position `ahead` samples after the current one (ahead < size).
    int writePositionAhead(int ahead) const noexcept
    {
        const int position = writeIndex + ahead;
        return position >= size ? position - size : position;
    }

    // What DelayLine::read returns when its write index is `position`.
    float readAt(int position, float delay) const noexcept
    {
        float at = static_cast<float>(position) - usableDelay(delay);
        if (at < 0.0f)
            at += static_cast<float>(size);
        if (at >= static_cast<float>(size))
            at = 0.0f;

        const int i0 = static_cast<int>(at);
        const float frac = at - static_cast<float>(i0);
        const float older = buffer[static_cast<std::size_t>(i0)];
        return older + (buffer[static_cast<std::size_t>(i0) + 1] - older) * frac;
    }

    // Writes at the current position and steps on.
    void write(float x) noexcept
    {
        buffer[static_cast<std::size_t>(writeIndex)] = x;
        if (writeIndex == 0)
            buffer[static_cast<std::size_t>(size)] = x;
        writeIndex = writeIndex + 1 >= size ? 0 : writeIndex + 1;
    }

private:
    float usableDelay(float delay) const noexcept { return DelayLine::usableDelay(delay, size); }

    std::vector<float> buffer;
    int size = 0;
    int writeIndex = 0;
};

} // namespace tolvane::fast
