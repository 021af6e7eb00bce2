// Guards the key estimator and the key stage of a pass: the chroma scoring on the profiles' own
// cases, generated triads and I-IV-V-I progressions in major and minor keys at 44.1 and 48 kHz
// (where the algorithm names another key, the case and its reason are recorded), the same
// progressions giving the same key at 44.1, 48 and 96 kHz, the shortage rules, results that do
// not depend on earlier calls, the rate or the calling thread, and the stage's report line and hold.
#include <gtest/gtest.h>

#include "analysis/KeyEstimator.h"

#include <cmath>
#include <complex>
#include <limits>
#include <thread>
#include <vector>

namespace
{
juce::String keyName (const KeyEstimate& k)
{
    return juce::String (kPCNames[(size_t) k.rootPc]) + (k.isMajor ? " major" : " minor") + " " + juce::String (k.strength, 3);
}

//==============================================================================
TEST (KeyFromChroma, TheProfilesOwnCases)
{
    std::array<double, 12> majorOnG {}, minorOnA {};

    for (int i = 0; i < 12; ++i)
    {
        majorOnG[(size_t) ((i + 7) % 12)] = kMajorProfile[(size_t) i];
        minorOnA[(size_t) ((i + 9) % 12)] = kMinorProfile[(size_t) i];
    }

    const auto g = keyFromChroma (majorOnG);
    EXPECT_EQ (g.rootPc, 7);
    EXPECT_TRUE (g.isMajor);
    EXPECT_NEAR (g.strength, 1.0, 1e-12);
    EXPECT_EQ (KeyTracker().reportLine (g), "  Key: G major (high strength, 1.00)\n");

    const auto a = keyFromChroma (minorOnA);
    EXPECT_EQ (a.rootPc, 9);
    EXPECT_FALSE (a.isMajor);
    EXPECT_NEAR (a.strength, 1.0, 1e-12);

    // One pitch class: major (0.6845) just beats minor (0.6842), both peaking on the tonic.
    for (int pc = 0; pc < 12; ++pc)
    {
        std::array<double, 12> single {};
        single[(size_t) pc] = 3.0;
        const auto k = keyFromChroma (single);

        EXPECT_EQ (k.rootPc, pc);
        EXPECT_TRUE (k.isMajor);
        EXPECT_NEAR (k.strength, 0.68, 0.005);
    }
}

TEST (KeyFromChroma, FlatOrEmptyChromaNamesNoKey)
{
    // 0.3 and 0.001 are the levels whose rounded mean misses the values by an ulp.
    for (const double level : { 0.0, 1.0, 0.3, 0.001, 5.0 })
    {
        std::array<double, 12> flat;
        flat.fill (level);
        const auto k = keyFromChroma (flat);

        EXPECT_EQ (k.rootPc, 0) << level;
        EXPECT_TRUE (k.isMajor) << level;
        EXPECT_EQ (k.strength, 0.0) << level;
        EXPECT_EQ (KeyTracker().reportLine (k), "");

        KeyTracker tracker;
        EXPECT_FALSE (tracker.hold (k).haveKey);
    }
}

//==============================================================================
// Signals: sustained tones with three harmonics (1, 1/2, 1/3), close root-position triads with the
// root in the octave from C4 up.

double midiToHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

std::vector<int> triad (int rootPc, bool major, int offset = 0)
{
    const int root = 60 + (rootPc + offset) % 12;
    return { root, root + (major ? 4 : 3), root + 7 };
}

std::vector<float> chords (const std::vector<std::vector<int>>& sequence, double sampleRate, double seconds = 8.0)
{
    const auto n = (int) (seconds * sampleRate);
    const auto perChord = n / (int) sequence.size();
    std::vector<float> out ((size_t) n, 0.0f);

    for (size_t c = 0; c < sequence.size(); ++c)
        for (int note : sequence[c])
            for (int harmonic = 1; harmonic <= 3; ++harmonic)
            {
                // A rotating phasor: sines of 8 s at several rates stay cheap under the sanitizers.
                const auto step = std::polar (1.0, juce::MathConstants<double>::twoPi * midiToHz (note) * harmonic / sampleRate);
                std::complex<double> phasor { 0.1 / harmonic, 0.0 };

                for (int i = 0; i < perChord; ++i, phasor *= step)
                    out[(size_t) ((int) c * perChord + i)] += (float) phasor.imag();
            }

    return out;
}

KeyEstimate estimate (const std::vector<float>& signal, double sampleRate)
{
    return computeKeyDIY (signal.data(), (int) signal.size(), sampleRate);
}

enum class Shape
{
    triad,
    progression // I-IV-V-I; in minor i-iv-V-i
};

struct KeyCase
{
    Shape shape;
    int rootPc;
    bool major;
    double sampleRate;
    int expectedRoot;
    bool expectedMajor;
    const char* why;
};

// A lone major triad shares its third and fifth with the minor key on its third, and the minor
// profile's sixth (3.98) scores the triad's root there; with the 1/(1 + f/800) weighting and the
// coarse low bins that key can come out ahead.
constexpr const char* mediantMinor = "a lone major triad reads as the minor key on its third";
// C#-F-G#, F#-A#-C#, G#-C-D# at 44.1 kHz: the chroma's weight on C (F minor's fifth) and the leakage
// of the low bins tip it towards F minor by about 0.01.
constexpr const char* progressionAsFMinor = "C# major's I-IV-V-I leans to F minor at 44.1 kHz";

const KeyCase keyCases[] = {
    { Shape::triad, 0, true, 48000.0, 0, true, "" },
    { Shape::triad, 0, true, 44100.0, 0, true, "" },
    { Shape::triad, 7, true, 48000.0, 7, true, "" },
    { Shape::triad, 7, true, 44100.0, 7, true, "" },
    { Shape::triad, 9, true, 48000.0, 9, true, "" },
    { Shape::triad, 2, true, 44100.0, 2, true, "" },
    { Shape::triad, 2, true, 48000.0, 6, false, mediantMinor },
    { Shape::triad, 5, true, 44100.0, 9, false, mediantMinor },
    { Shape::triad, 9, false, 48000.0, 9, false, "" },
    { Shape::triad, 9, false, 44100.0, 9, false, "" },
    { Shape::triad, 4, false, 48000.0, 4, false, "" },
    { Shape::triad, 0, false, 44100.0, 0, false, "" },
    { Shape::triad, 6, false, 48000.0, 6, false, "" },
    { Shape::triad, 3, false, 44100.0, 3, false, "" },

    { Shape::progression, 0, true, 48000.0, 0, true, "" },
    { Shape::progression, 0, true, 44100.0, 0, true, "" },
    { Shape::progression, 7, true, 48000.0, 7, true, "" },
    { Shape::progression, 2, true, 44100.0, 2, true, "" },
    { Shape::progression, 5, true, 48000.0, 5, true, "" },
    { Shape::progression, 10, true, 44100.0, 10, true, "" },
    { Shape::progression, 1, true, 48000.0, 1, true, "" },
    { Shape::progression, 1, true, 44100.0, 5, false, progressionAsFMinor },
    { Shape::progression, 9, false, 48000.0, 9, false, "" },
    { Shape::progression, 9, false, 44100.0, 9, false, "" },
    { Shape::progression, 4, false, 48000.0, 4, false, "" },
    { Shape::progression, 2, false, 44100.0, 2, false, "" },
    { Shape::progression, 0, false, 48000.0, 0, false, "" },
    { Shape::progression, 6, false, 44100.0, 6, false, "" },
    { Shape::progression, 8, false, 48000.0, 8, false, "" },
};

void PrintTo (const KeyCase& c, std::ostream* os)
{
    *os << kPCNames[(size_t) c.rootPc] << (c.major ? " major at " : " minor at ") << c.sampleRate;
}

class ComputeKeyOnChords : public testing::TestWithParam<KeyCase>
{
};

TEST_P (ComputeKeyOnChords, NamesTheKey)
{
    const auto& c = GetParam();
    const auto sequence = c.shape == Shape::triad
                              ? std::vector<std::vector<int>> { triad (c.rootPc, c.major) }
                              : std::vector<std::vector<int>> { triad (c.rootPc, c.major), triad (c.rootPc, c.major, 5), triad (c.rootPc, true, 7), triad (c.rootPc, c.major) };
    const auto result = estimate (chords (sequence, c.sampleRate), c.sampleRate);

    SCOPED_TRACE (keyName (result) + " " + c.why);
    EXPECT_EQ (result.rootPc, c.expectedRoot);
    EXPECT_EQ (result.isMajor, c.expectedMajor);
    EXPECT_GE (result.strength, 0.55) << "high strength";
    EXPECT_LE (result.strength, 1.0);
}

std::string caseName (const testing::TestParamInfo<KeyCase>& testInfo)
{
    const auto& c = testInfo.param;
    const auto name = juce::String (c.shape == Shape::triad ? "triad_" : "progression_") + juce::String (kPCNames[(size_t) c.rootPc]).replace ("#", "sharp")
                      + (c.major ? "_major_" : "_minor_") + juce::String ((int) c.sampleRate);
    return name.toStdString();
}

INSTANTIATE_TEST_SUITE_P (TriadsAndProgressions, ComputeKeyOnChords, testing::ValuesIn (keyCases), caseName);

TEST (ComputeKey, NeedsEnoughAudio)
{
    struct Case
    {
        double sampleRate;
        int numSamples;
        bool expectKey;
    };

    // At 4000 Hz two seconds are only 8000 samples, so the 8192-sample rule decides.
    const Case cases[] = {
        { 4000.0, 8192, true },
        { 4000.0, 8191, false },
        { 48000.0, 96000, true },
        { 48000.0, 95999, false },
        { 44100.0, 88200, true },
        { 44100.0, 88199, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numSamples) + " samples at " + juce::String (c.sampleRate));
        const auto signal = chords ({ triad (0, true) }, c.sampleRate, 2.5);
        const auto result = computeKeyDIY (signal.data(), c.numSamples, c.sampleRate);

        EXPECT_EQ (result.strength > 0.0, c.expectKey);

        if (! c.expectKey)
        {
            EXPECT_EQ (result.rootPc, 0);
            EXPECT_TRUE (result.isMajor);
        }
    }

