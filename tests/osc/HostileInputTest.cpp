// Guards the link against what a hostile local process or a hostile page can send, over real UDP
// against the fake DAW: malformed datagrams (the one-packet crash of an invalid UTF-8 address, a
// track-names reply in invalid UTF-8) are dropped whole and the link goes on answering; a set value
// no float32 can hold is refused in-band and sends nothing; "applied" means the set left the
// socket, and a set that could not be sent on a running link still reports what it captured;
// answers that call stop() from inside stop or from a deadline leave every request answered
// exactly once.
#include <gtest/gtest.h>

#include "osc/FakeDaw.h"
#include "osc/OscBridge.h"
#include "osc/RawOsc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <set>

namespace
{
void sendRaw (const RawOsc& raw)
{
    juce::DatagramSocket socket (false);
    socket.write ("127.0.0.1", OscBridge::replyPort, raw.bytes.data(), (int) raw.bytes.size());
}

/** The descriptors of this process's open UDP sockets. */
std::set<int> openDatagramSockets()
{
    std::set<int> found;
    const auto maxDescriptors = (int) std::min (sysconf (_SC_OPEN_MAX), 65536L);

    for (int fd = 0; fd < maxDescriptors; ++fd)
    {
        struct stat info;
        int type = 0;
        socklen_t typeSize = sizeof (type);

        if (fstat (fd, &info) == 0 && S_ISSOCK (info.st_mode)
            && getsockopt (fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) == 0 && type == SOCK_DGRAM)
            found.insert (fd);
    }

    return found;
}

int localPort (int fd)
{
    sockaddr_storage address {};
    socklen_t size = sizeof (address);

    if (getsockname (fd, reinterpret_cast<sockaddr*> (&address), &size) != 0 || address.ss_family != AF_INET)
        return -1;

    return ntohs (reinterpret_cast<const sockaddr_in*> (&address)->sin_port);
}

class HostileInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (daw.isListening());
        bridge.start();
        ASSERT_TRUE (bridge.isRunning());
        ASSERT_TRUE (pumpUntil ([&] { return bridge.getSongModel().trackNames.size() == 2; }));
    }

    /** The link still reads its socket and updates its model: a fresh reply gets through. */
    void expectTheLinkStillListens (int fence)
    {
        daw.send (juce::OSCMessage ("/live/song/get/num_tracks", (juce::int32) fence));
        EXPECT_TRUE (pumpUntil ([&] { return bridge.getSongModel().numTracks == fence; }));
    }

    FakeDaw daw;
    OscBridge bridge;
};

TEST_F (HostileInput, MalformedDatagramsAreDroppedWholeAndTheLinkGoesOn)
{
    const RawOsc bad[] = {
        RawOsc().raw ({ 0x2f, 0xaf, 0x00, 0x00 }),
        RawOsc::message ("/live/song/get/track_names", ",ss").str ("ok").str ("\xc3\x28\xff\xfe"),
        RawOsc::message ("/live/song/get/num_tracks", ",i").raw ({ 0, 0 }),
        RawOsc::message ("/live/song/get/track_names", ",b").word (0x7fffffff),
        RawOsc::bundle().word (4000).str ("/live/song/get/num_tracks").str (",i").word (55),
    };

    for (const auto& raw : bad)
        sendRaw (raw);

    ASSERT_TRUE (pumpUntil ([&] { return bridge.getRefusedDatagrams() == (int) std::size (bad); }));
    expectTheLinkStillListens (41);

    const auto model = bridge.getSongModel();
    EXPECT_EQ (model.trackNames, juce::StringArray ({ "Drums", "Bass" })) << "a refused reply changed the names";
    EXPECT_NE (model.numTracks, 55);

    // The same link still answers a real request.
    daw.setControl ("track.1.volume", 0.25f);
    std::optional<std::pair<bool, double>> answer;
    bridge.queryValue ("track.1.volume", [&] (bool live, double value) { answer = std::make_pair (live, value); });
    ASSERT_TRUE (pumpUntil ([&] { return answer.has_value(); }));
    EXPECT_EQ (*answer, std::make_pair (true, 0.25));
}

