/*
 * Estimates tempo from a mono signal and steadies it across passes. computeBpmDIY slides a
 * Hann-windowed FFT with a half-frame hop, takes the mean rise of magnitude in three bands,
 * removes each band's local mean and sums the bands into an onset envelope. bpmFromOnsetEnvelope
 * autocorrelates that envelope over the lags for 40 to 240 BPM, weighted by a prior that favours
 * 80 to 160 BPM, moves by octaves toward that range, and takes the confidence from the peak
 * against the median and against the best lag outside its neighbourhood. Both functions share a
 * workspace per thread. TempoTracker keeps the last five estimates and reports their median and a
 * confidence; hold() hands that pass's figures to the hold just once.
 */
#include "analysis/TempoEstimator.h"

#include "analysis/RateScaledFft.h"
#include "analysis/RealFft.h"
#include "base/SampleRate.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

namespace
{
// At 48 kHz; other rates use the sizes that last as long (a hop of about 10.7 ms).
constexpr int fftOrderAt48k = 10;
// Up to 49 flux values (24 on each side) make each local mean, about ±0.26 s at a 10.7 ms hop.
constexpr int localMeanHalfSpan = 24;
// With fewer flux values than this there is no estimate.
constexpr int minFluxValues = 32;
constexpr double fastestBpm = 240.0;
constexpr double slowestBpm = 40.0;
// Only the newest five estimates form the median and the spread.
constexpr size_t historyLength = 5;
// A new median within 3 BPM of the held one counts as the same tempo.
constexpr double followWindowBpm = 3.0;

/** The transform, window and working buffers of the estimator, built once per thread that estimates
    (the analysis thread in practice) instead of once per pass, and again only when the rate calls
    for another frame size; a frame then allocates nothing. The arithmetic is the same as with fresh
    ones, and no other thread ever sees them, so no lock is needed. */
struct TempoWorkspace
{
    // At 48 kHz order 10 gives frames of 1024, a hop of 512 and 512 bins; at 96 kHz the order is
    // 11. The buffers are rebuilt only when the order changes.
    void prepare (double sampleRate)
    {
        const int order = rateScaledFftOrder (fftOrderAt48k, sampleRate);
        if (fft != nullptr && order == fftOrder)
            return;

        fftOrder = order;
        fftSize = 1 << order;
        hopSize = fftSize / 2;
        // The Nyquist bin is written into bins but never compared.
        numBins = fftSize / 2;
        fft = std::make_unique<RealFft> (order);
        makeHannWindow (window, fftSize);
        frame.assign ((size_t) fftSize, 0.0f);
        bins.assign ((size_t) fftSize / 2 + 1, {});
        magnitudesA.assign ((size_t) numBins, 0.0f);
        magnitudesB.assign ((size_t) numBins, 0.0f);
    }

    int fftOrder = 0, fftSize = 0, hopSize = 0, numBins = 0;
    std::unique_ptr<RealFft> fft;
    std::vector<float> window, frame, magnitudesA, magnitudesB;
    std::vector<std::complex<float>> bins;
    std::vector<float> low, mid, high, onset, scratch;
    std::vector<double> weighted, sorted;
};

TempoWorkspace& workspaceForThisThread()
{
    // One workspace per thread, built on that thread's first use.
    thread_local TempoWorkspace workspace;
    return workspace;
}

int roundHalfAwayFromZero (double x)
{
    // lround rounds halves away from zero: 2.5 gives 3 and −2.5 gives −3.
    return (int) std::lround (x);
}

int bandBin (double frequency, double sampleRate, int fftSize)
{
    // Kept to 1 … fftSize / 2 − 1, so no band holds DC or Nyquist. Example: 80 Hz at 48 kHz with
    // 1024 points is 1.71, so bin 2.
    return juce::jlimit (1, fftSize / 2 - 1, roundHalfAwayFromZero (frequency * fftSize / sampleRate));
}

struct Band
{
    int lower, upper;

