#include "bridge/StreamingFunctions.h"

#include "base/Base64.h"
#include "bridge/NativeFunctions.h"
#include "bridge/PageWindow.h"
#include "core/PluginProcessor.h"

namespace tovrin::bridge
{
juce::String encodePageAudio (const float* samples, int numSamples)
{
    const auto numBytes = (size_t) juce::jmax (0, numSamples) * sizeof (float);

#if JUCE_BIG_ENDIAN
    juce::HeapBlock<juce::uint32> swapped ((size_t) juce::jmax (0, numSamples));
    for (int i = 0; i < numSamples; ++i)
        swapped[i] = juce::ByteOrder::swap (juce::bit_cast<juce::uint32> (samples[i]));
    return tovrin::base64::encodeToString (swapped.get(), numBytes);
#else
    return tovrin::base64::encodeToString (samples, numBytes);
#endif
}

juce::var chunkAnswer (const StreamChunk& chunk)
{
    return Answer()
        .with ("samplesBase64", encodePageAudio (chunk.samples.begin(), chunk.samples.size()))
        .with ("sampleCount", chunk.samples.size())
        .with ("sampleRate", chunk.sampleRate)
        .with ("framesAvailable", (int) chunk.framesAvailable)
        .with ("droppedSinceLast", (int) chunk.droppedSinceLast)
        .with ("channels", 2);
}

std::optional<juce::var> pullChunkToPush (AudioStreamer& streamer)
{
    if (! streamer.isActive())
        return std::nullopt;

    const auto chunk = streamer.pullChunk (defaultChunkFrames);

    if (chunk.samples.isEmpty())
        return std::nullopt;

    return chunkAnswer (chunk);
}

void pushChunk (AudioStreamer& streamer, PageWindow& window)
{
    // Pulled whether or not the page can see it, so a hidden window keeps the ring drained.
    if (auto chunk = pullChunkToPush (streamer))
        window.emitEvent ("tovrinAudioChunk", *chunk);
}

void addStreamingFunctions (FunctionTable& table, TovrinProcessor& processor)
{
    table.add ("tovrinStreamingStart", [&processor] (const CallArgs&, Completion done) {
        auto& streamer = processor.getStreamer();
        streamer.start();
        done (Answer().with ("ok", true).with ("sampleRate", streamer.getSampleRate()));
    });

    table.add ("tovrinStreamingStop", [&processor] (const CallArgs&, Completion done) {
        processor.getStreamer().stop();
        done (success());
    });

    table.add ("tovrinStreamingPullChunk", [&processor] (const CallArgs& args, Completion done) {
        // Only a whole number the page sent as such counts; 2.5, "300" or true leave the default.
        const auto maxFrames = args.isInt32 (0) ? juce::jlimit (0, maxPullFrames, args.int32 (0))
                                                : defaultChunkFrames;
        done (chunkAnswer (processor.getStreamer().pullChunk (maxFrames)));
    });
}
} // namespace tovrin::bridge
