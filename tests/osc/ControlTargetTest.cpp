// Guards the control targets over real UDP against the fake DAW: a set captures the previous value
// (get first, set after the reply or at the 150 ms deadline), queries answer the DAW's value or
// nothing, one reply answers only the oldest pending request of its key, keys that parse but spell
// an index differently never match, invalid keys answer failure and send nothing, each kind's set
// message and value conversion, the transport and clip kinds answered at once, two sets of one
// control falling due together sent oldest first (the later request wins), the deadline itself
// (a reply at 80 ms is captured, one at 260 ms is not), and stop answering every pending request
// with failure, oldest first. Directly, with no socket: each kind's get and set message, the values
// a float32 cannot hold refused, and the key and value a reply answers (numbers read, indices cut
// toward zero, too few arguments or an index beyond 32 bits answering nothing).
#include <gtest/gtest.h>

#include "osc/ControlTarget.h"
#include "osc/FakeDaw.h"
#include "osc/OscBridge.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>

namespace
{
/** One answer as the page would see it: a set's (applied, captured, prev) or a query's (live, value). */
struct Answer
{
    // Labels the answer as "set <key>" or "query <key>", so a test compares the order and origin
    // of answers as well as their values.
    std::string request;
    // The applied flag for a set and the live flag for a query.
    bool ok = false;
    // Only sets fill this; queryAnswer always leaves it false, so a query answer never compares
    // equal to a set answer that captured.
    bool captured = false;
    // The captured previous value for a set, or the DAW's value for a query. The tests expect 0.0
    // whenever nothing was captured or the query was not live.
    double value = 0.0;

    // All four fields are compared exactly, the double included. Expected values therefore match
    // what a float32 carries, as in (double) 0.8f for a value the DAW holds as a float.
    bool operator== (const Answer& other) const
    {
        return request == other.request && ok == other.ok && captured == other.captured && value == other.value;
    }

    // Lets gtest print a mismatched answer, for example "set track.3.volume (1, 1, 0.25)".
    friend std::ostream& operator<< (std::ostream& os, const Answer& a)
    {
        return os << a.request << " (" << a.ok << ", " << a.captured << ", " << a.value << ")";
    }
};

Answer setAnswer (const std::string& request, bool applied, bool captured, double prev)
{
    return { request, applied, captured, prev };
}

Answer queryAnswer (const std::string& request, bool live, double value)
{
    return { request, live, false, value };
}

/** A request as the DAW saw it: "/live/track/set/volume i3 f0.8". */
std::string describe (const juce::OSCMessage& m)
{
    // The expected strings in the tables are written in this format. An int32 argument is printed
    // as "i" plus its value, a float32 as "f" plus its value, and any other type as " ?". Floats
    // use the stream's default six significant digits, so float max prints as 3.40282e+38.
    std::ostringstream os;
    os << m.getAddressPattern().toString();

    for (const auto& a : m)
    {
        if (a.isInt32())
            os << " i" << a.getInt32();
        else if (a.isFloat32())
            os << " f" << a.getFloat32();
        else
            os << " ?";
    }

    return os.str();
}

class ControlTargets : public ::testing::Test
{
protected:
    // The ASSERTs end the test before any request is posted if the fake DAW has no socket or the
    // bridge did not start.
    void SetUp() override
    {
        ASSERT_TRUE (daw.isListening());
        bridge.start();
        ASSERT_TRUE (bridge.isRunning());
    }

    void postSet (const juce::String& key, double value)
    {
        const auto request = "set " + key.toStdString();
        // The callback copies the label and appends to answers whenever the bridge calls it.
        // Answers therefore appear in the order the bridge delivers them, not the order of
        // posting.
        bridge.setAndCapture (key, value, [this, request] (bool applied, bool captured, double prev) { answers.push_back (setAnswer (request, applied, captured, prev)); });
    }

    void postQuery (const juce::String& key)
    {
        const auto request = "query " + key.toStdString();
        bridge.queryValue (key, [this, request] (bool live, double value) { answers.push_back (queryAnswer (request, live, value)); });
    }

    // Returns pumpUntil's result, so a caller's ASSERT fails when fewer than n answers arrive.
    bool awaitAnswers (size_t n)
    {
        return pumpUntil ([&] { return answers.size() >= n; });
    }

