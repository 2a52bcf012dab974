// The main function of the benchmarks that run the processor: its parameter tree runs a
// timer, which needs the framework's message manager.

#include "RunBenchmarks.h"

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    return runBenchmarks (argc, argv);
}
