// Guards the check every datagram passes before the link reads it: well-formed messages and bundles
// come back whole and in order; anything malformed (bad UTF-8 anywhere, lengths and paddings that
// lie, truncated or unknown type tags, bundles nested too deep or with sizes that do not add up)
// is refused whole, without reading past the datagram. Pure: no socket.
#include <gtest/gtest.h>

#include "base/Utf8.h"
#include "osc/OscDatagram.h"
#include "osc/RawOsc.h"

#include <memory>

namespace
{
// Copies the builder's bytes into a buffer of exactly the datagram's size and hands it to the
// parser. An empty optional means the whole datagram was refused; a filled one holds its messages
// in datagram order.
std::optional<std::vector<juce::OSCMessage>> parse (const RawOsc& raw)
{
    // An exact-size heap copy, so AddressSanitizer sees any read past the end.
    const auto size = raw.bytes.size();
    // Allocates at least one byte even for the empty datagram, but the parser is still told the
    // true size, so that case passes size 0.
    auto copy = std::make_unique<unsigned char[]> (std::max<size_t> (size, 1));
    std::copy (raw.bytes.begin(), raw.bytes.end(), copy.get());
    return tovrin::parseOscDatagram (copy.get(), size);
}

// Wraps one tempo message in depth bundles of one element each: nested (0) is the bare message,
// and nested (2) is a bundle holding a bundle holding the message.
RawOsc nested (int depth)
{
    auto inner = RawOsc::message ("/live/song/get/tempo", ",f").f32 (1.0f);

    for (int i = 0; i < depth; ++i)
        inner = RawOsc::bundle().element (inner);

    return inner;
}

TEST (OscDatagram, WellFormedDatagramsComeBackWhole)
{
    const auto single = parse (RawOsc::message ("/live/song/get/tempo", ",f").f32 (128.5f));
    ASSERT_TRUE (single.has_value());
    ASSERT_EQ (single->size(), 1u);
    EXPECT_EQ ((*single)[0].getAddressPattern().toString(), "/live/song/get/tempo");
    // An exact float comparison holds because 128.5 is exactly representable in a float, so its
    // bytes round-trip unchanged.
    EXPECT_EQ ((*single)[0][0].getFloat32(), 128.5f);

    const std::string utf8 = "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8e\xb9";
    // One argument for each tag in the order i, f, s, b, r. The blob is its size word 5, then its
    // five bytes, then three zeros padding it to eight.
    const auto all = parse (RawOsc::message ("/live/song/get/track_names", ",ifsbr")
                                .word ((juce::uint32) -7)
                                .f32 (-0.5f)
                                .str (utf8)
                                .word (5)
                                .raw ({ 1, 2, 3, 4, 5, 0, 0, 0 })
                                .word (0x11223344));
    ASSERT_TRUE (all.has_value());
    ASSERT_EQ ((*all)[0].size(), 5);
    const auto& m = (*all)[0];
    // The value (juce::uint32) -7 was written as its two's-complement word, so it must read back
    // as the signed int32 -7.
    EXPECT_EQ (m[0].getInt32(), -7);
    EXPECT_EQ (m[1].getFloat32(), -0.5f);
    // The string must come back as the same text JUCE decodes from those UTF-8 bytes, so a valid
    // multi-byte string passes the check untouched.
    EXPECT_EQ (m[2].getString(), juce::String::fromUTF8 (utf8.c_str()));
    // The padding zeros are not part of the blob: only the five data bytes come back.
    EXPECT_EQ (m[3].getBlob(), juce::MemoryBlock ("\x01\x02\x03\x04\x05", 5));
    EXPECT_EQ (m[4].getColour().toInt32(), 0x11223344u);

    // A nested bundle is flattened into the outer list in element order, so the inner bundle's /b
    // lands between /a and /c. Here /b has no arguments and /c has one empty string.
    const auto bundle = parse (RawOsc::bundle()
                                   .element (RawOsc::message ("/a", ",i").word (1))
                                   .element (RawOsc::bundle().element (RawOsc::message ("/b", ",")))
                                   .element (RawOsc::message ("/c", ",s").str ("")));
    ASSERT_TRUE (bundle.has_value());
    ASSERT_EQ (bundle->size(), 3u);
    EXPECT_EQ ((*bundle)[0].getAddressPattern().toString(), "/a");
    EXPECT_EQ ((*bundle)[1].getAddressPattern().toString(), "/b");
    EXPECT_EQ ((*bundle)[2].getAddressPattern().toString(), "/c");

    // A bundle with no elements is accepted and yields an empty list, which is distinct from the
    // empty optional of a refusal.
    const auto empty = parse (RawOsc::bundle());
    ASSERT_TRUE (empty.has_value());
    EXPECT_TRUE (empty->empty());

    // Exactly maxOscBundleDepth levels of nesting is still accepted, and one level more is among
    // the refused cases, so the two together pin the limit.
    EXPECT_TRUE (parse (nested (tovrin::maxOscBundleDepth)).has_value());
}

TEST (OscDatagram, MalformedDatagramsAreRefusedWhole)
{
    const auto tempo = RawOsc::message ("/live/song/get/tempo", ",f").f32 (1.0f);

    struct Case
    {
        const char* what;
        RawOsc raw;
    };

    // Each case breaks one rule of an otherwise well-formed datagram. A bundle header is the
    // padded eight-byte "#bundle" plus two time-tag words, sixteen bytes in all, so the
    // twelve-byte case is short. The size-8 element covers only the address and type tags of a
    // message whose int argument follows it.
    const Case cases[] = {
        { "empty", RawOsc() },
        { "invalid UTF-8 in the address", RawOsc().raw ({ 0x2f, 0xaf, 0x00, 0x00 }) },
        { "address not starting with /", RawOsc::message ("live", ",") },
        { "space in the address", RawOsc::message ("/live song", ",") },
        { "# in the address", RawOsc::message ("/live#", ",") },
        { "address without its zero byte", RawOsc().raw ({ '/', 'a', 'b', 'c' }) },
        { "non-zero padding", RawOsc().raw ({ '/', 'a', 0, 'x' }).str (",") },
        { "no type tags", RawOsc().str ("/a") },
        { "type tags without comma", RawOsc().str ("/a").str ("f").f32 (1.0f) },
        { "unknown type tag", RawOsc::message ("/a", ",d").word (0).word (0) },
        { "truncated type tags", RawOsc().str ("/a").raw ({ ',', 'f' }) },
        { "argument cut short", RawOsc::message ("/a", ",i").raw ({ 0, 0 }) },
        { "argument missing", RawOsc::message ("/a", ",ii").word (1) },
        { "bytes after the arguments", RawOsc::message ("/a", ",i").word (1).word (2) },
        { "string without its zero byte", RawOsc::message ("/a", ",s").raw ({ 'a', 'b', 'c', 'd' }) },
        { "invalid UTF-8 in a string", RawOsc::message ("/live/song/get/track_names", ",s").str ("\xc3\x28") },
        { "overlong UTF-8", RawOsc::message ("/a", ",s").str ("\xc0\xaf") },
        { "UTF-16 surrogate in UTF-8", RawOsc::message ("/a", ",s").str ("\xed\xa0\x80") },
        { "beyond U+10FFFF", RawOsc::message ("/a", ",s").str ("\xf4\x90\x80\x80") },
        { "UTF-8 cut at the end", RawOsc::message ("/a", ",s").str ("ab\xe2\x82") },
        { "blob longer than the datagram", RawOsc::message ("/a", ",b").word (0x7fffffff).word (0) },
        { "blob of negative size", RawOsc::message ("/a", ",b").word (0xffffffff).word (0) },
        { "blob padding not zero", RawOsc::message ("/a", ",b").word (1).raw ({ 1, 2, 0, 0 }) },
        { "blob without its padding", RawOsc::message ("/a", ",b").word (1).raw ({ 1 }) },
        { "bundle header misspelt", RawOsc().str ("#bundlX").word (0).word (1).element (tempo) },
        { "bundle shorter than its header", RawOsc().str ("#bundle").word (0) },
        { "element size beyond the datagram", RawOsc::bundle().word (1000).str ("/a").str (",") },
        { "element size zero", RawOsc::bundle().word (0) },
        { "element size not a multiple of four", RawOsc::bundle().word (6).raw ({ '/', 'a', 0, 0, ',', 0 }) },
        { "element size smaller than its message", RawOsc::bundle().word (8).raw ({ '/', 'a', 0, 0, ',', 'i', 0, 0, 0, 0, 0, 1 }) },
        { "element neither message nor bundle", RawOsc::bundle().element (RawOsc().str ("xy")) },
        { "bad message inside a good bundle", RawOsc::bundle().element (tempo).element (RawOsc().raw ({ 0x2f, 0xaf, 0x00, 0x00 })) },
        { "bundles nested too deep", nested (tovrin::maxOscBundleDepth + 1) },
        { "bundles nested without end", nested (200) },
    };

    // Every case must be refused, and the streamed description names the failing case in the test
    // output.
    for (const auto& c : cases)
        EXPECT_FALSE (parse (c.raw).has_value()) << c.what;
}

// Calls the UTF-8 check directly with explicit lengths, so these cases do not depend on how a
// datagram is framed.
TEST (OscDatagram, Utf8CheckFollowsTheStandard)
{
    struct Case
    {
        std::string bytes;
        bool valid;
    };

    // An empty input is valid. An embedded zero byte also counts as valid, because the length, not
    // a terminator, ends the input.
    const Case cases[] = {
        { "", true },
        { "plain", true },
        { "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9\xf4\x8f\xbf\xbf", true },
        { std::string ("a\0b", 3), true },
        { "\x80", false },
        { "\xc1\xbf", false },
        { "\xe0\x9f\xbf", false },
        { "\xf0\x8f\xbf\xbf", false },
        { "\xed\xbf\xbf", false },
        { "\xf5\x80\x80\x80", false },
        { "\xff", false },
        { "\xe2\x82", false },
        { "\xe2\x28\xac", false },
    };

    // The failure message shows the input as hex, since the invalid bytes do not print readably.
    for (const auto& c : cases)
        EXPECT_EQ (tovrin::isValidUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());
}
} // namespace
