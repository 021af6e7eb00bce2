// Guards the pad loader: its refusals, the output length in double precision (the 481-frame
// rounding and the 2^24 limit), the down-mix rule, the straight copy at equal rates, resampling
// that keeps pitch and never reads past the input, the 15 ms exponential fade with a silent last
// frame, and the install step (replacing a pad, binding it to MIDI once it exists).
#include <gtest/gtest.h>

#include "PadTestRig.h"
#include "core/PadSample.h"

#include <cmath>
#include <limits>

namespace
{
// Each row feeds one upload to both padOutputLength and mostPadFrames; a row with expected 0 but
// most at 16777216 (2^24) is refused, yet still counted at that cap.
struct LengthCase
{
    double target, source;
    juce::int64 frames;
    int expected; // 0 = refused
    int most;     // what the pad total counts for an upload of at most this many frames
};

// 441 frames from 44100 into 48000 compute 480.00000000000006 in double and round up to 481, while
// 480 frames from 48000 into 44100 give exactly 441. At six times the rate, 2796202 frames give
// 16777212 and 2796203 give 16777218, two past 2^24, so that length is refused.
TEST (PadOutputLength, RoundsUpInDoublePrecisionWithinTheLimit)
{
    // A NaN source rate is refused in length but counted at the cap, while an infinite one counts
    // 0; zero frames give 0 from both.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const LengthCase cases[] = {
        { 44100.0, 44100.0, 1000, 1000, 1000 },
        { 44100.0, 48000.0, 480, 441, 441 },
        { 48000.0, 44100.0, 441, 481, 481 }, // 480.00000000000006 rounds up
        { 48000.0, 8000.0, 2796202, 16777212, 16777212 },
        { 48000.0, 8000.0, 2796203, 0, 16777216 }, // 16777218 frames
        { 48000.0, 8000.0, 3750000, 0, 16777216 },
        { 48000.0, 48000.0, 16777216, 16777216, 16777216 },
        { 48000.0, 48000.0, 16777217, 0, 16777216 },
        { 44100.0, 44100.0, 1, 1, 1 },
        { 44100.0, 44100.0, 0, 0, 0 },
        { 44100.0, nan, 100, 0, 16777216 },
        { 44100.0, std::numeric_limits<double>::infinity(), 100, 0, 0 },
    };

    for (const auto& c : cases)
    {
        // The streamed text names the failing row, since all rows run in one test.
        EXPECT_EQ (tovrin::padOutputLength (c.target, c.source, c.frames), c.expected)
            << c.frames << " frames at " << c.source << " into " << c.target;
        EXPECT_EQ (tovrin::mostPadFrames (c.target, c.source, c.frames), c.most)
            << "at most " << c.frames << " frames at " << c.source << " into " << c.target;
    }
}

TEST (PadDownMix, MonoStereoAndTheMeanOfMore)
{
    struct Case
    {
        std::vector<float> frame;
        float left, right;
    };

    // One channel goes to both sides, two go left and right, and three or more give their mean on
    // both sides; channels 1 to 8 give 36 / 8 = 4.5.
    const Case cases[] = {
        { { 0.5f }, 0.5f, 0.5f },
        { { 0.25f, -0.75f }, 0.25f, -0.75f },
        { { 0.3f, 0.6f, 0.9f }, (0.3f + 0.6f + 0.9f) / 3.0f, (0.3f + 0.6f + 0.9f) / 3.0f },
        { { 1, 2, 3, 4, 5, 6, 7, 8 }, 4.5f, 4.5f },
    };

    for (const auto& c : cases)
    {
        float left = 0, right = 0;
        tovrin::downMixInterleaved (c.frame.data(), (int) c.frame.size(), 1, &left, &right);
        EXPECT_EQ (left, c.left) << c.frame.size() << " channels";
        EXPECT_EQ (right, c.right) << c.frame.size() << " channels";
    }
}

