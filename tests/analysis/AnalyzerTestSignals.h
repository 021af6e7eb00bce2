#pragma once

// Generated test signals for the analyzer's suites and benchmarks, and the report they are
// expected to give.

#include <juce_core/juce_core.h>

#include <cmath>
#include <complex>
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

/** 8 s of I-IV-V-I in a major key with a kick on every beat and a noise snap on the off-beats. */
inline std::vector<float> music (double rate, int keyPc, double bpm)
{
    const auto n = (int) (8.0 * rate);
    std::vector<float> out ((size_t) n, 0.0f);
    juce::Random random (1);

    for (auto& v : out)
        v = 0.001f * (2.0f * random.nextFloat() - 1.0f);

    const int degrees[4][3] = { { 0, 4, 7 }, { 5, 9, 12 }, { 7, 11, 14 }, { 0, 4, 7 } };
    const int perChord = n / 4;

    for (int c = 0; c < 4; ++c)
        for (int degree : degrees[c])
            for (int h = 1; h <= 3; ++h)
            {
                const double hz = 440.0 * std::pow (2.0, (60 + keyPc + degree - 69) / 12.0) * h;
                const auto step = std::polar (1.0, juce::MathConstants<double>::twoPi * hz / rate);
                std::complex<double> phasor { 0.05 / h, 0.0 };

                for (int i = 0; i < perChord; ++i, phasor *= step)
                    out[(size_t) (c * perChord + i)] += (float) phasor.imag();
            }

    const double eighthSec = 30.0 / bpm;

    for (int eighth = 0; eighth * eighthSec < 8.0; ++eighth)
    {
        const auto start = (int) (eighth * eighthSec * rate);

        for (int i = 0; i < (int) (0.1 * rate) && start + i < n; ++i)
        {
            const double t = i / rate;
            const double v = eighth % 2 == 0 ? 0.6 * std::exp (-t / 0.05) * std::sin (juce::MathConstants<double>::twoPi * 60.0 * t)
                                             : 0.3 * std::exp (-t / 0.01) * (2.0 * random.nextFloat() - 1.0);
            out[(size_t) (start + i)] += (float) v;
        }
    }

    return out;
}

/** The whole report for digital silence in snapshot mode at 48 kHz. */
constexpr const char* silenceReportAt48k = "Live audio (snapshot, ~8s rolling window, 48000 Hz stereo):\n"
                                           "  RMS (avg level): -120.0 dB\n"
                                           "  Peak (true): -120.0 dBTP (sample peak -120.0 dB)\n"
                                           "  Crest factor (dynamic range proxy): 0.0 dB\n"
                                           "  Stereo width: 0%\n"
                                           "  audioFlux engine: NOT COMPILED — binary is DIY-only\n";
} // namespace analyzertest