    /** The DAW's requests apart from the polls, from index `from` on, once at least `n` have come. */
    std::vector<std::string> awaitRequests (size_t n, size_t from = 0)
    {
        // The wait's result is ignored. If too few requests came, the returned list is shorter and
        // the caller's comparison fails, printing what did arrive.
        pumpUntil ([&] { return daw.receivedRequests().size() >= from + n; });
        std::vector<std::string> out;
        const auto got = daw.receivedRequests();

        // Everything from `from` onward is returned, not just n entries, so an unexpected extra
        // request also makes the comparison fail.
        for (auto i = from; i < got.size(); ++i)
            out.push_back (describe (got[i]));

        return out;
    }

    // Members are destroyed in reverse order, so the bridge goes before the fake DAW it talks to.
    FakeDaw daw;
    OscBridge bridge;
    // Shared by all requests of one test; looping tests clear it at the start of each case.
    std::vector<Answer> answers;
};

using Requests = std::vector<std::string>;

// Lets the tables write "nothing" for a message that could not be built.
std::string describe (const std::optional<juce::OSCMessage>& m)
{
    return m.has_value() ? describe (*m) : std::string ("nothing");
}

TEST (ControlTargetMessages, EachKindHasItsGetAndItsConvertedSet)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* key;
        double value;
        const char* get;
        const char* set;
    };

    // Boolean kinds send int 1 for any non-zero value, NaN and infinity included: 0.2, NaN and inf
    // all give i1, while 0.0 gives i0. transport.playing uses the value to pick start or stop,
    // with NaN starting. Transport and clip kinds have no get message.
    const Case cases[] = {
        { "track.1.volume", 2.5, "/live/track/get/volume i1", "/live/track/set/volume i1 f2.5" },
        { "track.1.panning", -0.25, "/live/track/get/panning i1", "/live/track/set/panning i1 f-0.25" },
        { "track.1.mute", 0.2, "/live/track/get/mute i1", "/live/track/set/mute i1 i1" },
        { "track.1.solo", 0.0, "/live/track/get/solo i1", "/live/track/set/solo i1 i0" },
        { "track.1.arm", nan, "/live/track/get/arm i1", "/live/track/set/arm i1 i1" },
        { "track.1.mute", inf, "/live/track/get/mute i1", "/live/track/set/mute i1 i1" },
        { "track.2.send.1", 0.75, "/live/track/get/send i2 i1", "/live/track/set/send i2 i1 f0.75" },
        { "device.1.2.3", 0.125, "/live/device/get/parameter/value i1 i2 i3", "/live/device/set/parameter/value i1 i2 i3 f0.125" },
        { "song.tempo", 128.0, "/live/song/get/tempo", "/live/song/set/tempo f128" },
        { "transport.playing", 1.0, "nothing", "/live/song/start_playing" },
        { "transport.playing", 0.0, "nothing", "/live/song/stop_playing" },
        { "transport.playing", nan, "nothing", "/live/song/start_playing" },
        { "clip.2.5.fire", nan, "nothing", "/live/clip_slot/fire i2 i5" },
        { "song.bpm", 1.0, "nothing", "nothing" },

        // A value a float32 cannot hold sends nothing for the kinds that carry one.
        { "track.1.volume", nan, "/live/track/get/volume i1", "nothing" },
        { "track.1.panning", -inf, "/live/track/get/panning i1", "nothing" },
        { "track.2.send.1", 1e39, "/live/track/get/send i2 i1", "nothing" },
        { "device.1.2.3", -1e39, "/live/device/get/parameter/value i1 i2 i3", "nothing" },
        { "song.tempo", inf, "/live/song/get/tempo", "nothing" },
        { "song.tempo", (double) std::numeric_limits<float>::max(), "/live/song/get/tempo", "/live/song/set/tempo f3.40282e+38" },
    };

    for (const auto& c : cases)
    {
        // std::to_string prints six decimals, such as "2.500000", and NaN as "nan".
        SCOPED_TRACE (std::string (c.key) + " " + std::to_string (c.value));
        const auto target = tovrin::parseControlTarget (c.key);
        EXPECT_EQ (describe (tovrin::makeGetMessage (target)), c.get);
        EXPECT_EQ (describe (tovrin::makeSetMessage (target, c.value)), c.set);
        // canSendValue is expected to be true exactly when a set message is built, except for a
        // key that parses to none. For such a key it is also expected true, so this check refuses
        // values, not keys.
        EXPECT_EQ (tovrin::canSendValue (target, c.value), std::string (c.set) != "nothing" || target.kind == tovrin::ControlTarget::none);
    }
}