TEST (PadFade, LengthFollowsTheRate)
{
    // The fade is 15 ms of the rate, rounded to nearest with halves up: 22050 × 0.015 = 330.75
    // gives 331, 44100 × 0.015 = 661.5 gives 662, and 99 Hz gives 1.485, hence 1.
    const std::pair<double, int> cases[] = { { 22050, 331 }, { 32000, 480 }, { 44100, 662 }, { 48000, 720 }, { 88200, 1323 }, { 96000, 1440 }, { 176400, 2646 }, { 192000, 2880 }, { 99, 1 } };

    for (const auto& [rate, frames] : cases)
        EXPECT_EQ (tovrin::padFadeLength (rate), frames) << rate;
}

TEST (PadPreparation, SameRateCopiesFramesAndFadesTheEnd)
{
    std::vector<float> mono (2000);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f + 0.0001f * (float) i;

    const auto pad = tovrin::preparePadSample (48000.0, 48000.0, 1, mono);
    ASSERT_NE (pad, nullptr);
    ASSERT_EQ (pad->getNumChannels(), 2);
    ASSERT_EQ (pad->getNumSamples(), 2000);

    // At 48000 Hz the fade covers the last 720 frames, so frames 0 to 1279 must be exact copies of
    // the input on both channels.
    const int fadeStart = 2000 - 720;
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < fadeStart; ++i)
            ASSERT_EQ (pad->getSample (ch, i), mono[(size_t) i]) << ch << "/" << i;
        // Gain at fade index k is 0.0001^(k/719), exactly 1 at k = 0; index 719, the last frame,
        // is zero instead of 0.0001.
        for (int k : { 0, 1, 360, 718 })
            EXPECT_EQ (pad->getSample (ch, fadeStart + k), mono[(size_t) (fadeStart + k)] * std::pow (0.0001f, (float) k / 719.0f)) << k;
        EXPECT_EQ (pad->getSample (ch, 1999), 0.0f);
    }
}

TEST (PadPreparation, HundredFramesFadeWhollyFromFullGain)
{
    // 100 frames are shorter than the 662-frame fade at 44100 Hz, so the fade spans the whole
    // sample in 99 steps: frame 0 keeps gain 1, frame 98 gets 0.0001^(98/99), frame 99 is silent.
    const std::vector<float> hundred (100, 1.0f);
    const auto faded = tovrin::preparePadSample (44100.0, 44100.0, 1, hundred);
    ASSERT_NE (faded, nullptr);
    EXPECT_EQ (faded->getSample (0, 0), 1.0f);
    EXPECT_FLOAT_EQ (faded->getSample (1, 98), std::pow (0.0001f, 98.0f / 99.0f));
    EXPECT_EQ (faded->getSample (1, 99), 0.0f);
}

TEST (PadPreparation, TinyUploadsKeepTheirFirstFrame)
{
    struct Case
    {
        const char* what;
        std::vector<float> samples;
        int channels, expectedLength;
        float left, right;
    };

    // A single frame gets no fade, so it is not zeroed as a last frame; seven floats in stereo
    // make three whole frames, the odd float is dropped, and frame 0 keeps full gain on both
    // sides.
    const Case cases[] = {
        { "one frame: no fade at all", { 0.7f }, 1, 1, 0.7f, 0.7f },
        { "seven floats in stereo: the seventh is ignored", { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f }, 2, 3, 0.1f, 0.2f },
    };

    for (const auto& c : cases)
    {
        const auto pad = tovrin::preparePadSample (48000.0, 48000.0, c.channels, c.samples);
        ASSERT_NE (pad, nullptr) << c.what;
        EXPECT_EQ (pad->getNumSamples(), c.expectedLength) << c.what;
        EXPECT_EQ (pad->getSample (0, 0), c.left) << c.what;
        EXPECT_EQ (pad->getSample (1, 0), c.right) << c.what;
    }
}

