// Guards the move of the tempo and key estimators to our real-input transform: on the frames the
// estimators take from a short piece of music (Hann window, their frame sizes at 44.1, 48 and
// 96 kHz) its magnitudes are JUCE's within floating-point noise, and the estimators' answers are
// those they gave on JUCE's transform, recorded in the table below.
#include <gtest/gtest.h>

#include "analysis/KeyEstimator.h"
#include "analysis/RateScaledFft.h"
#include "analysis/RealFft.h"
#include "analysis/TempoEstimator.h"
#include "analysis/AnalyzerTestSignals.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
TEST (EstimatorTransform, MagnitudesOfWindowedMusicFramesMatchJuce)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto signal = analyzertest::music (rate, 7, 120.0);

        for (const int orderAt48k : { 10, 12 }) // the tempo and the key estimator
        {
            const int order = rateScaledFftOrder (orderAt48k, rate);
            const int size = 1 << order;
            std::vector<float> window, frame ((size_t) size), juceBuffer (2 * (size_t) size);
            std::vector<std::complex<float>> bins ((size_t) size / 2 + 1);
            makeHannWindow (window, size);
            RealFft ours (order);
            juce::dsp::FFT theirs (order);

            for (int start = 0; start + size <= (int) signal.size(); start += size / 2)
            {
                for (int i = 0; i < size; ++i)
                    frame[(size_t) i] = signal[(size_t) (start + i)] * window[(size_t) i];

                std::copy (frame.begin(), frame.end(), juceBuffer.begin());
                std::fill (juceBuffer.begin() + size, juceBuffer.end(), 0.0f);
                theirs.performRealOnlyForwardTransform (juceBuffer.data(), false);
                ours.forward (frame.data(), bins.data());

                double largest = 0.0, worst = 0.0;
                for (int k = 0; k <= size / 2; ++k)
                {
                    const double expected = std::hypot (juceBuffer[2 * (size_t) k], juceBuffer[2 * (size_t) k + 1]);
                    largest = std::max (largest, expected);
                    worst = std::max (worst, std::abs (std::abs (std::complex<double> (bins[(size_t) k])) - expected));
                }

                // Single-precision rounding: a few ulps of the frame's largest bin.
                ASSERT_LE (worst, 1e-5 * largest) << "rate " << rate << ", size " << size << ", frame at " << start;
            }
        }
    }
}

struct RecordedAnswer
{
    double rate;
    int keyPc;
    double bpm;
    double expectedBpm, bpmConfidence;
    int expectedRoot;
    bool expectedMajor;
    double keyStrength;
};

// Recorded with juce::dsp::FFT's real-only forward transform in the estimators.
const RecordedAnswer recordedAnswers[] = {
    { 44100.0, 7, 120.0, 120.18531976744185, 0.83130341661692497, 7, true, 0.93891250696755935 },
    { 48000.0, 7, 120.0, 119.68085106382979, 0.8107473285522443, 7, true, 0.91690015155261861 },
    { 96000.0, 7, 120.0, 119.68085106382979, 0.8731592239198509, 7, true, 0.91771932167110659 },
    { 44100.0, 2, 97.0, 97.508844339622627, 0.920913143562755, 2, true, 0.93459502912109071 },
    { 48000.0, 2, 97.0, 96.982758620689651, 0.92527061989541937, 2, true, 0.86880018809211446 },
    { 96000.0, 2, 97.0, 96.982758620689651, 0.94987837456002888, 2, true, 0.86955868438224526 },
};

TEST (EstimatorTransform, EstimatesAreThoseRecordedWithJucesTransform)
{
    for (const auto& c : recordedAnswers)
    {
        const auto signal = analyzertest::music (c.rate, c.keyPc, c.bpm);
        const auto tempo = computeBpmDIY (signal.data(), (int) signal.size(), c.rate);
        const auto key = computeKeyDIY (signal.data(), (int) signal.size(), c.rate);

        EXPECT_EQ (tempo.bpm, c.expectedBpm) << c.rate << " Hz";
        EXPECT_NEAR (tempo.confidence, c.bpmConfidence, 1e-5) << c.rate << " Hz";
        EXPECT_EQ (key.rootPc, c.expectedRoot) << c.rate << " Hz";
        EXPECT_EQ (key.isMajor, c.expectedMajor) << c.rate << " Hz";
        EXPECT_NEAR (key.strength, c.keyStrength, 1e-6) << c.rate << " Hz";
    }
}
} // namespace