TEST (ControlTargetReplies, ArgumentsReadAsNumbersAndIndicesCutTowardZero)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* what;
        juce::OSCMessage reply;
        const char* key; // null: the reply answers no key
        double value;
    };

    // Indices are cut toward zero: 3.7 becomes 3, -0.5 becomes 0 (rounding down would give -1),
    // and -2.9 becomes -2. A string reads as 0, whether index or value. Arguments after the value
    // are ignored.
    const Case cases[] = {
        { "volume", juce::OSCMessage ("/live/track/get/volume", (juce::int32) 3, 0.25f), "track.3.volume", 0.25 },
        { "float index", juce::OSCMessage ("/live/track/get/volume", 3.7f, 0.25f), "track.3.volume", 0.25 },
        { "negative fraction", juce::OSCMessage ("/live/track/get/panning", -0.5f, 0.5f), "track.0.panning", 0.5 },
        { "negative index", juce::OSCMessage ("/live/track/get/arm", -2.9f, 1.0f), "track.-2.arm", 1.0 },
        { "string index reads 0", juce::OSCMessage ("/live/track/get/mute", juce::String ("3"), (juce::int32) 1), "track.0.mute", 1.0 },
        { "string value reads 0", juce::OSCMessage ("/live/track/get/send", (juce::int32) 2, (juce::int32) 1, juce::String ("x")), "track.2.send.1", 0.0 },
        { "arguments past the value", juce::OSCMessage ("/live/track/get/solo", (juce::int32) 4, 1.0f, 7.0f), "track.4.solo", 1.0 },
        { "device", juce::OSCMessage ("/live/device/get/parameter/value", (juce::int32) 1, (juce::int32) 2, (juce::int32) 3, 0.5f), "device.1.2.3", 0.5 },
        { "integer tempo", juce::OSCMessage ("/live/song/get/tempo", (juce::int32) 133), "song.tempo", 133.0 },
        { "NaN index builds no key", juce::OSCMessage ("/live/track/get/solo", nan, 1.0f), nullptr, 0.0 },
        { "index beyond 32 bits builds no key", juce::OSCMessage ("/live/track/get/volume", 3.0e9f, 0.5f), nullptr, 0.0 },
        { "too few arguments", juce::OSCMessage ("/live/device/get/parameter/value", (juce::int32) 1, (juce::int32) 2, 0.5f), nullptr, 0.0 },
        { "tempo without its value", juce::OSCMessage ("/live/song/get/tempo"), nullptr, 0.0 },
        { "a song reply is no target reply", juce::OSCMessage ("/live/song/get/num_tracks", (juce::int32) 3), nullptr, 0.0 },
        { "a set address is no reply", juce::OSCMessage ("/live/track/set/volume", (juce::int32) 3, 0.5f), nullptr, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto reply = tovrin::readTargetReply (c.reply);
        // An ASSERT, so a missing reply stops the case before it is dereferenced.
        ASSERT_EQ (reply.has_value(), c.key != nullptr);

        if (reply.has_value())
        {
            EXPECT_EQ (reply->first, juce::String (c.key));
            // Exact comparison works because each value here (0.25, 0.5, 1.0, 133) is exact in a
            // float32.
            EXPECT_EQ (reply->second, c.value);
        }
    }
}

TEST (ControlTargetReplies, ListenedAddressesAreExactlyTheGetAddresses)
{
    // Builds every kind's get message with the same helper the bridge uses, so the reply filter
    // cannot drift from what is actually sent.
    for (const auto* key : { "track.1.volume", "track.1.panning", "track.1.mute", "track.1.solo", "track.1.arm", "track.1.send.2", "device.1.2.3", "song.tempo" })
    {
        SCOPED_TRACE (key);
        const auto get = tovrin::makeGetMessage (tovrin::parseControlTarget (key));
        ASSERT_TRUE (get.has_value());
        EXPECT_TRUE (tovrin::isTargetReplyAddress (get->getAddressPattern().toString()));
    }

    // Near misses are refused: a song address, a set address, a trailing slash, a shorter path and
    // the empty string.
    for (const auto* address : { "/live/song/get/num_tracks", "/live/track/set/volume", "/live/track/get/volume/", "/live/track/get", "" })
        EXPECT_FALSE (tovrin::isTargetReplyAddress (address)) << address;
}

