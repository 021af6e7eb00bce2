// Guards the K-weighting's design per rate: DC removed by every form of the call, the published
// set at 48 kHz, the same weight for a tone at every rate, and stability at rates too low for the
// shelf.
#include <gtest/gtest.h>

#include "analysis/KWeighting.h"
#include "analysis/AnalyzerTestSignals.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace analyzertest;

namespace
{
TEST (KWeighting, RemovesDcWhateverTheCall)
{
    const KWeighting filter (48000.0);
    const std::vector<float> dc (48000, 0.5f);
    std::vector<float> out (dc.size());
    filter.process (dc.data(), out.data(), (int) dc.size());
    EXPECT_NEAR (out.back(), 0.0f, 1e-6f);

    auto inPlace = dc;
    filter.process (inPlace.data(), inPlace.data(), (int) inPlace.size());
    EXPECT_EQ (inPlace, out);

    // Both channels at once give what each channel gives alone.
    const auto left = noise (0.7, 10000, 5), right = noise (0.3, 10000, 6);
    std::vector<float> monoL (left.size()), monoR (right.size()), stereoL (left.size()), stereoR (right.size());
    filter.process (left.data(), monoL.data(), (int) left.size());
    filter.process (right.data(), monoR.data(), (int) right.size());
    filter.process (left.data(), right.data(), stereoL.data(), stereoR.data(), (int) left.size());
    EXPECT_EQ (stereoL, monoL);
    EXPECT_EQ (stereoR, monoR);
}

TEST (KWeighting, DesignAtFortyEightKilohertzIsThePublishedSet)
{
    const KWeighting published (48000.0);
    const auto& s = published.getShelf();
    const auto& h = published.getHighPass();
    EXPECT_EQ (s.b0, 1.53512485958697);
    EXPECT_EQ (s.b1, -2.69169618940638);
    EXPECT_EQ (s.b2, 1.19839281085285);
    EXPECT_EQ (s.a1, -1.69065929318241);
    EXPECT_EQ (s.a2, 0.73248077421585);
    EXPECT_EQ (h.b0, 1.0);
    EXPECT_EQ (h.b1, -2.0);
    EXPECT_EQ (h.b2, 1.0);
    EXPECT_EQ (h.a1, -1.99004745483398);
    EXPECT_EQ (h.a2, 0.99007225036621);

    // The design itself lands on the same set: a rate a hair away from 48 kHz is designed.
    const KWeighting designed (48000.0 * (1.0 + 1e-12));
    EXPECT_NEAR (designed.getShelf().b0, s.b0, 1e-9);
    EXPECT_NEAR (designed.getShelf().b1, s.b1, 1e-9);
    EXPECT_NEAR (designed.getShelf().b2, s.b2, 1e-9);
    EXPECT_NEAR (designed.getShelf().a1, s.a1, 1e-9);
    EXPECT_NEAR (designed.getShelf().a2, s.a2, 1e-9);
    EXPECT_EQ (designed.getHighPass().b1, -2.0);
    EXPECT_NEAR (designed.getHighPass().a1, h.a1, 1e-9);
    EXPECT_NEAR (designed.getHighPass().a2, h.a2, 1e-9);
}

// Steady-state gain in dB of the filter at one frequency, measured on a 2 s tone.
double weightingGainDb (double frequency, double rate)
{
    const int n = (int) (2.0 * rate);
    const auto x = sine (frequency, 0.5, rate, n);
    std::vector<float> y (x.size());
    KWeighting (rate).process (x.data(), y.data(), n);
    const int settled = n / 2;
    double inSum = 0.0, outSum = 0.0;
    for (int i = settled; i < n; ++i)
    {
        inSum += (double) x[(size_t) i] * x[(size_t) i];
        outSum += (double) y[(size_t) i] * y[(size_t) i];
    }
    return 10.0 * std::log10 (outSum / inSum);
}

TEST (KWeighting, WeighsAToneAlikeAtEveryRate)
{
    // The same tone gets the same weight at 44.1 and 96 kHz as at 48 kHz (at 96 kHz the
    // 48 kHz set would take 2.8 dB off 100 Hz and 7.7 dB off 40 Hz). What remains is the
    // high-pass's pass-band gain, which the published form leaves a few hundredths above 0 dB
    // by an amount that depends on the rate.
    for (double frequency : { 25.0, 40.0, 100.0, 1000.0, 1500.0, 4000.0, 10000.0, 18000.0 })
    {
        const double reference = weightingGainDb (frequency, 48000.0);
        for (double rate : { 44100.0, 88200.0, 96000.0, 192000.0 })
            EXPECT_NEAR (weightingGainDb (frequency, rate), reference, frequency > 10000.0 ? 0.1 : 0.05) << frequency << " Hz at " << rate;
    }
}

TEST (KWeighting, StaysStableAtRatesTooLowForTheShelf)
{
    // Below twice the shelf's 1.7 kHz the design is held under the Nyquist frequency; at a few
    // hertz (no host runs there) even the high-pass is, and its gain is then large but finite.
    for (double rate : { 9.0, 1000.0, 3000.0, 8000.0 })
    {
        const auto x = noise (0.5, 20000, 3);
        std::vector<float> y (x.size());
        KWeighting (rate).process (x.data(), y.data(), (int) x.size());
        const auto biggest = std::max_element (y.begin(), y.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_TRUE (std::isfinite (*biggest)) << rate;
        if (rate >= 1000.0)
        {
            EXPECT_LT (std::abs (*biggest), 10.0f) << rate;
        }
    }
}
} // namespace
