// Guards the meter against outside references at 44.1, 48 and 96 kHz: integrated loudness and
// loudness range against libebur128 on tones, pink noise, level-step sequences of known range,
// quarter-rate tones, a near-full-scale tone, a clipped tone and a square wave; the true peak
// against the ideal peak of the same samples (band-limited reconstruction by heavy
// oversampling), within the usual true-peak meter tolerance of +0.2 / -0.4 dB.
#include <gtest/gtest.h>

#include "analysis/AnalyzerTestSignals.h"
#include "analysis/KWeighting.h"
#include "analysis/LevelReadings.h"
#include "analysis/Loudness.h"
#include "analysis/TruePeak.h"

#include <ebur128.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <string>

using namespace analyzertest;

namespace
{
constexpr double rates[] = { 44100.0, 48000.0, 96000.0 };

struct Stereo
{
    std::vector<float> left, right;
};

Stereo both (std::vector<float> x)
{
    auto copy = x;
    return { std::move (x), std::move (copy) };
}

/** Pink noise (-3 dB per octave) from white noise through a fixed set of one-pole filters. */
std::vector<float> pinkNoise (double rms, int numSamples, unsigned seed)
{
    const auto white = noise (1.0, numSamples, seed);
    std::vector<float> out ((size_t) numSamples);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, sumSquares = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double w = white[(size_t) i];
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        out[(size_t) i] = (float) pink;
        sumSquares += pink * pink;
    }
    const double gain = rms / std::sqrt (sumSquares / numSamples);
    for (auto& v : out)
        v = (float) (v * gain);
    return out;
}

/** A 1 kHz tone whose level steps through the given dBFS values, `seconds` each. */
std::vector<float> levelSteps (std::initializer_list<double> levelsDb, double seconds, double rate)
{
    std::vector<float> out;
    const int segment = (int) (seconds * rate);
    for (auto db : levelsDb)
    {
        // Each segment continues the phase of the one before, so the steps add no clicks.
        const auto offset = (int) out.size();
        for (int i = 0; i < segment; ++i)
            out.push_back ((float) (dbToGain (db) * std::sin (twoPi * 1000.0 * (offset + i) / rate)));
    }
    return out;
}

std::vector<float> clipped (std::vector<float> x, float limit)
{
    for (auto& v : x)
        v = std::clamp (v, -limit, limit);
    return x;
}

std::vector<float> square (double frequency, double amplitude, double rate, int numSamples)
{
    auto x = sine (frequency, 1.0, rate, numSamples, 0.1);
    for (auto& v : x)
        v = (float) (v >= 0.0f ? amplitude : -amplitude);
    return x;
}

struct Reading
{
    double integrated, range;
};

Reading ours (const Stereo& s, double rate)
{
    const int n = (int) s.left.size();
    std::vector<float> kL ((size_t) n), kR ((size_t) n);
    KWeighting (rate).process (s.left.data(), s.right.data(), kL.data(), kR.data(), n);
    WeightedPower power;
    power.prepare (kL.data(), kR.data(), n, rate);
    std::vector<double> blocks;
    gatedBlockLoudness (power, rate, blocks);
    return { integratedLoudness (blocks), snapshotLoudnessRange (power, rate) };
}

Reading libebur128 (const Stereo& s, double rate)
{
    auto* state = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I | EBUR128_MODE_LRA);
    std::vector<float> interleaved (2 * s.left.size());
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        interleaved[2 * i] = s.left[i];
        interleaved[2 * i + 1] = s.right[i];
    }
    ebur128_add_frames_float (state, interleaved.data(), s.left.size());
    Reading r {};
    ebur128_loudness_global (state, &r.integrated);
    ebur128_loudness_range (state, &r.range);
    ebur128_destroy (&state);
    return r;
}

struct LoudnessCase
{
    std::string name;
    std::function<Stereo (double rate)> make;
};

