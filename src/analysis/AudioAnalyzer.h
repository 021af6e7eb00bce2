#pragma once

#include "analysis/AnalyzerMetrics.h"
#include "analysis/KWeighting.h"
#include "analysis/KeyEstimator.h"
#include "analysis/LevelReadings.h"
#include "analysis/LevelSmoothing.h"
#include "analysis/Loudness.h"
#include "analysis/RingHandOver.h"
#include "analysis/RingIndices.h"
#include "analysis/TempoEstimator.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** Background analysis of the audio that enters the plug-in: keeps the last 8 s in a rolling
    window and every 1.5 s publishes a text report and an AnalyzerMetrics record.

    Threads:
    - audio thread: push() only. Lock-free, never allocates, never waits.
    - host's prepare thread: prepare(). May allocate (the capture ring, the window and the pass's
      buffers for a new length); takes windowLock; never waits for the audio thread (a replaced
      capture ring it may still be writing into is freed later).
    - analysis thread ("tovrin-analyzer"): run() / recompute(). Allocates nothing of the window's
      size (prepare makes those buffers, and the pass takes them up under windowLock); takes
      windowLock for the drain and the window copy only, and resultsLock only to publish. Its
      stages ask to stop inside their long loops; the destructor waits for the thread to end and
      never kills it.
    - message thread: setTransportState() (two atomic stores) and the readers (resultsLock held
      for one copy; getLastUpdateMs() is one atomic load). */
class AudioAnalyzer : public juce::Thread
{
public:
    /** Wall-clock milliseconds; tests put a fake clock in its place. */
    using Clock = juce::int64 (*)();

    explicit AudioAnalyzer (Clock clockToUse = nullptr);
    ~AudioAnalyzer() override;

    /** Host's prepare thread: sizes the capture FIFO and the window (an unusable rate counts as
        the fallback rate); starts the thread once. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Audio thread: queues a block of input; mono blocks pass the same channel twice. */
    void push (const float* left, const float* right, int numSamples) noexcept;

    /** Message thread: the DAW transport as the OSC link last saw it. */
    void setTransportState (bool moving, double songTime) noexcept;

    /** Analysis thread: a pass every 1.5 s until asked to exit. */
    void run() override;

    /** One analysis pass: measure the window, follow the transport, estimate, publish.
        Analysis thread (or, with the thread stopped, any single thread). */
    void recompute();

    /** Any thread but the audio thread: moves what the capture ring holds into the window, as
        each pass does first (takes windowLock). */
    void collectCapture();

    /** Message thread: copies of the last published report and record. */
    juce::String getAudioMetrics() const;
    AnalyzerMetrics getMetrics() const;

    /** Any thread: wall-clock milliseconds of the last publication, 0 = never. */
    juce::int64 getLastUpdateMs() const noexcept;

    /** Points of a pass that tests and benchmarks can watch. */
    enum class PassPoint
    {
        copyingWindow, // the window is about to be copied; samples = its fill
        weighting,     // the K-weighting is about to run; samples = the pass's length
        mixingMono,    // the mono mix for tempo and key is about to be made; the same
        ended,         // the pass is over, published or not; the same, 0 when it took no window
        askingToStop   // a stage asks whether to stop (only on the analyzer's thread); samples 0
    };

    /** Tests and benchmarks: `watcher` is called at each point of every pass, on the thread that
        runs the pass. Set it before the first prepare starts the thread. */
    void watchPasses (std::function<void (PassPoint point, int samples)> watcher);

private:
    /** The capture FIFO with its two channels, replaced as a whole when its size changes. */
    struct CaptureRing
    {
        explicit CaptureRing (int capacity);

        RingIndices fifo;
        std::vector<float> ringL, ringR;
        const int ringCapacity;
    };

    /** The pass's copy of the window and its working channels, made by prepare for each new
        window length. A pass that grew them would reallocate and copy them whole, pass after pass
        while the window fills, where no stop can be seen. Left uninitialised: a pass writes what
        it reads, and memory it never reaches stays untouched. */
    struct PassBuffers
    {
        explicit PassBuffers (int length);

        const int length;
        std::unique_ptr<float[]> left, right, kLeft, kRight, mono;
    };

    /** What one pass has found so far, handed from stage to stage. The channels are the pass's
        own copy of the window. */
    struct PassFigures
    {
        const float* left = nullptr;
        const float* right = nullptr;
        int n = 0;
        double rate = 0.0;
        bool measurable = true; // no inf or NaN in the window
        LevelReadings levels;
        double integratedLufs = 0.0;
        double lra = 0.0;
        double width = 0.0;
        BpmEstimate bpm;
        KeyEstimate key;
    };

    // The stages of recompute(), in their order, on the thread that runs it; each answers false
    // when the pass ends early (nothing to analyse, or a stop request), and then nothing is
    // published.
    bool analyse (const StopCheck& stop, PassFigures& pass);
    bool takeWindow (const StopCheck& stop, PassFigures& pass);
    bool measure (const StopCheck& stop, PassFigures& pass);
    bool estimate (const StopCheck& stop, PassFigures& pass);
    bool estimateLoudness (const StopCheck& stop, PassFigures& pass);
    bool estimateTempoAndKey (const StopCheck& stop, PassFigures& pass);
    void publishPass (const PassFigures& pass);

    void drainCapture (const StopCheck& stop);
    void appendToWindow (const float* left, const float* right, int numFrames);
    bool copyWindow (const StopCheck& stop); // false when stopped midway
    void applyTransportStep (juce::int64 now);
    void startAccumulation();
    void restartAccumulation();
    void publish (const juce::String& report, const AnalyzerMetrics& record);
    void reachPoint (PassPoint point, int samples);

    // The capture ring: the audio thread takes it up through `capture`; the rest is under
    // windowLock.
    RingHandOver<CaptureRing> capture;

    // The rolling window and the rate, guarded by windowLock (prepare against the pass).
    juce::CriticalSection windowLock;
    std::vector<float> windowL, windowR;
    int windowLen = 0;
    int fill = 0;
    int writePos = 0;
    double sampleRate = 48000.0;
    std::unique_ptr<PassBuffers> preparedBuffers; // for the new length, until a pass takes them up

    juce::CriticalSection resultsLock;
    juce::String audioMetrics;
    AnalyzerMetrics metrics;
    std::atomic<juce::int64> lastUpdateMs { 0 };

    // Analysis thread only from here on, except the two transport atomics.
    TempoTracker tempo;
    KeyTracker key;
    LevelSmoothing smoothing;

    std::atomic<bool> transportMoving { false };
    std::atomic<double> songTime { -1.0 };
    std::atomic<juce::int64> frozenAtMs { 0 };
    AnalysisMode state = AnalysisMode::snapshot;
    std::vector<double> shortTermHistory;
    std::vector<double> momentaryHistory;
    double accumulatedSec = 0.0;

    // The song position of this analyzer's previous accumulating pass. Each instance keeps its
    // own: two instances on tracks of one song must each see the loop back to the start.
    double lastSeenSongTime = -1.0;

    const Clock clock;
    std::function<void (PassPoint, int)> passWatcher;

    // Working memory of a pass: the buffers prepare made (taken up under windowLock), and the
    // few values a pass keeps so that the next one allocates nothing.
    std::unique_ptr<PassBuffers> buffers;
    std::vector<double> blocks;
    WeightedPower power;
    KWeighting kWeighting;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioAnalyzer)
};
