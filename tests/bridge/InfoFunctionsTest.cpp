// Guards the page bridge's shape: exactly the 31 names reach the web view, every function answers
// through the calling convention (one object, keys in order, failures in band), and the three
// information functions answer in full.
#include "helpers/BridgeRig.h"

#include "bridge/NativeCall.h"
#include "bridge/NativeFunctions.h"
#include "base/WallClock.h"
#include "base/WebAddress.h"

#include <set>

namespace
{
// A std::set drops repeats, so its size counts the distinct entries in functionNames, and the
// message ties a size other than 31 to a wrong count or a repeated name.
TEST (NativeFunctions, RegistersExactlyTheThirtyOneNames)
{
    std::set<juce::String> listed (tovrin::bridge::functionNames.begin(), tovrin::bridge::functionNames.end());
    EXPECT_EQ (listed.size(), 31u) << "the list must hold the 31 names, each once";

    BridgeRig rig;
    std::vector<juce::String> registered;
    for (const auto& entry : rig.options.getNativeFunctions())
        registered.push_back (entry.first.toString());
    EXPECT_EQ (std::set<juce::String> (registered.begin(), registered.end()), listed);
    // The set comparison alone would pass if the registered list held a name twice; comparing
    // counts as well fails in that case.
    EXPECT_EQ (registered.size(), listed.size());
}

// Every listed name is registered whether or not a group gave it a body, so only the table the
// editor builds can tell a missing or misspelt body.
TEST (NativeFunctions, EveryNameReachesABodyOfItsOwn)
{
    TovrinProcessor processor;
    OscBridge link;
    // The third argument is passed as nullptr. keptOut collects bodies whose names are unlisted or
    // given twice, so an empty keptOut together with every name having a body means the table and
    // the list match one to one.
    const auto table = tovrin::bridge::buildFunctionTable (processor, link, nullptr);

    for (const auto* name : tovrin::bridge::functionNames)
        EXPECT_TRUE (table.hasBody (name)) << name << " has no body: the page would get \"not available\"";
    EXPECT_TRUE (table.keptOut().isEmpty()) << "bodies under unlisted or repeated names: "
                                            << table.keptOut().joinIntoString (", ");
}

TEST (NativeFunctions, OptionsCarryTheWebViewSettings)
{
    BridgeRig rig;
    EXPECT_TRUE (rig.options.getNativeIntegrationsEnabled());
    // The allowed origin is computed from the same address the editor picks for its page, so the
    // two stay in step if that address changes.
    EXPECT_EQ (rig.options.getNativeIntegrationOrigin(), tovrin::readWebAddress (TovrinEditor::chooseAppUrl()).origin());
    EXPECT_TRUE (rig.options.keepsPageLoadedWhenBrowserIsHidden());
    // The expected text ends in the version macro, joined by string-literal concatenation. The
    // length check on the next line pins the total size alongside the exact text.
    EXPECT_EQ (rig.options.getUserAgent(),
               "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
               "Version/17.4 Safari/605.1.15 tovrin-plugin/" TOVRIN_VERSION_STRING);
    EXPECT_EQ (rig.options.getUserAgent().length(), 137);
    EXPECT_TRUE (rig.options.getUserScripts().isEmpty());
    EXPECT_TRUE (rig.options.getInitialisationData().empty());
}

TEST (NativeFunctions, PingEchoesItsFirstArgumentUnchanged)
{
    BridgeRig rig;
    auto* object = new juce::DynamicObject();
    object->setProperty ("a", 1);
    object->setProperty ("b", juce::Array<juce::var> { juce::var ("x"), juce::var (2.5) });

    // The cases cover a void value, non-ASCII text, an int, a double, a mixed array and an object
    // with nested properties.
    const juce::var cases[] = { juce::var(), juce::var (juce::String::fromUTF8 ("text é ✓ 🎹")), juce::var (42), juce::var (2.5), juce::Array<juce::var> { juce::var (1), juce::var ("two"), juce::var (false) }, juce::var (object) };
    for (const auto& value : cases)
    {
        // The void case sends no arguments at all. Every other case adds a second argument, which
        // must not show up in the answer.
        const auto args = value.isVoid() ? juce::Array<juce::var>() : juce::Array<juce::var> { value, juce::var ("ignored") };
        const auto before = tovrin::wallClockMs();
        const auto answer = rig.call ("tovrinPing", args);
        const auto after = tovrin::wallClockMs();

        // The timestamp is read back from the answer because it cannot be predicted. The bounds
        // checks below require it to fall between wall-clock reads taken just before and just
        // after the call.
        EXPECT_EQ (BridgeRig::json (answer),
                   "{\"ok\": true, \"ts\": " + juce::String ((juce::int64) answer["ts"]) + ", \"echo\": "
                       + juce::JSON::toString (value, true) + ", \"plugin\": \"tovrin\"}");
        EXPECT_GE ((juce::int64) answer["ts"], before);
        EXPECT_LE ((juce::int64) answer["ts"], after);
    }
}

TEST (NativeFunctions, HostInfoReportsTheFrameworksRateAndBlockSize)
{
    BridgeRig rig;
    // Before any rate is set, the processor reports 0.0 Hz and block size 0. Comparing the full
    // JSON text fixes the key order and shows that sampleRate is written as a double.
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinHostInfo")),
               "{\"sampleRate\": 0.0, \"blockSize\": 0, \"totalNumOutputChannels\": 2, \"hostName\": \"Unknown\", \"inPlugin\": true}");