TEST_F (HostileInput, TrackNamesAreAlwaysValidText)
{
    // A valid reply in a raw datagram: names cut at 200 code points stay whole characters.
    std::string longName;

    for (int i = 0; i < 250; ++i)
        longName += "\xf0\x9f\x8e\xb9";

    sendRaw (RawOsc::message ("/live/song/get/track_names", ",ss").str (longName).str ("\xc3\xa9"));
    ASSERT_TRUE (pumpUntil ([&] { return bridge.getSongModel().trackNames.size() == 2 && bridge.getSongModel().trackNames[1] != "Bass"; }));

    const auto names = bridge.getSongModel().trackNames;
    EXPECT_EQ (names[0].length(), 200);
    EXPECT_TRUE (names[0].toStdString() == longName.substr (0, 800));
    EXPECT_EQ (names[1], juce::String::fromUTF8 ("\xc3\xa9"));
}

TEST_F (HostileInput, SetValuesNoFloatCanHoldAreRefusedAndSendNothing)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = { 1e300, -1e39, inf, -inf, nan };
    const char* const keys[] = { "track.1.volume", "track.1.panning", "track.2.send.1", "device.1.2.3", "song.tempo" };

    AnswerLog log;

    for (const auto* key : keys)
        for (const auto value : values)
            bridge.setAndCapture (key, value, log.onSet());

    const auto expected = std::size (keys) * std::size (values);
    ASSERT_TRUE (pumpUntil ([&] { return log.sets.size() == expected; }));
    EXPECT_EQ (log.sets, (std::vector<std::tuple<bool, bool, double>> (expected, { false, false, 0.0 })));

    // The largest float still goes out; switches only test against zero.
    bridge.setAndCapture ("track.1.volume", (double) std::numeric_limits<float>::max(), log.onSet());
    bridge.setAndCapture ("track.1.mute", inf, log.onSet());
    bridge.setAndCapture ("transport.playing", -inf, log.onSet());
    ASSERT_TRUE (pumpUntil ([&] { return log.sets.size() == expected + 3; }));

    for (size_t i = expected; i < log.sets.size(); ++i)
        EXPECT_TRUE (std::get<0> (log.sets[i])) << i;

    ASSERT_TRUE (pumpUntil ([&] { return daw.receivedRequests().size() >= 5; }));
    pumpFor (100);
    const auto requests = daw.receivedRequests();
    ASSERT_EQ (requests.size(), 5u) << "a refused value sent something";
    EXPECT_EQ (requests[1].getAddressPattern().toString(), "/live/track/get/mute");
    EXPECT_EQ (requests[0].getAddressPattern().toString(), "/live/track/get/volume");
}

TEST (HostileInputStopped, AppliedMeansTheSetLeftTheSocket)
{
    OscBridge bridge;
    OscBridge::Target target;
    target.kind = OscBridge::Target::trackVolume;
    EXPECT_FALSE (bridge.applySet (target, 0.5)) << "nothing can be sent before start";
    target.kind = OscBridge::Target::none;
    EXPECT_FALSE (bridge.applySet (target, 0.5));
}

