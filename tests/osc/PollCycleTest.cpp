// Guards the link's life and its song model over real UDP against the fake DAW: the first poll at
// start (seven requests in order, nothing inferred yet), the polls that follow, the model's type
// rules, the inference of a moving transport from song positions (a change, a backward jump, the
// fall to stopped about 2 s after the last change) and the transport target answered from it,
// stop keeping the model but zeroing the reply time, and a start that fails because the reply port
// is taken.
#include <gtest/gtest.h>

#include "osc/FakeDaw.h"
#include "osc/OscBridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <limits>

namespace
{
// These are the seven song requests in the order every poll sends them. The first test indexes
// this table with i % 7 to check two polls back to back.
const char* const pollOrder[] = {
    "/live/song/get/tempo",
    "/live/song/get/signature_numerator",
    "/live/song/get/signature_denominator",
    "/live/song/get/num_tracks",
    "/live/song/get/track_names",
    "/live/song/get/is_playing",
    "/live/song/get/current_song_time",
};

juce::String addressOf (const juce::OSCMessage& m)
{
    return m.getAddressPattern().toString();
}

// Shows that the first poll leaves at start rather than waiting for the timer, and that a second
// full poll follows in the same order.
TEST (PollCycle, FirstPollGoesOutAtOnceAndPollsFollow)
{
    FakeDaw daw;
    ASSERT_TRUE (daw.isListening());
    // The fake DAW is told not to answer song requests, so the bridge hears nothing back.
    daw.answerSong (false);

    OscBridge bridge;
    // Before any reply the transport reads (false, -1.0), the state held while nothing has been
    // reported or inferred.
    EXPECT_EQ (bridge.getTransportState(), std::make_pair (false, -1.0));

    bridge.start();
    ASSERT_TRUE (bridge.isRunning());

    // Fourteen requests are two whole polls of seven, so the test stops here if the second poll
    // never comes.
    ASSERT_TRUE (pumpUntil ([&] { return daw.received().size() >= 14; }))
        << "no second poll";
    const auto got = daw.received();

    for (size_t i = 0; i < 14; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (addressOf (got[i]), pollOrder[i % 7]);
        EXPECT_TRUE (got[i].isEmpty());
    }

    // A silent DAW: nothing reported, nothing inferred.
    EXPECT_EQ (bridge.getTransportState(), std::make_pair (false, -1.0));
    // A reply time of 0 means no reply has been handled.
    EXPECT_EQ (bridge.getLastReplyMs(), 0);
}

TEST (PollCycle, SongModelMirrorsTheDaw)
{
    FakeDaw daw;
    ASSERT_TRUE (daw.isListening());
    FakeDaw::Song song;
    song.tempo = 97.5f;
    song.numerator = 7;
    song.denominator = 8;
    song.trackNames = { "Kick", "", "Vox" };
    song.isPlaying = 1;
    song.songTime = 12.25f;
    daw.setSong (song);

    OscBridge bridge;
    bridge.start();

    // Song time is the last of the seven requests, so once it shows in the model the earlier
    // replies of that poll have been handled too.
    ASSERT_TRUE (pumpUntil ([&] { return bridge.getSongModel().currentSongTime == 12.25; }));
    const auto model = bridge.getSongModel();
    EXPECT_GT (model.lastReplyMs, 0);
    // The model carries its own copy of the reply time, and it must match the bridge's getter.
    EXPECT_EQ (model.lastReplyMs, bridge.getLastReplyMs());
    EXPECT_DOUBLE_EQ (model.tempo, 97.5);
    EXPECT_EQ (model.signatureNumerator, 7);
    EXPECT_EQ (model.signatureDenominator, 8);
    // Three names, one of them empty, give a count of 3, and the empty name is kept in its place
    // rather than dropped.
    EXPECT_EQ (model.numTracks, 3);
    EXPECT_EQ (model.trackNames, song.trackNames);
    EXPECT_TRUE (model.isPlaying);
}

// Each case's messages go to the bridge, then a fence (a denominator no case uses) whose arrival
// shows the case's messages were handled. Cases run in order and build on each other.
struct TypeCase
{
    const char* what;
    std::vector<juce::OSCMessage> messages;
    // Runs against the model read after the case's fence has arrived.
    std::function<void (const OscBridge::SongModel&)> check;
};

// Builds a message with the given arguments in order. With no arguments it carries an empty list,
// as a poll request does.
juce::OSCMessage msg (const char* address, std::initializer_list<juce::OSCArgument> args = {})
{
    juce::OSCMessage m { juce::OSCAddressPattern (address) };

    for (const auto& a : args)
        m.addArgument (a);

    return m;
}

// Builds a track_names reply of count arguments, with argument i made by argumentAt (i), to
// exercise the name limits.
juce::OSCMessage namesMessage (int count, std::function<juce::OSCArgument (int)> argumentAt)
{
    auto m = msg ("/live/song/get/track_names");

    for (int i = 0; i < count; ++i)
        m.addArgument (argumentAt (i));

    return m;
}

TEST (PollCycle, ABundleOfRepliesReachesTheSongModel)
{
    FakeDaw daw;
    ASSERT_TRUE (daw.isListening());
    // With the DAW answering neither song requests nor target queries, only the hand-sent bundle
    // below can change the model or answer the query.
    daw.answerSong (false);
    daw.answerTargets (false);

    OscBridge bridge;
    bridge.start();
    ASSERT_TRUE (bridge.isRunning());

    AnswerLog log;
    bridge.queryValue ("track.1.volume", log.onQuery());
    // Waiting until the DAW has the volume request means the query is pending before its reply
    // arrives inside the bundle.
    ASSERT_TRUE (pumpUntil ([&] { return daw.countReceived ("/live/track/get/volume") == 1; }));

    // One datagram answering a whole poll and the query, in the order of its elements, two of them
    // inside a nested bundle; of two track counts the later one holds.
    juce::OSCBundle nested;
    nested.addElement (msg ("/live/song/get/is_playing", { (juce::int32) 1 }));
    nested.addElement (msg ("/live/song/get/current_song_time", { 33.5f }));

    juce::OSCBundle bundle;
    bundle.addElement (msg ("/live/song/get/num_tracks", { (juce::int32) 1 }));
    bundle.addElement (msg ("/live/song/get/tempo", { 133.0f }));
    bundle.addElement (msg ("/live/song/get/signature_numerator", { (juce::int32) 5 }));
    bundle.addElement (msg ("/live/song/get/signature_denominator", { (juce::int32) 16 }));
    bundle.addElement (msg ("/live/song/get/track_names", { juce::String ("Keys"), juce::String ("Pads"), juce::String ("Bus") }));
    bundle.addElement (nested);
    // Answers the pending volume query for track 1 with 0.5, which the log records as the live
    // answer (true, 0.5).
    bundle.addElement (msg ("/live/track/get/volume", { (juce::int32) 1, 0.5f }));
    // A second track count follows the first count of 1. Since elements are handled in order, the
    // model ends at 3.
    bundle.addElement (msg ("/live/song/get/num_tracks", { (juce::int32) 3 }));

    juce::OSCSender dawSide;
    // Sends straight to the bridge's reply port from a separate sender, standing in for the DAW.
    ASSERT_TRUE (dawSide.connect ("127.0.0.1", OscBridge::replyPort));
    ASSERT_TRUE (dawSide.send (bundle));

    // The count 3 comes from the last element, so seeing it means every earlier element, nested
    // ones included, was handled.
    ASSERT_TRUE (pumpUntil ([&] { return bridge.getSongModel().numTracks == 3; }));
    const auto model = bridge.getSongModel();
    EXPECT_DOUBLE_EQ (model.tempo, 133.0);
    EXPECT_EQ (model.signatureNumerator, 5);
    EXPECT_EQ (model.signatureDenominator, 16);
    EXPECT_EQ (model.trackNames, juce::StringArray ({ "Keys", "Pads", "Bus" }));
    EXPECT_TRUE (model.isPlaying);
    EXPECT_EQ (model.currentSongTime, 33.5);
    EXPECT_GT (model.lastReplyMs, 0);
    EXPECT_EQ (log.queries, (std::vector<std::pair<bool, double>> { { true, 0.5 } }));
}

TEST (PollCycle, RepliesFollowTheTypeRules)
{
    FakeDaw daw;
    ASSERT_TRUE (daw.isListening());
    daw.answerSong (false);

    OscBridge bridge;
    bridge.start();
    ASSERT_TRUE (bridge.isRunning());

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const juce::String longName = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 250); // é × 250

