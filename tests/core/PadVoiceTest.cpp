// Guards the audio callback's pads: which MIDI events start which pad, page triggers and their
// answers, voice choice, choke fades (one ramp over the whole block), stealing, the end of a
// sample, mono output, empty blocks, the slot keys, the bypass readers, the page-trigger ring
// when more triggers wait than there are voices, and the one-pass mix of voices giving the very
// sums (and voice states) that mixing voice by voice gives.
#include <gtest/gtest.h>

#include "PadTestRig.h"
#include "core/PadSample.h"
#include "base/WallClock.h"

#include <cmath>

namespace
{
constexpr int longPad = 48000; // one second: outlasts every block these tests run

// Loads me:0 to me:7, the ids notes 60 to 67 start by default; a failing ASSERT here returns only
// from this helper, so the calling test carries on.
void loadDefaultPads (PadTestRig& rig, float value = 1.0f)
{
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (rig.loadConstant ("me:" + juce::String (i), longPad, value));
}

struct MidiCase
{
    const char* what;
    std::vector<std::vector<juce::uint8>> events;
    const char* expectedPad; // "" = nothing starts
};

class MidiTriggerTest : public ::testing::TestWithParam<MidiCase>
{
};

TEST_P (MidiTriggerTest, StartsOnlyBoundNoteOns)
{
    PadTestRig rig;
    loadDefaultPads (rig);

    juce::MidiBuffer midi;
    // Every event is placed at sample offset 0 of one 64-frame block.
    for (const auto& bytes : GetParam().events)
        midi.addEvent (bytes.data(), (int) bytes.size(), 0);

    rig.run (64, midi);

    const juce::String expected (GetParam().expectedPad);
    // Only voice 0 is checked, since at most one note-on per case is bound.
    EXPECT_EQ (rig.voicePads()[0], expected) << GetParam().what;
    EXPECT_EQ (rig.processor.getNumActiveVoices(), expected.isEmpty() ? 0 : 1) << GetParam().what;
}

// Note-ons start on any channel (0x9f is channel 16) and at any velocity from 1; velocity 0,
// note-off, controller and pressure start nothing. Notes 68 to 75 have slots but no keys by
// default, and note 76 lies past the sixteen slots.
INSTANTIATE_TEST_SUITE_P (
    Events,
    MidiTriggerTest,
    ::testing::Values (MidiCase { "note 60", { { 0x90, 60, 100 } }, "me:0" },
                       MidiCase { "channel 16, velocity 1", { { 0x9f, 61, 1 } }, "me:1" },
                       MidiCase { "velocity 0", { { 0x90, 60, 0 } }, "" },
                       MidiCase { "note 59", { { 0x90, 59, 100 } }, "" },
                       MidiCase { "note 76", { { 0x90, 76, 100 } }, "" },
                       MidiCase { "notes 68 to 75 unbound by default", { { 0x90, 68, 100 }, { 0x90, 71, 100 }, { 0x90, 75, 100 } }, "" },
                       MidiCase { "note-off", { { 0x80, 60, 100 } }, "" },
                       MidiCase { "controller", { { 0xb0, 60, 100 } }, "" },
                       MidiCase { "poly pressure", { { 0xa0, 60, 100 } }, "" }));

// Slot keys name pad ids and are looked up at the note-on: notes 60 and 61 use the first two keys;
// a key for a pad not yet uploaded starts nothing, and once the pad arrives the same key starts it
// without rebinding.
TEST (MidiTrigger, SlotKeysFollowRebindingAndLaterUploads)
{
    PadTestRig rig;
    loadDefaultPads (rig);

    rig.processor.setMidiSlotKeys ({ "ghost", "me:5" });
    rig.run (64, PadTestRig::noteOn (60));
    EXPECT_EQ (rig.processor.getNumActiveVoices(), 0) << "a key naming a pad never uploaded starts nothing";

    rig.run (64, PadTestRig::noteOn (61));
    EXPECT_EQ (rig.voicePads()[0], "me:5");

    ASSERT_TRUE (rig.loadConstant ("ghost", longPad, 0.5f));
    rig.run (64, PadTestRig::noteOn (60));
    // Voice 0 still plays me:5, so ghost takes voice 1.
    EXPECT_EQ (rig.voicePads()[1], "ghost") << "the binding resolves once the pad arrives";

    rig.processor.setMidiSlotKeys ({});
    rig.run (64, PadTestRig::noteOn (61));
    // Empty keys leave note 61 unbound, while the two voices already playing keep sounding.
    EXPECT_EQ (rig.processor.getNumActiveVoices(), 2) << "with no keys every note is unbound";
}

TEST (MidiSlotKeys, TakeTheGivenKeysAndEmptyTheRest)
{
    struct Case
    {
        int numKeys, expectedBound;
    };

    // Twenty keys fill the sixteen slots and the last four are dropped; with fewer keys the
    // remaining slots read as empty strings.
    for (const auto c : { Case { 20, 16 }, Case { 3, 3 }, Case { 0, 0 } })
    {
        TovrinProcessor p;
        juce::StringArray keys;
        for (int i = 0; i < c.numKeys; ++i)
            keys.add ("k" + juce::String (i));

        p.setMidiSlotKeys (keys);

        for (int slot = 0; slot < TovrinProcessor::numMidiSlots; ++slot)
            EXPECT_EQ (p.getMidiSlotKey (slot), slot < c.expectedBound ? keys[slot] : juce::String()) << c.numKeys << " keys, slot " << slot;
    }
}

TEST (PageTrigger, AnswersAndCountsBeforeAnyBlock)
{
    PadTestRig rig;
    loadDefaultPads (rig);

    // The answer is false for an id never uploaded, and the active count already includes triggers
    // waiting for a block.
    EXPECT_FALSE (rig.processor.triggerPad ("never-uploaded"));
    EXPECT_FALSE (rig.processor.triggerPad ("ME:0")) << "ids match case-sensitively";
    EXPECT_EQ (rig.processor.getNumActiveVoices(), 0);

    EXPECT_TRUE (rig.processor.triggerPad ("me:0"));
    EXPECT_EQ (rig.processor.getNumActiveVoices(), 1);
    // Retriggering a pad chokes its playing voice, which stays active through its 480-frame fade
    // at 48000 Hz.
    EXPECT_TRUE (rig.processor.triggerPad ("me:0"));
    EXPECT_EQ (rig.processor.getNumActiveVoices(), 2) << "a choked voice still counts until its fade ends";

    rig.run (64);
    // After 64 frames voice 0 holds the choked me:0, still fading, and voice 1, the new start, has
    // moved 64 frames.
    EXPECT_EQ (rig.processor.getNumActiveVoices(), 2);
    EXPECT_EQ (rig.voicePads()[0], "me:0");
    EXPECT_EQ (rig.processor.getPadVoice (1).position, 64);
}

// With all eight voices busy, the ninth trigger takes voice 0, the oldest start, outright: no
// fade, position from 0, start number 9.
TEST (PageTrigger, NinthPadTakesOverTheOldestVoiceWithoutFade)
{
    // Whether the ninth arrives in the same block as the others or a block later.
    for (const bool blockBetween : { false, true })
    {
        PadTestRig rig;
        for (int i = 0; i < 9; ++i)
            ASSERT_TRUE (rig.loadConstant ("p" + juce::String (i), longPad, 1.0f));

        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE (rig.processor.triggerPad ("p" + juce::String (i)));

        if (blockBetween)
            rig.run (64);

        ASSERT_TRUE (rig.processor.triggerPad ("p8"));
        // The count stays 8 because the ninth replaces a voice instead of adding one.
        EXPECT_EQ (rig.processor.getNumActiveVoices(), 8);
        rig.run (64);

        EXPECT_EQ (rig.voicePads()[0], "p8") << blockBetween;
        EXPECT_EQ (rig.processor.getPadVoice (0).fadeRemaining, 0);
        EXPECT_EQ (rig.processor.getPadVoice (0).position, 64);
        EXPECT_EQ (rig.processor.getPadVoice (0).startSeq, 9u);
        for (int i = 1; i < 8; ++i)
            EXPECT_EQ (rig.voicePads()[i], "p" + juce::String (i));
    }
}

// More triggers than the ring holds, all before a block: the count never exceeds 8 and the newest
// eight pads are the ones that sound.
TEST (PageTrigger, MoreTriggersThanTheRingHoldsLeaveTheNewestSounding)
{
    PadTestRig rig;
    const int numTriggers = PageTriggerRing::capacity + 20;
    for (int i = 0; i < numTriggers; ++i)
        ASSERT_TRUE (rig.loadConstant ("p" + juce::String (i), 4800, 1.0f));

    for (int i = 0; i < numTriggers; ++i)
        ASSERT_TRUE (rig.processor.triggerPad ("p" + juce::String (i)));

    EXPECT_EQ (rig.processor.getNumActiveVoices(), 8);
    const auto out = rig.run (64);

    auto pads = rig.voicePads();
    // Voice order is not checked, so both lists are sorted before comparing.
    pads.sort (true);
    juce::StringArray newest;
    for (int i = numTriggers - 8; i < numTriggers; ++i)
        newest.add ("p" + juce::String (i));
    newest.sort (true);
    EXPECT_EQ (pads, newest);
    // Eight constant pads of 1.0 sum to 8.0; frame 10 lies well before each 4800-frame pad's
    // 720-frame end fade.
    EXPECT_FLOAT_EQ (out.getSample (0, 10), 8.0f);
    EXPECT_EQ (rig.processor.getNumActiveVoices(), 8);
}

struct ChokeCase
{
    double rate;
    int expectedFade;
};

class ChokeFadeTest : public ::testing::TestWithParam<ChokeCase>
{
};

// Both note-ons land in one block (offsets 0 and 5) and both voices sound from frame 0. The choke
// fade is 441 or 480 frames, 10 ms, but the first voice's gain falls as 1 − k/512 across the whole
// block, so frame 511 still carries 1/512, and the voice is idle afterwards.
TEST_P (ChokeFadeTest, RetriggerFadesTheFirstVoiceAcrossTheWholeBlock)
{
    PadTestRig rig (GetParam().rate);
    ASSERT_TRUE (rig.loadConstant ("a", longPad, 1.0f));

    // Through MIDI: both note-ons in the same block.
    rig.processor.setMidiSlotKeys ({ "a" });
    auto midi = PadTestRig::noteOn (60);
    // Velocity 90 still plays at gain 1, as the expected sums show.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 5);

    // The reference is taken before the block and read after it.
    const auto& first = rig.processor.getPadVoice (0);
    const auto out = rig.run (512, midi);

    // The fade (441 or 480 frames) is shorter than the block, yet the ramp spans all 512 frames.
    EXPECT_EQ (first.fadeLength, GetParam().expectedFade);
    for (int k : { 0, 1, 255, 511 })
        EXPECT_NEAR (out.getSample (1, k), 1.0f + (1.0f - (float) k / 512.0f), 1e-5f) << k;
    EXPECT_NEAR (out.getSample (0, 511) - 1.0f, 1.0f / 512.0f, 1e-5f);

    EXPECT_FALSE (first.active);
    EXPECT_EQ (first.fadeRemaining, 0);
    EXPECT_TRUE (rig.processor.getPadVoice (1).active);
    EXPECT_EQ (rig.processor.getNumActiveVoices(), 1);
}

INSTANTIATE_TEST_SUITE_P (Rates, ChokeFadeTest, ::testing::Values (ChokeCase { 44100.0, 441 }, ChokeCase { 48000.0, 480 }));

// When the fade outlasts the block, it advances one fade frame per frame: 141 frames into 441
// leave 300, and the next 128-frame block ramps gain linearly from g0 = 300/441 to g1 = 172/441,
// frame k at g0 + k × (g1 − g0)/128.
TEST (ChokeFade, PartOfAFadeInASmallBlockKeepsTheVoiceSounding)
{
    // 128 is only what prepareToPlay is told; the first run uses 141 frames.
    PadTestRig rig (44100.0, 128);
    ASSERT_TRUE (rig.loadConstant ("a", longPad, 1.0f));
    ASSERT_TRUE (rig.processor.triggerPad ("a"));
    ASSERT_TRUE (rig.processor.triggerPad ("a"));
    rig.run (141); // 300 of the 441 fade frames left

    const auto& first = rig.processor.getPadVoice (0);
    ASSERT_EQ (first.fadeRemaining, 300);

    const auto out = rig.run (128);
    const float g0 = 300.0f / 441.0f, g1 = 172.0f / 441.0f;
    EXPECT_NEAR (out.getSample (0, 0) - 1.0f, g0, 1e-6f);
    EXPECT_NEAR (out.getSample (0, 127) - 1.0f, g0 + 127.0f * (g1 - g0) / 128.0f, 1e-5f);
    EXPECT_TRUE (first.active);
    EXPECT_EQ (first.fadeRemaining, 172);
    EXPECT_EQ (first.fadeLength, 441);
}

// Choking a voice that is already fading restarts its fade at full length: 341 frames left go back
// to 441, like the newly choked second voice, while the third start has no fade.
TEST (ChokeFade, ChokingAFadingVoiceRestartsItsFade)
{
    PadTestRig rig (44100.0);
    ASSERT_TRUE (rig.loadConstant ("a", longPad, 1.0f));
    ASSERT_TRUE (rig.processor.triggerPad ("a"));
    ASSERT_TRUE (rig.processor.triggerPad ("a"));
    rig.run (100);
    ASSERT_EQ (rig.processor.getPadVoice (0).fadeRemaining, 341);

    ASSERT_TRUE (rig.processor.triggerPad ("a"));
    // A zero-frame block applies the waiting trigger without advancing any voice.
    rig.run (0);
    EXPECT_EQ (rig.processor.getPadVoice (0).fadeRemaining, 441);
    EXPECT_EQ (rig.processor.getPadVoice (1).fadeRemaining, 441);
    EXPECT_EQ (rig.processor.getPadVoice (2).fadeRemaining, 0);
}

// A 100-frame pad matches preparePadSample's output for the same input bit for bit, frames 100 to
// 511 are silent, and the voice is free after the block.
TEST (PadMixing, ShortSampleEndsInItsFirstBlock)
{
    PadTestRig rig (44100.0);
    std::vector<float> ramp;
    for (int i = 0; i < 100; ++i)
        ramp.push_back (0.01f * (float) (i + 1));
    ASSERT_TRUE (rig.processor.loadPadFromInterleaved ("short", 44100.0, 1, ramp));
    const auto expected = tovrin::preparePadSample (44100.0, 44100.0, 1, ramp);

    ASSERT_TRUE (rig.processor.triggerPad ("short"));
    const auto out = rig.run (512);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int k = 0; k < 100; ++k)
            ASSERT_EQ (out.getSample (ch, k), expected->getSample (ch, k)) << ch << "/" << k;
        EXPECT_EQ (out.getMagnitude (ch, 100, 412), 0.0f);
    }
    // Frame 0 carries 0.01, so the match above is not two silent buffers.
    EXPECT_GT (out.getSample (0, 0), 0.0f);
    EXPECT_EQ (rig.processor.getNumActiveVoices(), 0);
}

