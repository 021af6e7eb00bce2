// Guards the built-in offline page: plain ASCII, the app address put into its return probe as a
// JavaScript string that no address can break out of, and the data URL that carries it.
#include <gtest/gtest.h>

#include "editor/OfflinePage.h"

namespace
{
juce::String decodeDataUrl (const juce::String& url)
{
    const juce::String prefix ("data:text/html;base64,");
    EXPECT_TRUE (url.startsWith (prefix));
    juce::MemoryOutputStream decoded;
    EXPECT_TRUE (juce::Base64::convertFromBase64 (decoded, url.substring (prefix.length())));
    return decoded.toUTF8();
}

juce::String probeLine (const juce::String& page)
{
    const auto start = page.indexOf ("var appUrl = \"");
    EXPECT_GE (start, 0);
    return page.substring (start, page.indexOfChar (start, '\n'));
}

TEST (OfflinePage, CarriesThePlainAddressAndItsText)
{
    const auto page = decodeDataUrl (tovrin::offlinePageDataUrl ("https://tovrin.app/app"));
    EXPECT_EQ (probeLine (page), "var appUrl = \"https://tovrin.app/app\";");
    EXPECT_FALSE (page.contains ("%APP_URL%"));
    EXPECT_TRUE (page.contains ("no internet detected"));
    EXPECT_TRUE (page.contains ("first connect, then close &amp; re-open"));
    EXPECT_TRUE (page.contains ("mode: \"no-cors\", cache: \"no-store\""));
    EXPECT_TRUE (page.contains ("4000"));
}

TEST (OfflinePage, HostileAddressesStayInsideTheString)
{
    struct Case
    {
        juce::String url;
        juce::String escaped;
    };
    const Case cases[] = {
        { "https://a.example/\"; alert(1); //", "https://a.example/\\\"; alert(1); //" },
        { "https://a.example/\\", "https://a.example/\\\\" },
        { "https://a.example/'x'", "https://a.example/\\'x\\'" },
        { "https://a.example/\nalert(1)", "https://a.example/\\u000aalert(1)" },
        { "https://a.example/\r\n", "https://a.example/\\u000d\\u000a" },
        { "https://a.example/</script><script>alert(1)</script>",
          "https://a.example/\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e" },
        { "https://a.example/<!--", "https://a.example/\\u003c!--" },
        { juce::String::fromUTF8 ("https://a.example/\xc3\xa9\xe2\x80\xa8\xf0\x9f\x8e\xb9"),
          "https://a.example/\\u00e9\\u2028\\ud83c\\udfb9" },
        { "", "" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (tovrin::escapeForScriptString (c.url), c.escaped) << c.url;

        const auto page = decodeDataUrl (tovrin::offlinePageDataUrl (c.url));
        EXPECT_EQ (probeLine (page), "var appUrl = \"" + c.escaped + "\";") << c.url;
        EXPECT_EQ (page.indexOf ("</script>"), page.lastIndexOf ("</script>")) << "a second script end for " << c.url;
        for (auto p = page.getCharPointer(); ! p.isEmpty();)
            ASSERT_LT ((juce::uint32) p.getAndAdvance(), 0x80u) << "non-ASCII page for " << c.url;
    }
}
} // namespace
