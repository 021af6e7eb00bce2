// Guards the link under a flood over real UDP: valid, truncated, oversized, wrongly typed and
// non-UTF-8 datagrams at 10,000 a second while the message thread is blocked for part of the time.
// What waits for the message thread stays bounded (the surplus is counted and dropped), the link
// answers the next real request, and the heap returns to its level from before the flood.
// TOVRIN_FLOOD_SECONDS sets the length (3 s by default; the full proof runs 30).
#include <gtest/gtest.h>

#include "osc/FakeDaw.h"
#include "osc/OscBridge.h"
#include "osc/RawOsc.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOVRIN_HEAP_MEASURABLE 0
#else
#define TOVRIN_HEAP_MEASURABLE 1
#endif

namespace
{
std::vector<RawOsc> floodMix()
{
    std::string bigName (60000, 'x');
    std::string badUtf8 = "name \xc3\x28 \xff";

    return {
        RawOsc::message ("/live/song/get/is_playing", ",i").word (1),
        RawOsc::message ("/live/song/get/track_names", ",s").str (bigName),
        RawOsc::message ("/live/track/get/volume", ",if").word (5).f32 (0.75f),
        RawOsc::message ("/live/song/get/tempo", ",s").str ("fast"),
        RawOsc::message ("/live/song/get/num_tracks", ",i").raw ({ 0, 0 }),
        RawOsc::message ("/live/song/get/track_names", ",s").str (badUtf8),
        RawOsc().raw ({ 0x2f, 0xaf, 0x00, 0x00 }),
        RawOsc::bundle().element (RawOsc::message ("/live/song/get/current_song_time", ",f").f32 (3.0f)),
        RawOsc::message ("/not/listened", ",i").word (1),
        RawOsc::message ("/live/song/get/tempo", ",b").word (0x7ffffff0),
    };
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

int floodSeconds()
{
    const auto* text = std::getenv ("TOVRIN_FLOOD_SECONDS");
    return text != nullptr ? juce::jlimit (1, 600, std::atoi (text)) : 3;
}

TEST (Flood, TenThousandDatagramsASecondLeaveTheLinkAnsweringAndTheHeapWhereItWas)
{
    FakeDaw daw;
    ASSERT_TRUE (daw.isListening());
    daw.setControl ("track.1.volume", 0.25f);

    OscBridge bridge;
    bridge.start();
    ASSERT_TRUE (bridge.isRunning());
    ASSERT_TRUE (pumpUntil ([&] { return bridge.getSongModel().trackNames.size() == 2; }));
    pumpFor (200);
    const auto heapBefore = heapInUse();

    const auto seconds = floodSeconds();
    std::atomic<bool> flooding { true };
    std::atomic<int> sent { 0 };

    std::thread flooder ([&] {
        const auto mix = floodMix();
        juce::DatagramSocket socket (false);
        const auto start = juce::Time::getMillisecondCounterHiRes();

        // Ten datagrams every millisecond, caught up when the sender falls behind.
        for (int n = 0; juce::Time::getMillisecondCounterHiRes() - start < seconds * 1000.0;)
        {
            const auto due = (int) ((juce::Time::getMillisecondCounterHiRes() - start) * 10.0);

            for (; n < due; ++n)
            {
                const auto& raw = mix[(size_t) n % mix.size()];
                socket.write ("127.0.0.1", OscBridge::replyPort, raw.bytes.data(), (int) raw.bytes.size());
                ++sent;
            }

            juce::Thread::sleep (1);
        }

        flooding = false;
    });

    // The message thread blocked for the first third of the flood: the receive thread goes on
    // reading, and what it keeps for the message thread stays within the caps.
    juce::Thread::sleep (seconds * 1000 / 3);
    const auto heapWhileBlocked = heapInUse();
    EXPECT_GT (bridge.getDroppedReplies(), 0) << "the inbox never reached its cap";

    // The rest of the flood with the message thread free: a real request is answered meanwhile.
    std::optional<std::pair<bool, double>> during;
    bridge.queryValue ("track.1.volume", [&] (bool live, double value) { during = std::make_pair (live, value); });
    EXPECT_TRUE (pumpUntil ([&] { return during.has_value(); }));

    pumpUntil ([&] { return ! flooding.load(); },
               seconds * 1000 + 5000);
    flooder.join();
    pumpFor (300);

    EXPECT_GT (sent.load(), seconds * 9000) << "the flood fell short of 10,000 a second";
    EXPECT_GT (bridge.getRefusedDatagrams(), 0);
    // The request made during the flood was answered (above), live or at its deadline: whether its
    // reply survived the flood in the kernel's socket buffer depends on the machine's pace (a
    // sanitizer build falls behind), not on the link.
    if (during.has_value() && during->first)
    {
        EXPECT_EQ (during->second, 0.25);
    }

    std::optional<std::pair<bool, double>> after;
    bridge.queryValue ("track.1.volume", [&] (bool live, double value) { after = std::make_pair (live, value); });
    ASSERT_TRUE (pumpUntil ([&] { return after.has_value(); }));
    EXPECT_EQ (*after, std::make_pair (true, 0.25)) << "the link did not answer the next real request";

    bridge.stop();
    pumpFor (100);

#if TOVRIN_HEAP_MEASURABLE
    const auto mb = [] (size_t bytes) { return (double) bytes / (1024.0 * 1024.0); };
    const auto heapAfter = heapInUse();
    RecordProperty ("heapBeforeMB", juce::String (mb (heapBefore), 2).toStdString());
    RecordProperty ("heapBlockedMB", juce::String (mb (heapWhileBlocked), 2).toStdString());
    RecordProperty ("heapAfterMB", juce::String (mb (heapAfter), 2).toStdString());
    std::cout << "heap before " << mb (heapBefore) << " MB, blocked " << mb (heapWhileBlocked) << " MB, after " << mb (heapAfter)
              << " MB; " << sent.load() << " datagrams sent, " << bridge.getDatagramsRead() << " read, "
              << bridge.getRefusedDatagrams() << " refused, " << bridge.getDroppedReplies() << " replies dropped\n";
    EXPECT_LT (heapWhileBlocked, heapBefore + 8 * 1024 * 1024) << "what waits for the message thread grew without bound";
    EXPECT_LT (heapAfter, heapBefore + 1024 * 1024) << "the heap did not return to its level";
#else
    juce::ignoreUnused (heapBefore, heapWhileBlocked);
#endif
}
} // namespace
