#pragma once

#include <benchmark/benchmark.h>

// CPU time per frame (both channels; shown in ns), and seconds of audio per second of work
// (the realtime factor, shown as a rate).
inline void addFrameCounters (benchmark::State& state, int framesPerIteration, double sampleRate)
{
    const auto frames = static_cast<double> (framesPerIteration);
    state.counters["per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsIterationInvariantRate
                                                                  | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}
