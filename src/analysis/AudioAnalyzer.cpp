#include "analysis/AudioAnalyzer.h"

#include "analysis/AnalysisReport.h"
#include "base/SampleRate.h"
#include "base/WallClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
constexpr int passIntervalMs = 1500;
constexpr double secondsPerPass = 1.5;
constexpr double windowSeconds = 8.0;
constexpr juce::int64 frozenHoldMs = 60001;

// The capture ring holds 8 host blocks; past the window at the fastest usable rate, more room
// would only hold audio the window drops again (and 8 × a huge block size would overflow an int).
constexpr juce::int64 maxCaptureFrames = (juce::int64) (windowSeconds * tovrin::maxUsableSampleRate);

juce::int64 systemClock()
{
    return tovrin::wallClockMs();
}

bool allFinite (const float* x, int count)
{
    // x − x is 0 for every finite sample and NaN for inf or NaN; one sum tells them apart without
    // a branch per sample.
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += x[i] - x[i];
    return sum == 0.0f;
}

/** Samples close to the float limit can still overflow a stage (the true-peak sums, the
    weighting): such a figure reads as not measured, so that no inf or NaN reaches the report,
    the smoothing or a cast to int. */
RawLevels measuredOnly (RawLevels raw)
{
#define TOVRIN_METRICS_LEVEL(name, rawName, absent, follow) \
    if (! std::isfinite (raw.rawName))                      \
        raw.rawName = absent;
    TOVRIN_ANALYZER_METRICS (TOVRIN_METRICS_SKIP, TOVRIN_METRICS_LEVEL)
#undef TOVRIN_METRICS_LEVEL
    return raw;
}

void copyFloats (float* dest, const float* src, int count)
{
    if (count > 0)
        std::memcpy (dest, src, (size_t) count * sizeof (float));
}
} // namespace

AudioAnalyzer::CaptureRing::CaptureRing (int capacity)
    : fifo (capacity),
      ringL ((size_t) capacity),
      ringR ((size_t) capacity),
      ringCapacity (capacity)
{
}

AudioAnalyzer::PassBuffers::PassBuffers (int lengthToUse)
    : length (lengthToUse),
      left (new float[(size_t) lengthToUse]),
      right (new float[(size_t) lengthToUse]),
      kLeft (new float[(size_t) lengthToUse]),
      kRight (new float[(size_t) lengthToUse]),
      mono (new float[(size_t) lengthToUse])
{
}

AudioAnalyzer::AudioAnalyzer (Clock clockToUse)
    : juce::Thread ("tovrin-analyzer"),
      clock (clockToUse != nullptr ? clockToUse : systemClock)
{
}

AudioAnalyzer::~AudioAnalyzer()
{
    // Waits for the thread however long it takes, never kills it: a thread cut off mid-pass would
    // still be reading the members freed below. The stages ask for exit inside their long loops,
    // so even a pass at the fastest rate ends within milliseconds.
    stopThread (-1);
}

//==============================================================================
void AudioAnalyzer::prepare (double hostSampleRate, int maxBlockSize)
{
    const double newSampleRate = tovrin::usableSampleRateOr (hostSampleRate, tovrin::fallbackSampleRate);

    {
        // A pass touches the window, the rate and the capture ring's reading side only while it
        // holds windowLock (drain and copy), so prepare can resize them at any moment; the rest
        // of the pass works on its own copies.
        const juce::ScopedLock sl (windowLock);
        sampleRate = newSampleRate;

        const auto blocksCapacity = std::min (8 * (juce::int64) maxBlockSize, maxCaptureFrames);
        const int capacity = (int) std::max (blocksCapacity, (juce::int64) tovrin::samplesOf (2.0, newSampleRate));
        const int currentCapacity = capture.get() != nullptr ? capture.get()->ringCapacity : 0;
        if (capacity != currentCapacity)
        {
            // The audio thread is never made to wait: it takes up the new ring at its next push,
            // and the old one is freed once it has left it.
            capture.replace (capacity > 0 ? std::make_unique<CaptureRing> (capacity) : nullptr);
        }

        capture.freeOutOfReach();

        const int length = tovrin::samplesOf (windowSeconds, newSampleRate);
        if (length != windowLen)
        {
            windowLen = length;
            windowL.assign ((size_t) std::max (length, 0), 0.0f);
            windowR.assign ((size_t) std::max (length, 0), 0.0f);
            fill = 0;
            writePos = 0;

            // The next pass takes these up before it copies the window; one running now goes on
            // with its own.
            preparedBuffers = std::make_unique<PassBuffers> (std::max (length, 0));
        }
    }

    if (! isThreadRunning())
        startThread (juce::Thread::Priority::low);
}