    // Tempo takes only a float, and numerator and track count take only an int32. The playing flag
    // takes an int32 or a float, and any non-zero value, NaN included, is playing. Song time takes
    // an int32 or a float. An ignored reply leaves the earlier value, which is why a case expects
    // what the case before it set.
    const std::vector<TypeCase> cases = {
        { "float tempo", { msg ("/live/song/get/tempo", { 128.5f }) }, [] (auto& m) { EXPECT_DOUBLE_EQ (m.tempo, 128.5); } },
        { "int32 tempo ignored", { msg ("/live/song/get/tempo", { (juce::int32) 90 }) }, [] (auto& m) { EXPECT_DOUBLE_EQ (m.tempo, 128.5); } },
        { "string or no tempo ignored", { msg ("/live/song/get/tempo", { juce::String ("fast") }), msg ("/live/song/get/tempo") }, [] (auto& m) { EXPECT_DOUBLE_EQ (m.tempo, 128.5); } },
        { "int32 numerator", { msg ("/live/song/get/signature_numerator", { (juce::int32) 5 }) }, [] (auto& m) { EXPECT_EQ (m.signatureNumerator, 5); } },
        { "float numerator ignored", { msg ("/live/song/get/signature_numerator", { 3.0f }) }, [] (auto& m) { EXPECT_EQ (m.signatureNumerator, 5); } },
        { "int32 track count", { msg ("/live/song/get/num_tracks", { (juce::int32) 9 }) }, [] (auto& m) { EXPECT_EQ (m.numTracks, 9); } },
        { "float track count ignored", { msg ("/live/song/get/num_tracks", { 4.0f }) }, [] (auto& m) { EXPECT_EQ (m.numTracks, 9); } },
        { "float 0.5 is playing", { msg ("/live/song/get/is_playing", { 0.5f }) }, [] (auto& m) { EXPECT_TRUE (m.isPlaying); } },
        { "int32 0 is stopped", { msg ("/live/song/get/is_playing", { (juce::int32) 0 }) }, [] (auto& m) { EXPECT_FALSE (m.isPlaying); } },
        { "NaN is playing", { msg ("/live/song/get/is_playing", { nan }) }, [] (auto& m) { EXPECT_TRUE (m.isPlaying); } },
        { "string playing flag ignored", { msg ("/live/song/get/is_playing", { (juce::int32) 0 }), msg ("/live/song/get/is_playing", { juce::String ("1") }) }, [] (auto& m) { EXPECT_FALSE (m.isPlaying); } },
        { "int32 song time", { msg ("/live/song/get/current_song_time", { (juce::int32) 4 }) }, [] (auto& m) { EXPECT_DOUBLE_EQ (m.currentSongTime, 4.0); } },
        { "float song time", { msg ("/live/song/get/current_song_time", { 2.5f }) }, [] (auto& m) { EXPECT_DOUBLE_EQ (m.currentSongTime, 2.5); } },
        { "string song time ignored", { msg ("/live/song/get/current_song_time", { juce::String ("9") }) }, [] (auto& m) { EXPECT_DOUBLE_EQ (m.currentSongTime, 2.5); } },
        { "130 names keep the first 128",
          { namesMessage (130, [] (int i) { return juce::OSCArgument ("t" + juce::String (i)); }) },
          [] (auto& m) {
              // The 130 names t0 to t129 keep only t0 to t127.
              ASSERT_EQ (m.trackNames.size(), 128);
              EXPECT_EQ (m.trackNames[0], "t0");
              EXPECT_EQ (m.trackNames[127], "t127");
          } },
        { "other types skipped without counting",
          { namesMessage (260, [] (int i) { return i % 2 == 0 ? juce::OSCArgument ((juce::int32) i) : juce::OSCArgument ("n" + juce::String (i)); }) },
          [] (auto& m) {
              // Even indices are int32 and skipped, and odd ones are the names n1, n3 and so on.
              // Skipped arguments do not count toward the limit, so the 128th kept name is
              // argument 2 × 127 + 1 = 255.
              ASSERT_EQ (m.trackNames.size(), 128);
              EXPECT_EQ (m.trackNames[0], "n1");
              EXPECT_EQ (m.trackNames[127], "n255");
          } },
        { "a long name keeps 200 code points",
          { msg ("/live/song/get/track_names", { longName, juce::String ("short") }) },
          [&] (auto& m) {
              // Truncation counts code points, not bytes: 250 two-byte é characters become 200
              // characters, and the next name is kept whole.
              ASSERT_EQ (m.trackNames.size(), 2);
              EXPECT_EQ (m.trackNames[0], longName.substring (0, 200));
              EXPECT_EQ (m.trackNames[0].length(), 200);
              EXPECT_EQ (m.trackNames[1], "short");
          } },
        { "no strings clear the names", { msg ("/live/song/get/track_names", { 1.0f }) }, [] (auto& m) { EXPECT_TRUE (m.trackNames.isEmpty()); } },
    };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        // Each case gets its own fence value, 1000 for the first and 1001 for the next, so a wait
        // cannot succeed on an earlier case's fence.
        const auto fence = (juce::int32) (1000 + i);