std::vector<LoudnessCase> loudnessCases()
{
    constexpr double seconds = 10.0;
    constexpr double stepSeconds = 20.0; // each level held as long as the range test signals hold it
    const auto tone = [] (double frequency, double db, double phase = 0.0) {
        return [=] (double rate) { return both (sine (frequency, dbToGain (db), rate, (int) (seconds * rate), phase)); };
    };
    return {
        { "Sine1kAtMinus20", tone (1000.0, -20.0) },
        { "Sine1kAtMinus30", tone (1000.0, -30.0) },
        { "PinkNoise", [] (double rate) { const int n = (int) (seconds * rate); return Stereo { pinkNoise (0.1, n, 11), pinkNoise (0.1, n, 12) }; } },
        { "Steps10LU", [] (double rate) { return both (levelSteps ({ -20.0, -30.0 }, stepSeconds, rate)); } },
        { "Steps5LU", [] (double rate) { return both (levelSteps ({ -20.0, -15.0 }, stepSeconds, rate)); } },
        { "Steps20LU", [] (double rate) { return both (levelSteps ({ -40.0, -20.0 }, stepSeconds, rate)); } },
        { "Steps15LU", [] (double rate) { return both (levelSteps ({ -50.0, -35.0, -20.0, -35.0, -50.0 }, stepSeconds, rate)); } },
        { "QuarterRateAt0Degrees", [] (double rate) { return both (sine (rate / 4.0, 0.5, rate, (int) (seconds * rate))); } },
        { "QuarterRateAt45Degrees", [] (double rate) { return both (sine (rate / 4.0, 0.5, rate, (int) (seconds * rate), twoPi / 8.0)); } },
        { "Sine997NearFullScale", tone (997.0, -0.2) },
        { "ClippedSine", [] (double rate) { return both (clipped (sine (1000.0, 1.0, rate, (int) (seconds * rate)), 0.5f)); } },
        { "SquareWave", [] (double rate) { return both (square (1000.0, 0.5, rate, (int) (seconds * rate))); } },
    };
}