void AudioAnalyzer::push (const float* left, const float* right, int numSamples) noexcept
{
    auto* ring = capture.take();

    if (ring == nullptr || numSamples <= 0)
        return;

    // Whole frames that fit; the rest is dropped.
    int start1, size1, start2, size2;
    ring->fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    copyFloats (ring->ringL.data() + start1, left, size1);
    copyFloats (ring->ringR.data() + start1, right, size1);
    copyFloats (ring->ringL.data() + start2, left + size1, size2);
    copyFloats (ring->ringR.data() + start2, right + size1, size2);

    // One release store of the write index publishes the frames.
    ring->fifo.finishedWrite (size1 + size2);
}

void AudioAnalyzer::setTransportState (bool moving, double newSongTime) noexcept
{
    transportMoving.store (moving);
    songTime.store (newSongTime);
}

//==============================================================================
void AudioAnalyzer::run()
{
    while (! threadShouldExit())
    {
        recompute();
        wait (passIntervalMs);
    }
}

void AudioAnalyzer::recompute()
{
    // Only the analyzer's own thread is ever asked to stop; a pass that another thread runs while
    // the analyzer's thread is stopped goes to its end. Every loop over the window asks at least
    // once per stopCheckSamples samples, the copies included (at the fastest rate a copy of the
    // window alone takes tens of milliseconds), so a pass ends within milliseconds of the request
    // and the destructor never has to kill it. A stopped stage ends the pass unpublished.
    StopCheck stop;
    if (juce::Thread::getCurrentThread() == this)
    {
        stop = [this] {
            reachPoint (PassPoint::askingToStop, 0);
            return threadShouldExit();
        };
    }

    PassFigures pass;
    if (analyse (stop, pass))
        publishPass (pass);

    reachPoint (PassPoint::ended, pass.n);
}

bool AudioAnalyzer::analyse (const StopCheck& stop, PassFigures& pass)
{
    if (! takeWindow (stop, pass) || ! measure (stop, pass))
        return false;

    applyTransportStep (clock());

    return estimate (stop, pass);
}

bool AudioAnalyzer::takeWindow (const StopCheck& stop, PassFigures& pass)
{
    std::unique_ptr<PassBuffers> retired; // freed once the lock is released
    const juce::ScopedLock sl (windowLock);
    if (windowLen <= 0)
        return false;

    if (preparedBuffers != nullptr)
    {
        retired = std::move (buffers);
        buffers = std::move (preparedBuffers);
    }

    drainCapture (stop);
    if (fill < tovrin::samplesOf (1.0, sampleRate) || stopRequested (stop))
        return false;

    reachPoint (PassPoint::copyingWindow, fill);
    if (! copyWindow (stop))
        return false;

    pass.left = buffers->left.get();
    pass.right = buffers->right.get();
    pass.rate = sampleRate;
    pass.n = fill;
    return true;
}

bool AudioAnalyzer::measure (const StopCheck& stop, PassFigures& pass)
{
    const int n = pass.n;

    // A broken plug-in earlier in the chain can send inf or NaN. Nothing of a window that holds
    // one is measured (its figures read as absent, never as inf or NaN) until it has left the
    // window; the transport and the histories go on as usual.
    pass.measurable = true;
    for (int start = 0; start < n && pass.measurable; start += stopCheckSamples)
    {
        if (stopRequested (stop))
            return false;

        const int length = std::min (stopCheckSamples, n - start);
        pass.measurable = allFinite (pass.left + start, length) && allFinite (pass.right + start, length);
    }

    pass.levels = pass.measurable ? measureLevels (pass.left, pass.right, n, stop) : LevelReadings {};
    return ! stopRequested (stop);
}

bool AudioAnalyzer::estimate (const StopCheck& stop, PassFigures& pass)
{
    if (! estimateLoudness (stop, pass))
        return false;

    pass.width = pass.measurable ? stereoWidth (pass.left, pass.right, pass.n, stop) : 0.0;

    return estimateTempoAndKey (stop, pass);
}

