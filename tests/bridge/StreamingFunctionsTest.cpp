// Guards the streaming functions and the push timer's pull: the frame count read only from a
// whole number and clamped, the dropped count taken even by an empty pull, the chunk object's keys
// in order, the page audio encoding (little-endian floats, standard Base64, 12 characters a frame),
// start emptying the ring and stop leaving it drainable, and the timer's pull giving nothing while
// streaming is off or the ring is empty.
#include "helpers/BridgeRig.h"

#include "bridge/StreamingFunctions.h"
#include "base/Base64.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
/** A rig whose streamer runs at 48 kHz, playing frames into it as the audio callback would:
    left = the frame's number, right = its negative, so a pulled chunk shows which frames it holds. */
struct StreamRig : BridgeRig
{
    StreamRig() { streamer().prepare (48000.0); }

    AudioStreamer& streamer() { return processor.getStreamer(); }

    void play (int numFrames)
    {
        std::vector<float> left ((size_t) numFrames), right ((size_t) numFrames);
        for (int i = 0; i < numFrames; ++i)
        {
            left[(size_t) i] = (float) (nextFrame + i);
            right[(size_t) i] = -(float) (nextFrame + i);
        }
        nextFrame += numFrames;
        streamer().push (left.data(), right.data(), numFrames);
    }

    int nextFrame = 0;
};

std::vector<float> decodeSamples (const juce::var& chunk)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (tovrin::base64::decode (chunk["samplesBase64"].toString(), bytes));
    std::vector<float> samples (bytes.getSize() / sizeof (float));
    if (! samples.empty()) // an empty block has no data pointer to copy from
        std::memcpy (samples.data(), bytes.getData(), samples.size() * sizeof (float));
    return samples;
}

TEST (StreamingFunctions, PullReadsItsFrameCountOnlyFromAWholeNumber)
{
    struct Case
    {
        const char* what;
        juce::Array<juce::var> args;
        int frames;
    };

    const Case cases[] = {
        { "no argument", {}, 2400 },
        { "300", { juce::var (300) }, 300 },
        { "1", { juce::var (1) }, 1 },
        { "extra arguments ignored", { juce::var (300), juce::var ("x"), juce::var (9) }, 300 },
        { "100000 clamped", { juce::var (100000) }, 48000 },
        { "0", { juce::var (0) }, 0 },
        { "-5", { juce::var (-5) }, 0 },
        { "2.5", { juce::var (2.5) }, 2400 },
        { "whole double 300.0", { juce::var (300.0) }, 2400 },
        { "text 300", { juce::var ("300") }, 2400 },
        { "true", { juce::var (true) }, 2400 },
        { "64-bit 300", { juce::var ((juce::int64) 300) }, 2400 },
        { "null", { juce::var() }, 2400 },
    };

    StreamRig rig;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rig.call ("tovrinStreamingStart"); // empties the ring
        const auto first = (float) rig.nextFrame;
        rig.play (60000);

        const auto chunk = rig.call ("tovrinStreamingPullChunk", c.args);
        EXPECT_EQ ((int) chunk["sampleCount"], 2 * c.frames);
        EXPECT_EQ ((int) chunk["framesAvailable"], 60000 - c.frames);

        const auto samples = decodeSamples (chunk);
        ASSERT_EQ ((int) samples.size(), 2 * c.frames);
        if (c.frames > 0)
        {
            // The oldest frames first, left then right.
            EXPECT_EQ (samples[0], first);
            EXPECT_EQ (samples[1], -first);
            EXPECT_EQ (samples.back(), -(first + (float) (c.frames - 1)));
        }
    }
}

TEST (StreamingFunctions, ChunkObjectKeysAndTheEmptyChunk)
{
    BridgeRig unprepared;
    for (const auto& args : { juce::Array<juce::var>(), juce::Array<juce::var> { juce::var (100) } })
        EXPECT_EQ (BridgeRig::json (unprepared.call ("tovrinStreamingPullChunk", args)),
                   "{\"samplesBase64\": \"\", \"sampleCount\": 0, \"sampleRate\": 48000.0, "
                   "\"framesAvailable\": 0, \"droppedSinceLast\": 0, \"channels\": 2}");

    StreamRig rig;
    rig.streamer().prepare (44100.0);
    rig.call ("tovrinStreamingStart");
    const float frame[] = { 1.0f, -2.0f };
    rig.streamer().push (frame, frame + 1, 1);
    rig.play (2);

    // One frame: 8 bytes, 12 characters, little-endian floats.
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinStreamingPullChunk", { juce::var (1) })),
               "{\"samplesBase64\": \"AACAPwAAAMA=\", \"sampleCount\": 2, \"sampleRate\": 44100.0, "
               "\"framesAvailable\": 2, \"droppedSinceLast\": 0, \"channels\": 2}");
}

