// One push-timer tick at 48 kHz: pull the 960 frames that 20 ms of audio leaves in the ring,
// encode them for the page and build the chunk object (the event's emission is the web view's
// cost, not ours). "share%" is the tick's time as a share of its 20 ms period in percent (goal: under
// 1); the library prints it with an "s" suffix, as it does every inverted rate.
#include <benchmark/benchmark.h>

#include "bridge/StreamingFunctions.h"

#include <cmath>
#include <vector>

namespace
{
constexpr int framesPerTick = 960;
constexpr double tickPeriodSeconds = 0.020;

void pushTimerTick (benchmark::State& state)
{
    AudioStreamer streamer;
    streamer.prepare (48000.0);
    streamer.start();

    std::vector<float> left (framesPerTick), right (framesPerTick);
    for (int i = 0; i < framesPerTick; ++i)
    {
        left[(size_t) i] = (float) std::sin (0.1309 * i);
        right[(size_t) i] = (float) std::cos (0.1309 * i);
    }

    for (auto _ : state)
    {
        // The audio thread's share of the period, not the tick's.
        state.PauseTiming();
        streamer.push (left.data(), right.data(), framesPerTick);
        state.ResumeTiming();

        auto chunk = tovrin::bridge::pullChunkToPush (streamer);
        benchmark::DoNotOptimize (chunk);
    }

    state.counters["share%"] = benchmark::Counter ((double) state.iterations() * tickPeriodSeconds / 100.0,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (pushTimerTick)->Unit (benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