        for (const auto& m : cases[i].messages)
            daw.send (m);

        daw.send (msg ("/live/song/get/signature_denominator", { fence }));
        // Replies are handled in arrival order, so seeing this fence means the case's messages
        // sent ahead of it were handled.
        ASSERT_TRUE (pumpUntil ([&] { return bridge.getSongModel().signatureDenominator == fence; }));
        cases[i].check (bridge.getSongModel());
    }

    // The replies handled across all the cases leave a non-zero reply time.
    EXPECT_GT (bridge.getLastReplyMs(), 0);
}

TEST (PollCycle, InfersMovingTransportFromSongPositions)
{
    FakeDaw daw;
    ASSERT_TRUE (daw.isListening());
    // The DAW reports song time 1.0 from the start.
    daw.setSongTime (1.0f);

    OscBridge bridge;
    bridge.start();

    // Polls by hand between the timer's: each records the position the previous replies brought.
    const auto pollAndAwait = [&] (float songTime) {
        bridge.sendNextPoll();
        // The recorded position is compared exactly with the float widened to double. That works
        // because 1.0, 2.0 and 0.5 are exact in both types.
        return pumpUntil ([&] { return bridge.getTransportState().second == (double) songTime; });
    };

    const auto movingFlag = [&] { return bridge.getTransportState().first; };
    const auto query = [&] {
        std::optional<std::pair<bool, double>> answer;
        // The callback fills answer. If no answer comes in time, the expectation fails and (false,
        // -1.0) is returned.
        bridge.queryValue ("transport.playing", [&] (bool live, double value) { answer = std::make_pair (live, value); });
        EXPECT_TRUE (pumpUntil ([&] { return answer.has_value(); }));
        return answer.value_or (std::make_pair (false, -1.0));
    };

    // The first poll at start brings position 1.0.
    ASSERT_TRUE (pumpUntil ([&] { return bridge.getTransportState().second == 1.0; }));
    // Two more polls at the same 1.0 show no change.
    ASSERT_TRUE (pollAndAwait (1.0f));
    ASSERT_TRUE (pollAndAwait (1.0f));
    EXPECT_FALSE (movingFlag()) << "an unchanged position with no change ever seen is stopped";

    daw.setSongTime (2.0f);
    ASSERT_TRUE (pollAndAwait (2.0f));
    // This poll compares the recorded 2.0 with the earlier 1.0. The flag is read straight after,
    // with no pumping, so it is set when the poll is sent, not when its replies arrive.
    bridge.sendNextPoll();
    ASSERT_TRUE (movingFlag());

    // The DAW's own flag says stopped; the transport target answers from the inferred one.
    EXPECT_FALSE (bridge.getSongModel().isPlaying);
    // A live answer of 1.0 stands for moving.
    EXPECT_EQ (query(), std::make_pair (true, 1.0));

    // The position stays put: moving holds for more than 1500 ms, then falls at a later poll.
    const auto songTimePolls = [&] { return daw.countReceived ("/live/song/get/current_song_time"); };
    // Counting the DAW's song-time requests tracks timer polls, and two of them must pass after
    // the change with moving still held.
    const auto pollsAtMove = songTimePolls();
    ASSERT_TRUE (pumpUntil ([&] { return songTimePolls() >= pollsAtMove + 2; }));
    EXPECT_TRUE (movingFlag()) << "fell at the first timer poll after the change";
    // The longer limit of 6000 leaves room for the fall that comes about 2 s after the last
    // change.
    ASSERT_TRUE (pumpUntil ([&] { return ! movingFlag(); },
                            6000))
        << "never fell to stopped";
    // Once the flag has fallen, the target still answers live, but with 0.0.
    EXPECT_EQ (query(), std::make_pair (true, 0.0));

    // A backward jump (a loop, a relocation) is a change too.
    daw.setSongTime (0.5f);
    // 0.5 lies behind the last position, 2.0.
    ASSERT_TRUE (pollAndAwait (0.5f));
    bridge.sendNextPoll();
    EXPECT_TRUE (movingFlag());
}

