#pragma once

// While a loop rings down to silence its states pass through denormal values,
// which cost some CPUs a hundred times the usual time per operation and would
// make a decaying tail the most expensive thing a host runs. The chain is
// defined with denormals flushed to zero, on the way in and on the way out.

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
    #include <xmmintrin.h>
    #define TOLVANE_DENORMALS_SSE 1
#endif

namespace tolvane
{

class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
    {
#if defined(TOLVANE_DENORMALS_SSE)
        previous = _mm_getcsr();
        _mm_setcsr (previous | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
        asm volatile("mrs %0, fpcr"
                     : "=r"(previous));
        asm volatile("msr fpcr, %0"
                     :
                     : "r"(previous | kFlushToZero));
#endif
    }

    ~ScopedFlushDenormals()
    {
#if defined(TOLVANE_DENORMALS_SSE)
        _mm_setcsr (previous);
#elif defined(__aarch64__)
        asm volatile("msr fpcr, %0"
                     :
                     : "r"(previous));
#endif
    }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
#if defined(TOLVANE_DENORMALS_SSE)
    static constexpr unsigned kFlushToZero = 0x8000; // MXCSR FTZ
    static constexpr unsigned kDenormalsAreZero = 0x0040; // MXCSR DAZ
    unsigned previous = 0;
#elif defined(__aarch64__)
    static constexpr unsigned long kFlushToZero = 1ul << 24; // FPCR FZ, which covers inputs too
    unsigned long previous = 0;
#endif
};

} // namespace tolvane
