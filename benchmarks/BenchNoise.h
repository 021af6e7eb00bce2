#pragma once

#include <random>
#include <vector>

/** Uniform noise in -0.5 … 0.5, the same for the same seed: the benchmarks' test signal. */
inline std::vector<float> benchNoise (size_t count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> samples (count);
    for (auto& s : samples)
        s = dist (rng);
    return samples;
}