bool AudioAnalyzer::estimateLoudness (const StopCheck& stop, PassFigures& pass)
{
    const float* left = pass.left;
    const float* right = pass.right;
    const int n = pass.n;
    const double rate = pass.rate;

    blocks.clear();
    if (pass.measurable)
    {
        reachPoint (PassPoint::weighting, n);
        float* kL = buffers->kLeft.get();
        float* kR = buffers->kRight.get();
        if (kWeighting.getSampleRate() != rate)
            kWeighting = KWeighting (rate); // designed once per rate, not per pass
        kWeighting.process (left, right, kL, kR, n, stop);
        if (stopRequested (stop))
            return false;

        power.prepare (kL, kR, n, rate, stop);
        if (stopRequested (stop))
            return false;

        gatedBlockLoudness (power, rate, blocks);
    }

    if (state == AnalysisMode::accumulating)
    {
        appendMomentary (momentaryHistory, blocks);
        accumulatedSec += secondsPerPass;
    }

    pass.integratedLufs = integratedLoudness (state == AnalysisMode::snapshot ? blocks : momentaryHistory);

    pass.lra = 0.0;
    switch (state)
    {
        case AnalysisMode::snapshot:
            pass.lra = pass.measurable ? snapshotLoudnessRange (power, rate) : 0.0;
            break;
        case AnalysisMode::accumulating:
            pass.lra = accumulatedLoudnessRange (momentaryHistory, shortTermHistory);
            break;
        case AnalysisMode::frozen:
            pass.lra = frozenLoudnessRange (shortTermHistory);
            break;
    }

    return true;
}

bool AudioAnalyzer::estimateTempoAndKey (const StopCheck& stop, PassFigures& pass)
{
    const float* left = pass.left;
    const float* right = pass.right;
    const int n = pass.n;
    const double rate = pass.rate;

    if (pass.measurable && n >= tovrin::samplesOf (2.0, rate))
    {
        reachPoint (PassPoint::mixingMono, n);
        float* mono = buffers->mono.get();
        for (int start = 0; start < n; start += stopCheckSamples)
        {
            if (stopRequested (stop))
                return false;

            for (int i = start; i < std::min (n, start + stopCheckSamples); ++i)
                mono[i] = (left[i] + right[i]) * 0.5f;
        }

        pass.bpm = computeBpmDIY (mono, n, rate, stop);

        if (n >= minKeySamples)
            pass.key = computeKeyDIY (mono, n, rate, stop);
    }

    return ! stopRequested (stop);
}

void AudioAnalyzer::publishPass (const PassFigures& pass)
{
    const auto& levels = pass.levels;

    RawLevels measured;
    measured.integratedLufs = pass.integratedLufs;
    measured.rmsDb = levels.rmsDb;
    measured.lra = pass.lra;
    measured.crestDb = levels.crestDb;
    measured.width = pass.width;
    measured.truePeakDb = levels.truePeakDb;
    measured.samplePeakDb = levels.samplePeakDb;
    const auto raw = measuredOnly (measured);

    ReportValues reportValues;
    reportValues.mode = state;
    reportValues.accumulatedSec = accumulatedSec;
    reportValues.sampleRate = pass.rate;
    reportValues.tempoLine = tempo.reportLine (pass.bpm);
    reportValues.keyLine = key.reportLine (pass.key);
    reportValues.levels = raw;
    const auto report = buildAnalysisReport (reportValues);

    AnalyzerMetrics record;
    record.havePeak = levels.peakPresent;
    record.haveLufs = hasLoudness (pass.integratedLufs);
    record.haveLra = hasLoudnessRange (pass.lra);

    smoothing.apply (raw);

    const auto tempoHold = tempo.hold();
    const auto keyHold = key.hold (pass.key);

    record.haveBpm = tempoHold.haveBpm;
    record.haveKey = keyHold.haveKey;
    record.bpmFromAudioFlux = false;
    record.mode = state;
    record.elapsedSec = accumulatedSec;
    record.bpm = tempoHold.bpm;
    record.bpmConfidence = tempoHold.bpmConfidence;
    record.keyRootPc = keyHold.keyRootPc;
    record.keyIsMajor = keyHold.keyIsMajor;
    record.keyStrength = keyHold.keyStrength;
#define TOVRIN_METRICS_LEVEL(name, rawName, absent, follow) record.name = smoothing.smoothed.rawName;
    TOVRIN_ANALYZER_METRICS (TOVRIN_METRICS_SKIP, TOVRIN_METRICS_LEVEL)
#undef TOVRIN_METRICS_LEVEL
    record.sampleRateHz = roundedSampleRate (pass.rate);

    publish (report, record);
}

//==============================================================================
void AudioAnalyzer::collectCapture()
{
    const juce::ScopedLock sl (windowLock);
    drainCapture ({});
}

