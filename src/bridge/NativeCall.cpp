/*
 * Backs the page-function plumbing. CallArgs reads the page's arguments by position with a default
 * for any missing one, and Answer with the failure and success helpers builds reply objects.
 * FunctionTable collects bodies by name, then registerOn wraps every listed name into a web-view
 * native function that gives its body a CallArgs view and the completion.
 */
#include "bridge/NativeCall.h"

namespace tovrin::bridge
{
juce::var CallArgs::at (int index) const
{
    // has checks the bounds first, so a negative or too-large index gives a void var and never
    // touches the array.
    return has (index) ? args.getReference (index) : juce::var();
}

juce::String CallArgs::text (int index) const
{
    return has (index) ? args.getReference (index).toString() : juce::String();
}

int CallArgs::int32 (int index) const
{
    return has (index) ? (int) args.getReference (index) : 0;
}

juce::int64 CallArgs::int64 (int index) const
{
    return has (index) ? (juce::int64) args.getReference (index) : 0;
}

double CallArgs::number (int index) const
{
    return has (index) ? (double) args.getReference (index) : 0.0;
}

bool CallArgs::flag (int index) const
{
    // A present argument counts only when it converts to true; a missing one is false.
    return has (index) && (bool) args.getReference (index);
}

bool CallArgs::isText (int index) const
{
    return has (index) && args.getReference (index).isString();
}

bool CallArgs::isInt32 (int index) const
{
    return has (index) && args.getReference (index).isInt();
}

bool CallArgs::isArray (int index) const
{
    return has (index) && args.getReference (index).isArray();
}

Answer& Answer::with (const juce::Identifier& key, const juce::var& value)
{
    // setProperty replaces the value of a key already present, so two calls with one key keep the
    // later value in the first position.
    object->setProperty (key, value);
    return *this;
}

juce::var failure (const juce::String& message)
{
    return Answer().with ("ok", false).with ("error", message);
}

juce::var success()
{
    return Answer().with ("ok", true);
}

void FunctionTable::add (const char* name, Function body)
{
    // Names are compared as text rather than as pointers, so a body added under a separately built
    // string still matches its listed name.
    const auto listed = std::find_if (functionNames.begin(), functionNames.end(),
                                      [name] (const char* n) { return juce::String (n) == name; })
                        != functionNames.end();
    // An unlisted name, or a second body for a listed one, is recorded in rejected, and the first
    // body stays in place.
    if (! listed || hasBody (name))
    {
        rejected.add (name);
        return;
    }
    bodies[name] = std::move (body);
}

juce::WebBrowserComponent::Options FunctionTable::registerOn (juce::WebBrowserComponent::Options options) const
{
    for (const auto* name : functionNames)
    {
        const auto found = bodies.find (name);
        // Every name in functionNames is registered, with or without a body, so the page can
        // always call any listed function.
        Function body = found != bodies.end() ? found->second
                                              : [] (const CallArgs&, Completion done) { done (failure ("not available")); };

        // The completion is moved in at entry, so a body may keep it for an answer given later.
        options = options.withNativeFunction (juce::Identifier (name),
                                              [body = std::move (body)] (const juce::Array<juce::var>& args,
                                                                         juce::WebBrowserComponent::NativeFunctionCompletion completion) {
                                                  auto done = std::move (completion);
                                                  body (CallArgs { args }, std::move (done));
                                              });
    }
    return options;
}
} // namespace tovrin::bridge
