// Guards the audio callback's promise to the host: under the conditions of a session (the stream
// started and pulled, the analyzer's thread running and its capture drained meanwhile, voices
// sounding), a block with MIDI note-ons (bound, unbound, velocity 0, other messages), page
// triggers waiting in the ring (more than it holds), stealing, choke fades and a pad replaced
// under a sounding voice neither allocates, frees nor takes a lock, and neither does a bypassed
// block.
//
// The probe (helpers/AllocationProbe.h) counts what the armed thread allocates, frees and locks;
// it cannot see paths this scenario does not take, and sanitizer builds skip the test.
#include <gtest/gtest.h>

#include "PadTestRig.h"
#include "helpers/AllocationProbe.h"

#include <thread>

namespace
{
#if TOVRIN_PROBE_AVAILABLE
TEST (RealtimeProbe, SeesAllocationsFreesAndLocks)
{
    // Without this the zero counts below would prove nothing.
    juce::CriticalSection section;
    std::mutex mutex;
    juce::AudioBuffer<float> buffer;

    const auto allocateAndLock = [&] {
        buffer.setSize (2, 4096);
        auto text = std::make_unique<juce::String> ("x");
        text.reset();
        const juce::ScopedLock sl (section);
        const std::lock_guard<std::mutex> guard (mutex);
    };
    probe.run (allocateAndLock);

    EXPECT_GE (probe.allocations.load(), 2);
    EXPECT_GE (probe.frees.load(), 1);
    EXPECT_GE (probe.locks.load(), 2);
}
#endif

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
#if ! TOVRIN_PROBE_AVAILABLE
    GTEST_SKIP() << "a sanitizer runtime owns malloc in this build; the probe needs the plain build";
#else
    PadTestRig rig (48000.0, 256);
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE (rig.loadConstant ("p" + juce::String (i), 1000 + 300 * i, 0.1f));

    juce::StringArray keys;
    for (int i = 0; i < 16; ++i)
        keys.add (i < 12 ? "p" + juce::String (i) : "unknown");
    rig.processor.setMidiSlotKeys (keys);

    juce::MidiBuffer midi;
    for (int note = 58; note < 78; ++note)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1 + note % 16, note, (juce::uint8) (note % 5 == 0 ? 0 : 90)), note - 58);
        midi.addEvent (juce::MidiMessage::noteOff (1, note), note);
    }
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 30);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 31);
    const juce::uint8 sysex[] = { 0x7e, 0x7f, 0x06, 0x01 };
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 32);

    juce::AudioBuffer<float> block (2, 256), mono (1, 256), empty (2, 0);
    block.clear();
    mono.clear();

    // The stream to the page is on, as while the page listens.
    rig.processor.getStreamer().start();

    // Warm up: whatever the first block initialises lazily is not the steady state.
    rig.processor.processBlock (block, midi);

    // A voice keeps playing a replaced buffer; more page triggers wait than the ring holds.
    ASSERT_TRUE (rig.loadConstant ("p3", 5000, 0.2f));
    for (int i = 0; i < PageTriggerRing::capacity + 10; ++i)
        ASSERT_TRUE (rig.processor.triggerPad ("p" + juce::String (i % 12)));

    // The page pulls the stream and the analyzer drains its capture while the blocks run (their
    // own allocations and locks are on their thread, which the probe does not count).
    rig.processor.getStreamer().start();
    std::atomic<bool> blocksDone { false };
    std::atomic<int> pulledFrames { 0 };
    std::thread consumers ([&] {
        while (! blocksDone.load())
        {
            rig.processor.getAnalyzer().collectCapture();
            pulledFrames += rig.processor.getStreamer().pullChunk (4096).samples.size() / 2;
            std::this_thread::yield();
        }
    });

    const auto runBlocks = [&] {
        for (int i = 0; i < 200; ++i)
        {
            rig.processor.processBlock (i % 3 == 2 ? mono : block, midi);
            rig.processor.processBlock (empty, midi);
        }
        rig.processor.processBlockBypassed (block, midi);
    };
    probe.run (runBlocks);
    blocksDone = true;
    consumers.join();

    EXPECT_GT (pulledFrames.load() + rig.processor.getStreamer().pullChunk (1 << 20).samples.size() / 2, 0u)
        << "the blocks must have copied into the stream";
    EXPECT_EQ (probe.allocations.load(), 0);
    EXPECT_EQ (probe.frees.load(), 0);
    EXPECT_EQ (probe.locks.load(), 0);
    EXPECT_GT (rig.processor.getPadVoiceCounter(), 100u) << "the scenario must actually start voices";
#endif
}
} // namespace
