// Guards the Base64 codec that carries audio between the page and the plug-in: the decoder takes
// and refuses exactly the texts JUCE's own decoder takes and refuses, with the same bytes (a table
// of edge cases, then thousands of random texts near valid ones), and the encoder writes what
// JUCE's encoder writes for every length remainder.
#include <gtest/gtest.h>

#include "base/Base64.h"

#include <cstring>
#include <random>

namespace
{
struct Outcome
{
    bool accepted;
    juce::MemoryBlock bytes;
};

Outcome decodeWithJuce (const juce::String& text)
{
    juce::MemoryOutputStream out;
    const bool accepted = juce::Base64::convertFromBase64 (out, text);
    return { accepted, accepted ? out.getMemoryBlock() : juce::MemoryBlock() };
}

Outcome decodeWithOurs (const juce::String& text)
{
    juce::MemoryBlock bytes ("stale", 5);
    const bool accepted = tovrin::base64::decode (text, bytes);
    return { accepted, bytes };
}

// JUCE's MemoryBlock comparison hands memcmp a null pointer for two empty blocks.
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

void expectSameOutcome (const juce::String& text)
{
    const auto juce = decodeWithJuce (text);
    const auto ours = decodeWithOurs (text);
    ASSERT_EQ (ours.accepted, juce.accepted) << "\"" << text << "\"";

    if (juce.accepted)
        EXPECT_TRUE (sameBytes (ours.bytes, juce.bytes)) << "\"" << text << "\"";
    else
        EXPECT_EQ (ours.bytes.getSize(), 0u) << "a refused text leaves nothing behind: \"" << text << "\"";
}

TEST (Base64Decode, AgreesWithJuceOnEdgeCases)
{
    const char* texts[] = {
        "",
        "TWFu",
        "TWE=",
        "TQ==",
        "SGVsbG8gd29ybGQ=",
        "////",
        "++++",
        "AAAA",
        "zzzz",
        "0123456789+/abcd",
        "TQ=A",
        "TQ=a",
        "TQ=/",
        "TWE=TWE=",
        "TQ==TWFu",
        "TR==",
        "TWF=", // padding mid-text, odd low bits
        "T",
        "TW",
        "TWE",
        "TWFuT",
        "TWFuTWE", // incomplete groups
        "=",
        "==",
        "===",
        "====",
        "=AAA",
        "A===",
        "A=AA",
        "AB=",
        "AB===",
        "TWFu\n",
        "TW Fu",
        " TWFu",
        "TWFu ",
        "TW\tu",
        "TW\ru", // whitespace
        "TW-u",
        "TW_u",
        "TW.u",
        "TW,u",
        "TW:u",
        "TW!u",
        "TW*u",
        "TW~u",
        "TW@u",
        "TWF\x7f",
        "base64:TWFu",
    };

    for (const auto* text : texts)
        expectSameOutcome (juce::String (text));

    // Beyond ASCII: a two-byte and a three-byte character in a group.
    expectSameOutcome (juce::String (juce::CharPointer_UTF8 ("TW\xc3\xa9u")));
    expectSameOutcome (juce::String (juce::CharPointer_UTF8 ("T\xe2\x82\xac")));
}

TEST (Base64Decode, AgreesWithJuceOnRandomTextsNearValidOnes)
{
    std::mt19937 rng (1234);
    const std::string pool = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=== \n-_.";
    int accepted = 0, refused = 0;

    for (int round = 0; round < 20000; ++round)
    {
        std::vector<char> bytes ((size_t) (rng() % 24));
        for (auto& b : bytes)
            b = (char) rng();

        auto text = juce::Base64::toBase64 (bytes.data(), bytes.size()).toStdString();

        // A few edits: replace, insert or delete a character from the pool.
        for (auto edits = rng() % 4; edits > 0; --edits)
        {
            const auto c = pool[rng() % pool.size()];
            const auto at = text.empty() ? 0 : rng() % (text.size() + 1);

            switch (rng() % 3)
            {
                case 0:
                    if (at < text.size())
                        text[at] = c;
                    break;
                case 1: text.insert (text.begin() + (std::ptrdiff_t) at, c); break;
                default:
                    if (at < text.size())
                        text.erase (at, 1);
                    break;
            }
        }

        const juce::String juceText (text);
        expectSameOutcome (juceText);
        (decodeWithJuce (juceText).accepted ? accepted : refused)++;

        if (testing::Test::HasFatalFailure())
            return;
    }

    // Both sides of the rule were exercised in bulk.
    EXPECT_GT (accepted, 3000);
    EXPECT_GT (refused, 3000);
}

TEST (Base64Decode, WritesNoMoreThanTheLengthAllowsAndReportsTheCount)
{
    const std::string text = "TWFuTQ==";
    std::vector<char> dest (tovrin::base64::maxDecodedLength (text.size()));
    ASSERT_EQ (tovrin::base64::decode (text.data(), text.size(), dest.data()), 4);
    EXPECT_EQ (std::string (dest.data(), 4), "ManM");

    EXPECT_EQ (tovrin::base64::decode ("TWFu", 3, dest.data()), -1) << "the length bounds the text, not a terminator";
}

TEST (Base64Encode, MatchesJuceForEveryRemainderAndRoundTrips)
{
    std::mt19937 rng (99);
    std::string reused;

    for (size_t size = 0; size < 400; ++size)
    {
        std::vector<char> bytes (size);
        for (auto& b : bytes)
            b = (char) rng();

        const auto expected = juce::Base64::toBase64 (bytes.data(), size);
        const auto text = tovrin::base64::encodeToString (bytes.data(), size);
        ASSERT_EQ (text, expected) << size << " bytes";
        ASSERT_EQ (text.length(), (int) tovrin::base64::encodedLength (size));

        tovrin::base64::encode (bytes.data(), size, reused);
        ASSERT_EQ (reused, expected.toStdString()) << "a reused string keeps no old tail";

        juce::MemoryBlock decoded;
        ASSERT_TRUE (tovrin::base64::decode (text, decoded));
        ASSERT_TRUE (sameBytes (decoded, juce::MemoryBlock (bytes.data(), size)));
    }
}
} // namespace