void PrintTo (const LoudnessCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoudnessAgainstLibebur128 : public testing::TestWithParam<LoudnessCase>
{
};

TEST_P (LoudnessAgainstLibebur128, IntegratedAndRangeWithinATenthAtEveryRate)
{
    for (double rate : rates)
    {
        const auto signal = GetParam().make (rate);
        const auto reference = libebur128 (signal, rate);
        const auto reading = ours (signal, rate);
        EXPECT_NEAR (reading.integrated, reference.integrated, 0.1) << rate << " Hz";
        EXPECT_NEAR (reading.range, reference.range, 0.1) << rate << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (Signals, LoudnessAgainstLibebur128, testing::ValuesIn (loudnessCases()),
                          [] (const testing::TestParamInfo<LoudnessCase>& param) { return param.param.name; });

//==============================================================================
/** Peak magnitude of the band-limited signal whose samples are one period of `x` (a power of two
    long), read from a 16 times denser grid made by zero-padding its spectrum. */
double idealPeak (const std::vector<float>& x)
{
    constexpr int factor = 16;
    const int n = (int) x.size();
    const int order = juce::roundToInt (std::log2 ((double) n));
    jassert ((1 << order) == n);

    juce::dsp::FFT forward (order), inverse (order + 4);
    std::vector<juce::dsp::Complex<float>> time ((size_t) n), spectrum ((size_t) n);
    for (int i = 0; i < n; ++i)
        time[(size_t) i] = x[(size_t) i];
    forward.perform (time.data(), spectrum.data(), false);

    // Positive frequencies at the start, negative at the end; the Nyquist bin is split between both.
    std::vector<juce::dsp::Complex<float>> padded ((size_t) (factor * n)), dense ((size_t) (factor * n));
    for (int k = 0; k < n / 2; ++k)
        padded[(size_t) k] = spectrum[(size_t) k];
    for (int k = 1; k < n / 2; ++k)
        padded[(size_t) (factor * n - k)] = spectrum[(size_t) (n - k)];
    padded[(size_t) (n / 2)] = spectrum[(size_t) (n / 2)] * 0.5f;
    padded[(size_t) (factor * n - n / 2)] = spectrum[(size_t) (n / 2)] * 0.5f;
    inverse.perform (padded.data(), dense.data(), true);

    double peak = 0.0;
    for (const auto& v : dense)
        peak = std::max (peak, (double) std::abs (v.real()) * factor);
    return peak;
}

double errorDb (float measured, double ideal)
{
    return 20.0 * std::log10 (measured / ideal);
}

void expectWithinTolerance (float measured, double ideal, const std::string& what)
{
    const double error = errorDb (measured, ideal);
    EXPECT_LE (error, 0.2) << what;
    EXPECT_GE (error, -0.4) << what;
}

constexpr int periodicLength = 1 << 14;

// A frequency near `frequency` whose tone repeats exactly every periodicLength samples.
double periodicFrequency (double frequency, double rate)
{
    return std::round (frequency * periodicLength / rate) * rate / periodicLength;
}

TEST (TruePeakAgainstIdeal, IdealPeakOfASineIsItsAmplitude)
{
    // The reference itself: a quarter-rate tone at 45° has samples at 0.707 of its amplitude.
    const auto x = sine (12000.0, 0.5, 48000.0, periodicLength, twoPi / 8.0);
    EXPECT_NEAR (idealPeak (x), 0.5, 0.5 * 1e-3);
    EXPECT_NEAR (*std::max_element (x.begin(), x.end()), 0.3536, 1e-3);
}

TEST (TruePeakAgainstIdeal, SinesFromTwentyHertzToFortyFivePercentOfTheRateAtAnyPhase)
{
    // A pure tone below half the rate reconstructs to itself: its ideal peak is its amplitude.
    // 0.4 and 4/9 of the rate repeat their sample pattern every few samples, so a plain 4x grid
    // can miss their crest by half a step.
    constexpr double amplitude = 0.7;
    for (double rate : rates)
        for (double frequency : { 20.0, 100.0, 997.0, 5000.0, 0.25 * rate, 0.3 * rate, 0.4 * rate, 4.0 * rate / 9.0, 0.45 * rate })
            for (double phase : { 0.0, 0.37, twoPi / 16.0, twoPi / 8.0, 1.1, twoPi / 4.0, 2.9 })
            {
                const auto x = sine (frequency, amplitude, rate, (int) (0.25 * rate), phase);
                expectWithinTolerance (truePeak4x (x), amplitude, std::to_string (frequency) + " Hz at " + std::to_string (rate) + ", phase " + std::to_string (phase));
            }
}

TEST (TruePeakAgainstIdeal, QuarterRateSineAtAnyPhase)
{
    for (double rate : rates)
        for (int degrees = 0; degrees < 90; degrees += 5)
        {
            const auto x = sine (rate / 4.0, 0.5, rate, periodicLength, twoPi * degrees / 360.0);
            expectWithinTolerance (truePeak4x (x), idealPeak (x), std::to_string (degrees) + "° at " + std::to_string (rate));
        }

    // The figures a user reads: 45° is -6.02 dBTP, not -4.98.
    const auto x = sine (12000.0, 0.5, 48000.0, 48000, twoPi / 8.0);
    EXPECT_NEAR (measureLevels (x.data(), x.data(), (int) x.size()).truePeakDb, -6.02, 0.05);
}

TEST (TruePeakAgainstIdeal, ClippedAndSquareSignals)
{
    // Sample-domain squares and clipping alias their harmonics across the whole band; around
    // 1 kHz the ones that fold to just below half the rate (where no finite interpolator can
    // follow a brick-wall reconstruction) are small.
    for (double rate : rates)
    {
        const std::pair<const char*, std::vector<float>> cases[] = {
            { "997 Hz at -0.2 dBFS", sine (periodicFrequency (997.0, rate), dbToGain (-0.2), rate, periodicLength, 0.2) },
            { "clipped 1 kHz", clipped (sine (periodicFrequency (1000.0, rate), 1.0, rate, periodicLength, 0.3), 0.5f) },
            { "hard-clipped 997 Hz", clipped (sine (periodicFrequency (997.0, rate), 4.0, rate, periodicLength, 0.3), 0.5f) },
            { "square 1 kHz", square (periodicFrequency (1000.0, rate), 0.5, rate, periodicLength) },
            { "square 100 Hz", square (periodicFrequency (100.0, rate), 0.5, rate, periodicLength) },
        };
        for (const auto& [name, x] : cases)
            expectWithinTolerance (truePeak4x (x), idealPeak (x), std::string (name) + " at " + std::to_string (rate));
    }
}

TEST (TruePeakAgainstIdeal, NearFullScaleToneIsNoClippingRisk)
{
    // 997 Hz at -0.2 dBFS: the report's clipping warning starts above -0.1 dBTP.
    for (double rate : rates)
    {
        const auto x = sine (997.0, dbToGain (-0.2), rate, (int) rate);
        const auto levels = measureLevels (x.data(), x.data(), (int) x.size());
        EXPECT_NEAR (levels.truePeakDb, -0.2, 0.05) << rate;
    }
}
} // namespace