    // An empty band divides by 1 and so gives a flux of 0.
    double divisor() const { return (double) std::max (1, upper - lower); }
};

// Mean positive rise per bin since the previous frame; falling magnitudes add nothing, so only
// onsets count.
float bandFlux (const Band& band, const float* magnitudes, const float* previous)
{
    double sum = 0.0;

    for (int k = band.lower; k < band.upper; ++k)
        sum += std::max (0.0f, magnitudes[k] - previous[k]);

    return (float) (sum / band.divisor());
}

// Example: 180 BPM weighs 0.5 and 70 BPM weighs 0.5. The ramps reach 0 at exactly 60 and 200, and
// tempos outside that span weigh a flat 0.05.
double tempoPrior (double bpm)
{
    if (bpm < 60.0)
        return 0.05;
    if (bpm > 200.0)
        return 0.05;
    if (bpm < 80.0)
        return (bpm - 60.0) / 20.0;
    if (bpm > 160.0)
        return (200.0 - bpm) / 40.0;
    return 1.0;
}

// The values are copied first, so every mean is taken over the original values rather than ones
// already replaced; a result below its mean becomes 0.
void subtractLocalMeanUsing (std::vector<float>& values, std::vector<float>& input)
{
    input = values;
    const auto m = (int) input.size();

    for (int i = 0; i < m; ++i)
    {
        const int first = std::max (0, i - localMeanHalfSpan);
        const int last = std::min (i + localMeanHalfSpan, m - 1);
        double sum = 0.0;

        for (int j = first; j <= last; ++j)
            sum += input[(size_t) j];

        const auto mean = (float) (sum / (last - first + 1));
        values[(size_t) i] = std::max (0.0f, input[(size_t) i] - mean);
    }
}
} // namespace

BpmEstimate computeBpmDIY (const float* mono, int numSamples, double sampleRate, const StopCheck& stop)
{
    if (mono == nullptr || ! tovrin::isUsableSampleRate (sampleRate))
        return {};

    // Less than 2 s of signal gives no estimate.
    if (tovrin::samplesOf (2.0, sampleRate) > numSamples)
        return {};

    auto& ws = workspaceForThisThread();
    ws.prepare (sampleRate);
    const int fftSize = ws.fftSize, hopSize = ws.hopSize;

    // Example at 48 kHz with 1024 points: bins 2 to 6, 6 to 32 and 32 to 128; each band starts
    // where the previous one ends.
    const Band lowBand { bandBin (80.0, sampleRate, fftSize), bandBin (300.0, sampleRate, fftSize) };
    const Band midBand { lowBand.upper, bandBin (1500.0, sampleRate, fftSize) };
    const Band highBand { midBand.upper, bandBin (6000.0, sampleRate, fftSize) };

    ws.low.clear();
    ws.mid.clear();
    ws.high.clear();

    // The two buffers swap roles after each frame, so the last frame's magnitudes are never
    // copied.
    float* previous = ws.magnitudesA.data();
    float* current = ws.magnitudesB.data();
    bool firstFrame = true;

    for (int start = 0; start + fftSize <= numSamples; start += hopSize)
    {
        // Checks only on starts that are multiples of stopCheckSamples: with a hop of 512, every
        // 128th frame.
        if (start % stopCheckSamples == 0 && stopRequested (stop))
            return {};

        juce::FloatVectorOperations::multiply (ws.frame.data(), mono + start, ws.window.data(), fftSize);
        // Only the bands' bins are ever compared, so only they are computed to the end.
        ws.fft->forward (ws.frame.data(), ws.bins.data(), highBand.upper);

        // Only bins lowBand.lower to highBand.upper − 1 are written, and bandFlux reads no others.
        for (int k = lowBand.lower; k < highBand.upper; ++k)
            current[k] = std::sqrt (std::norm (ws.bins[(size_t) k]));

        // The first frame only fills previous, so f frames give f − 1 flux values in each band.
        if (! firstFrame)
        {
            ws.low.push_back (bandFlux (lowBand, current, previous));
            ws.mid.push_back (bandFlux (midBand, current, previous));
            ws.high.push_back (bandFlux (highBand, current, previous));
        }

        firstFrame = false;
        std::swap (previous, current);
    }

    const auto m = (int) ws.low.size();

    if (m < minFluxValues)
        return {};

    // The three bands share one scratch buffer; each call replaces its contents.
    subtractLocalMeanUsing (ws.low, ws.scratch);
    subtractLocalMeanUsing (ws.mid, ws.scratch);
    subtractLocalMeanUsing (ws.high, ws.scratch);

    ws.onset.resize ((size_t) m);

    for (size_t i = 0; i < (size_t) m; ++i)
        ws.onset[i] = (ws.low[i] + ws.mid[i]) + ws.high[i];

    return bpmFromOnsetEnvelope (ws.onset, sampleRate);
}

