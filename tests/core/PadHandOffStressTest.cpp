// Guards the hand-off between the page side and the audio thread: a page thread triggers pads,
// uploads and replaces pads (freeing the replaced buffers no voice can reach) and rewrites the
// MIDI slot keys while an audio thread runs blocks with MIDI note-ons. Run under ThreadSanitizer
// in CI. After every block the audio thread checks the voices: whole (each voice's buffer belongs
// to its pad and is still alive), distinct start numbers, fades within bounds; at the end no
// trigger was lost or counted twice, and the replaced buffers did not pile up.
#include <gtest/gtest.h>

#include "core/PluginProcessor.h"

#include <chrono>
#include <random>
#include <thread>

namespace
{
constexpr int padFrames = 2000;
constexpr int blockSize = 64;
constexpr int numPageActions = 20000;

// Every upload of a pad holds the same constant, so a voice's buffer tells which pad it is.
float padValue (const juce::String& padId)
{
    return padId == "late" ? 0.5f : 0.01f * (float) (padId.getLastCharacter() - '0' + 1);
}

std::vector<float> constantSamples (int frames, float value) { return std::vector<float> ((size_t) frames, value); }

struct AudioSide
{
    std::uint64_t countedNoteOns = 0; // notes 60-67: always bound to a loaded pad
    std::uint64_t lateNoteOns = 0;    // note 75: bound to a pad uploaded midway
    int violations = 0;
    std::string firstViolation;

    void fail (const std::string& what)
    {
        if (violations++ == 0)
            firstViolation = what;
    }

    void checkVoices (const TovrinProcessor& p, const juce::AudioBuffer<float>& out)
    {
        const auto counter = p.getPadVoiceCounter();
        std::vector<std::uint64_t> seen;

        for (int i = 0; i < numPadVoices; ++i)
        {
            const auto& v = p.getPadVoice (i);
            if (! v.active)
                continue;

            if (v.sample == nullptr || v.padId == nullptr)
                return fail ("active voice without sample or pad");
            if (v.sample->getNumChannels() != 2 || v.position < 0 || v.position >= v.sample->getNumSamples())
                return fail ("voice position outside its sample");
            if (std::abs (v.sample->getSample (0, 100) - padValue (v.padId->id)) > 1e-5f)
                return fail ("voice plays another pad's buffer: " + v.padId->id.toStdString());
            if (v.startSeq < 1 || v.startSeq > counter || std::find (seen.begin(), seen.end(), v.startSeq) != seen.end())
                return fail ("start number missing, from the future or shared");
            if (v.fadeRemaining < 0 || v.fadeRemaining > v.fadeLength || (v.fadeLength != 0 && v.fadeLength != 480))
                return fail ("fade out of bounds");
            seen.push_back (v.startSeq);
        }

        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int k = 0; k < out.getNumSamples(); ++k)
                if (! (std::abs (out.getSample (ch, k)) <= 8 * 0.5f))
                    return fail ("output not finite or beyond all voices");
    }
};

class PadHandOffStress : public ::testing::TestWithParam<bool>
{
};