TEST_F (ControlTargets, SetWithAReplySendsTheNewValueAndAnswersTheOldOne)
{
    // The value the set's get should capture as prev.
    daw.setControl ("track.3.volume", 0.25f);

    postSet ("track.3.volume", 0.8);
    ASSERT_TRUE (awaitAnswers (1));
    EXPECT_EQ (answers[0], setAnswer ("set track.3.volume", true, true, 0.25));
    // The get goes out before the set; otherwise prev would already be the new value.
    EXPECT_EQ (awaitRequests (2), (Requests { "/live/track/get/volume i3", "/live/track/set/volume i3 f0.8" }));
    EXPECT_EQ (daw.getControl ("track.3.volume"), 0.8f);

    postQuery ("track.3.volume");
    ASSERT_TRUE (awaitAnswers (2));
    // The DAW stores a float, so a query reads back (double) 0.8f, not 0.8.
    EXPECT_EQ (answers[1], queryAnswer ("query track.3.volume", true, (double) 0.8f));
}

TEST_F (ControlTargets, WithoutATimelyReplyTheSetGoesOutAtTheDeadline)
{
    struct Case
    {
        const char* what;
        int replyDelayMs; // -1: the DAW stays silent
    };

    // A 400 ms delay lands well past the 150 ms deadline, so the late case ends like the silent
    // one, until its replies arrive.
    for (const auto& c : { Case { "silent", -1 }, Case { "late", 400 } })
    {
        SCOPED_TRACE (c.what);
        // Requests from the previous case on this same DAW are skipped.
        const auto from = daw.receivedRequests().size();
        answers.clear();
        daw.answerSong (false);
        daw.answerTargets (c.replyDelayMs >= 0);
        daw.setReplyDelayMs (std::max (0, c.replyDelayMs));
        // A baseline, so the later wait notices a reply that arrives after this case's requests.
        const auto lastReplyBefore = bridge.getLastReplyMs();

        postSet ("track.3.volume", 0.8);
        postQuery ("track.4.panning");
        ASSERT_TRUE (awaitAnswers (2));
        EXPECT_EQ (answers[0], setAnswer ("set track.3.volume", true, false, 0.0));
        EXPECT_EQ (answers[1], queryAnswer ("query track.4.panning", false, 0.0));
        // Both gets go out at once. The set follows only at the deadline, because no reply came.
        EXPECT_EQ (awaitRequests (3, from), (Requests { "/live/track/get/volume i3", "/live/track/get/panning i4", "/live/track/set/volume i3 f0.8" }));

        if (c.replyDelayMs >= 0)
        {
            // The late replies reach the bridge and change nothing: no second answer, no second set.
            ASSERT_TRUE (pumpUntil ([&] { return bridge.getLastReplyMs() > lastReplyBefore; }));
            // Gives the late replies time to act, if they wrongly did, before the counts are
            // checked.
            pumpFor (100);
            EXPECT_EQ (answers.size(), 2u);
            // Counts across the whole test: the set sent in the silent case plus the one sent here
            // make 2.
            EXPECT_EQ (daw.countReceived ("/live/track/set/volume"), 2);
        }
    }
}

TEST_F (ControlTargets, TheCaptureWaitsItsDeadlineAndNoLonger)
{
    // Replies well inside and well past the 150 ms deadline (checked every 50 ms): the first is
    // captured, the second comes after the set went out without it.
    struct Case
    {
        int replyDelayMs;
        bool captured;
    };

    daw.answerSong (false);

    for (const auto& c : { Case { 80, true }, Case { 260, false } })
    {
        SCOPED_TRACE (c.replyDelayMs);
        answers.clear();
        // Reset on each case, since the previous case's set leaves the control at 0.5.
        daw.setControl ("track.2.volume", 0.25f);
        daw.setReplyDelayMs (c.replyDelayMs);

        postSet ("track.2.volume", 0.5);
        ASSERT_TRUE (awaitAnswers (1));
        // prev is 0.25 only when the reply beat the deadline; otherwise the answer carries 0.0.
        EXPECT_EQ (answers[0], setAnswer ("set track.2.volume", true, c.captured, c.captured ? 0.25 : 0.0));
        // 80 + 100 gives 180 ms and 260 + 100 gives 360 ms, past the reply either way.
        pumpFor (c.replyDelayMs + 100); // a late reply lands before the next case
    }
}