TEST (PadResampling, KeepsPitchWithTwoSamplesOfLatency)
{
    // 4410 frames at 44100 Hz become exactly 4800 at 48000 Hz; output frame j reads around source
    // position j × 0.91875.
    const int frames = 4410;
    std::vector<float> sine ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        sine[(size_t) i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 44100.0);

    const int length = tovrin::padOutputLength (48000.0, 44100.0, frames);
    ASSERT_EQ (length, 4800);
    std::vector<float> out ((size_t) length);
    const double speed = 44100.0 / 48000.0;
    tovrin::resamplePadChannel (sine.data(), frames, out.data(), length, speed);

    // The interpolator starts from silence and lags two source samples behind.
    EXPECT_EQ (out[0], 0.0f);
    // Ten frames are skipped at each end to stay clear of the warm-up from silence and of the
    // input's end; elsewhere the error stays under 1e-4.
    for (int j = 10; j < length - 10; ++j)
        ASSERT_NEAR (out[(size_t) j], std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (j * speed - 2.0) / 44100.0), 1e-4) << j;
}

TEST (PadResampling, NeverReadsPastTheInput)
{
    // 441 frames into 481 outputs consume a little more than 441 inputs at the speed ratio;
    // what lies beyond the input must never reach the output.
    const int frames = 441;
    // Eight quiet NaNs follow the 441 real frames, so any read past the input makes an output
    // frame non-finite.
    std::vector<float> guarded ((size_t) frames + 8, std::numeric_limits<float>::quiet_NaN());
    std::fill (guarded.begin(), guarded.begin() + frames, 0.25f);

    // The last of the 481 frames, index 480, sits at source position 480 × 0.91875 = 441.0,
    // exactly the input's end.
    const int length = tovrin::padOutputLength (48000.0, 44100.0, frames);
    ASSERT_EQ (length, 481);
    std::vector<float> out ((size_t) length);
    tovrin::resamplePadChannel (guarded.data(), frames, out.data(), length, 44100.0 / 48000.0);

    for (int j = 0; j < length; ++j)
        ASSERT_TRUE (std::isfinite (out[(size_t) j])) << j;

    // Through the whole loader too, with an input of exactly its own size.
    const std::vector<float> exact ((size_t) frames * 2, 0.25f);
    // Stereo input of exactly 441 frames, with no slack after it; the fade zeroes frame 480.
    const auto pad = tovrin::preparePadSample (48000.0, 44100.0, 2, exact);
    ASSERT_NE (pad, nullptr);
    EXPECT_EQ (pad->getNumSamples(), 481);
    EXPECT_EQ (pad->getSample (0, 480), 0.0f);
    // All 481 frames lie within the 720-frame fade.
    EXPECT_NEAR (pad->getSample (1, 100), 0.25f * std::pow (0.0001f, 100.0f / 480.0f), 1e-6f);
}

// numFloats counts interleaved floats, not frames.
struct RefusalCase
{
    const char* what;
    juce::String padId;
    double sourceRate;
    int channels;
    size_t numFloats;
};

TEST (PadLoader, RefusesBadUploadsAndChangesNothing)
{
    // 0 and 9 channels are refused while 8 are accepted in the next test; likewise 999.9 Hz is
    // refused and 1000 accepted. Three floats at four channels are less than one frame, and
    // 2796203 frames at 8000 Hz would exceed 2^24 at 48000. The last row tries to replace an
    // existing pad.
    const RefusalCase cases[] = {
        { "no channels", "new", 48000.0, 0, 100 },
        { "nine channels", "new", 48000.0, 9, 900 },
        { "empty pad id", "", 48000.0, 1, 100 },
        { "rate below 1000", "new", 999.9, 1, 100 },
        { "empty payload", "new", 48000.0, 1, 0 },
        { "less than one frame", "new", 48000.0, 4, 3 },
        { "longer than 2^24 frames", "new", 8000.0, 1, 2796203 },
        { "replacing with a refused upload", "kept", 999.9, 1, 100 },
    };

    for (const auto& c : cases)
    {
        // A fresh rig per row, so one row's upload cannot affect the next.
        PadTestRig rig;
        ASSERT_TRUE (rig.loadConstant ("kept", 4800, 0.5f));

        const std::vector<float> samples (c.numFloats, 0.9f);
        EXPECT_FALSE (rig.processor.loadPadFromInterleaved (c.padId, c.sourceRate, c.channels, samples)) << c.what;

        // "new" must stay unknown and "kept" must still play 0.5 at frame 0, before its 720-frame
        // fade, so even a refused replacement leaves the old buffer in place.
        EXPECT_FALSE (rig.processor.triggerPad ("new")) << c.what;
        ASSERT_TRUE (rig.processor.triggerPad ("kept"));
        EXPECT_EQ (rig.run (16).getSample (0, 0), 0.5f) << c.what;
    }
}

