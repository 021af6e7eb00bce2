#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <functional>
#include <map>

namespace tovrin::bridge
{
/** The page's arguments of one native-function call, read by position. A missing argument reads as
    the wanted type's default (empty text, 0, 0.0, false); a present one converts by juce::var's own
    rules, which never fail. Functions that need a particular type test it with the is... checks. */
class CallArgs
{
public:
    explicit CallArgs (const juce::Array<juce::var>& argsIn) noexcept
        : args (argsIn)
    {
    }

    int size() const noexcept { return args.size(); }
    bool has (int index) const noexcept { return juce::isPositiveAndBelow (index, args.size()); }

    /** The argument itself, or a void var when it is missing. */
    juce::var at (int index) const;

    juce::String text (int index) const;
    int int32 (int index) const;
    juce::int64 int64 (int index) const;
    double number (int index) const;
    bool flag (int index) const;

    bool isText (int index) const;
    bool isInt32 (int index) const;
    bool isArray (int index) const;

private:
    const juce::Array<juce::var>& args;
};

/** Builds one answer object; keys reach the page in the order they are added. */
class Answer
{
public:
    Answer& with (const juce::Identifier& key, const juce::var& value);
    juce::var build() const { return juce::var (object.get()); }
    operator juce::var() const { return build(); }

private:
    juce::DynamicObject::Ptr object { new juce::DynamicObject() };
};

/** {"ok": false, "error": message}: the in-band failure every function answers. */
juce::var failure (const juce::String& message);

/** {"ok": true}. */
juce::var success();

using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

/** One page function: called on the message thread with the page's arguments; it calls
    `done` exactly once, before returning or later from a message-thread callback. */
using Function = std::function<void (const CallArgs& args, Completion done)>;

/** The page's functions in the order they are registered with the web view: the one list that the
    registration, the tests, the page-function fuzz target and the end-to-end page all read. */
inline constexpr std::array functionNames {
    "tovrinPing", "tovrinHostInfo", "tovrinAppVersion", "tovrinRunUpdater", "tovrinToggleMaximize",
    "tovrinChooseDownloadFolder", "tovrinStageDrop", "tovrinBeginFileDrag", "tovrinSetDropsCompact",
    "tovrinUpdateDone", "tovrinRevealFile", "tovrinSetUpdateGate", "tovrinOscSet", "tovrinOscQuery",
    "tovrinScreenControlCheck", "tovrinScreenControlMove", "tovrinScreenControlClick",
    "tovrinScreenControlKey", "tovrinProjectState", "tovrinGetMerrowThread", "tovrinSetMerrowThread",
    "tovrinAudioMetrics", "tovrinAudioMetricsStructured", "tovrinStreamingStart", "tovrinStreamingStop",
    "tovrinStreamingPullChunk", "tovrinOpenExternal", "tovrinUploadSample", "tovrinSetMidiBindings",
    "tovrinCachePresenceCreds", "tovrinTriggerPad"
};

/** What each group of functions adds its bodies to; registerOn then hands them to the web view in
    the fixed order of functionNames. A name no group has filled answers "not available"; a body
    under a name that is not listed, or a second body for one name, is kept out and remembered, so
    that a test of the real table names it. */
class FunctionTable
{
public:
    void add (const char* name, Function body);

    juce::WebBrowserComponent::Options registerOn (juce::WebBrowserComponent::Options options) const;

    /** Whether a group gave this name a body. */
    bool hasBody (const juce::String& name) const { return bodies.count (name) != 0; }

    /** Names of bodies that were kept out: not listed, or listed but added twice. */
    const juce::StringArray& keptOut() const noexcept { return rejected; }

private:
    std::map<juce::String, Function> bodies;
    juce::StringArray rejected;
};
} // namespace tovrin::bridge
