// Guards the pad, binding, thread and presence-credential functions as the page calls them: each
// argument shape answers the right object with its keys in order, the upload's limits are checked
// before any decoding, a pad uploaded at one rate is stored at the processor's, bindings make MIDI
// notes play pads, the thread text survives a saved state, and the access token is never answered
// or saved.
#include "helpers/BridgeRig.h"
#include "helpers/LocalHttpServer.h"

#include "bridge/NativeCall.h"
#include "bridge/NativeFunctions.h"

#include "base/Base64.h"

#include <vector>

namespace
{
using Args = juce::Array<juce::var>;

juce::String pcm (const std::vector<float>& samples)
{
    return tovrin::base64::encodeToString (samples.data(), samples.size() * sizeof (float));
}

juce::String pcmOfBytes (size_t numBytes)
{
    const std::vector<char> bytes (numBytes, 0x11);
    return tovrin::base64::encodeToString (bytes.data(), bytes.size());
}

TEST (PadFunctions, UploadAnswersEachArgumentShape)
{
    const auto hundred = pcm (std::vector<float> (100, 0.25f));
    const juce::String rejected ("{\"ok\": false, \"error\": \"payload rejected (too large, or bad sample rate / channel count)\"}");
    const juce::String undecodable ("{\"ok\": false, \"error\": \"base64 decode failed\"}");

    struct Case
    {
        const char* what;
        Args args;
        juce::String answer;
    };

    const Case cases[] = {
        { "three arguments", { "p", 44100, 1 }, "{\"ok\": false, \"error\": \"expected (padId, sampleRate, channels, pcmBase64)\"}" },
        { "lowest rate", { "p", 8000, 1, hundred }, "{\"ok\": true, \"frames\": 100}" },
        { "highest rate", { "p", 384000, 1, hundred }, "{\"ok\": true, \"frames\": 100}" },
        { "rate just below", { "p", 7999.5, 1, hundred }, rejected },
        { "rate just above", { "p", 384000.5, 1, hundred }, rejected },
        { "rate not a number", { "p", std::numeric_limits<double>::quiet_NaN(), 1, hundred }, rejected },
        { "no channels", { "p", 44100, 0, hundred }, rejected },
        { "nine channels", { "p", 44100, 9, hundred }, rejected },
        { "line break in the text", { "p", 44100, 1, hundred.substring (0, 8) + "\n" + hundred.substring (8) }, undecodable },
        { "length not a multiple of four", { "p", 44100, 1, hundred.dropLastCharacters (1) }, undecodable },
        { "empty text", { "p", 44100, 1, "" }, "{\"ok\": false, \"frames\": 0, \"error\": \"upload rejected (bad args or empty payload)\"}" },
        { "six bytes in one channel", { "p", 44100, 1, pcmOfBytes (6) }, "{\"ok\": true, \"frames\": 1}" },
        { "five floats in two channels", { "p", 44100, 2, pcm (std::vector<float> (5, 0.1f)) }, "{\"ok\": true, \"frames\": 2}" },
        { "empty pad id", { "", 44100, 1, hundred }, "{\"ok\": false, \"frames\": 100, \"error\": \"upload rejected (bad args or empty payload)\"}" },
        { "numbers as texts, extra argument", { 7, "44100", "1", hundred, "ignored" }, "{\"ok\": true, \"frames\": 100}" },
    };

    BridgeRig rig;
    for (const auto& c : cases)
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinUploadSample", c.args)), c.answer) << c.what;
}

TEST (PadFunctions, UploadSizeLimitComesBeforeDecodingAndCountsCharacters)
{
    constexpr int limit = 89478489;
    const auto letters = [] (int count) { return juce::String (std::string ((size_t) count, 'A')); };
    BridgeRig rig;

    // Neither text is valid Base64: the answer tells which check stopped it.
    EXPECT_EQ (rig.call ("tovrinUploadSample", { "p", 44100, 1, letters (limit + 1) })["error"].toString(),
               "payload rejected (too large, or bad sample rate / channel count)");
    EXPECT_EQ (rig.call ("tovrinUploadSample", { "p", 44100, 1, letters (limit) })["error"].toString(),
               "base64 decode failed");

    // One two-byte character: more bytes than the limit, but not more characters.
    const auto wide = letters (limit - 1) + juce::String::fromUTF8 ("\xc3\xa9");
    ASSERT_EQ (wide.length(), limit);
    EXPECT_EQ (rig.call ("tovrinUploadSample", { "p", 44100, 1, wide })["error"].toString(), "base64 decode failed");
}

// However many pad ids the page uses, all pads together stay within their limit: the upload that
// would pass it is refused as too large before anything is decoded, and replacing a pad counts
// the new buffer in place of the old one.
TEST (PadFunctions, AllPadsTogetherStayWithinTheirLimit)
{
    BridgeRig rig;
    rig.processor.prepareToPlay (44100.0, 512);
    rig.processor.setPadAudioLimit (1 << 20); // 131,072 stereo frames
    const juce::String rejected ("{\"ok\": false, \"error\": \"payload rejected (too large, or bad sample rate / channel count)\"}");
    const auto fortyThousandFrames = pcm (std::vector<float> (40000, 0.1f)); // mono, stored as stereo: 320,000 bytes

    for (const auto* id : { "a", "b", "c" })
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinUploadSample", { id, 44100, 1, fortyThousandFrames })), "{\"ok\": true, \"frames\": 40000}") << id;
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinUploadSample", { "d", 44100, 1, fortyThousandFrames })), rejected);
    EXPECT_FALSE (rig.processor.triggerPad ("d"));
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinUploadSample", { "a", 44100, 1, fortyThousandFrames })), "{\"ok\": true, \"frames\": 40000}")
        << "a replacement was counted beside what it replaces";

    // Judged before decoding: a text that would not even decode is refused as too large.
    const auto undecodable = juce::String::repeatedString ("!", 640000);
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinUploadSample", { "e", 44100, 1, undecodable })), rejected);
}

// A text may decode to far fewer bytes than its length allows ("AA==" is one byte in four
// characters), so an upload whose bound is past the frame limit can still give a pad: it counts
// as the largest pad there is, never as nothing. Here 20 M characters give 1.25 M mono frames at
// 8 kHz, 7.5 M stereo frames (60 MB) at 48 kHz, while the bound (3.75 M frames) is past the limit.
TEST (PadFunctions, AnUploadBoundPastTheFrameLimitCountsAsTheLargestPad)
{
    const auto oneBytePerGroup = juce::String::repeatedString ("AA==", 5000000);
    constexpr juce::int64 largestPad = (juce::int64) 16777216 * 2 * sizeof (float); // 128 MiB

    struct Case
    {
        juce::int64 limit;
        const char* answer;
    };

    const Case cases[] = {
        { 64 << 20, "{\"ok\": false, \"error\": \"payload rejected (too large, or bad sample rate / channel count)\"}" },
        { largestPad, "{\"ok\": true, \"frames\": 1250000}" },
    };

    for (const auto& c : cases)
    {
        BridgeRig rig;
        rig.processor.prepareToPlay (48000.0, 512);
        rig.processor.setPadAudioLimit (c.limit);
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinUploadSample", { "big", 8000, 1, oneBytePerGroup })), c.answer) << "limit " << c.limit;
    }
}

// The page's presence credentials reach the service in their places: the token as the bearer, the
// user id never; a user id without a token replaces the credentials and sends nothing.
TEST (PadFunctions, PresenceCredentialsThroughThePageReachTheServiceInTheirPlaces)
{
    LocalHttpServer server;
    const auto withProcessor = [&] (const std::vector<juce::Array<juce::var>>& calls) {
        auto processor = std::make_unique<TovrinProcessor> (server.origin());
        tovrin::bridge::FunctionTable table;
        tovrin::bridge::addThreadAndPadFunctions (table, *processor);
        const auto options = table.registerOn ({});
        for (const auto& args : calls)
            options.getNativeFunctions().at ("tovrinCachePresenceCreds") (args, [] (juce::var answer) { EXPECT_EQ (BridgeRig::json (answer), "{\"ok\": true}"); });
        processor.reset(); // the last report is sent before the destructor returns
    };

    withProcessor ({ { "user-9", "token-9", "https://x.example", "anon-9" } });
    ASSERT_EQ (server.numRequests(), 1);
    const auto request = server.requests()[0];
    EXPECT_TRUE (request.headerLines.contains ("Authorization: Bearer token-9")) << request.raw;
    for (const auto* never : { "user-9", "anon-9", "x.example" })
        EXPECT_FALSE (request.raw.contains (never)) << never;

    withProcessor ({ { "user-9", "token-9", "", "" }, { "user-9", "", "", "" } });
    EXPECT_EQ (server.numRequests(), 1) << "a report went out without a token";
}

TEST (PadFunctions, UploadAtAnotherRateIsStoredAtTheProcessorsRate)
{
    BridgeRig rig;
    rig.processor.prepareToPlay (48000.0, 512);

    std::vector<float> stereo (4410 * 2);
    for (size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = (float) std::sin ((double) (i / 2) * 0.05) * 0.5f;

    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinUploadSample", { "tone", 44100.0, 2, pcm (stereo) })), "{\"ok\": true, \"frames\": 4410}");
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinTriggerPad", { "tone" })), "{\"ok\": true, \"voices\": 1}");

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    rig.processor.processBlock (block, midi);

    const auto& voice = rig.processor.getPadVoice (0);
    ASSERT_TRUE (voice.active);
    EXPECT_EQ (voice.sample->getNumChannels(), 2);
    EXPECT_EQ (voice.sample->getNumSamples(), 4800);
}

TEST (PadFunctions, TriggerAnswersOnlyForLoadedPads)
{
    BridgeRig rig;
    rig.processor.prepareToPlay (48000.0, 512);
    const juce::String notLoaded ("{\"ok\": false, \"voices\": 0, \"error\": \"pad not loaded\"}");

    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinTriggerPad")), notLoaded);
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinTriggerPad", { "" })), notLoaded);
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinTriggerPad", { "never" })), notLoaded);

    ASSERT_TRUE ((bool) rig.call ("tovrinUploadSample", { "kick", 48000, 1, pcm (std::vector<float> (48000, 0.5f)) })["ok"]);
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinTriggerPad", { "kick", "ignored" })), "{\"ok\": true, \"voices\": 1}");

    // A failed trigger still tells how many voices sound.
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinTriggerPad", { "never" })), "{\"ok\": false, \"voices\": 1, \"error\": \"pad not loaded\"}");
}

TEST (PadFunctions, BindingsFillTheSixteenSlotsAndMidiNotesPlayThem)
{
    BridgeRig rig;
    rig.processor.prepareToPlay (48000.0, 512);

    Args twenty;
    for (int i = 0; i < 20; ++i)
        twenty.add ("key" + juce::String (i));

    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinSetMidiBindings", { juce::var (twenty) })), "{\"ok\": true, \"slots\": 20}");
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_EQ (rig.processor.getMidiSlotKey (slot), "key" + juce::String (slot));

    const juce::String notAnArray ("{\"ok\": false, \"error\": \"expected an array of slot keys\"}");
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinSetMidiBindings")), notAnArray);
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinSetMidiBindings", { "key0" })), notAnArray);
    EXPECT_EQ (rig.processor.getMidiSlotKey (0), "key0") << "a refused call changes nothing";

    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinSetMidiBindings", { juce::var (Args()) })), "{\"ok\": true, \"slots\": 0}");
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_EQ (rig.processor.getMidiSlotKey (slot), "") << slot;

    // Bound before it is uploaded; the slot follows the upload. Numbers become their texts.
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinSetMidiBindings", { juce::var (Args { "", 7, "snare" }) })), "{\"ok\": true, \"slots\": 3}");
    EXPECT_EQ (rig.processor.getMidiSlotKey (1), "7");
    ASSERT_TRUE ((bool) rig.call ("tovrinUploadSample", { "snare", 48000, 1, pcm (std::vector<float> (4800, 0.5f)) })["ok"]);

    juce::AudioBuffer<float> block (2, 512);
    for (const auto note : { 60, 61, 63 })
    {
        block.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        rig.processor.processBlock (block, midi);
        EXPECT_EQ (block.getMagnitude (0, 512), 0.0f) << "note " << note << " binds nothing";
    }

    block.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
    rig.processor.processBlock (block, midi);
    EXPECT_FLOAT_EQ (block.getSample (0, 100), 0.5f) << "note 62 plays the pad in slot 2";
}

TEST (PadFunctions, PresenceCredentialsAreTakenButTheTokenIsNeverAnsweredOrSaved)
{
    BridgeRig rig;
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinCachePresenceCreds", { "u", "t", "https://x.example" })),
               "{\"ok\": false, \"error\": \"expected (uid, accessToken, supabaseUrl, anonKey)\"}");
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinCachePresenceCreds", { "", "", "", "" })), "{\"ok\": true}");
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinCachePresenceCreds", { "user-9", "secret-token-9", "https://x.example", "anon-key-9" })),
               "{\"ok\": true}");

