#pragma once

#include <juce_osc/juce_osc.h>

#include <atomic>
#include <cstddef>
#include <vector>

/** The DAW's replies waiting for the message thread, in arrival order, bounded by count and by
    bytes: a flood while the message thread is busy holds at most the caps, and the surplus is
    counted and dropped.

    Threads: add from any thread (the link's receive thread), take on the message thread. Both hold
    the inbox's lock only while moving messages in or out; the dropped count is an atomic. */
namespace tovrin
{
class ReplyInbox
{
public:
    ReplyInbox (int maxRepliesIn, size_t maxBytesIn);

    /** Queues the replies in order while they fit under both caps; the rest are dropped and
        counted. True when the caller must post a delivery: replies now wait and no delivery is
        posted for them yet. One delivery waits at a time until take is called. */
    bool add (std::vector<juce::OSCMessage>&& replies);

    /** Empties the inbox and returns what it held; the next add asks for a delivery again. */
    std::vector<juce::OSCMessage> take();

    /** Replies dropped because the inbox was full, since construction. */
    int getDropped() const noexcept { return dropped.load(); }

    /** What a queued reply is taken to weigh: its address, texts and blobs, plus a fixed share
        for the rest. */
    static size_t costOf (const juce::OSCMessage& message);

private:
    const int maxReplies;
    const size_t maxBytes;

    juce::CriticalSection lock;
    std::vector<juce::OSCMessage> queued;
    size_t queuedBytes = 0;
    bool deliveryPosted = false;
    std::atomic<int> dropped { 0 };
};
} // namespace tovrin
