#pragma once

// The tank's 28 first-order all-pass stages, run over a run of samples at once. Each stage
// depends on the one before it only through that stage's output, so stage k can work on
// sample t − k while stage 0 works on sample t: all 28 stages of one step are independent
// and run four to a vector (a "wavefront"); with 256-bit vectors, two chains share each
// vector, four stages of each. Every stage does exactly the arithmetic of AllpassStage, in
// the same order, on each sample, so the output is the same to the bit.

#include "Vectors.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace tolvane::fast
{

class AllpassChain
{
public:
    static constexpr int kStages = 28;

    void reset() noexcept
    {
        inputs.fill (0.0f);
        outputs.fill (0.0f);
    }

    void setCoefficient (float c) noexcept { coefficient = c; }

    // Runs `count` samples through every stage in place, for `Chains` chains (one or two),
    // with the vectors `set` names.
    template <std::size_t Chains>
    static void process (const std::array<AllpassChain*, Chains>& chains, const std::array<float*, Chains>& samples, int count,
        VectorSet set) noexcept
    {
#if defined(TOLVANE_VECTORS)
        if constexpr (Chains == 2)
        {
            if (set == VectorSet::avx2 || set == VectorSet::avx512)
                return processPairAvx2 (chains, samples, count);
            if (set == VectorSet::avx)
                return processPairAvx (chains, samples, count);
        }

        // One chain at a time: its state then fits the sixteen vector registers.
        for (std::size_t c = 0; c < Chains; ++c)
        {
            if (set != VectorSet::sse2)
                processOneAvx (chains[c], samples[c], count);
            else
                processOneSse2 (chains[c], samples[c], count);
        }
#else
        (void) set;
        for (std::size_t c = 0; c < Chains; ++c)
            chains[c]->processStageByStage (samples[c], count);
#endif
    }

private:
    // Stage by stage over the whole run: the same results, one stage's recurrence at a time.
    void processStageByStage (float* x, int count) noexcept
    {
        for (std::size_t k = 0; k < kStages; ++k)
        {
            float x1 = inputs[k];
            float y1 = outputs[k];
            for (int i = 0; i < count; ++i)
            {
                const float in = x[i];
                const float out = coefficient * y1 + (x1 - coefficient * in);
                x1 = in;
                y1 = out;
                x[i] = out;
            }
            inputs[k] = x1;
            outputs[k] = y1;
        }
    }

#if defined(TOLVANE_VECTORS)
    static constexpr int kStagesPerChain = 4; // in each vector
    static constexpr int kVectors = kStages / kStagesPerChain;

    static void processOneSse2 (AllpassChain* chain, float* x, int count) noexcept
    {
        runWavefront<vec::F4> ({ chain }, { x }, count);
    }

    TOLVANE_TARGET_AVX static void processOneAvx (AllpassChain* chain, float* x, int count) noexcept
    {
        runWavefront<vec::F4> ({ chain }, { x }, count);
    }

    TOLVANE_TARGET_AVX static void processPairAvx (const std::array<AllpassChain*, 2>& chains, const std::array<float*, 2>& x,
        int count) noexcept
    {
        runWavefront<vec::F8> (chains, x, count);
    }

    // The same, where one instruction moves each stage's input into place (AVX takes three).
    TOLVANE_TARGET_AVX2 static void processPairAvx2 (const std::array<AllpassChain*, 2>& chains, const std::array<float*, 2>& x,
        int count) noexcept
    {
        runWavefront<vec::F8> (chains, x, count);
    }

    // The state of the chains that share V in registers: stage 4j + l of chain c in lane
    // 4c + l of vector j.
    template <typename V>
    struct Lanes
    {
        static constexpr std::size_t kChains = vec::lanes<V> / kStagesPerChain;
        using Mask = vec::MaskOf<V>;

        V x1[kVectors];
        V y1[kVectors];
        V c;

        TOLVANE_INLINE_KERNEL void load (const std::array<AllpassChain*, kChains>& chains) noexcept
        {
            float lanes[vec::lanes<V>];
            for (int j = 0; j < kVectors; ++j)
            {
                gather (chains, &AllpassChain::inputs, j, lanes);
                x1[j] = vec::load<V> (lanes);
                gather (chains, &AllpassChain::outputs, j, lanes);
                y1[j] = vec::load<V> (lanes);
            }
            for (std::size_t ch = 0; ch < kChains; ++ch)
                for (int l = 0; l < kStagesPerChain; ++l)
                    lanes[ch * kStagesPerChain + static_cast<std::size_t> (l)] = chains[ch]->coefficient;
            c = vec::load<V> (lanes);
        }

        TOLVANE_INLINE_KERNEL void store (const std::array<AllpassChain*, kChains>& chains) const noexcept
        {
            float lanes[vec::lanes<V>];
            for (int j = 0; j < kVectors; ++j)
            {
                vec::store (lanes, x1[j]);
                scatter (lanes, j, &AllpassChain::inputs, chains);
                vec::store (lanes, y1[j]);
                scatter (lanes, j, &AllpassChain::outputs, chains);
            }
        }

        using StageValues = std::array<float, kStages> AllpassChain::*;

        static void gather (const std::array<AllpassChain*, kChains>& chains, StageValues values, int j, float* lanes) noexcept
        {
            for (std::size_t ch = 0; ch < kChains; ++ch)
                std::memcpy (lanes + ch * kStagesPerChain, &((*chains[ch]).*values)[static_cast<std::size_t> (kStagesPerChain * j)],
                    sizeof (float) * kStagesPerChain);
        }

        static void scatter (const float* lanes, int j, StageValues values, const std::array<AllpassChain*, kChains>& chains) noexcept
        {
            for (std::size_t ch = 0; ch < kChains; ++ch)
                std::memcpy (&((*chains[ch]).*values)[static_cast<std::size_t> (kStagesPerChain * j)], lanes + ch * kStagesPerChain,
                    sizeof (float) * kStagesPerChain);
        }

        // In each chain's four lanes [a3, b0, b1, b2]: each stage's input is the previous
        // stage's last output.
        TOLVANE_INLINE_KERNEL static V shiftedIn (const V& a, const V& b) noexcept
        {
            if constexpr (kChains == 1)
                return __builtin_shufflevector (a, b, 3, 4, 5, 6);
            else
                return __builtin_shufflevector (a, b, 3, 8, 9, 10, 7, 12, 13, 14);
        }

        // The chains' inputs where shiftedIn takes them from: the last lane of each chain.
        TOLVANE_INLINE_KERNEL static V inputs (const std::array<float, kChains>& in) noexcept
        {
            V v {};
            for (std::size_t ch = 0; ch < kChains; ++ch)
                v[ch * kStagesPerChain + kStagesPerChain - 1] = in[ch];
            return v;
        }

        TOLVANE_INLINE_KERNEL V stageOutput (const V& in, int j) const noexcept { return c * y1[j] + (x1[j] - c * in); }

        // Highest vector first, so every input is taken from the previous step's outputs.
        TOLVANE_INLINE_KERNEL void step (const V& input) noexcept
        {
            for (int j = kVectors - 1; j >= 0; --j)
            {
                const V in = shiftedIn (j > 0 ? y1[j - 1] : input, y1[j]);
                y1[j] = stageOutput (in, j);
                x1[j] = in;
            }
        }

        // Only the vector where the busy stages begin or end needs a mask; vectors whose
        // stages are all idle keep their state untouched.
        TOLVANE_INLINE_KERNEL void stepPartly (const V& input, int s, int count) noexcept
        {
            Mask stageInChain;
            for (int l = 0; l < vec::lanes<V>; ++l)
                stageInChain[l] = l % kStagesPerChain;

            for (int j = kVectors - 1; j >= 0; --j)
            {
                const int firstStage = kStagesPerChain * j;
                const int lastStage = firstStage + kStagesPerChain - 1;
                if (firstStage > s || lastStage <= s - count)
                    continue;

                const V in = shiftedIn (j > 0 ? y1[j - 1] : input, y1[j]);
                const V out = stageOutput (in, j);
                if (lastStage <= s && firstStage > s - count)
                {
                    y1[j] = out;
                    x1[j] = in;
                    continue;
                }

                // Stage k has started (k < s + 1) and not finished (k > s − count).
                const Mask stage = stageInChain + firstStage;
                const Mask busy = (stage < s + 1) & (stage > s - count);
                y1[j] = busy ? out : y1[j];
                x1[j] = busy ? in : x1[j];
            }
        }

        TOLVANE_INLINE_KERNEL float lastOutput (std::size_t chain) const noexcept
        {
            return y1[kVectors - 1][chain * kStagesPerChain + kStagesPerChain - 1];
        }
    };

    template <typename V>
    TOLVANE_INLINE_KERNEL static void runWavefront (const std::array<AllpassChain*, Lanes<V>::kChains>& chains,
        const std::array<float*, Lanes<V>::kChains>& samples, int count) noexcept
    {
        constexpr std::size_t chainCount = Lanes<V>::kChains;
        Lanes<V> l;
        l.load (chains);

        // Stage k is busy at step s with sample s − k: the first and last steps find some
        // stages idle, which must keep their state.
        const int steps = count + kStages - 1;
        const int fullFrom = kStages - 1;
        const int fullTo = count; // steps in [fullFrom, fullTo) keep every stage busy

        for (int s = 0; s < steps; ++s)
        {
            std::array<float, chainCount> in {};
            if (s < count)
                for (std::size_t ch = 0; ch < chainCount; ++ch)
                    in[ch] = samples[ch][s];

            const V input = Lanes<V>::inputs (in);
            if (s >= fullFrom && s < fullTo)
                l.step (input);
            else
                l.stepPartly (input, s, count);

            if (s >= fullFrom)
                for (std::size_t ch = 0; ch < chainCount; ++ch)
                    samples[ch][s - fullFrom] = l.lastOutput (ch);
        }

        l.store (chains);
    }
#endif

    std::array<float, kStages> inputs {}; // each stage's previous input
    std::array<float, kStages> outputs {}; // and output
    float coefficient = 0.0f;
};

} // namespace tolvane::fast