    juce::MemoryBlock state;
    rig.processor.getStateInformation (state);
    const auto saved = state.toString();
    for (const auto* secret : { "secret-token-9", "anon-key-9", "x.example", "user-9" })
        EXPECT_FALSE (saved.contains (secret)) << secret;

    // Leave nothing for the destructor to send.
    rig.processor.setPresenceCredentials ({}, {});
}

TEST (PadFunctions, ThreadTextIsStoredAsSentAndSurvivesTheSavedState)
{
    BridgeRig rig;
    const juce::String wrongType ("{\"ok\": false, \"error\": \"expected (threadJson)\"}");

    auto* object = new juce::DynamicObject();
    object->setProperty ("a", 1);
    for (const auto& value : { juce::var (42), juce::var (true), juce::var (object), juce::var(), juce::var (Args { "x" }) })
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinSetMerrowThread", { value })), wrongType) << juce::JSON::toString (value);
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinSetMerrowThread")), wrongType);

    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinGetMerrowThread")), "{\"threadJson\": \"\"}");

    const auto text = juce::String::fromUTF8 ("[{\"role\":\"user\",\"text\":\"Grüße, 音楽 🎹 \\\"quoted\\\" <tag> & more\"}]");
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinSetMerrowThread", { text, "ignored" })), "{\"ok\": true}");
    EXPECT_EQ (rig.call ("tovrinGetMerrowThread", { "ignored" })["threadJson"].toString(), text);

    juce::MemoryBlock state;
    rig.processor.getStateInformation (state);
    BridgeRig restored;
    restored.processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.call ("tovrinGetMerrowThread")["threadJson"].toString(), text);

    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinSetMerrowThread", { "" })), "{\"ok\": true}");
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinGetMerrowThread")), "{\"threadJson\": \"\"}");
}
} // namespace
