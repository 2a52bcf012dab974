// The kernels' table for each instruction set, and the one place where the engine's
// instruction set is chosen: Highway compiles this file once for each instruction set it
// targets (foreach_target.h includes it again for each) and picks the best the processor has.

#include "Kernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/fast/Kernels.cpp"
#include <hwy/foreach_target.h> // must come before highway.h

#include <hwy/highway.h>

#include "AllpassChain-inl.h"
#include "DelayMemory-inl.h"
#include "DeterministicMath-inl.h"
#include "LibrarySine-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tolvane::fast::HWY_NAMESPACE
{

const Kernels* kernelsOfThisTarget()
{
    static const Kernels kernels { HWY_TARGET, hwy::TargetName (HWY_TARGET), &tanhOf, &sineOf, &readDelays, &allpass };
    return &kernels;
}

} // namespace tolvane::fast::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tolvane::fast
{

HWY_EXPORT (kernelsOfThisTarget);

const Kernels& bestKernels() noexcept
{
    return *HWY_DYNAMIC_DISPATCH (kernelsOfThisTarget)();
}

std::vector<const Kernels*> kernelsOfEveryTarget()
{
    std::vector<const Kernels*> every;
    for (const auto target : hwy::SupportedAndGeneratedTargets())
    {
        hwy::SetSupportedTargetsForTest (target);
        every.push_back (HWY_DYNAMIC_DISPATCH (kernelsOfThisTarget)());
    }
    hwy::SetSupportedTargetsForTest (0);
    return every;
}

} // namespace tolvane::fast
#endif
