#pragma once

// Generated test signals for the analyzer's suites, and the report they are expected to give.

#include <cmath>
#include <random>
#include <vector>

namespace analyzertest
{
constexpr double twoPi = 6.283185307179586;

/** amplitude × sin(2π f i / rate + phase), computed in double, stored as float. */
inline std::vector<float> sine (double frequency, double amplitude, double rate, int numSamples, double phase = 0.0)
{
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (twoPi * frequency * i / rate + phase));
    return x;
}

/** Uniform noise in [-amplitude, amplitude) from a fixed seed. */
inline std::vector<float> noise (double amplitude, int numSamples, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution ((float) -amplitude, (float) amplitude);
    std::vector<float> x ((size_t) numSamples);
    for (auto& sample : x)
        sample = distribution (generator);
    return x;
}

/** A sine whose amplitude rises linearly from `from` to `to` over the signal. */
inline std::vector<float> risingSine (double frequency, double from, double to, double rate, int numSamples)
{
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const double amplitude = from + (to - from) * i / numSamples;
        x[(size_t) i] = (float) (amplitude * std::sin (twoPi * frequency * i / rate));
    }
    return x;
}

inline double dbToGain (double db)
{
    return std::pow (10.0, db / 20.0);
}

/** The whole report for digital silence in snapshot mode at 48 kHz. */
constexpr const char* silenceReportAt48k = "Live audio (snapshot, ~8s rolling window, 48000 Hz stereo):\n"
                                           "  RMS (avg level): -120.0 dB\n"
                                           "  Peak (true): -120.0 dBTP (sample peak -120.0 dB)\n"
                                           "  Crest factor (dynamic range proxy): 0.0 dB\n"
                                           "  Stereo width: 0%\n"
                                           "  audioFlux engine: NOT COMPILED — binary is DIY-only\n";
} // namespace analyzertest
