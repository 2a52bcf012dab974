#pragma once

// While a loop rings down to silence its states pass through denormal values,
// which cost some CPUs a hundred times the usual time per operation and would
// make a decaying tail the most expensive thing a host runs. The chain is
// defined with denormals flushed to zero, on the way in and on the way out.
//
// Flushing changes results, so a processor or compiler on which it cannot be done
// would give other bits than every other system: the build stops there instead of
// quietly doing without.

#if defined(_MSC_VER) && (defined(_M_ARM64) || defined(_M_ARM64EC))
    // MSVC has no inline assembly on ARM64; its C library sets FPCR's FZ through the
    // denormal control of _controlfp_s. (ARM64EC also defines _M_X64, hence first.)
    #include <float.h>
    #define TOLVANE_DENORMALS_MSVC_ARM64 1
#elif defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
    #include <xmmintrin.h>
    #define TOLVANE_DENORMALS_SSE 1
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
    #define TOLVANE_DENORMALS_AARCH64_ASM 1
#else
    #error "Denormals.h: no way to flush denormals to zero is known for this processor and compiler"
#endif

namespace tolvane
{

class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
    {
#if defined(TOLVANE_DENORMALS_MSVC_ARM64)
        _controlfp_s (&previous, 0, 0);
        unsigned int ignored = 0;
        _controlfp_s (&ignored, _DN_FLUSH, _MCW_DN);
#elif defined(TOLVANE_DENORMALS_SSE)
        previous = _mm_getcsr();
        _mm_setcsr (previous | kFlushToZero | kDenormalsAreZero);
#elif defined(TOLVANE_DENORMALS_AARCH64_ASM)
        asm volatile("mrs %0, fpcr"
                     : "=r"(previous));
        asm volatile("msr fpcr, %0"
                     :
                     : "r"(previous | kFlushToZero));
#endif
    }

    ~ScopedFlushDenormals()
    {
#if defined(TOLVANE_DENORMALS_MSVC_ARM64)
        unsigned int ignored = 0;
        _controlfp_s (&ignored, previous & _MCW_DN, _MCW_DN);
#elif defined(TOLVANE_DENORMALS_SSE)
        _mm_setcsr (previous);
#elif defined(TOLVANE_DENORMALS_AARCH64_ASM)
        asm volatile("msr fpcr, %0"
                     :
                     : "r"(previous));
#endif
    }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
#if defined(TOLVANE_DENORMALS_MSVC_ARM64)
    unsigned int previous = 0; // the C library's control word; only its _MCW_DN bits are restored
#elif defined(TOLVANE_DENORMALS_SSE)
    static constexpr unsigned kFlushToZero = 0x8000; // MXCSR FTZ
    static constexpr unsigned kDenormalsAreZero = 0x0040; // MXCSR DAZ
    unsigned previous = 0;
#elif defined(TOLVANE_DENORMALS_AARCH64_ASM)
    static constexpr unsigned long kFlushToZero = 1ul << 24; // FPCR FZ, which covers inputs too
    unsigned long previous = 0;
#endif
};

} // namespace tolvane
