// Guards the DAW link functions without a DAW: the project-state text on a table of song models
// (empty before any reply, one-decimal tempo, signature, transport from either flag, numbered or
// missing names), the answers of a link that never started for every argument shape, and a request
// whose link is destroyed before its posted task runs: never answered, its completion released.
#include "helpers/BridgeRig.h"
#include "helpers/MessagePump.h"

#include "bridge/DawLinkFunctions.h"

#include <memory>

namespace
{
OscBridge::SongModel heard()
{
    OscBridge::SongModel m;
    m.lastReplyMs = 1'700'000'000'000;
    m.tempo = 120.0;
    m.signatureNumerator = 4;
    m.signatureDenominator = 4;
    m.numTracks = 2;
    m.trackNames = { "Drums", "Bass" };
    return m;
}

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

const char* const header = "(live project data \xe2\x80\x94 source: external DAW OSC bridge)\n";

TEST (DawLinkFunctions, ProjectStateTextFollowsTheSongModel)
{
    struct Case
    {
        const char* what;
        std::function<void (OscBridge::SongModel&)> change;
        const char* expected; // after the header line; null: the whole text is empty
    };

    const Case cases[] = {
        { "two named tracks", [] (auto&) {}, "tempo: 120.0 BPM\ntime signature: 4/4\ntransport: stopped\ntracks (2):\n  1. Drums\n  2. Bass\n" },
        { "no reply yet", [] (auto& m) { m.lastReplyMs = 0; }, nullptr },
        { "119.96 rounds up", [] (auto& m) { m.tempo = 119.96; }, "tempo: 120.0 BPM\n" },
        { "119.94 rounds down", [] (auto& m) { m.tempo = 119.94; }, "tempo: 119.9 BPM\n" },
        { "tempo never reported", [] (auto& m) { m.tempo = 0.0; }, "tempo: 0.0 BPM\n" },
        { "signature not reported", [] (auto& m) { m.signatureNumerator = m.signatureDenominator = 0; }, "time signature: 0/0\n" },
        { "odd signature", [] (auto& m) { m.signatureNumerator = 7; m.signatureDenominator = -8; }, "time signature: 7/-8\n" },
        { "DAW says playing", [] (auto& m) { m.isPlaying = true; }, "transport: playing\n" },
        { "inferred moving", [] (auto& m) { m.transportMoving = true; }, "transport: playing\n" },
        { "names missing", [] (auto& m) { m.trackNames.clear(); m.numTracks = 5; }, "transport: stopped\ntracks (5): (no names received yet)\n" },
        { "count from the names", [] (auto& m) { m.numTracks = 9; }, "tracks (2):\n  1. Drums\n" },
        { "unnamed and non-ASCII", [] (auto& m) { m.trackNames = { "", utf8 ("B\xc3\xa4sse \xf0\x9f\x8e\xb9") }; },
          "tracks (2):\n  1. (unnamed)\n  2. B\xc3\xa4sse \xf0\x9f\x8e\xb9\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto model = heard();
        c.change (model);
        const auto text = tovrin::bridge::projectStateText (model);

        if (c.expected == nullptr)
        {
            EXPECT_EQ (text, "");
            continue;
        }

        EXPECT_TRUE (text.startsWith (utf8 (header))) << text;
        EXPECT_TRUE (text.contains (utf8 (c.expected))) << text;
        EXPECT_TRUE (text.endsWith ("\n"));
        EXPECT_FALSE (text.endsWith ("\n\n"));
    }

    EXPECT_EQ (tovrin::bridge::projectStateText (heard()),
               utf8 (header) + "tempo: 120.0 BPM\ntime signature: 4/4\ntransport: stopped\ntracks (2):\n  1. Drums\n  2. Bass\n");
}

TEST (DawLinkFunctions, ALinkThatNeverStartedAnswersFailureForEveryArgumentShape)
{
    BridgeRig rig;
    const juce::Array<juce::var> shapes[] = {
        {},
        { juce::var ("track.1.volume") },
        { juce::var ("track.1.volume"), juce::var (0.5), juce::var ("extra") },
        { juce::var ("transport.playing"), juce::var ("1") },
        { juce::var ("clip.1.1.fire") },
        { juce::var (42), juce::var (true) },
        { juce::var ("not a key"), juce::var (2.5) },
    };

    for (const auto& args : shapes)
    {
        SCOPED_TRACE (BridgeRig::json (juce::var (args)));

        // Answered later, from the posted task, never before returning.
        bool answeredAtOnce = false;
        rig.invoke ("tovrinOscSet", args, [&] (juce::var) { answeredAtOnce = true; });
        EXPECT_FALSE (answeredAtOnce);

        const auto set = rig.callAndWait ("tovrinOscSet", args, 2000);
        ASSERT_TRUE (set.has_value());
        EXPECT_EQ (BridgeRig::json (*set), "{\"ok\": false, \"applied\": false, \"prev\": null}");

        const auto query = rig.callAndWait ("tovrinOscQuery", args, 2000);
        ASSERT_TRUE (query.has_value());
        EXPECT_EQ (BridgeRig::json (*query), "{\"value\": null, \"live\": false}");

        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinProjectState", args)), "{\"projectState\": \"\", \"live\": false}");
    }
}

TEST (DawLinkFunctions, ARequestWhoseLinkIsGoneBeforeItsTaskRunsIsDropped)
{
    auto held = std::make_shared<int> (0);
    int answers = 0;

    {
        auto rig = std::make_unique<BridgeRig>();
        for (const auto* name : { "tovrinOscSet", "tovrinOscQuery" })
            rig->invoke (name, { juce::var ("track.1.volume"), juce::var (0.5) }, [held, &answers] (juce::var) { ++answers; });
        EXPECT_EQ (held.use_count(), 3) << "both completions wait in posted tasks";
    } // the window closes: functions, then the link, go before the tasks run

    for (int i = 0; i < 20; ++i)
        testpump::pumpFor (5);

    EXPECT_EQ (answers, 0);
    EXPECT_EQ (held.use_count(), 1) << "a dropped request kept its completion alive";
}
} // namespace