TEST_P (PadHandOffStress, PageAndAudioThreadsShareThePads)
{
    // Throttled, the page never gets a full ring ahead of the audio thread, so every trigger
    // must show up in the start counter; unthrottled it laps the ring as often as it can.
    const bool throttled = GetParam();

    TovrinProcessor p;
    p.prepareToPlay (48000.0, blockSize);

    juce::StringArray keys;
    for (int i = 0; i < 8; ++i)
    {
        keys.add ("me:" + juce::String (i));
        ASSERT_TRUE (p.loadPadFromInterleaved (keys[i], 48000.0, 1, constantSamples (padFrames, padValue (keys[i]))));
    }
    for (int i = 8; i < 15; ++i)
        keys.add ("nope");
    keys.add ("late");
    p.setMidiSlotKeys (keys);

    std::atomic<bool> pageDone { false };
    std::atomic<std::uint64_t> blocksDone { 0 };
    AudioSide audio;

    const auto audioLoop = [&] {
        std::mt19937 rng (1);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        juce::AudioBuffer<float> block (2, blockSize);

        const auto runBlock = [&] {
            midi.clear();
            for (int e = (int) (rng() % 4); e > 0; --e)
            {
                const int note = 60 + (int) (rng() % 16);
                const int velocity = (rng() % 8 == 0) ? 0 : 100;
                midi.addEvent (juce::MidiMessage::noteOn (1 + (int) (rng() % 16), note, (juce::uint8) velocity), e);
                if (velocity > 0 && note < 68)
                    ++audio.countedNoteOns;
                if (velocity > 0 && note == 75)
                    ++audio.lateNoteOns;
            }
            block.clear();
            p.processBlock (block, midi);
            audio.checkVoices (p, block);
            blocksDone.fetch_add (1);
        };

        while (! pageDone.load())
            runBlock();

        runBlock(); // takes what the page sent last
    };
    std::thread audioThread (audioLoop);

    std::mt19937 rng (2);
    std::uint64_t acceptedTriggers = 0;
    int badAnswers = 0;

    for (int i = 0; i < numPageActions; ++i)
    {
        if (i == numPageActions / 2)
        {
            badAnswers += p.loadPadFromInterleaved ("late", 48000.0, 1, constantSamples (padFrames, padValue ("late"))) ? 0 : 1;
        }
        else if (i % 50 == 0)
        {
            // Replace a pad while voices may be playing it, through the resampler.
            const auto id = "me:" + juce::String ((int) (rng() % 8));
            badAnswers += p.loadPadFromInterleaved (id, 44100.0, 1, constantSamples (padFrames, padValue (id))) ? 0 : 1;
        }
        else if (i % 20 == 0)
        {
            // Rebind notes 60-67 to the same eight pads in another order.
            std::shuffle (keys.begin(), keys.begin() + 8, rng);
            p.setMidiSlotKeys (keys);
        }
        else if (i % 7 == 0)
        {
            badAnswers += p.triggerPad ("nope") ? 1 : 0;
        }
        else
        {
            badAnswers += p.triggerPad ("me:" + juce::String ((int) (rng() % 8))) ? 0 : 1;
            ++acceptedTriggers;
            const auto count = p.getNumActiveVoices();
            badAnswers += (count < 0 || count > 8) ? 1 : 0;

            if (throttled && acceptedTriggers % 16 == 0)
            {
                const auto target = blocksDone.load() + 2;
                while (blocksDone.load() < target)
                    std::this_thread::yield();
            }
        }
    }

    pageDone.store (true);
    audioThread.join();

    // The replaced buffers went back to the system as their voices let go of them: with no block
    // running, one more upload leaves at most what the voices still hold.
    badAnswers += p.loadPadFromInterleaved ("me:0", 48000.0, 1, constantSamples (padFrames, padValue ("me:0"))) ? 0 : 1;
    EXPECT_LE (p.getNumRetiredPadBuffers(), numPadVoices);

    EXPECT_EQ (badAnswers, 0);
    EXPECT_EQ (audio.violations, 0) << audio.firstViolation;

    const auto starts = p.getPadVoiceCounter();
    const auto expectedAtLeast = throttled ? acceptedTriggers + audio.countedNoteOns : audio.countedNoteOns;
    EXPECT_GE (starts, expectedAtLeast);
    EXPECT_LE (starts, acceptedTriggers + audio.countedNoteOns + audio.lateNoteOns);
    EXPECT_GT (blocksDone.load(), 1u);
}

// A voice plays a buffer that the page replaces under it, while the page keeps asking (with
// uploads of another pad) for the retired buffer to be freed: the free must come after the voice's
// last read of it, in the block where the voice ends. ThreadSanitizer reports a free that nothing
// orders after those reads, which a loader that sees the voice's slot cleared without synchronising
// with the clearing store gets wrong now and then.
TEST (PadHandOffRace, AReplacedBufferIsFreedOnlyAfterItsLastRead)
{
    TovrinProcessor p;
    p.prepareToPlay (48000.0, blockSize);
    const auto tenBlocks = constantSamples (10 * blockSize, 0.25f);
    const auto tiny = constantSamples (1, 0.1f);
    ASSERT_TRUE (p.loadPadFromInterleaved ("a", 48000.0, 1, tenBlocks));

    std::atomic<bool> done { false };
    std::atomic<std::uint64_t> blocksDone { 0 };

    std::thread audioThread ([&] {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, blockSize);

        while (! done.load())
        {
            block.clear();
            p.processBlock (block, midi);
            blocksDone.fetch_add (1);
        }
    });

    int stuck = 0, refused = 0;

    for (int trial = 0; trial < 200 && refused == 0; ++trial)
    {
        refused += p.triggerPad ("a") ? 0 : 1;
        const auto target = blocksDone.load() + 2; // the voice has started on the current buffer
        while (blocksDone.load() < target)
            std::this_thread::yield();

        refused += p.loadPadFromInterleaved ("a", 48000.0, 1, tenBlocks) ? 0 : 1;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (refused == 0 && p.getNumRetiredPadBuffers() > 0 && std::chrono::steady_clock::now() < deadline)
            refused += p.loadPadFromInterleaved ("b", 48000.0, 1, tiny) ? 0 : 1;

        stuck += p.getNumRetiredPadBuffers() > 0 ? 1 : 0;
    }

    done.store (true);
    audioThread.join();
    EXPECT_EQ (refused, 0);
    EXPECT_EQ (stuck, 0) << "retired buffers never freed after their voices ended";
}

std::string pageRateName (const ::testing::TestParamInfo<bool>& param) { return param.param ? "Throttled" : "Flooding"; }

INSTANTIATE_TEST_SUITE_P (PageRate, PadHandOffStress, ::testing::Values (true, false), pageRateName);
} // namespace