    const std::vector<float> silence ((size_t) (8 * 48000), 0.0f);
    EXPECT_EQ (estimate (silence, 48000.0).strength, 0.0);
}

TEST (ComputeKey, RatesNoInterfaceRunsGiveNoKey)
{
    // Their sizes in samples would not fit an int; the estimator must refuse them, not cast them.
    const std::vector<float> tone (8 * 48000, 0.5f);
    for (const double rate : { 768001.0, 1.0e7, 1.0e300, std::numeric_limits<double>::infinity(), std::nan ("") })
        EXPECT_EQ (computeKeyDIY (tone.data(), (int) tone.size(), rate).strength, 0.0) << rate;
}

TEST (ComputeKey, ResultDependsOnlyOnTheArguments)
{
    const auto at48 = chords ({ triad (9, false) }, 48000.0);
    const auto at96 = chords ({ triad (7, true) }, 96000.0);
    const auto first = estimate (at48, 48000.0);
    const auto other = estimate (at96, 96000.0); // rebuilds the FFT and the bin table for the other rate
    const auto again = estimate (at48, 48000.0);

    EXPECT_EQ (first.rootPc, again.rootPc);
    EXPECT_EQ (first.strength, again.strength);

    KeyEstimate fromOtherThread;
    std::thread worker ([&fromOtherThread, &at96] { fromOtherThread = estimate (at96, 96000.0); });
    worker.join();

    EXPECT_EQ (other.rootPc, fromOtherThread.rootPc);
    EXPECT_EQ (other.isMajor, fromOtherThread.isMajor);
    EXPECT_EQ (other.strength, fromOtherThread.strength);
}

