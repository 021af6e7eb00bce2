#include "analysis/KeyEstimator.h"

#include "analysis/RateScaledFft.h"
#include "analysis/RealFft.h"
#include "base/SampleRate.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// At 48 kHz; other rates use the sizes that last as long, so that bins stay about 11.7 Hz wide.
constexpr int fftOrderAt48k = 12;
constexpr double lowestFrequency = 80.0;
constexpr double highestFrequency = 4000.0;

struct ChromaBin
{
    int bin;
    int pitchClass;
    float weight;
};

/** The transform, window, buffers and bin table of the estimator, built once per thread that
    estimates (the analysis thread in practice) instead of once per pass, and again only when the
    rate changes; a frame then allocates nothing. The arithmetic is the same as with fresh ones, and
    no other thread ever sees them. */
struct KeyWorkspace
{
    void prepare (double sampleRate)
    {
        if (sampleRate == preparedRate)
            return;

        preparedRate = sampleRate;
        const int order = rateScaledFftOrder (fftOrderAt48k, sampleRate);
        if (fft == nullptr || order != fftOrder)
        {
            fftOrder = order;
            fftSize = 1 << order;
            hopSize = fftSize / 2;
            fft = std::make_unique<RealFft> (order);
            makeHannWindow (window, fftSize);
            frame.assign ((size_t) fftSize, 0.0f);
            spectrum.assign ((size_t) fftSize / 2 + 1, {});
        }

        bins.clear();

        for (int k = 1; k < fftSize / 2; ++k)
        {
            const double f = k * sampleRate / fftSize;

            if (f < lowestFrequency || f > highestFrequency)
                continue;

            const auto note = (int) std::lround (12.0 * std::log2 (f / 440.0) + 69.0);
            bins.push_back ({ k, ((note % 12) + 12) % 12, (float) (1.0 / (1.0 + f / 800.0)) });
        }

        // The chroma looks at nothing above 4 kHz: the transform need not finish the bins above.
        binsNeeded = bins.empty() ? 1 : bins.back().bin + 1;
    }

    int fftOrder = 0, fftSize = 0, hopSize = 0, binsNeeded = 1;
    std::unique_ptr<RealFft> fft;
    std::vector<float> window, frame;
    std::vector<std::complex<float>> spectrum;
    double preparedRate = 0.0;
    std::vector<ChromaBin> bins;
};

KeyWorkspace& workspaceForThisThread()
{
    thread_local KeyWorkspace workspace;
    return workspace;
}

double pearson (const std::array<double, 12>& profile, const std::array<double, 12>& chroma, int root)
{
    double meanX = 0.0, meanY = 0.0;

    for (int i = 0; i < 12; ++i)
    {
        meanX += profile[(size_t) i];
        meanY += chroma[(size_t) ((i + root) % 12)];
    }

    meanX /= 12.0;
    meanY /= 12.0;

    double sumXY = 0.0, sumXX = 0.0, sumYY = 0.0;

    for (int i = 0; i < 12; ++i)
    {
        const double dx = profile[(size_t) i] - meanX;
        const double dy = chroma[(size_t) ((i + root) % 12)] - meanY;
        sumXY += dx * dy;
        sumXX += dx * dx;
        sumYY += dy * dy;
    }

    if (! (sumXX > 0.0) || ! (sumYY > 0.0))
        return 0.0;

    return sumXY / std::sqrt (sumXX * sumYY);
}
} // namespace

KeyEstimate computeKeyDIY (const float* mono, int numSamples, double sampleRate, const StopCheck& stop)
{
    if (mono == nullptr || ! tovrin::isUsableSampleRate (sampleRate))
        return {};

    if (numSamples < minKeySamples || tovrin::samplesOf (2.0, sampleRate) > numSamples)
        return {};

    auto& ws = workspaceForThisThread();
    ws.prepare (sampleRate);
    const int fftSize = ws.fftSize, hopSize = ws.hopSize;

    std::array<double, 12> chroma {};

    for (int start = 0; start + fftSize <= numSamples; start += hopSize)
    {
        if (start % stopCheckSamples == 0 && stopRequested (stop))
            return {};

        juce::FloatVectorOperations::multiply (ws.frame.data(), mono + start, ws.window.data(), fftSize);
        ws.fft->forward (ws.frame.data(), ws.spectrum.data(), ws.binsNeeded);

        for (const auto& b : ws.bins)
        {
            const float power = std::norm (ws.spectrum[(size_t) b.bin]);
            chroma[(size_t) b.pitchClass] += (double) b.weight * std::sqrt ((double) power);
        }
    }

    return keyFromChroma (chroma);
}

KeyEstimate keyFromChroma (const std::array<double, 12>& rawChroma)
{
    double total = 0.0;

    for (auto v : rawChroma)
        total += v;

    if (! (total > 0.0))
        return {};

    std::array<double, 12> chroma;

    for (size_t i = 0; i < 12; ++i)
        chroma[i] = rawChroma[i] / total;

    // Twelve equal values have no spread and score 0 against every key, but their rounded mean can
    // sit an ulp away from them and leave a spurious score near 1e-16: such a chroma names no key.
    if (std::adjacent_find (chroma.begin(), chroma.end(), std::not_equal_to<>()) == chroma.end())
        return {};

    KeyEstimate result;
    double best = -2.0;

    for (int root = 0; root < 12; ++root)
    {
        for (const bool major : { true, false })
        {
            const auto score = pearson (major ? kMajorProfile : kMinorProfile, chroma, root);

            if (score > best)
            {
                best = score;
                result.rootPc = root;
                result.isMajor = major;
            }
        }
    }

    result.strength = juce::jlimit (0.0, 1.0, best);

    if (result.strength == 0.0)
        return {};

    return result;
}

//==============================================================================
void KeyTracker::reset()
{
    keyHold.reset();
}

juce::String KeyTracker::reportLine (const KeyEstimate& estimate) const
{
    if (! (estimate.strength > 0.0))
        return {};

    const auto strength = estimate.strength;
    const auto phrase = strength < 0.25   ? juce::String (juce::CharPointer_UTF8 ("low strength \xe2\x80\x94 key center unclear"))
                        : strength < 0.55 ? juce::String ("fair strength")
                                          : juce::String ("high strength");

    // Estimates made elsewhere than computeKeyDIY could carry any root; never index past the table.
    const auto root = ((estimate.rootPc % 12) + 12) % 12;

    return "  Key: " + juce::String (kPCNames[(size_t) root]) + (estimate.isMajor ? " major" : " minor") + " ("
           + phrase + ", " + juce::String (strength, 2) + ")\n";
}

KeyHoldResult KeyTracker::hold (const KeyEstimate& estimate)
{
    if (estimate.strength > 0.0)
    {
        const auto sameKey = [] (const HeldKey& held, const HeldKey& key) {
            return key.rootPc == held.rootPc && key.isMajor == held.isMajor;
        };
        keyHold.offer ({ estimate.rootPc, estimate.isMajor }, estimate.strength, sameKey);
    }

    if (! keyHold.locked)
        return {};

    return { true, keyHold.held.rootPc, keyHold.held.isMajor, keyHold.heldConfidence };
}