TEST (HostileInputStarted, ASetThatCannotBeSentKeepsWhatItCaptured)
{
    FakeDaw daw;
    ASSERT_TRUE (daw.isListening());
    daw.answerTargets (false);

    // The link's sender is the one datagram socket that start opens besides the reply socket.
    OscBridge bridge;
    const auto before = openDatagramSockets();
    bridge.start();
    ASSERT_TRUE (bridge.isRunning());

    std::vector<int> opened;
    for (const auto fd : openDatagramSockets())
        if (before.count (fd) == 0 && localPort (fd) != OscBridge::replyPort)
            opened.push_back (fd);

    ASSERT_EQ (opened.size(), 1u);

    AnswerLog log;
    bridge.setAndCapture ("track.2.volume", 0.8, log.onSet());
    ASSERT_TRUE (pumpUntil ([&] { return daw.countReceived ("/live/track/get/volume") == 1; }));

    // From here on every send of the link fails for real: its socket refuses to write (EPIPE), while
    // the reply socket still reads. (On an unconnected socket shutdown answers ENOTCONN but takes
    // effect all the same.)
    ::shutdown (opened.front(), SHUT_WR);
    OscBridge::Target volume;
    volume.kind = OscBridge::Target::trackVolume;
    ASSERT_FALSE (bridge.applySet (volume, 0.5)) << "the socket still sends";

    using SetAnswer = std::tuple<bool, bool, double>;

    // The reply arrives, the set cannot go out: not applied, but the previous value was captured.
    daw.send (juce::OSCMessage ("/live/track/get/volume", (juce::int32) 2, 0.25f));
    ASSERT_TRUE (pumpUntil ([&] { return log.sets.size() == 1; }));
    EXPECT_EQ (log.sets[0], SetAnswer (false, true, 0.25));

    // The transport's previous value comes from the link itself, so it is captured as well; a clip
    // launch captures nothing, and neither does a set whose deadline passed without a reply.
    bridge.setAndCapture ("transport.playing", 1.0, log.onSet());
    bridge.setAndCapture ("clip.1.2.fire", 1.0, log.onSet());
    bridge.setAndCapture ("track.3.mute", 1.0, log.onSet());
    ASSERT_TRUE (pumpUntil ([&] { return log.sets.size() == 4; }));
    EXPECT_EQ (log.sets[1], SetAnswer (false, true, 0.0));
    EXPECT_EQ (log.sets[2], SetAnswer (false, false, 0.0));
    EXPECT_EQ (log.sets[3], SetAnswer (false, false, 0.0));

    pumpFor (100);
    EXPECT_EQ (log.sets.size(), 4u) << "a request was answered twice";
    EXPECT_EQ (daw.receivedRequests().size(), 1u) << "a message went out through the failing socket";
}

TEST_F (HostileInput, AnAnswerAtTheDeadlineThatStopsTheLinkLeavesEveryAnswerTrue)
{
    daw.answerTargets (false);
    std::vector<bool> applied;

    for (const auto* key : { "track.1.volume", "track.2.volume", "track.3.volume" })
        bridge.setAndCapture (key, 0.5, [&] (bool wasApplied, bool, double) {
            applied.push_back (wasApplied);
            bridge.stop();
        });

    // The three requests are queued behind each other; holding the message thread past their
    // deadlines makes them fall due in one tick however slowly the machine ran them in.
    juce::MessageManager::callAsync ([] { juce::Thread::sleep (OscBridge::captureTimeoutMs + 2 * OscBridge::captureTickMs); });

    ASSERT_TRUE (pumpUntil ([&] { return applied.size() == 3; }));
    pumpFor (100);
    ASSERT_EQ (applied.size(), 3u) << "a request was answered twice";

    const auto reportedApplied = (int) std::count (applied.begin(), applied.end(), true);
    EXPECT_EQ (reportedApplied, daw.countReceived ("/live/track/set/volume")) << "a set reported as applied never reached the DAW";
    EXPECT_EQ (reportedApplied, 3) << "the three fell due together and went out before any answer";
}

TEST_F (HostileInput, AnAnswerFromStopThatStopsAgainIsHarmless)
{
    daw.answerTargets (false);
    int answered = 0;

    for (const auto* key : { "track.1.volume", "track.2.mute", "device.1.1.1" })
        bridge.setAndCapture (key, 0.5, [&] (bool wasApplied, bool, double) {
            EXPECT_FALSE (wasApplied);
            ++answered;
            bridge.stop();
        });

    bridge.queryValue ("track.1.panning", [&] (bool, double) {
        ++answered;
        bridge.stop();
    });
    juce::MessageManager::callAsync ([this] { bridge.stop(); });

    ASSERT_TRUE (pumpUntil ([&] { return answered == 4; }));
    pumpFor (250);
    EXPECT_EQ (answered, 4);
    EXPECT_FALSE (bridge.isRunning());
    EXPECT_EQ (daw.countReceived ("/live/track/set/volume"), 0);

    // And the link starts again.
    bridge.start();
    EXPECT_TRUE (bridge.isRunning());
}
} // namespace
