// Guards the page's side of the DAW link over real UDP against the fake DAW: a set answers the
// control's previous value (or null when the DAW is silent), a query reads it back, the transport
// and clip kinds answer at once, an invalid key fails, the project state shows the song with a
// non-ASCII track name and turns live, and a request pending when the window closes answers failure.
#include "helpers/BridgeRig.h"

#include "osc/FakeDaw.h"

namespace
{
class DawLinkPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (daw.isListening());
        FakeDaw::Song song;
        song.tempo = 119.96f;
        song.numerator = 6;
        song.denominator = 8;
        song.trackNames = { "Drums", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                                           "e \xe2\x99\xab")) };
        daw.setSong (song);
        rig.link.start();
        ASSERT_TRUE (rig.link.isRunning());
    }

    juce::String answer (const char* name, const juce::Array<juce::var>& args)
    {
        const auto got = rig.callAndWait (name, args, 3000);
        return got.has_value() ? BridgeRig::json (*got) : juce::String ("(no answer)");
    }

    FakeDaw daw;
    BridgeRig rig;
};

TEST_F (DawLinkPage, SetCapturesThePreviousValueAndQueryReadsTheNewOne)
{
    daw.setControl ("track.3.volume", 0.25f);
    EXPECT_EQ (answer ("tovrinOscSet", { juce::var ("track.3.volume"), juce::var (0.5) }), "{\"ok\": true, \"applied\": true, \"prev\": 0.25}");
    EXPECT_TRUE (pumpUntil ([&] { return daw.getControl ("track.3.volume") == 0.5f; }));
    EXPECT_EQ (answer ("tovrinOscQuery", { juce::var ("track.3.volume"), juce::var ("ignored") }), "{\"value\": 0.5, \"live\": true}");

    // Only a key: the value 0 is set.
    EXPECT_EQ (answer ("tovrinOscSet", { juce::var ("track.3.volume") }), "{\"ok\": true, \"applied\": true, \"prev\": 0.5}");
    EXPECT_TRUE (pumpUntil ([&] { return daw.getControl ("track.3.volume") == 0.0f; }));
}

TEST_F (DawLinkPage, KindsAnsweredAtOnceFailuresAndASilentDaw)
{
    struct Case
    {
        const char* name;
        juce::Array<juce::var> args;
        const char* expected;
    };

    const Case cases[] = {
        { "tovrinOscSet", { juce::var ("transport.playing"), juce::var (1) }, "{\"ok\": true, \"applied\": true, \"prev\": 0.0}" },
        { "tovrinOscQuery", { juce::var ("transport.playing") }, "{\"value\": 0.0, \"live\": true}" },
        { "tovrinOscSet", { juce::var ("clip.1.2.fire") }, "{\"ok\": true, \"applied\": true, \"prev\": null}" },
        { "tovrinOscQuery", { juce::var ("clip.1.2.fire") }, "{\"value\": null, \"live\": false}" },
        { "tovrinOscSet", { juce::var ("track.x"), juce::var (1) }, "{\"ok\": false, \"applied\": false, \"prev\": null}" },
        { "tovrinOscSet", {}, "{\"ok\": false, \"applied\": false, \"prev\": null}" },
        { "tovrinOscQuery", { juce::var ("nonsense") }, "{\"value\": null, \"live\": false}" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (answer (c.name, c.args), c.expected) << c.name << " " << BridgeRig::json (juce::var (c.args));

    daw.answerTargets (false);
    EXPECT_EQ (answer ("tovrinOscSet", { juce::var ("track.1.mute"), juce::var (1) }), "{\"ok\": true, \"applied\": true, \"prev\": null}");
    EXPECT_EQ (answer ("tovrinOscQuery", { juce::var ("track.1.mute") }), "{\"value\": null, \"live\": false}");
}

TEST_F (DawLinkPage, ProjectStateShowsTheSongAndTurnsLive)
{
    ASSERT_TRUE (pumpUntil ([&] { return rig.call ("tovrinProjectState")["projectState"].toString().contains ("Drums"); }));

    const auto state = rig.call ("tovrinProjectState");
    EXPECT_EQ (state["projectState"].toString(),
               juce::String (juce::CharPointer_UTF8 ("(live project data \xe2\x80\x94 source: external DAW OSC bridge)\n"
                                                     "tempo: 120.0 BPM\n"
                                                     "time signature: 6/8\n"
                                                     "transport: stopped\n"
                                                     "tracks (2):\n"
                                                     "  1. Drums\n"
                                                     "  2. Gr\xc3\xbc\xc3\x9f"
                                                     "e \xe2\x99\xab\n")));
    EXPECT_TRUE ((bool) state["live"]);

    // Stopping the link forgets the reply time: the text empties and live falls.
    rig.link.stop();
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinProjectState")), "{\"projectState\": \"\", \"live\": false}");
}

TEST_F (DawLinkPage, ARequestPendingWhenTheWindowClosesAnswersFailure)
{
    daw.answerTargets (false);
    std::vector<juce::String> answers;
    rig.invoke ("tovrinOscSet", { juce::var ("track.2.volume"), juce::var (0.5) }, [&] (juce::var v) { answers.push_back (BridgeRig::json (v)); });
    rig.invoke ("tovrinOscQuery", { juce::var ("track.2.volume") }, [&] (juce::var v) { answers.push_back (BridgeRig::json (v)); });

    // Stopped from the queue right behind the two tasks (as the editor's destructor stops it before
    // the browser goes), so no deadline can pass in between.
    juce::MessageManager::callAsync ([this] { rig.link.stop(); });
    ASSERT_TRUE (pumpUntil ([&] { return answers.size() >= 2; }));
    EXPECT_EQ (answers, (std::vector<juce::String> { "{\"ok\": false, \"applied\": false, \"prev\": null}",
                                                     "{\"value\": null, \"live\": false}" }));
}
} // namespace