TEST (PadLoader, AcceptsTheLimitsAndStoresStereoAtTheProcessorRate)
{
    struct Case
    {
        double processorRate, sourceRate;
        int channels, frames, expectedLength;
    };

    // 10 frames at 1000 Hz into 48000 become 480; any channel count is stored as two channels at
    // the processor's rate.
    const Case cases[] = {
        { 48000.0, 1000.0, 1, 10, 480 },
        { 44100.0, 48000.0, 8, 480, 441 },
        { 48000.0, 44100.0, 3, 441, 481 },
    };

    for (const auto& c : cases)
    {
        PadTestRig rig (c.processorRate);
        const std::vector<float> samples ((size_t) (c.channels * c.frames), 0.5f);
        ASSERT_TRUE (rig.processor.loadPadFromInterleaved ("p", c.sourceRate, c.channels, samples)) << c.sourceRate;
        ASSERT_TRUE (rig.processor.triggerPad ("p"));
        rig.run (1);

        const auto* sample = rig.processor.getPadVoice (0).sample;
        ASSERT_NE (sample, nullptr);
        EXPECT_EQ (sample->getNumChannels(), 2);
        EXPECT_EQ (sample->getNumSamples(), c.expectedLength) << c.sourceRate;
    }
}

TEST (PadLoader, UploadTakesTheRateOfItsMoment)
{
    PadTestRig rig (44100.0);
    // The rig prepared at 44100 is re-prepared at 96000 before the upload, so 480 frames at 48000
    // become 960: the rate at upload time counts.
    rig.processor.prepareToPlay (96000.0, 512);
    const std::vector<float> samples (480, 0.5f);
    ASSERT_TRUE (rig.processor.loadPadFromInterleaved ("p", 48000.0, 1, samples));
    ASSERT_TRUE (rig.processor.triggerPad ("p"));
    rig.run (1);
    EXPECT_EQ (rig.processor.getPadVoice (0).sample->getNumSamples(), 960);

    // The fastest interfaces run at 768 kHz.
    rig.processor.prepareToPlay (768000.0, 512);
    ASSERT_TRUE (rig.processor.loadPadFromInterleaved ("fast", 48000.0, 1, samples));
    ASSERT_TRUE (rig.processor.triggerPad ("fast"));
    rig.run (1);
    // 480 × 768000 / 48000 = 7680.
    EXPECT_EQ (rig.processor.getPadVoice (1).sample->getNumSamples(), 7680);

    // A rate that is not a number, infinite or beyond them falls back to 44100 Hz.
    int voice = 2;
    // 768001 is one hertz past 768000; for each bad rate, 480 frames at 44100 stay 480, which only
    // a 44100 Hz target gives.
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 768001.0, 1.0e7, 1.0e12 })
    {
        SCOPED_TRACE (bad);
        rig.processor.prepareToPlay (bad, 512);
        const auto id = "q" + juce::String (voice);
        ASSERT_TRUE (rig.processor.loadPadFromInterleaved (id, 44100.0, 1, samples));
        ASSERT_TRUE (rig.processor.triggerPad (id));
        rig.run (1);
        // Each trigger takes the next voice, since the earlier voices still play after one frame
        // each.
        EXPECT_EQ (rig.processor.getPadVoice (voice++).sample->getNumSamples(), 480);
    }
}
} // namespace
