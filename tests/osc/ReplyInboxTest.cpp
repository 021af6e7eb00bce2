// Guards the bounded inbox between the link's receive thread and the message thread: replies keep
// their order up to both caps (count and bytes), the surplus is dropped and counted while later
// replies that still fit are kept, one delivery is asked for at a time until the inbox is emptied,
// and a datagram whose replies were all dropped asks for none.
#include <gtest/gtest.h>

#include "osc/ReplyInbox.h"

#include <string>

namespace
{
juce::OSCMessage reply (int n)
{
    return juce::OSCMessage ("/live/song/get/num_tracks", (juce::int32) n);
}

juce::OSCMessage heavyReply (size_t textBytes)
{
    return juce::OSCMessage ("/live/song/get/track_names", juce::String (std::string (textBytes, 'x')));
}

std::vector<int> numbers (const std::vector<juce::OSCMessage>& replies)
{
    std::vector<int> out;

    for (const auto& r : replies)
        out.push_back (r[0].isInt32() ? r[0].getInt32() : -1);

    return out;
}

TEST (ReplyInbox, KeepsOrderUpToBothCapsAndCountsTheSurplus)
{
    const auto small = tovrin::ReplyInbox::costOf (reply (0));

    struct Case
    {
        const char* what;
        int maxReplies;
        size_t maxBytes;
        std::vector<juce::OSCMessage> sent;
        std::vector<int> kept; // -1 for a heavy reply
        int dropped;
    };

    const Case cases[] = {
        { "within both caps", 8, 64 * small, { reply (1), reply (2), reply (3) }, { 1, 2, 3 }, 0 },
        { "by count", 3, 64 * small, { reply (1), reply (2), reply (3), reply (4), reply (5) }, { 1, 2, 3 }, 2 },
        { "by bytes", 64, 2 * small, { reply (1), reply (2), reply (3) }, { 1, 2 }, 1 },
        { "a heavy reply is dropped, a lighter one after it kept", 64, 3 * small, { reply (1), heavyReply (4096), reply (2) }, { 1, 2 }, 1 },
        { "the byte cap itself fits", 64, tovrin::ReplyInbox::costOf (heavyReply (1000)), { heavyReply (1000), reply (1) }, { -1 }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tovrin::ReplyInbox inbox (c.maxReplies, c.maxBytes);
        auto sent = c.sent;
        EXPECT_TRUE (inbox.add (std::move (sent)));
        EXPECT_EQ (numbers (inbox.take()), c.kept);
        EXPECT_EQ (inbox.getDropped(), c.dropped);
        EXPECT_TRUE (inbox.take().empty());
    }
}

TEST (ReplyInbox, AsksForOneDeliveryAtATimeAndTakingFreesTheCaps)
{
    tovrin::ReplyInbox inbox (2, 1024 * 1024);

    EXPECT_TRUE (inbox.add ({ reply (1) }));
    EXPECT_FALSE (inbox.add ({ reply (2) })) << "a delivery is already on its way";
    EXPECT_FALSE (inbox.add ({ reply (3) })) << "full: nothing more waits";
    EXPECT_EQ (inbox.getDropped(), 1);

    EXPECT_EQ (numbers (inbox.take()), (std::vector<int> { 1, 2 }));
    EXPECT_FALSE (inbox.add ({})) << "nothing waits, so no delivery is needed";
    EXPECT_TRUE (inbox.add ({ reply (4), reply (5), reply (6) }));
    EXPECT_EQ (numbers (inbox.take()), (std::vector<int> { 4, 5 }));
    EXPECT_EQ (inbox.getDropped(), 2);

    // Every reply of a datagram dropped: nothing waits and no delivery is asked for.
    tovrin::ReplyInbox tight (8, 16);
    EXPECT_FALSE (tight.add ({ reply (7), reply (8) }));
    EXPECT_TRUE (tight.take().empty());
    EXPECT_EQ (tight.getDropped(), 2);
}
} // namespace