// The input stays in the block with the pad added on top; a one-channel output gets the pad's left
// channel (0.25), not a mix.
TEST (PadMixing, InputPassesAndMonoOutputTakesTheLeftChannel)
{
    for (const int channels : { 1, 2 })
    {
        PadTestRig rig;
        ASSERT_TRUE (rig.loadStereoConstant ("lr", longPad, 0.25f, 0.75f));

        juce::AudioBuffer<float> block (channels, 64);
        for (int ch = 0; ch < channels; ++ch)
            for (int k = 0; k < 64; ++k)
                block.setSample (ch, k, 0.001f * (float) k);

        ASSERT_TRUE (rig.processor.triggerPad ("lr"));
        juce::MidiBuffer midi;
        rig.processor.processBlock (block, midi);

        EXPECT_FLOAT_EQ (block.getSample (0, 10), 0.01f + 0.25f) << channels;
        if (channels == 2)
        {
            EXPECT_FLOAT_EQ (block.getSample (1, 10), 0.01f + 0.75f);
        }
    }
}

// Replacing a pad leaves playing voices on the old buffer (0.5) while new starts use the new one
// (0.125).
TEST (PadMixing, ReplacedPadFinishesOnItsOldBuffer)
{
    PadTestRig rig;
    ASSERT_TRUE (rig.loadConstant ("a", longPad, 0.5f));
    ASSERT_TRUE (rig.processor.triggerPad ("a"));
    rig.run (64);

    ASSERT_TRUE (rig.loadConstant ("a", longPad, 0.125f));
    auto out = rig.run (64);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.5f);

    // Note 60 retriggers "a": the old voice begins its choke fade at full gain at frame 0 and the
    // new voice 1 plays the new buffer.
    rig.processor.setMidiSlotKeys ({ "a" });
    out = rig.run (64, PadTestRig::noteOn (60));
    EXPECT_EQ (rig.processor.getPadVoice (1).position, 64);
    // Old voice fading from full gain, new voice on the new buffer.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.5f + 0.125f);
}

