#pragma once

// The tank's first-order all-pass stages, run over a run of samples at once. Each stage
// depends on the one before it only through that stage's output, so stage k can work on
// sample t − k while stage 0 works on sample t: all the stages of one step are independent
// and run four to a vector (a "wavefront", AllpassChain-inl.h); where the vectors hold 256
// bits, two chains share each vector, four stages of each. Every stage does exactly the
// arithmetic of AllpassStage, in the same order, on each sample, so the output is the same to
// the bit.

#include "../Constants.h"
#include "Kernels.h"

#include <array>
#include <cstddef>

namespace tolvane::fast
{

struct AllpassChain
{
    static constexpr int kStages = tank::kDispersionStages;

    std::array<float, kStages> inputs {}; // each stage's previous input
    std::array<float, kStages> outputs {}; // and output
    float coefficient = 0.0f;

    void reset() noexcept
    {
        inputs.fill (0.0f);
        outputs.fill (0.0f);
    }

    void setCoefficient (float c) noexcept { coefficient = c; }

    // Runs `count` samples through every stage in place, for `Chains` chains (one or two).
    template <std::size_t Chains>
    static void process (const Kernels& kernels, const std::array<AllpassChain*, Chains>& chains,
        const std::array<float*, Chains>& samples, int count) noexcept
    {
        kernels.allpass (chains.data(), samples.data(), static_cast<int> (Chains), count);
    }
};

} // namespace tolvane::fast
