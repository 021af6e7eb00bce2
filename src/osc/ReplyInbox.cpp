#include "osc/ReplyInbox.h"

namespace tovrin
{
ReplyInbox::ReplyInbox (int maxRepliesIn, size_t maxBytesIn)
    : maxReplies (maxRepliesIn),
      maxBytes (maxBytesIn)
{
}

bool ReplyInbox::add (std::vector<juce::OSCMessage>&& replies)
{
    bool post = false;
    const juce::ScopedLock sl (lock);

    for (auto& reply : replies)
    {
        const auto cost = costOf (reply);

        if (queued.size() >= (size_t) maxReplies || queuedBytes + cost > maxBytes)
        {
            ++dropped;
            continue;
        }

        queuedBytes += cost;
        queued.push_back (std::move (reply));
        post = post || ! deliveryPosted;
        deliveryPosted = true;
    }

    return post;
}

std::vector<juce::OSCMessage> ReplyInbox::take()
{
    std::vector<juce::OSCMessage> replies;
    const juce::ScopedLock sl (lock);
    replies.swap (queued);
    queuedBytes = 0;
    deliveryPosted = false;
    return replies;
}

size_t ReplyInbox::costOf (const juce::OSCMessage& message)
{
    size_t cost = 64 + (size_t) message.getAddressPattern().toString().getNumBytesAsUTF8();

    for (const auto& argument : message)
    {
        if (argument.isString())
            cost += argument.getString().getNumBytesAsUTF8();
        else if (argument.isBlob())
            cost += argument.getBlob().getSize();
        else
            cost += 4;
    }

    return cost;
}
} // namespace tovrin