// mixPadVoices must give exactly the sums of mixPadVoice called voice by voice in voice order, and
// leave every voice with the same active flag, position and fade.
TEST (OnePassMix, SameSumsAndStatesAsVoiceByVoice)
{
    // Stereo and mono sources of odd values, so that a changed order of additions shows in the bits.
    std::vector<std::unique_ptr<juce::AudioBuffer<float>>> samples;
    for (int s = 0; s < 4; ++s)
    {
        // Sample 3 is mono; lengths 700, 850, 1000 and 1150 are all under the 20 × 64 = 1280
        // frames mixed, so every active voice reaches its end.
        auto sample = std::make_unique<juce::AudioBuffer<float>> (s == 3 ? 1 : 2, 700 + 150 * s);
        for (int ch = 0; ch < sample->getNumChannels(); ++ch)
            for (int i = 0; i < sample->getNumSamples(); ++i)
                sample->setSample (ch, i, 0.1f * std::sin (0.37f * (float) (i + 1) * (float) (s + ch + 1)) + 1.0e-3f * (float) s);
        samples.push_back (std::move (sample));
    }

    struct VoiceSetup
    {
        int sample, position, fadeRemaining;
        bool active;
    };

    // Steady voices around fading ones, voices ending inside the block, idle ones, a mono source.
    const std::vector<std::vector<VoiceSetup>> cases = {
        { { 0, 0, 0, true }, { 1, 10, 0, true }, { 2, 20, 0, true }, { 3, 30, 0, true }, { 0, 40, 0, true }, { 1, 50, 0, true }, { 2, 60, 0, true }, { 3, 70, 0, true } },
        { { 0, 0, 0, true }, { 1, 10, 300, true }, { 2, 20, 0, true }, { 3, 30, 0, false }, { 0, 660, 0, true }, { 1, 50, 0, true }, { 2, 60, 20, true }, { 3, 70, 0, true } },
        { { 3, 0, 0, true }, { 3, 1000, 0, true }, { 0, 0, 0, false }, { 0, 0, 0, false }, { 2, 5, 0, true }, { 0, 0, 0, false }, { 1, 840, 0, true }, { 0, 1, 0, true } },
    };

    // In the second case voice 4 is 40 frames from the end of its 700-frame sample and voice 6 has
    // 20 fade frames left; in the third, voice 6 is 10 frames from the end of its 850-frame
    // sample.
    for (size_t c = 0; c < cases.size(); ++c)
    {
        for (const int channels : { 1, 2 })
        {
            PadVoices onePass {}, byVoice {};
            for (size_t v = 0; v < cases[c].size(); ++v)
            {
                const auto& setup = cases[c][v];
                auto& voice = onePass[v];
                voice.active = setup.active;
                voice.sample = samples[(size_t) setup.sample].get();
                voice.position = setup.position;
                voice.fadeRemaining = setup.fadeRemaining;
                voice.fadeLength = setup.fadeRemaining > 0 ? 480 : 0;
                // Copied after setup, so both arrays start from one state.
                byVoice[v] = voice;
            }

            juce::AudioBuffer<float> expected (channels, 64), actual (channels, 64);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 64; ++i)
                    expected.setSample (ch, i, 0.01f * (float) (i % 7));
            // Both outputs start with the same nonzero pattern, so the mix must add to what is
            // there.
            actual.makeCopyOf (expected);

            for (int block = 0; block < 20; ++block)
            {
                for (auto& voice : byVoice)
                    tovrin::mixPadVoice (voice, expected);
                tovrin::mixPadVoices (onePass, actual);

                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < 64; ++i)
                        ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i))
                            << "case " << c << ", " << channels << " channels, block " << block << ", frame " << i;

                for (size_t v = 0; v < byVoice.size(); ++v)
                {
                    ASSERT_EQ (onePass[v].active, byVoice[v].active) << "case " << c << ", voice " << v;
                    ASSERT_EQ (onePass[v].position, byVoice[v].position) << "case " << c << ", voice " << v;
                    ASSERT_EQ (onePass[v].fadeRemaining, byVoice[v].fadeRemaining) << "case " << c << ", voice " << v;
                }
            }
        }
    }
}

