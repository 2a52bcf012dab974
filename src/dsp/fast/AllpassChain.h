#pragma once

// The tank's 28 first-order all-pass stages, run over a run of samples at once. Each stage
// depends on the one before it only through that stage's output, so stage k can work on
// sample t − k while stage 0 works on sample t: all 28 stages of one step are independent
// and run four to a vector (a "wavefront"). Every stage does exactly the arithmetic of
// AllpassStage, in the same order, on each sample, so the output is the same to the bit.

#include <array>
#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define TOLVANE_ALLPASS_SSE2 1
#endif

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

#if defined(TOLVANE_ALLPASS_SSE2)
    // Runs `count` samples through every stage in place, for `Chains` chains at once (their
    // steps interleave, so that neither waits on its own latency).
    template <std::size_t Chains>
    static void process (const std::array<AllpassChain*, Chains>& chains, const std::array<float*, Chains>& samples, int count) noexcept
    {
        std::array<Lanes, Chains> lanes;
        for (std::size_t c = 0; c < Chains; ++c)
            lanes[c].load (*chains[c]);

        // Stage k is busy at step s with sample s − k: the first and last steps find some
        // stages idle, which must keep their state.
        const int steps = count + kStages - 1;
        const int fullFrom = kStages - 1;
        const int fullTo = count; // steps in [fullFrom, fullTo) keep every stage busy

        for (int s = 0; s < steps; ++s)
        {
            const bool everyStageBusy = s >= fullFrom && s < fullTo;
            for (std::size_t c = 0; c < Chains; ++c)
            {
                auto& l = lanes[c];
                float* x = samples[c];
                const float input = s < count ? x[s] : 0.0f;
                if (everyStageBusy)
                    l.step (input);
                else
                    l.stepPartly (input, s, count);
                if (s >= fullFrom)
                    x[s - fullFrom] = l.lastOutput();
            }
        }

        for (std::size_t c = 0; c < Chains; ++c)
            lanes[c].store (*chains[c]);
    }
#else
    template <std::size_t Chains>
    static void process (const std::array<AllpassChain*, Chains>& chains, const std::array<float*, Chains>& samples, int count) noexcept
    {
        for (std::size_t c = 0; c < Chains; ++c)
            chains[c]->processStageByStage (samples[c], count);
    }
#endif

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

#if defined(TOLVANE_ALLPASS_SSE2)
    static constexpr int kVectors = kStages / 4;

    // One chain's state in registers: stage 4j + l in lane l of vector j.
    struct Lanes
    {
        __m128 x1[kVectors];
        __m128 y1[kVectors];
        __m128 c;

        void load (const AllpassChain& chain) noexcept
        {
            for (int j = 0; j < kVectors; ++j)
            {
                x1[j] = _mm_loadu_ps (&chain.inputs[static_cast<std::size_t> (4 * j)]);
                y1[j] = _mm_loadu_ps (&chain.outputs[static_cast<std::size_t> (4 * j)]);
            }
            c = _mm_set1_ps (chain.coefficient);
        }

        void store (AllpassChain& chain) const noexcept
        {
            for (int j = 0; j < kVectors; ++j)
            {
                _mm_storeu_ps (&chain.inputs[static_cast<std::size_t> (4 * j)], x1[j]);
                _mm_storeu_ps (&chain.outputs[static_cast<std::size_t> (4 * j)], y1[j]);
            }
        }

        // [a3, b0, b1, b2]: each stage's input is the previous stage's last output.
        static __m128 shiftedIn (__m128 a, __m128 b) noexcept
        {
            const __m128 t = _mm_shuffle_ps (a, b, _MM_SHUFFLE (0, 0, 3, 3));
            return _mm_shuffle_ps (t, b, _MM_SHUFFLE (2, 1, 2, 0));
        }

        __m128 stageOutput (__m128 in, int j) const noexcept
        {
            return _mm_add_ps (_mm_mul_ps (c, y1[j]), _mm_sub_ps (x1[j], _mm_mul_ps (c, in)));
        }

        // Highest vector first, so every input is taken from the previous step's outputs.
        void step (float input) noexcept
        {
            for (int j = kVectors - 1; j >= 0; --j)
            {
                const __m128 in = shiftedIn (j > 0 ? y1[j - 1] : _mm_set1_ps (input), y1[j]);
                y1[j] = stageOutput (in, j);
                x1[j] = in;
            }
        }

        // Only the vector where the busy stages begin or end needs a mask; vectors whose
        // stages are all idle keep their state untouched.
        void stepPartly (float input, int s, int count) noexcept
        {
            const __m128i upper = _mm_set1_epi32 (s + 1); // stage k has started: k < s + 1
            const __m128i lower = _mm_set1_epi32 (s - count); // and not finished: k > s − count
            for (int j = kVectors - 1; j >= 0; --j)
            {
                const int firstStage = 4 * j;
                const int lastStage = firstStage + 3;
                if (firstStage > s || lastStage <= s - count)
                    continue;

                const __m128 in = shiftedIn (j > 0 ? y1[j - 1] : _mm_set1_ps (input), y1[j]);
                const __m128 out = stageOutput (in, j);
                if (lastStage <= s && firstStage > s - count)
                {
                    y1[j] = out;
                    x1[j] = in;
                    continue;
                }

                const __m128i stage = _mm_add_epi32 (_mm_set1_epi32 (firstStage), _mm_set_epi32 (3, 2, 1, 0));
                const __m128 busy = _mm_castsi128_ps (_mm_and_si128 (_mm_cmplt_epi32 (stage, upper), _mm_cmpgt_epi32 (stage, lower)));
                y1[j] = _mm_or_ps (_mm_and_ps (busy, out), _mm_andnot_ps (busy, y1[j]));
                x1[j] = _mm_or_ps (_mm_and_ps (busy, in), _mm_andnot_ps (busy, x1[j]));
            }
        }

        float lastOutput() const noexcept
        {
            const __m128 last = y1[kVectors - 1];
            return _mm_cvtss_f32 (_mm_shuffle_ps (last, last, _MM_SHUFFLE (3, 3, 3, 3)));
        }
    };
#endif

    std::array<float, kStages> inputs {}; // each stage's previous input
    std::array<float, kStages> outputs {}; // and output
    float coefficient = 0.0f;
};

} // namespace tolvane::fast