TEST (PollCycle, StopKeepsTheModelAndZeroesTheReplyTime)
{
    FakeDaw daw;
    ASSERT_TRUE (daw.isListening());

    OscBridge bridge;
    bridge.start();
    ASSERT_TRUE (pumpUntil ([&] { return bridge.getSongModel().currentSongTime == 0.0; })); // the last of the seven replies

    // Stop zeroes the reply time but leaves the model as the last replies set it.
    bridge.stop();
    EXPECT_FALSE (bridge.isRunning());
    EXPECT_EQ (bridge.getLastReplyMs(), 0);

    const auto model = bridge.getSongModel();
    // These are the values the fake DAW reported before the stop.
    EXPECT_DOUBLE_EQ (model.tempo, 120.0);
    EXPECT_EQ (model.trackNames, juce::StringArray ({ "Drums", "Bass" }));
    EXPECT_EQ (model.signatureNumerator, 4);
    EXPECT_DOUBLE_EQ (model.currentSongTime, 0.0);

    // A second stop on a stopped bridge changes nothing.
    bridge.stop();
    EXPECT_FALSE (bridge.isRunning());

    // No polls after stop; a new start binds the reply port again and polls at once.
    pumpFor (50);
    const auto sent = daw.received().size();
    pumpFor (700);
    EXPECT_EQ (daw.received().size(), sent);

    // The reply port is free again after stop, so start binds it, and the replies to the first
    // poll set a reply time.
    bridge.start();
    ASSERT_TRUE (bridge.isRunning());
    EXPECT_TRUE (pumpUntil ([&] { return bridge.getLastReplyMs() > 0; }));
}

