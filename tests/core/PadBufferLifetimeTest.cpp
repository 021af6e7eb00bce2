// Guards the memory of replaced pads: a user who records a pad again and again while it plays
// must not collect every old buffer for the processor's life, and a buffer that a voice still
// plays must stay whole until that voice ends (AddressSanitizer sees a read of a freed one).
#include <gtest/gtest.h>

#include "PadTestRig.h"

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
} // namespace