TEST_F (ControlTargets, EachKindSendsItsMessagesWithItsConversion)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        const char* key;
        double value;
        Requests requests; // what the DAW sees besides the polls (the tempo get is one of them)
        bool captured;
        double prev;
    };

    // Every kind that has a get starts at 0.5, so each captured prev below is 0.5.
    for (const auto* key : { "track.1.volume", "track.1.panning", "track.1.mute", "track.1.solo", "track.1.arm", "track.2.send.1", "device.1.2.3" })
        daw.setControl (key, 0.5f);

    // The tempo's prev of 120.0 is not set by this test, and its request list holds only the set.
    // Transport sets capture 0.0, while a clip fire answers at once and captures nothing.
    const Case cases[] = {
        { "track.1.volume", 2.5, { "/live/track/get/volume i1", "/live/track/set/volume i1 f2.5" }, true, 0.5 },
        { "track.1.panning", -0.25, { "/live/track/get/panning i1", "/live/track/set/panning i1 f-0.25" }, true, 0.5 },
        { "track.1.mute", 0.2, { "/live/track/get/mute i1", "/live/track/set/mute i1 i1" }, true, 0.5 },
        { "track.1.solo", 0.0, { "/live/track/get/solo i1", "/live/track/set/solo i1 i0" }, true, 0.5 },
        { "track.1.arm", nan, { "/live/track/get/arm i1", "/live/track/set/arm i1 i1" }, true, 0.5 },
        { "track.2.send.1", 0.75, { "/live/track/get/send i2 i1", "/live/track/set/send i2 i1 f0.75" }, true, 0.5 },
        { "device.1.2.3", 0.125, { "/live/device/get/parameter/value i1 i2 i3", "/live/device/set/parameter/value i1 i2 i3 f0.125" }, true, 0.5 },
        { "song.tempo", 128.0, { "/live/song/set/tempo f128" }, true, 120.0 },
        { "transport.playing", 1.0, { "/live/song/start_playing" }, true, 0.0 },
        { "transport.playing", 0.0, { "/live/song/stop_playing" }, true, 0.0 },
        { "transport.playing", nan, { "/live/song/start_playing" }, true, 0.0 },
        { "clip.2.5.fire", 0.7, { "/live/clip_slot/fire i2 i5" }, false, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        // The request count before this case, so only this case's requests are compared.
        const auto from = daw.receivedRequests().size();
        answers.clear();

        postSet (c.key, c.value);
        ASSERT_TRUE (awaitAnswers (1));
        EXPECT_EQ (answers[0], setAnswer (std::string ("set ") + c.key, true, c.captured, c.prev));
        EXPECT_EQ (awaitRequests (c.requests.size(), from), c.requests);
    }
}

TEST_F (ControlTargets, IntegerTempoReplyAnswersATempoQueryButNotTheModel)
{
    // After the first poll's float tempo, so no reply of it can answer the query.
    ASSERT_TRUE (pumpUntil ([&] { return bridge.getSongModel().currentSongTime == 0.0; }));
    // From now on the DAW answers the tempo get with an int32 instead of a float.
    daw.overrideReply ("/live/song/get/tempo", juce::OSCMessage ("/live/song/get/tempo", (juce::int32) 133));

    postQuery ("song.tempo");
    ASSERT_TRUE (awaitAnswers (1));
    EXPECT_EQ (answers[0], queryAnswer ("query song.tempo", true, 133.0));
    // The model keeps the float tempo from the earlier poll, even though the query took the
    // integer reply.
    EXPECT_EQ (bridge.getSongModel().tempo, 120.0);
}