void AudioAnalyzer::drainCapture (const StopCheck& stop)
{
    capture.freeOutOfReach();

    if (capture.get() == nullptr)
        return;

    // Only what was queued when the drain began; in runs, so that a stop is seen between them
    // (what is left stays queued). Each run goes back to the writer at once.
    auto& ring = *capture.get();

    for (int remaining = ring.fifo.getNumReady(); remaining > 0;)
    {
        if (stopRequested (stop))
            return;

        int start1, size1, start2, size2;
        ring.fifo.prepareToRead (std::min (remaining, stopCheckSamples), start1, size1, start2, size2);
        appendToWindow (ring.ringL.data() + start1, ring.ringR.data() + start1, size1);
        appendToWindow (ring.ringL.data() + start2, ring.ringR.data() + start2, size2);
        ring.fifo.finishedRead (size1 + size2);
        remaining -= size1 + size2;
    }
}

void AudioAnalyzer::appendToWindow (const float* left, const float* right, int numFrames)
{
    if (numFrames <= 0)
        return;

    // Frames that the same block overwrites again are skipped, not copied twice.
    const int skipped = std::max (0, numFrames - windowLen);
    writePos = (int) (((juce::int64) writePos + skipped) % windowLen);

    for (int done = skipped; done < numFrames;)
    {
        const int chunk = std::min (numFrames - done, windowLen - writePos);
        copyFloats (windowL.data() + writePos, left + done, chunk);
        copyFloats (windowR.data() + writePos, right + done, chunk);
        writePos = (writePos + chunk) % windowLen;
        done += chunk;
    }

    fill = (int) std::min ((juce::int64) fill + numFrames, (juce::int64) windowLen);
}

bool AudioAnalyzer::copyWindow (const StopCheck& stop)
{
    // prepare makes buffers for every window length before a pass can see it.
    jassert (buffers != nullptr && buffers->length >= fill);
    if (buffers == nullptr || buffers->length < fill)
        return false;

    float* left = buffers->left.get();
    float* right = buffers->right.get();
    const int oldest = (writePos - fill + windowLen) % windowLen;

    for (int done = 0; done < fill;)
    {
        if (stopRequested (stop))
            return false;

        const int from = (oldest + done) % windowLen;
        const int chunk = std::min ({ stopCheckSamples, fill - done, windowLen - from });
        copyFloats (left + done, windowL.data() + from, chunk);
        copyFloats (right + done, windowR.data() + from, chunk);
        done += chunk;
    }

    return true;
}

//==============================================================================
void AudioAnalyzer::applyTransportStep (juce::int64 now)
{
    const bool moving = transportMoving.load();
    const double t = songTime.load();

    if (moving)
    {
        if (state != AnalysisMode::accumulating)
        {
            startAccumulation();
            state = AnalysisMode::accumulating;
            return;
        }

        const double previous = std::exchange (lastSeenSongTime, t);
        if (t >= 0.0 && previous >= 0.0 && previous > t + 1.0)
            restartAccumulation();
        return;
    }

    if (state == AnalysisMode::accumulating)
    {
        frozenAtMs.store (now);
        state = AnalysisMode::frozen;
    }
    else if (state == AnalysisMode::frozen && now - frozenAtMs.load() >= frozenHoldMs)
    {
        state = AnalysisMode::snapshot;
    }
}

void AudioAnalyzer::startAccumulation()
{
    restartAccumulation();
    tempo.reset();
    key.reset();
    smoothing.smoothingPrimed = false;
}

void AudioAnalyzer::restartAccumulation()
{
    shortTermHistory.clear();
    momentaryHistory.clear();
    accumulatedSec = 0.0;
}

//==============================================================================
void AudioAnalyzer::publish (const juce::String& report, const AnalyzerMetrics& record)
{
    {
        const juce::ScopedLock sl (resultsLock);
        audioMetrics = report;
        metrics = record;
    }
    lastUpdateMs.store (clock());
}

juce::String AudioAnalyzer::getAudioMetrics() const
{
    const juce::ScopedLock sl (resultsLock);
    return audioMetrics;
}

AnalyzerMetrics AudioAnalyzer::getMetrics() const
{
    const juce::ScopedLock sl (resultsLock);
    return metrics;
}

juce::int64 AudioAnalyzer::getLastUpdateMs() const noexcept
{
    return lastUpdateMs.load();
}

//==============================================================================
void AudioAnalyzer::watchPasses (std::function<void (PassPoint, int)> watcher)
{
    passWatcher = std::move (watcher);
}

void AudioAnalyzer::reachPoint (PassPoint point, int samples)
{
    if (passWatcher != nullptr)
        passWatcher (point, samples);
}