BpmEstimate bpmFromOnsetEnvelope (const std::vector<float>& onsetEnvelope, double sampleRate)
{
    if (! tovrin::isUsableSampleRate (sampleRate))
        return {};

    auto& ws = workspaceForThisThread();
    ws.prepare (sampleRate);

    // A rate this low would put the fastest tempo on lag 0; no host runs there.
    if (sampleRate < 2.0 * ws.hopSize)
        return {};

    const auto m = (int) onsetEnvelope.size();
    const double hopSeconds = ws.hopSize / sampleRate;
    // Example at 48 kHz: hopSeconds is 0.01067, so minLag is 23 (240 BPM) and maxLag is 141 (40
    // BPM), unless m / 2 is smaller.
    const int minLag = roundHalfAwayFromZero (60.0 / (fastestBpm * hopSeconds));
    const int maxLag = std::min (m / 2, roundHalfAwayFromZero (60.0 / (slowestBpm * hopSeconds)));

    // An envelope no longer than twice minLag leaves no lags to compare.
    if (maxLag <= minLag)
        return {};

    const int count = maxLag - minLag + 1;
    const auto bpmOfLag = [hopSeconds] (int lag) { return 60.0 / (lag * hopSeconds); };
    const auto* onset = onsetEnvelope.data();

    ws.weighted.resize ((size_t) count);

    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;

        for (int i = 0; i < m - lag; ++i)
            sum += (double) onset[i] * (double) onset[i + lag];

        // The sum is divided by its term count, so longer lags are not favoured for having fewer
        // terms, and then weighted by the prior at that lag's tempo.
        ws.weighted[(size_t) (lag - minLag)] = (sum / (m - lag)) * tempoPrior (bpmOfLag (lag));
    }

    // Absurdly loud input can overflow the float envelope to infinity; the products would then turn
    // into NaN, which has no place in the ordering below.
    for (auto value : ws.weighted)
        if (! std::isfinite (value))
            return {};

    // −1 outside the searched lags, so tryLag never accepts a lag there.
    const auto valueAt = [&] (int lag) { return lag < minLag || lag > maxLag ? -1.0 : ws.weighted[(size_t) (lag - minLag)]; };

    int bestLag = minLag;
    double best = -1.0;

    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        if (valueAt (lag) > best)
        {
            best = valueAt (lag);
            bestLag = lag;
        }
    }

    // No positive weighted correlation means there is no periodicity to report.
    if (best <= 0.0)
        return {};

    // Example: 119 lags give an exclusion of 3, so second ignores the two lags on each side of the
    // best.
    const int exclusion = std::max (3, count / 30);
    double second = 0.0;

    for (int lag = minLag; lag <= maxLag; ++lag)
        if (std::abs (lag - bestLag) >= exclusion)
            second = std::max (second, valueAt (lag));

    int lag = bestLag;
    double value = best;
    double bpm = bpmOfLag (bestLag);

    // A candidate is accepted when it keeps more than half of the current value; each acceptance
    // raises the bar for the next one.
    const auto tryLag = [&] (int candidate) {
        const auto candidateValue = valueAt (candidate);

        if (candidateValue > 0.5 * value)
        {
            lag = candidate;
            value = candidateValue;
            bpm = bpmOfLag (candidate);
            return true;
        }

        return false;
    };

    // Below 80 BPM the best lag is halved, then quartered, then divided by eight, each step only
    // while the previous one succeeded and the tempo is still below 80. Example: lag 120 (46.9
    // BPM) halved is lag 60, or 93.8 BPM.
    if (bpm < 80.0 && tryLag (bestLag / 2) && bpm < 80.0 && tryLag (bestLag / 4) && bpm < 80.0)
        tryLag (bestLag / 8);

    // Upward steps multiply the lag left by the downward steps.
    const int upBase = lag;

    if (bpm > 160.0 && tryLag (2 * upBase) && bpm > 160.0 && tryLag (4 * upBase) && bpm > 160.0)
        tryLag (8 * upBase);

    ws.sorted = ws.weighted;
    std::sort (ws.sorted.begin(), ws.sorted.end());

    const double peak = valueAt (lag);
    // For an even count this is the upper of the two middle values.
    const double median = ws.sorted[(size_t) (count / 2)];
    // c1 compares the chosen peak with the median, and c2 compares the best lag with its strongest
    // rival outside the exclusion; the confidence is the smaller of the two after clamping.
    const double c1 = peak + median > 0.0 ? (peak - median) / (peak + median) : 0.0;
    const double c2 = peak > 0.0 ? (peak - second) / peak : 0.0;

    return { bpm, std::min (juce::jlimit (0.0, 1.0, c1), juce::jlimit (0.0, 1.0, c2)) };
}

