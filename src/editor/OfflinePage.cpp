/*
 * Builds the offline page from the embedded HTML resource, putting the script-escaped app address
 * wherever %APP_URL% appears, and hands it to the web view as a base64 data URL.
 */
#include "editor/OfflinePage.h"

#include "TovrinResources.h"

namespace tovrin
{
juce::String escapeForScriptString (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes ((size_t) text.getNumBytesAsUTF8() + 16);

    const auto escapeUnit = [&out] (juce::uint32 unit) {
        out << "\\u" << juce::String::toHexString ((int) unit).paddedLeft ('0', 4);
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (juce::uint32) p.getAndAdvance();

        if (c == '\\' || c == '"' || c == '\'')
            out << '\\' << (juce::juce_wchar) c;
        else if (c >= 0x20 && c < 0x7f && c != '<' && c != '>' && c != '&')
            out << (juce::juce_wchar) c;
        else if (c < 0x10000)
            escapeUnit (c);
        else
        {
            const auto v = c - 0x10000;
            escapeUnit (0xd800 + (v >> 10));
            escapeUnit (0xdc00 + (v & 0x3ff));
        }
    }
    return out;
}

juce::String buildOfflinePage (const juce::String& appUrl)
{
    const auto page = juce::String::fromUTF8 (TovrinResources::OfflinePage_html, TovrinResources::OfflinePage_htmlSize);
    return page.replace ("%APP_URL%", escapeForScriptString (appUrl), false);
}

juce::String offlinePageDataUrl (const juce::String& appUrl)
{
    const auto page = buildOfflinePage (appUrl);
    return "data:text/html;base64," + juce::Base64::toBase64 (page.toRawUTF8(), page.getNumBytesAsUTF8());
}
} // namespace tovrin