TEST_F (ControlTargets, OneReplyAnswersOnlyTheOldestPendingRequestOfItsKey)
{
    daw.setControl ("track.3.volume", 0.25f);
    // Only one target request gets a reply, so two requests of one key compete for it.
    daw.answerNextTargets (1);

    postSet ("track.3.volume", 0.6);
    postSet ("track.3.volume", 0.9);
    ASSERT_TRUE (awaitAnswers (2));
    EXPECT_EQ (answers[0], setAnswer ("set track.3.volume", true, true, 0.25));
    // The second set finds no reply left and goes out at its deadline.
    EXPECT_EQ (answers[1], setAnswer ("set track.3.volume", true, false, 0.0));
    // Both gets are sent before either set, and the sets go out in posting order.
    EXPECT_EQ (awaitRequests (4), (Requests { "/live/track/get/volume i3", "/live/track/get/volume i3", "/live/track/set/volume i3 f0.6", "/live/track/set/volume i3 f0.9" }));
    // Sets go out in posting order, so the DAW ends at the later value, 0.9.
    EXPECT_EQ (daw.getControl ("track.3.volume"), 0.9f);
}

TEST_F (ControlTargets, AQueryAndASetRaceForOneReplyAndTheOlderWins)
{
    for (const bool queryFirst : { true, false })
    {
        SCOPED_TRACE (queryFirst ? "query first" : "set first");
        daw.setControl ("track.2.panning", 0.25f);
        // One reply for the two requests; whichever was posted first must take it.
        daw.answerNextTargets (1);
        answers.clear();

        if (queryFirst)
        {
            postQuery ("track.2.panning");
            postSet ("track.2.panning", -0.5);
        }
        else
        {
            postSet ("track.2.panning", -0.5);
            postQuery ("track.2.panning");
        }

        ASSERT_TRUE (awaitAnswers (2));

        // Query first: the query reads the live 0.25 and the set captures nothing. Set first: the
        // set captures 0.25 and the query is not live.
        const auto query = queryAnswer ("query track.2.panning", queryFirst, queryFirst ? 0.25 : 0.0);
        const auto set = setAnswer ("set track.2.panning", true, ! queryFirst, queryFirst ? 0.0 : 0.25);
        EXPECT_EQ (answers, queryFirst ? (std::vector<Answer> { query, set }) : (std::vector<Answer> { set, query }));
        // Polled rather than checked once, because when the set loses the race it goes out only at
        // its deadline.
        EXPECT_TRUE (pumpUntil ([&] { return daw.getControl ("track.2.panning") == -0.5f; }))
            << "the set never reached the DAW";
    }
}