void subtractLocalMean (std::vector<float>& values)
{
    std::vector<float> input;
    subtractLocalMeanUsing (values, input);
}

//==============================================================================
void TempoTracker::reset()
{
    bpmHistory.clear();
    bpmHold.reset();
    passMedian = 0.0;
    passConfidence = 0.0;
}

juce::String TempoTracker::reportLine (const BpmEstimate& estimate)
{
    // Cleared first, so hold() sees no estimate unless this call stores one.
    passMedian = 0.0;
    passConfidence = 0.0;

    // Written negated, so a NaN tempo also clears the history.
    if (! (estimate.bpm > 0.0))
    {
        bpmHistory.clear();
        return {};
    }

    bpmHistory.push_back (estimate.bpm);

    if (bpmHistory.size() > historyLength)
        bpmHistory.erase (bpmHistory.begin());

    auto sortedHistory = bpmHistory;
    std::sort (sortedHistory.begin(), sortedHistory.end());
    // The upper middle value for an even count, kept to 40 … 240.
    passMedian = juce::jlimit (slowestBpm, fastestBpm, sortedHistory[sortedHistory.size() / 2]);

    double historyConfidence = 0.0;

    // Spread is used once there are three estimates. Example: a standard deviation of 3 BPM gives
    // exp(−1), about 0.37, and identical estimates give 1.
    if (bpmHistory.size() >= 3)
    {
        const auto size = (double) bpmHistory.size();
        double mean = 0.0;

        for (auto v : bpmHistory)
            mean += v;

        mean /= size;
        double squares = 0.0;

        for (auto v : bpmHistory)
            squares += (v - mean) * (v - mean);

        historyConfidence = std::exp (-std::sqrt (squares / size) / 3.0);
    }

    passConfidence = std::max (historyConfidence, estimate.confidence);

    // Below 0.2 the confidence reads low, below 0.5 fair, otherwise high.
    const auto phrase = passConfidence < 0.2   ? juce::String (juce::CharPointer_UTF8 ("low confidence \xe2\x80\x94 beat may be sparse / irregular"))
                        : passConfidence < 0.5 ? juce::String ("fair confidence")
                                               : juce::String ("high confidence");

    // The median is clamped to 40..240, so the integer always fits.
    return "  BPM: " + juce::String ((int) std::nearbyint (passMedian)) + " (" + phrase + ", "
           + juce::String (passConfidence, 2) + ")\n";
}

TempoHoldResult TempoTracker::hold()
{
    const auto median = passMedian;
    const auto confidence = passConfidence;

    // Each pass's figures are applied once; a stray second call sees "no estimate".
    passMedian = 0.0;
    passConfidence = 0.0;

    // Only a positive median is offered to the hold.
    if (median > 0.0)
        bpmHold.offer (median, confidence, [] (double held, double bpm) { return std::abs (bpm - held) < followWindowBpm; });

    // While the hold is unlocked, the result is the default one.
    if (! bpmHold.locked)
        return {};

    return { true, bpmHold.held, bpmHold.heldConfidence };
}
