#pragma once

#include <functional>

/** Asked by the long loops of an analysis stage: true means the pass is being abandoned (the
    analyzer is shutting down), and the stage may return at once with any result, which nobody
    reads. Empty means never stop. A check is one atomic load, so the stages ask every
    `stopCheckSamples` samples (or a few FFT frames): a pass at the fastest rate then ends within
    a few milliseconds of being asked. */
using StopCheck = std::function<bool()>;

inline constexpr int stopCheckSamples = 1 << 16;

inline bool stopRequested (const StopCheck& stop)
{
    return stop != nullptr && stop();
}
