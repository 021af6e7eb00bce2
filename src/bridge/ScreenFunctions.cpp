#include "bridge/NativeFunctions.h"

#include "platform/AccessibilityTrust.h"
#include "platform/ScreenEvents.h"

namespace tovrin::bridge
{
namespace
{
bool isAllowedExternalScheme (const juce::String& address)
{
    const auto scheme = address.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

// The desktop opener on Linux runs through /bin/sh with the address inside double quotes, where
// $, `, \ and " still act. Percent-encoding them (and blanks, controls and non-ASCII) leaves the
// same address and nothing for the shell to read.
juce::String withoutShellActiveCharacters (const juce::String& address)
{
    juce::String result;
    for (const auto* p = address.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '$' || c == '`' || c == '\\')
            result << '%' << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
        else
            result << (char) c;
    }
    return result;
}
} // namespace

// A remote page must never drive the desktop without the user's consent: the three posting
// functions post only once the user has granted it, and answer alike either way, since the page
// learns about trust from the check alone.
void addScreenFunctions (FunctionTable& table)
{
    table.add ("tovrinScreenControlCheck", [] (const CallArgs&, Completion done) {
        done (Answer().with ("trusted", platform::accessibilityTrust::checkWithPrompt()));
    });

    table.add ("tovrinScreenControlMove", [] (const CallArgs& args, Completion done) {
        if (platform::accessibilityTrust::isTrusted())
            platform::screenEvents::postMouseMove (args.number (0), args.number (1));
        done (success());
    });

    table.add ("tovrinScreenControlClick", [] (const CallArgs& args, Completion done) {
        if (platform::accessibilityTrust::isTrusted())
            platform::screenEvents::postLeftClick (args.number (0), args.number (1));
        done (success());
    });

    table.add ("tovrinScreenControlKey", [] (const CallArgs& args, Completion done) {
        if (platform::accessibilityTrust::isTrusted())
            platform::screenEvents::postKey (args.int32 (0) & 0xffff);
        done (success());
    });

    table.add ("tovrinOpenExternal", [] (const CallArgs& args, Completion done) {
        if (! args.isText (0))
            return done (failure ("expected (url)"));

        const auto address = args.text (0);
        if (! isAllowedExternalScheme (address))
            return done (failure ("unsafe scheme rejected"));

        const auto rebuilt = juce::URL (address).toString (true);
        juce::URL (withoutShellActiveCharacters (rebuilt)).launchInDefaultBrowser();
        done (success());
    });
}
} // namespace tovrin::bridge