TEST (ComputeKey, SameKeyAtEveryRate)
{
    // I-IV-V-I in every major key and i-iv-V-i in every minor key, rendered at 44.1, 48 and 96 kHz.
    // The frames last as long at every rate: 96 kHz takes 8192 samples and sees the very bins of
    // 48 kHz. 44.1 kHz keeps 4096 samples (the nearest power of two: 93 ms against 85), so its bins
    // are 10.8 Hz wide instead of 11.7 and its strengths differ a little; its keys agree except
    // where progressionAsFMinor says.
    for (const bool major : { true, false })
        for (int root = 0; root < 12; ++root)
        {
            const std::vector<std::vector<int>> sequence { triad (root, major), triad (root, major, 5), triad (root, true, 7), triad (root, major) };
            const auto at48 = estimate (chords (sequence, 48000.0), 48000.0);
            SCOPED_TRACE (juce::String (kPCNames[(size_t) root]) + (major ? " major: " : " minor: ") + keyName (at48));
            EXPECT_EQ (at48.rootPc, root);
            EXPECT_EQ (at48.isMajor, major);

            const auto at96 = estimate (chords (sequence, 96000.0), 96000.0);
            EXPECT_EQ (at96.rootPc, at48.rootPc) << keyName (at96);
            EXPECT_EQ (at96.isMajor, at48.isMajor) << keyName (at96);
            EXPECT_NEAR (at96.strength, at48.strength, 0.01);

            const bool leansElsewhere = major && root == 1;
            const auto at44 = estimate (chords (sequence, 44100.0), 44100.0);
            EXPECT_EQ (at44.rootPc, leansElsewhere ? 5 : at48.rootPc) << keyName (at44);
            EXPECT_EQ (at44.isMajor, leansElsewhere ? false : at48.isMajor) << keyName (at44);
        }
}