TEST (PollCycle, ReplyStillQueuedAtStopChangesNothing)
{
    FakeDaw daw;
    daw.answerSong (false);
    OscBridge bridge;
    bridge.start();
    ASSERT_TRUE (bridge.isRunning());

    // The receiver thread reads this and queues it for the message thread, which is kept busy
    // until the link has stopped. The read count moves only after the reply is queued.
    juce::OSCMessage reply ("/live/song/get/num_tracks");
    reply.addInt32 (97);
    // The count is read before sending, so any later rise belongs to this reply.
    const auto readBefore = bridge.getDatagramsRead();
    daw.send (reply);
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    // Sleeping instead of pumping keeps the message thread busy, so the queued reply cannot be
    // delivered before stop. The deadline caps the wait at 5000.
    while (bridge.getDatagramsRead() == readBefore && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);
    ASSERT_NE (bridge.getDatagramsRead(), readBefore) << "the link never read the reply";
    // Stops while the reply is still queued for the message thread.
    bridge.stop();

    // Pumping now runs the queued delivery, which must find the link stopped and leave the reply
    // time and the track count untouched.
    pumpFor (300);
    EXPECT_EQ (bridge.getLastReplyMs(), 0);
    EXPECT_NE (bridge.getSongModel().numTracks, 97);
}

/** Holds 127.0.0.1:11001 the way another program would: without address reuse. */
struct PortHolder
{
    PortHolder()
    {
        // No socket options are set before bind.
        fd = ::socket (AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons ((uint16_t) OscBridge::replyPort);
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // bound is true only when the socket was created and the bind succeeded.
        bound = fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) == 0;
    }

    ~PortHolder()
    {
        // Closes only a socket that was created, since fd stays -1 otherwise.
        if (fd >= 0)
            ::close (fd);
    }

    int fd = -1;
    bool bound = false;
};

TEST (PollCycle, StartFailsQuietlyWhenTheReplyPortIsTaken)
{
    FakeDaw daw;
    ASSERT_TRUE (daw.isListening());
    PortHolder holder;
    // The test cannot say anything about a taken port unless this hold is in place.
    ASSERT_TRUE (holder.bound);

    {
        OscBridge bridge;
        bridge.start();
        EXPECT_FALSE (bridge.isRunning());

        AnswerLog log;
        // With the start failed, a set and a query are still answered, both with failure: (false,
        // false, 0.0) and (false, 0.0).
        bridge.setAndCapture ("track.1.volume", 0.5, log.onSet());
        bridge.queryValue ("transport.playing", log.onQuery());
        // Runs the tasks posted to the message thread, so the callbacks have fired before the log
        // is read.
        ASSERT_TRUE (drainPosted());
        EXPECT_EQ (log.sets, (std::vector<std::tuple<bool, bool, double>> { { false, false, 0.0 } }));
        EXPECT_EQ (log.queries, (std::vector<std::pair<bool, double>> { { false, 0.0 } }));

        pumpFor (700);
        // Nothing reaches the DAW, not even the first poll.
        EXPECT_TRUE (daw.received().empty()) << "a failed start sent something";
        EXPECT_EQ (bridge.getTransportState(), std::make_pair (false, -1.0));
        EXPECT_EQ (bridge.getLastReplyMs(), 0);

        // Stop is accepted on a bridge that never ran.
        bridge.stop();
        EXPECT_FALSE (bridge.isRunning());
    }
}
} // namespace