// A zero-frame block, with zero or two channels, still stamps the process time and starts waiting
// note-ons but moves no voice.
TEST (AudioCallback, EmptyBlockStampsAndStartsButMixesNothing)
{
    PadTestRig rig;
    loadDefaultPads (rig);
    rig.run (64, PadTestRig::noteOn (60));
    ASSERT_EQ (rig.processor.getPadVoice (0).position, 64);

    for (const int channels : { 0, 2 })
    {
        const auto before = tovrin::coarseWallClockMs(); // the clock the stamps use
        // Note 61 arrives twice, so the second start chokes the first.
        rig.run (0, PadTestRig::noteOn (61), channels);
        EXPECT_GE (rig.processor.getLastProcessBlockMs(), before);
        EXPECT_EQ (rig.processor.getPadVoice (0).position, 64) << channels;
    }
    // The second note-on choked the first me:1 voice; neither has moved.
    EXPECT_EQ (rig.voicePads()[1], "me:1");
    EXPECT_EQ (rig.voicePads()[2], "me:1");
    // The 480-frame choke fade stays full because no frames have passed.
    EXPECT_EQ (rig.processor.getPadVoice (1).fadeRemaining, 480);
    EXPECT_EQ (rig.processor.getPadVoice (1).position, 0);
    EXPECT_EQ (rig.processor.getPadVoice (2).position, 0);
    // Voice 0 and both me:1 voices count.
    EXPECT_EQ (rig.processor.getNumActiveVoices(), 3);
}

