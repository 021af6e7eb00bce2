#include "analysis/AudioStreamer.h"

void AudioStreamer::prepare (double) {}

void AudioStreamer::push (const float*, const float*, int) noexcept {}

StreamChunk AudioStreamer::pullChunk (int)
{
    return {};
}

void AudioStreamer::start() {}

void AudioStreamer::stop() {}

bool AudioStreamer::isActive() const noexcept
{
    return false;
}
