#pragma once

// Calls the page functions the way the web view does, without a web view: through the options that
// TovrinEditor::buildBrowserOptions builds, on the test's message thread.
#include <gtest/gtest.h>
#include "helpers/MessagePump.h"

#include "core/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "osc/OscBridge.h"

#include <optional>

struct BridgeRig
{
    explicit BridgeRig (TovrinEditor* editor = nullptr)
        : options (TovrinEditor::buildBrowserOptions (processor, link, editor))
    {
    }

    /** Calls a function that answers at once; fails the test when it does not answer exactly once. */
    juce::var call (const char* name, const juce::Array<juce::var>& args = {})
    {
        int answers = 0;
        juce::var answer;
        invoke (name, args, [&] (juce::var v) {
            ++answers;
            answer = std::move (v);
        });
        EXPECT_EQ (answers, 1) << name << " did not answer exactly once before returning";
        return answer;
    }

    /** Calls a function that may answer later: pumps the message loop until it answers or the
        time-out passes (then the result is empty). */
    std::optional<juce::var> callAndWait (const char* name, const juce::Array<juce::var>& args, int timeoutMs)
    {
        auto answer = std::make_shared<std::optional<juce::var>>();
        invoke (name, args, [answer] (juce::var v) { *answer = std::move (v); });

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! answer->has_value() && juce::Time::getMillisecondCounter() < deadline)
            testpump::pumpFor (5);
        return *answer;
    }

    void invoke (const char* name, const juce::Array<juce::var>& args, juce::WebBrowserComponent::NativeFunctionCompletion done)
    {
        const auto& functions = options.getNativeFunctions();
        const auto found = functions.find (juce::Identifier (name));
        ASSERT_NE (found, functions.end()) << name << " is not registered";
        found->second (args, std::move (done));
    }

    /** The answer as the page receives it: JSON with its keys in order. */
    static juce::String json (const juce::var& answer)
    {
        return juce::JSON::toString (answer, true);
    }

    TovrinProcessor processor;
    OscBridge link;
    juce::WebBrowserComponent::Options options;
};