// With the bypass parameter on, processBlock still starts and mixes pads and reports the host
// bypass, but leaves the bypassed-block stamp untouched.
TEST (Bypass, ParameterOnStillMixesPads)
{
    PadTestRig rig;
    loadDefaultPads (rig);
    EXPECT_FALSE (rig.processor.isHostBypassed());
    // Both stamps read 0 before any block.
    EXPECT_EQ (rig.processor.getLastProcessBlockMs(), 0);
    EXPECT_EQ (rig.processor.getLastBypassedBlockMs(), 0);

    rig.processor.getBypassParameter()->setValueNotifyingHost (1.0f);
    const auto out = rig.run (64, PadTestRig::noteOn (60));

    EXPECT_TRUE (rig.processor.isHostBypassed());
    EXPECT_GT (rig.processor.getLastProcessBlockMs(), 0);
    EXPECT_EQ (rig.processor.getLastBypassedBlockMs(), 0);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 1.0f);

    rig.processor.getBypassParameter()->setValueNotifyingHost (0.0f);
    rig.run (64);
    // The bypass flag follows the parameter as read in the next processed block.
    EXPECT_FALSE (rig.processor.isHostBypassed());
}

// processBlockBypassed clears the output, stamps both times with one value and starts nothing from
// its MIDI, which it leaves in the buffer; a page trigger sent earlier waits for the next
// processed block.
TEST (Bypass, BypassedBlockIsSilentAndTriggersNothing)
{
    PadTestRig rig;
    loadDefaultPads (rig);
    ASSERT_TRUE (rig.processor.triggerPad ("me:2"));

    juce::AudioBuffer<float> block (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 64);
    auto midi = PadTestRig::noteOn (60);
    rig.processor.processBlockBypassed (block, midi);

    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
    EXPECT_TRUE (rig.processor.isHostBypassed());
    EXPECT_GT (rig.processor.getLastBypassedBlockMs(), 0);
    EXPECT_EQ (rig.processor.getLastBypassedBlockMs(), rig.processor.getLastProcessBlockMs());
    EXPECT_EQ (midi.getNumEvents(), 1);

    // The page trigger waits for the next processed block; the note-on is gone.
    rig.run (64);
    EXPECT_EQ (rig.voicePads()[0], "me:2");
    EXPECT_EQ (rig.processor.getNumActiveVoices(), 1);
}
} // namespace
