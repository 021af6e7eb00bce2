// The page's calls as the bridge receives them: a JSON text (what the web view hands over), here an
// array of calls, each an array of the function (its name, or a number picking one) and then its
// arguments, any JSON values at all. They run through the real function table of a window-less
// editor, with a prepared processor and a started DAW link (a leading false keeps the link
// stopped); an element that is no call lets the queued work run. Every call is answered exactly
// once, on the message thread, with an object of the function's own form, by the time the link has
// stopped: "ok" as a boolean first (and any "error" a text), or a getter's first key.
//
// Left out, for what they do to the desktop: the external opener, the trust check (its dialog),
// the choosers, the drags, the reveal, the downloads and the updater. The three posting functions
// run, with screen control not granted in the run's own home folder.
#include "FuzzSupport.h"

#include "bridge/NativeCall.h"

#include "core/PluginProcessor.h"
#include "base/Utf8.h"
#include "editor/PluginEditor.h"
#include "osc/OscBridge.h"
#include "platform/AccessibilityTrust.h"

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace
{
struct Callable
{
    const char* name;
    const char* firstKey;
};

// Every listed function but those left out above, in the list's order; a number picks one by its
// place here.
const std::vector<Callable>& callables()
{
    static const std::vector<Callable> list = [] {
        const std::set<juce::String> leftOut { "tovrinRunUpdater", "tovrinChooseDownloadFolder", "tovrinStageDrop",
                                               "tovrinBeginFileDrag", "tovrinUpdateDone", "tovrinRevealFile",
                                               "tovrinScreenControlCheck", "tovrinOpenExternal" };
        // The getters answer their data without "ok".
        const std::map<juce::String, const char*> firstKeys { { "tovrinHostInfo", "sampleRate" },
                                                              { "tovrinAppVersion", "version" },
                                                              { "tovrinOscQuery", "value" },
                                                              { "tovrinProjectState", "projectState" },
                                                              { "tovrinGetMerrowThread", "threadJson" },
                                                              { "tovrinAudioMetrics", "audioMetrics" },
                                                              { "tovrinAudioMetricsStructured", "live" },
                                                              { "tovrinStreamingPullChunk", "samplesBase64" } };
        const std::set<juce::String> listed (tovrin::bridge::functionNames.begin(), tovrin::bridge::functionNames.end());
        for (const auto& name : leftOut)
            fuzz::require (listed.count (name) != 0, "every function left out is listed");
        for (const auto& entry : firstKeys)
            fuzz::require (listed.count (entry.first) != 0, "every getter is listed");

        std::vector<Callable> result;
        for (const auto* name : tovrin::bridge::functionNames)
            if (leftOut.count (name) == 0)
                result.push_back ({ name, firstKeys.count (name) != 0 ? firstKeys.at (name) : "ok" });
        return result;
    }();
    return list;
}

const Callable* findCallable (const juce::var& which)
{
    if (which.isString())
    {
        for (const auto& c : callables())
            if (which.toString() == c.name)
                return &c;
        return nullptr;
    }

    if ((which.isInt() || which.isInt64() || which.isDouble()) && std::isfinite ((double) which))
    {
        const auto count = (double) callables().size();
        auto index = std::fmod (std::floor ((double) which), count);
        return &callables()[(size_t) (index < 0 ? index + count : index)];
    }

    return nullptr;
}

void requireAnswerForm (const Callable& callable, const juce::var& answer)
{
    const auto* object = answer.getDynamicObject();
    fuzz::require (object != nullptr, "every answer is an object");

    const auto& properties = object->getProperties();
    fuzz::require (properties.size() > 0 && properties.getName (0).toString() == callable.firstKey,
                   "every answer starts with its function's first key");

    if (juce::String ("ok") == callable.firstKey)
        fuzz::require (properties.getValueAt (0).isBool(), "\"ok\" is a boolean");

    if (const auto* error = properties.getVarPointer ("error"))
        fuzz::require (error->isString() && error->toString().isNotEmpty(), "an error is a text");
}

struct Rig
{
    Rig()
    {
        processor->prepareToPlay (48000.0, 512);
    }

    std::unique_ptr<TovrinProcessor> processor = fuzz::makeQuietProcessor();
    OscBridge link;
    juce::WebBrowserComponent::Options options = TovrinEditor::buildBrowserOptions (*processor, link, nullptr);
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::enterPrivateNetwork();
    fuzz::useFreshHome();
    fuzz::initialiseMessageThread();
    fuzz::require (! tovrin::platform::accessibilityTrust::isTrusted(), "screen control is not granted in the run's home");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The page's text reaches the bridge as UTF-8 from the web view.
    if (size > 65536 || ! tovrin::isValidUtf8 (data, size))
        return 0;

    // JUCE's own parser overflows a signed integer on a literal of 19 digits or more (undefined
    // behaviour in the bridge's parser, outside these functions; to be mended in JUCE): such texts
    // are left out here so the run keeps to the functions.
    for (size_t i = 0, run = 0; i < size; ++i)
        if ((run = (data[i] >= '0' && data[i] <= '9') ? run + 1 : 0) >= 19)
            return 0;

    const auto message = juce::JSON::fromString (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size));

    if (! message.isArray())
        return 0;

    const auto& calls = *message.getArray();
    auto answers = std::make_shared<std::vector<int>>();

    {
        Rig rig;
        const auto& functions = rig.options.getNativeFunctions();

        if (calls.isEmpty() || ! calls.getReference (0).equalsWithSameType (false))
        {
            rig.link.start();
            fuzz::require (rig.link.isRunning(), "the link starts (is port 11001 free?)");
        }

        for (const auto& call : calls)
        {
            const auto* callable = call.isArray() && ! call.getArray()->isEmpty() ? findCallable (call.getArray()->getFirst()) : nullptr;

            if (callable == nullptr)
            {
                fuzz::drainMessages();
                continue;
            }

            juce::Array<juce::var> args (*call.getArray());
            args.remove (0);

            const auto index = answers->size();
            answers->push_back (0);

            const auto found = functions.find (juce::Identifier (callable->name));
            fuzz::require (found != functions.end(), "every listed function is registered");

            found->second (args, [answers, index, callable] (juce::var answer) {
                fuzz::require (juce::MessageManager::existsAndIsCurrentThread(), "answers come on the message thread");
                fuzz::require (++(*answers)[index] == 1, "no call is answered twice");
                requireAnswerForm (*callable, answer);
            });
        }

        fuzz::drainMessages();
        rig.link.stop();
        fuzz::drainMessages();
    }

    fuzz::drainMessages();

    for (const auto count : *answers)
        fuzz::require (count == 1, "every call is answered exactly once");

    return 0;
}