TEST_F (ControlTargets, KeysThatSpellAnIndexDifferentlyNeverMatchAndEndAtTheirDeadline)
{
    struct Case
    {
        const char* key;
        const char* get;
        const char* set;
    };

    // Each key parses to a valid index, such as "03" to 3 or "" to 0, and a get is sent. Its reply
    // carries a different spelling of the key, so neither request matches and both end at the
    // deadline.
    const Case cases[] = {
        { "track.03.volume", "/live/track/get/volume i3", "/live/track/set/volume i3 f0.5" },
        { "track.+3.mute", "/live/track/get/mute i3", "/live/track/set/mute i3 i1" },
        { "track.3abc.solo", "/live/track/get/solo i3", "/live/track/set/solo i3 i1" },
        { "track..volume", "/live/track/get/volume i0", "/live/track/set/volume i0 f0.5" },
        { "device.01.2.3", "/live/device/get/parameter/value i1 i2 i3", "/live/device/set/parameter/value i1 i2 i3 f0.5" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        const auto from = daw.receivedRequests().size();
        answers.clear();

        postQuery (c.key);
        postSet (c.key, 0.5);
        ASSERT_TRUE (awaitAnswers (2));
        EXPECT_EQ (answers[0], queryAnswer (std::string ("query ") + c.key, false, 0.0));
        EXPECT_EQ (answers[1], setAnswer (std::string ("set ") + c.key, true, false, 0.0));
        // Two gets (one for the query, one for the set), then the set at its deadline.
        EXPECT_EQ (awaitRequests (3, from), (Requests { c.get, c.get, c.set }));
    }
}

TEST_F (ControlTargets, InvalidKeysAnswerFailureAndSendNothing)
{
    // Covers the empty key, a capital letter, too few and too many parts, a short device key, an
    // unknown song field, and transport with no field.
    const char* const keys[] = { "", "Track.3.volume", "track.3", "track.3.volume.x", "device.1.2", "song.bpm", "transport" };

    std::vector<Answer> expected;

    for (const auto* key : keys)
    {
        postSet (key, 1.0);
        postQuery (key);
        // A set on an invalid key is expected to answer applied = false, not to time out.
        expected.push_back (setAnswer (std::string ("set ") + key, false, false, 0.0));
        expected.push_back (queryAnswer (std::string ("query ") + key, false, 0.0));
    }

    // A clip cannot be read.
    postQuery ("clip.1.2.fire");
    expected.push_back (queryAnswer ("query clip.1.2.fire", false, 0.0));

    // Invalid requests answer in posting order, each set before its query.
    ASSERT_TRUE (awaitAnswers (expected.size()));
    EXPECT_EQ (answers, expected);

    // A valid request behind them: its get is the first thing the DAW sees besides the polls.
    postQuery ("track.7.volume");
    ASSERT_TRUE (awaitAnswers (expected.size() + 1));
    // awaitRequests starts at index 0 here, so any request sent for the invalid keys would show up
    // before this get and fail the comparison.
    EXPECT_EQ (awaitRequests (1), (Requests { "/live/track/get/volume i7" }));
}

TEST_F (ControlTargets, TwoSetsFallingDueTogetherAreSentOldestFirst)
{
    // No target reply ever comes, so both sets wait out their deadlines and fall due together.
    daw.answerTargets (false);

    postSet ("track.3.volume", 0.2);
    postSet ("track.3.volume", 0.7);
    ASSERT_TRUE (awaitAnswers (2));

    EXPECT_EQ (answers, (std::vector<Answer> { setAnswer ("set track.3.volume", true, false, 0.0), setAnswer ("set track.3.volume", true, false, 0.0) }));
    EXPECT_EQ (awaitRequests (4), (Requests { "/live/track/get/volume i3", "/live/track/get/volume i3", "/live/track/set/volume i3 f0.2", "/live/track/set/volume i3 f0.7" }));
    // The DAW ends at the later request's value, 0.7.
    EXPECT_EQ (daw.getControl ("track.3.volume"), 0.7f) << "the later request must be the value the DAW keeps";
}

TEST_F (ControlTargets, StopAnswersEveryPendingRequestWithFailureOldestFirst)
{
    daw.answerTargets (false);
    // Waits for a poll's tempo to reach the model first; the check after stop then shows that
    // stopping left the model in place.
    ASSERT_TRUE (pumpUntil ([&] { return bridge.getSongModel().tempo == 120.0; }));

    postSet ("track.1.volume", 0.3);
    postQuery ("track.2.mute");
    postSet ("device.1.1.1", 0.4);

    // Stop from the queue right behind the three tasks, so no expiry tick can come between.
    juce::MessageManager::callAsync ([this] { bridge.stop(); });
    // The first three requests are expected to answer with failure, even though stop was called
    // before any deadline.
    ASSERT_TRUE (awaitAnswers (3));

    EXPECT_EQ (answers, (std::vector<Answer> { setAnswer ("set track.1.volume", false, false, 0.0), queryAnswer ("query track.2.mute", false, 0.0), setAnswer ("set device.1.1.1", false, false, 0.0) }));
    // After stop, the last-reply time reads 0.
    EXPECT_EQ (bridge.getLastReplyMs(), 0);
    EXPECT_EQ (bridge.getSongModel().tempo, 120.0);

    // 300 ms is twice the 150 ms deadline. A request that survived stop would answer again or send
    // its set within that time.
    pumpFor (300);
    EXPECT_EQ (answers.size(), 3u) << "a request was answered twice";
    EXPECT_EQ (daw.countReceived ("/live/track/set/volume"), 0);
    EXPECT_EQ (daw.countReceived ("/live/device/set/parameter/value"), 0);

    // Requests made once stopped answer failure when their task runs.
    postSet ("transport.playing", 1.0);
    postQuery ("transport.playing");
    // Transport sets normally answer at once. Once stopped, both the set and the query answer
    // failure, set first.
    ASSERT_TRUE (awaitAnswers (5));
    EXPECT_EQ (answers[3], setAnswer ("set transport.playing", false, false, 0.0));
    EXPECT_EQ (answers[4], queryAnswer ("query transport.playing", false, 0.0));
}
} // namespace