    rig.processor.setRateAndBufferSizeDetails (96000.0, 256);
    // The extra argument shows the answer ignores arguments and follows whatever the processor was
    // last given.
    const auto answer = rig.call ("tovrinHostInfo", { juce::var ("ignored") });
    EXPECT_EQ ((double) answer["sampleRate"], 96000.0);
    EXPECT_EQ ((int) answer["blockSize"], 256);
}

TEST (NativeFunctions, AppVersionIgnoresItsArguments)
{
    BridgeRig rig;
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinAppVersion", { juce::var (1), juce::var ("x") })), "{\"version\": \"" TOVRIN_VERSION_STRING "\"}");
}

TEST (NativeFunctions, AFunctionWithoutABodyAnswersNotAvailable)
{
    // An empty FunctionTable still registers all 31 names on the options, so every name exists for
    // the page even though none has a body.
    juce::WebBrowserComponent::Options options = tovrin::bridge::FunctionTable().registerOn ({});
    ASSERT_EQ (options.getNativeFunctions().size(), 31u);

    juce::var answer;
    // The answer is checked right after this call, so the test requires the completion to run
    // before the call returns.
    options.getNativeFunctions().at ("tovrinPing") ({}, [&] (juce::var v) { answer = v; });
    EXPECT_EQ (BridgeRig::json (answer), "{\"ok\": false, \"error\": \"not available\"}");
}

TEST (CallArgs, ReadsByPositionWithDefaultsAndVarConversions)
{
    // The cases are text "300" converting to 300, 2.5 truncating to 2 as int32 but rendering as
    // "2.5" as text, -5 staying an int, and an empty array still counting as an array.
    const juce::Array<juce::var> args { juce::var ("300"), juce::var (2.5), juce::var (-5), juce::var (true), juce::var (juce::Array<juce::var>()) };
    const tovrin::bridge::CallArgs a (args);

    EXPECT_EQ (a.int32 (0), 300);
    EXPECT_EQ (a.int32 (1), 2);
    EXPECT_EQ (a.number (1), 2.5);
    EXPECT_EQ (a.int32 (2), -5);
    EXPECT_TRUE (a.flag (3));
    EXPECT_EQ (a.text (1), "2.5");
    EXPECT_TRUE (a.isText (0));
    EXPECT_FALSE (a.isText (1));
    EXPECT_TRUE (a.isInt32 (2));
    EXPECT_FALSE (a.isInt32 (1));
    EXPECT_TRUE (a.isArray (4));

    // Beyond the arguments given: the wanted type's default.
    EXPECT_EQ (a.text (9), "");
    EXPECT_EQ (a.int32 (9), 0);
    EXPECT_EQ (a.number (9), 0.0);
    EXPECT_FALSE (a.flag (9));
    EXPECT_TRUE (a.at (9).isVoid());
    // A negative index also counts as out of range and gives the type's default.
    EXPECT_FALSE (a.isText (-1));
}
} // namespace
