// Guards the memory of replaced pads: a user who records a pad again and again while it plays
// must not collect every old buffer for the processor's life, a buffer that a voice still plays
// must stay whole until that voice ends (AddressSanitizer sees a read of a freed one), and a voice
// that starts while its pad is replaced plays the new buffer, never the one freed under it.
#include <gtest/gtest.h>

#include "PadTestRig.h"

#include <thread>

namespace
{
constexpr int blockSize = 512;

// The constant of upload i, so the output tells which buffer a voice plays.
float uploadValue (int i)
{
    return 0.001f * (float) (i % 500 + 1);
}

TEST (PadBufferLifetime, ReuploadsWhileBlocksRunStayBounded)
{
    PadTestRig rig (48000.0, blockSize);
    ASSERT_TRUE (rig.loadConstant ("me:0", 48000, uploadValue (0)));

    for (int i = 1; i <= 200; ++i)
    {
        // A voice starts on the current buffer, then the upload replaces it under that voice.
        ASSERT_TRUE (rig.processor.triggerPad ("me:0"));
        rig.run (blockSize);
        ASSERT_TRUE (rig.loadConstant ("me:0", 48000, uploadValue (i)));
        ASSERT_LE (rig.processor.getNumRetiredPadBuffers(), numPadVoices + 1) << "upload " << i;
    }

    // Every voice has ended: the next upload frees what is left but the buffer it replaces,
    // which no block has picked up either, so that goes at once too.
    for (int i = 0; i < 200; ++i)
        rig.run (blockSize);
    ASSERT_EQ (rig.processor.getNumActiveVoices(), 0);
    ASSERT_TRUE (rig.loadConstant ("me:0", 48000, uploadValue (201)));
    EXPECT_EQ (rig.processor.getNumRetiredPadBuffers(), 0);
}

TEST (PadBufferLifetime, AVoiceKeepsItsReplacedBufferUntilItEnds)
{
    PadTestRig rig (48000.0, blockSize);
    ASSERT_TRUE (rig.loadConstant ("a", 4 * blockSize, 0.25f));
    ASSERT_TRUE (rig.processor.triggerPad ("a"));
    EXPECT_FLOAT_EQ (rig.run (blockSize).getSample (0, 10), 0.25f);

    ASSERT_TRUE (rig.loadConstant ("a", 4 * blockSize, 0.5f));
    ASSERT_TRUE (rig.loadConstant ("b", 100, 0.1f)); // another upload: the played buffer stays
    EXPECT_EQ (rig.processor.getNumRetiredPadBuffers(), 1);
    EXPECT_FLOAT_EQ (rig.run (blockSize).getSample (1, 10), 0.25f);

    // A trigger after the upload plays the new buffer (and chokes the old voice).
    ASSERT_TRUE (rig.processor.triggerPad ("a"));
    EXPECT_GT (rig.run (blockSize).getSample (0, 0), 0.5f);

    for (int i = 0; i < 8; ++i)
        rig.run (blockSize);
    ASSERT_EQ (rig.processor.getNumActiveVoices(), 0);
    ASSERT_TRUE (rig.loadConstant ("b", 100, 0.2f));
    EXPECT_EQ (rig.processor.getNumRetiredPadBuffers(), 0);
}

// The audio thread has taken the pad's buffer for a starting voice and not yet shown it in the
// voice's slot when the page's upload swaps the buffer and, finding no slot that shows the old one,
// frees it. The voice must see the swap and play the new buffer. The seam stops the audio thread
// at exactly that point and runs the upload on another thread, so the meeting that a stress test
// only finds now and then happens on every run.
TEST (PadBufferLifetime, AVoiceStartingWhileItsPadIsReplacedPlaysTheNewBuffer)
{
    PadTestRig rig (48000.0, blockSize);
    ASSERT_TRUE (rig.loadConstant ("a", 4 * blockSize, 0.25f));
    ASSERT_TRUE (rig.processor.triggerPad ("a"));

    int replacements = 0;
    bool replaced = false;
    rig.processor.voiceTookBufferSeam = [&] {
        std::thread page ([&] { replaced = rig.loadConstant ("a", 4 * blockSize, 0.5f); });
        page.join();
        ++replacements;
    };

    const auto out = rig.run (blockSize); // this thread is the audio thread
    rig.processor.voiceTookBufferSeam = nullptr;

    ASSERT_EQ (replacements, 1);
    ASSERT_TRUE (replaced);
    ASSERT_EQ (rig.processor.getNumRetiredPadBuffers(), 0) << "the upload did not free the buffer it replaced";

    const auto& voice = rig.processor.getPadVoice (0);
    ASSERT_TRUE (voice.active);
    EXPECT_EQ (voice.sample, voice.padId->published.load()) << "the voice plays the buffer freed under it";
    EXPECT_FLOAT_EQ (out.getSample (0, 10), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (1, 10), 0.5f);
}
} // namespace