TEST (StreamingFunctions, EveryPullTakesTheDroppedCountEvenWhenItPullsNothing)
{
    StreamRig rig;
    rig.call ("tovrinStreamingStart");
    const auto capacity = 4 * 48000 - 1;
    rig.play (capacity + 500);

    auto chunk = rig.call ("tovrinStreamingPullChunk", { juce::var (0) });
    EXPECT_EQ ((int) chunk["sampleCount"], 0);
    EXPECT_EQ ((int) chunk["droppedSinceLast"], 500);
    EXPECT_EQ ((int) chunk["framesAvailable"], capacity);

    chunk = rig.call ("tovrinStreamingPullChunk", { juce::var (-5) });
    EXPECT_EQ ((int) chunk["droppedSinceLast"], 0) << "the first pull reset it";

    // The timer's pull and the page's share the count: drops are reported once, by whichever comes first.
    rig.play (7);
    ASSERT_TRUE (tovrin::bridge::pullChunkToPush (rig.streamer()).has_value());
    EXPECT_EQ ((int) rig.call ("tovrinStreamingPullChunk")["droppedSinceLast"], 0);
}

TEST (StreamingFunctions, StartEmptiesTheRingAndStopLeavesItDrainable)
{
    StreamRig rig;
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinStreamingStart", { juce::var ("ignored") })), "{\"ok\": true, \"sampleRate\": 48000.0}");
    rig.play (1000);
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinStreamingStart")), "{\"ok\": true, \"sampleRate\": 48000.0}");
    EXPECT_EQ ((int) rig.call ("tovrinStreamingPullChunk", { juce::var (0) })["framesAvailable"], 0);

    rig.play (1000);
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinStreamingStop", { juce::var (1) })), "{\"ok\": true}");
    EXPECT_FALSE (rig.streamer().isActive());
    rig.play (500); // not taken: streaming is off

    const auto chunk = rig.call ("tovrinStreamingPullChunk");
    EXPECT_EQ ((int) chunk["sampleCount"], 2000);
    EXPECT_EQ ((int) chunk["framesAvailable"], 0);
    EXPECT_FALSE (tovrin::bridge::pullChunkToPush (rig.streamer()).has_value());
}

TEST (StreamingFunctions, PushTimerPullsOnlyWhileStreamingAndSendsOnlyAudio)
{
    StreamRig rig;
    rig.call ("tovrinStreamingStart");
    rig.play (960);

    // Off: the timer leaves the ring alone for the page's own pulls.
    rig.streamer().stop();
    EXPECT_FALSE (tovrin::bridge::pullChunkToPush (rig.streamer()).has_value());
    rig.streamer().start();
    rig.play (960);

    // On: one 20 ms tick's worth, in the same object the pull function answers.
    const auto pushed = tovrin::bridge::pullChunkToPush (rig.streamer());
    ASSERT_TRUE (pushed.has_value());
    EXPECT_EQ ((int) (*pushed)["sampleCount"], 1920);
    EXPECT_EQ ((*pushed)["samplesBase64"].toString().length(), 10240);
    EXPECT_EQ (decodeSamples (*pushed)[0], 960.0f);

    // Empty ring: nothing to send.
    EXPECT_FALSE (tovrin::bridge::pullChunkToPush (rig.streamer()).has_value());

    // A tick takes at most 2400 frames, however far behind it is.
    rig.play (6000);
    const auto behind = tovrin::bridge::pullChunkToPush (rig.streamer());
    ASSERT_TRUE (behind.has_value());
    EXPECT_EQ ((int) (*behind)["sampleCount"], 4800);
    EXPECT_EQ ((int) (*behind)["framesAvailable"], 3600);
}

TEST (StreamingFunctions, PageAudioEncodingRoundTripsEveryFloatBitForBit)
{
    const float samples[] = { 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1.0e-42f, std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 0.1f, -3.25f };
    const auto count = (int) std::size (samples);

    for (int n = 0; n <= count; ++n)
    {
        const auto text = tovrin::bridge::encodePageAudio (samples, n);
        EXPECT_EQ ((size_t) text.length(), tovrin::base64::encodedLength ((size_t) n * 4));
        EXPECT_EQ (text, juce::Base64::toBase64 (samples, (size_t) n * 4)) << "not standard Base64";

        juce::MemoryBlock bytes;
        ASSERT_TRUE (tovrin::base64::decode (text, bytes));
        ASSERT_EQ (bytes.getSize(), (size_t) n * 4);
        if (n > 0) // an empty block has no data pointer to compare
        {
            EXPECT_EQ (std::memcmp (bytes.getData(), samples, bytes.getSize()), 0);
        }
    }

    // Little-endian by definition: 0.5f is 0x3f000000, -0.25f is 0xbe800000.
    const float pair[] = { 0.5f, -0.25f };
    EXPECT_EQ (tovrin::bridge::encodePageAudio (pair, 2), "AAAAPwAAgL4=");
}
} // namespace
