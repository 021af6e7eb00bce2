#pragma once

#include "analysis/AudioStreamer.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace tovrin::bridge
{
/** Frames one push-timer tick takes at most, and a pull without a usable frame count. */
inline constexpr int defaultChunkFrames = 2400;
inline constexpr int maxPullFrames = 48000;

/** Audio as the page reads it: little-endian 32-bit floats, interleaved, in standard Base64. */
juce::String encodePageAudio (const float* samples, int numSamples);

/** The chunk object that both the pull function and the push timer send. */
juce::var chunkAnswer (const StreamChunk& chunk);

/** The push timer's pull: nothing while streaming is off or when the ring is empty (the dropped
    count that empty pull took is lost to the page). Message thread. */
std::optional<juce::var> pullChunkToPush (AudioStreamer& streamer);

struct PageWindow;

/** The push timer's tick: sends the pulled chunk to the window's page as "tovrinAudioChunk". */
void pushChunk (AudioStreamer& streamer, PageWindow& window);
} // namespace tovrin::bridge
