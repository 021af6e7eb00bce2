// Resident memory of the plug-in's processor as a session grows it: prepared at 48 kHz (analyzer
// window, capture and stream rings), then with 8 pads of 10 s of stereo uploaded at 44.1 kHz, then
// after the same pad has been uploaded again 100 times. The counters are MiB above the process's
// resident size before the processor was made (the pad data itself is 3.7 MiB a pad at 48 kHz).
// Linux only: it reads /proc/self/statm.
#include <benchmark/benchmark.h>

#include "core/PluginProcessor.h"

#include <fstream>
#include <random>
#include <unistd.h>

namespace
{
double residentMiB()
{
    std::ifstream statm ("/proc/self/statm");
    long long sizePages = 0, residentPages = 0;
    statm >> sizePages >> residentPages;
    return (double) residentPages * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

void residentMemoryOfAProcessor (benchmark::State& state)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> tenSeconds (441000 * 2);
    for (auto& s : tenSeconds)
        s = dist (rng);

    double prepared = 0, eightPads = 0, reuploaded = 0;

    for (auto _ : state)
    {
        const auto before = residentMiB();
        {
            TovrinProcessor processor;
            processor.prepareToPlay (48000.0, 512);
            prepared = residentMiB() - before;

            for (int i = 0; i < 8; ++i)
                processor.loadPadFromInterleaved ("pad" + juce::String (i), 44100.0, 2, tenSeconds);
            eightPads = residentMiB() - before;

            for (int i = 0; i < 100; ++i)
                processor.loadPadFromInterleaved ("pad0", 44100.0, 2, tenSeconds);
            reuploaded = residentMiB() - before;
        }
    }

    state.counters["prepared_MiB"] = prepared;
    state.counters["eight_pads_MiB"] = eightPads;
    state.counters["after_100_reuploads_MiB"] = reuploaded;
}
} // namespace

// Once per process: a later run would start from the pages the first one freed but kept, and show
// less than a host would see.
BENCHMARK (residentMemoryOfAProcessor)->Iterations (1)->Repetitions (1)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