//==============================================================================
TEST (KeyTracker, ReportLine)
{
    struct Case
    {
        KeyEstimate estimate;
        const char* line;
    };

    const Case cases[] = {
        { { 7, true, 1.0 }, "  Key: G major (high strength, 1.00)\n" },
        { { 9, false, 0.3 }, "  Key: A minor (fair strength, 0.30)\n" },
        { { 1, true, 0.1 }, "  Key: C# major (low strength \xe2\x80\x94 key center unclear, 0.10)\n" },
        { { 0, true, 0.249 }, "  Key: C major (low strength \xe2\x80\x94 key center unclear, 0.25)\n" },
        { { 10, false, 0.55 }, "  Key: A# minor (high strength, 0.55)\n" },
        { { 11, true, 0.5 }, "  Key: B major (fair strength, 0.50)\n" },
        { { 0, true, 0.0 }, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KeyTracker().reportLine (c.estimate), juce::String (juce::CharPointer_UTF8 (c.line)));
}

TEST (KeyTracker, HoldLocksKeepsAndSwitches)
{
    struct Step
    {
        KeyEstimate estimate;
        KeyHoldResult expected;
    };

    const Step steps[] = {
        { { 0, true, 0.3 }, { false, 0, true, 0.0 } },  // reported ("fair strength") but not published
        { { 0, true, 0.5 }, { true, 0, true, 0.5 } },   // locked on C major
        { { 0, true, 0.4 }, { true, 0, true, 0.5 } },   // same key: the larger strength stays
        { { 9, false, 0.58 }, { true, 0, true, 0.5 } }, // another key, not 0.1 stronger
        { { 0, true, 0.0 }, { true, 0, true, 0.5 } },   // no key this pass
        { { 9, false, 0.61 }, { true, 9, false, 0.61 } },
        { { 9, true, 0.65 }, { true, 9, false, 0.61 } }, // the mode counts: A major is another key
        { { 9, false, 0.7 }, { true, 9, false, 0.7 } },
    };

    KeyTracker tracker;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (keyName (step.estimate));
        const auto held = tracker.hold (step.estimate);

        EXPECT_EQ (held.haveKey, step.expected.haveKey);
        EXPECT_EQ (held.keyRootPc, step.expected.keyRootPc);
        EXPECT_EQ (held.keyIsMajor, step.expected.keyIsMajor);
        EXPECT_DOUBLE_EQ (held.keyStrength, step.expected.keyStrength);
    }

    tracker.reset();
    const auto released = tracker.hold ({});
    EXPECT_FALSE (released.haveKey);
    EXPECT_EQ (released.keyRootPc, 0);
    EXPECT_TRUE (released.keyIsMajor);
    EXPECT_EQ (released.keyStrength, 0.0);
}
} // namespace
