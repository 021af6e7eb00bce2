// Guards the saved state: the exact blob a host stores (magic, length = size - 9, single-line XML,
// zero byte), the thread text coming back unchanged whatever it holds ("base64:" texts included),
// the refusal of every foreign or damaged blob without touching the text, the blob whose length
// field claims more than it holds, every well-formed document a host may hold (an element with an
// end tag, comments around it, long character references, the surrogate references the writer
// itself produces, each also behind a UTF-8 byte-order mark), and hostile documents (DOCTYPE,
// processing instructions, unknown entities, invalid UTF-8, a byte-order mark anywhere but at the
// very start) refused at once, with or without a mark, without reading past the text.
#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "core/SavedState.h"

#include <optional>

namespace
{
// The three bytes that encode U+FEFF in UTF-8. They are accepted only as the very first bytes of
// the document and refused anywhere else before or around the element.
const std::string byteOrderMark = "\xef\xbb\xbf";

// Builds a blob in the writer's layout: the four-byte magic, a 32-bit length, the text's UTF-8
// bytes and a zero byte. With no lengthField the length is the text's byte count n, so the blob
// holds n + 9 bytes. Passing lengthField lets a case lie about the length, as with 0, -5 or 1000
// below.
juce::MemoryBlock blobWithText (const juce::String& xmlText, std::optional<int> lengthField = {})
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    // MemoryOutputStream::writeInt writes little-endian, the same order the FreshProcessor test
    // decodes by hand from bytes 4 to 7.
    out.writeInt (lengthField.value_or ((int) xmlText.getNumBytesAsUTF8()));
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

void restore (TovrinProcessor& p, const juce::MemoryBlock& blob)
{
    // The host API takes an int size, so every blob here must stay below 2 GiB.
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}

TEST (SavedState, FreshProcessorSavesTheEmptyDocument)
{
    TovrinProcessor p;
    juce::MemoryBlock blob;
    // The block starts with five stale bytes. The exact size check below only holds if
    // getStateInformation replaces its contents rather than appending to them.
    blob.append ("stale", 5);
    p.getStateInformation (blob);

    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?> <TovrinState merrowThread=""/>)";
    // The blob is 8 header bytes, the single-line document and one zero byte. The length field
    // therefore counts only the document, which is size - 9.
    ASSERT_EQ (blob.getSize(), 8 + xml.size() + 1);

    const auto* bytes = static_cast<const unsigned char*> (blob.getData());
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // The length is read back byte by byte, least significant first, so the test does not rely on
    // the host's byte order.
    const auto length = (juce::uint32) bytes[4] | ((juce::uint32) bytes[5] << 8) | ((juce::uint32) bytes[6] << 16) | ((juce::uint32) bytes[7] << 24);
    EXPECT_EQ (length, blob.getSize() - 9);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes + 8), xml.size()), xml);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);
}

TEST (SavedState, EveryTextRoundTripsUnchanged)
{
    // The "base64:" entries, valid or not, must come back as typed. The reader must never decode a
    // text on account of its prefix.
    const juce::String texts[] = {
        "",
        R"({"messages":[{"role":"user","text":"a \"quoted\" <b>&amp;</b> 'x'"}]})",
        "line one\nline two\r\n\ttabbed",
        juce::String (juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8e\xb9")),
        "base64:SGVsbG8=",
        "base64:",
        "base64:12.abcdefghijkl",
        "base64:not base64 at all!",
        "  leading and trailing spaces  ",
    };

    for (const auto& text : texts)
    {
        TovrinProcessor saver, loader;
        saver.setMerrowThread (text);
        // The loader starts from "previous", so an equal result shows the restore really replaced
        // the text. This includes the empty text in the first entry.
        loader.setMerrowThread ("previous");

        juce::MemoryBlock blob;
        saver.getStateInformation (blob);
        restore (loader, blob);
        EXPECT_EQ (loader.getMerrowThread(), text);

        // And with no processor around, through the pure functions.
        EXPECT_EQ (tovrin::readStateBlob (blob.getData(), (int) blob.getSize()), std::optional<juce::String> (text));
    }
}

TEST (SavedState, DamagedOrForeignBlobsChangeNothing)
{
    TovrinProcessor source;
    source.setMerrowThread ("from the blob");
    juce::MemoryBlock valid;
    source.getStateInformation (valid);

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
    };

    std::vector<Case> cases;
    cases.push_back ({ "empty", {} });
    // Only the magic and the length field are present, with no document behind them.
    cases.push_back ({ "8 bytes", juce::MemoryBlock (valid.getData(), 8) });
    for (int i = 0; i < 4; ++i)
    {
        auto blob = valid;
        // XOR with 0x20 flips one bit of one magic byte per case, so each blob differs from the
        // valid one in exactly one byte.
        static_cast<char*> (blob.getData())[i] ^= 0x20;
        cases.push_back ({ "magic byte changed", blob });
    }
    // A zero or negative length field is refused even though a complete element follows it in the
    // bytes.
    cases.push_back ({ "length 0", blobWithText (R"(<TovrinState merrowThread="x"/>)", 0) });
    cases.push_back ({ "negative length", blobWithText (R"(<TovrinState merrowThread="x"/>)", -5) });
    cases.push_back ({ "not XML", blobWithText ("merrowThread=\"x\"") });
    cases.push_back ({ "another tag", blobWithText (R"(<OtherState merrowThread="x"/>)") });
    cases.push_back ({ "tag in other letter case", blobWithText (R"(<tovrinstate merrowThread="x"/>)") });
    cases.push_back ({ "cut inside the value", blobWithText (R"(<TovrinState merrowThread="x)") });
    cases.push_back ({ "cut inside the attribute name", blobWithText (R"(<TovrinState merrowTh)") });
    cases.push_back ({ "unclosed element", blobWithText (R"(<TovrinState merrowThread="x">)") });
    // Anything but comments or white space after the root element makes the whole blob foreign.
    cases.push_back ({ "trailing text after the element", blobWithText (R"(<TovrinState merrowThread="x"/> tail)") });

    // Cut (length field and bytes alike) just before the attribute: the framework's parser
    // would take that for an element without it and empty the text.
    for (const juce::String cut : { "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TovrinState", "<TovrinState ", "<TovrinState merrowThread=\"x\"" })
        cases.push_back ({ "cut inside the start tag", blobWithText (cut) });

    // Each case starts from "kept". Any refusal must leave the text as it was, never emptied.
    for (const auto& c : cases)
    {
        TovrinProcessor p;
        p.setMerrowThread ("kept");
        restore (p, c.blob);
        EXPECT_EQ (p.getMerrowThread(), "kept") << c.what;
    }

    TovrinProcessor p;
    p.setMerrowThread ("kept");
    // A null pointer with a non-zero size must be refused before anything is read from it.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (p.getMerrowThread(), "kept") << "no data";
}

// This differs from the damaged blobs: a well-formed TovrinState without merrowThread is accepted
// and stands for the empty text.
TEST (SavedState, DocumentWithoutTheAttributeEmptiesTheText)
{
    TovrinProcessor p;
    p.setMerrowThread ("old");
    restore (p, blobWithText (R"(<?xml version="1.0" encoding="UTF-8"?> <TovrinState other="1"/>)"));
    EXPECT_EQ (p.getMerrowThread(), "");
}

TEST (SavedState, LongLengthFieldIsCutToTheBytesPresent)
{
    const juce::String xml = R"(<TovrinState merrowThread="short text"/>)";
    auto blob = blobWithText (xml, 1000);
    // The blob then ends right after the document, so the reader must use the bytes actually
    // present. That is size - 8, not the claimed 1000, and there is no terminator to fall back on.
    blob.removeSection (blob.getSize() - 1, 1); // no trailing zero either

    TovrinProcessor p;
    restore (p, blob);
    EXPECT_EQ (p.getMerrowThread(), "short text");

    // An older writer's blob, built by hand, restores as well.
    TovrinProcessor q;
    // This is the form with an XML declaration and escaped quotes and newline. It is decoded
    // through the predefined entity &quot; and the decimal reference &#10;.
    restore (q, blobWithText (R"(<?xml version="1.0" encoding="UTF-8"?> <TovrinState merrowThread="&quot;hi&quot; &#10;there"/>)"));
    EXPECT_EQ (q.getMerrowThread(), "\"hi\" \nthere");
}

TEST (SavedState, HostileDocumentsAreRefusedAtOnce)
{
    // Each would make a general XML parser loop, stall or read past the text.
    juce::String laughs = "<!DOCTYPE TovrinState [<!ENTITY a \"aaaaaaaaaa\">";

    // Entities b to j each expand to ten of the previous one. Since a is ten characters, &j;
    // stands for 10^10 characters if a parser expands it.
    for (int i = 1; i < 10; ++i)
        laughs << "<!ENTITY " << juce::String::charToString ((juce::juce_wchar) ('a' + i)) << " \""
               << juce::String::repeatedString ("&" + juce::String::charToString ((juce::juce_wchar) ('a' + i - 1)) + ";", 10) << "\">";

    laughs << "]><TovrinState merrowThread=\"&j;\"/>";

    struct Case
    {
        const char* what;
        std::string xml;
    };

    // Every case must be refused outright, not restored with a partial or empty text.
    const Case cases[] = {
        { "processing instruction inside the element", "<TovrinState merrowThread=\"x\"><?a?></TovrinState>" },
        { "processing instruction inside the start tag", "<TovrinState <?a?> merrowThread=\"x\"/>" },
        { "processing instruction after the element", "<TovrinState merrowThread=\"x\"/><?a?>" },
        { "processing instruction before the element", "<?a b?><TovrinState merrowThread=\"x\"/>" },
        { "entities in a DOCTYPE", laughs.toStdString() },
        { "DOCTYPE alone", "<!DOCTYPE TovrinState><TovrinState merrowThread=\"x\"/>" },
        { "unknown entity starting with <", "<TovrinState merrowThread=\"&<a\"/>" },
        { "unknown entity", "<TovrinState merrowThread=\"&nbsp;\"/>" },
        { "reference to character 0", "<TovrinState merrowThread=\"&#0;\"/>" },
        { "reference beyond U+10FFFF", "<TovrinState merrowThread=\"&#1114112;\"/>" },
        { "reference beyond U+10FFFF in many digits", "<TovrinState merrowThread=\"&#000000000000001114112;\"/>" },
        { "reference far beyond 32 bits", "<TovrinState merrowThread=\"&#x100000000000000041;\"/>" },
        { "reference with a letter after a surrogate", "<TovrinState merrowThread=\"&#xD800;&#1a;\"/>" },
        { "reference without digits", "<TovrinState merrowThread=\"&#;\"/>" },
        { "reference with a letter", "<TovrinState merrowThread=\"&#1a;\"/>" },
        { "reference without its end", "<TovrinState merrowThread=\"&#65" },
        { "invalid UTF-8 in the value", "<TovrinState merrowThread=\"\xc3\x28\xff\"/>" },
        { "UTF-8 cut at the end", "<TovrinState merrowThread=\"x\"/>\xe2\x82" },
        { "comment holding --", "<!-- a -- b --><TovrinState merrowThread=\"x\"/>" },
        { "comment ending in --->", "<TovrinState merrowThread=\"x\"/><!-- a --->" },
        { "comment not closed", "<TovrinState merrowThread=\"x\"/><!-- a" },
        { "comment before the declaration", "<!-- c --><?xml version=\"1.0\"?><TovrinState merrowThread=\"x\"/>" },
        { "comment inside the start tag", "<TovrinState <!-- c --> merrowThread=\"x\"/>" },
        { "child element", "<TovrinState merrowThread=\"x\"><a/></TovrinState>" },
        { "text inside the element", "<TovrinState merrowThread=\"x\">text</TovrinState>" },
        { "CDATA inside the element", "<TovrinState merrowThread=\"x\"><![CDATA[ ]]></TovrinState>" },
        { "end tag of another name", "<TovrinState merrowThread=\"x\"></TovrinStateX>" },
        { "end tag in other letter case", "<TovrinState merrowThread=\"x\"></tovrinstate>" },
        { "end tag not closed", "<TovrinState merrowThread=\"x\"></TovrinState" },
        { "end tag with an attribute", "<TovrinState merrowThread=\"x\"></TovrinState a=\"1\">" },
        { "two elements", "<TovrinState merrowThread=\"x\"/><TovrinState merrowThread=\"y\"/>" },
        { "two end tags", "<TovrinState merrowThread=\"x\"></TovrinState></TovrinState>" },
        { "attribute twice", "<TovrinState merrowThread=\"x\" merrowThread=\"y\"/>" },
        { "attributes without space", "<TovrinState merrowThread=\"x\"a=\"y\"/>" },
        { "raw < in the value", "<TovrinState merrowThread=\"a<b\"/>" },
        { "unquoted value", "<TovrinState merrowThread=x/>" },
        { "another declaration", "<?xml version=\"1.1\"?><TovrinState merrowThread=\"x\"/>" },
        { "declaration in another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><TovrinState merrowThread=\"x\"/>" },
        { "declaration not closed", "<?xml version=\"1.0\" <TovrinState merrowThread=\"x\"/>" },
        { "longer tag", "<TovrinStateX merrowThread=\"x\"/>" },
        // A byte-order mark opens the document or is not there at all.
        { "two byte-order marks", byteOrderMark + byteOrderMark + "<TovrinState merrowThread=\"x\"/>" },
        { "byte-order mark after white space", " " + byteOrderMark + "<TovrinState merrowThread=\"x\"/>" },
        { "byte-order mark after the declaration", "<?xml version=\"1.0\"?>" + byteOrderMark + "<TovrinState merrowThread=\"x\"/>" },
        { "byte-order mark after a comment", "<!-- c -->" + byteOrderMark + "<TovrinState merrowThread=\"x\"/>" },
        { "byte-order mark inside the start tag", "<TovrinState " + byteOrderMark + "merrowThread=\"x\"/>" },
        { "byte-order mark after the element", "<TovrinState merrowThread=\"x\"/>" + byteOrderMark },
        { "byte-order mark cut short", "\xef\xbb<TovrinState merrowThread=\"x\"/>" },
        { "UTF-16 byte-order mark", "\xff\xfe<TovrinState merrowThread=\"x\"/>" },
    };

    for (const auto& c : cases)
    {
        // Each case runs twice, bare and behind a byte-order mark, so a leading mark never changes
        // a refusal into an acceptance.
        for (const auto& opening : { std::string(), byteOrderMark })
        {
            const auto xml = opening + c.xml;

            // An exact-size heap copy without the trailing zero, so a read past the text is seen.
            juce::MemoryBlock blob;
            blob.append ("VC2!", 4);
            const auto length = (juce::uint32) xml.size();
            // The length is written least significant byte first, matching what writeInt produces
            // in blobWithText.
            const char lengthBytes[4] = { (char) (length & 0xff), (char) ((length >> 8) & 0xff), (char) ((length >> 16) & 0xff), (char) (length >> 24) };
            blob.append (lengthBytes, 4);
            blob.append (xml.data(), xml.size());

            // A one-second bound catches a reader that expands entities or loops instead of
            // refusing when it first meets the construct.
            const auto start = juce::Time::getMillisecondCounterHiRes();
            EXPECT_FALSE (tovrin::readStateBlob (blob.getData(), (int) blob.getSize()).has_value()) << c.what << (opening.empty() ? "" : ", behind a mark");
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0) << c.what;
        }
    }
}

TEST (SavedState, EveryWellFormedFormRestoresExactly)
{
    // The writer's own forms, then those a host or an editor may turn them into.
    struct Case
    {
        const char* xml;
        const char* text;
    };

    const Case cases[] = {
        { R"(<?xml version="1.0" encoding="UTF-8"?> <TovrinState merrowThread=""/>)", "" },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<TovrinState merrowThread=\"a\"/>\r\n", "a" },
        { R"(<TovrinState merrowThread="&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x1F3B9;&#252;"/>)", "&<>\"'AB\xf0\x9f\x8e\xb9\xc3\xbc" },
        { R"(<TovrinState merrowThread='single "quoted"'/>)", "single \"quoted\"" },
        { "<TovrinState merrowThread=\"raw \xc3\xa9 \t tab\"/>", "raw \xc3\xa9 \t tab" },
        { R"(<TovrinState  merrowThread = "spaced" />)", "spaced" },
        { R"(<TovrinState other="1" merrowThread="second"/>)", "second" },
        { R"(<TovrinState/>)", "" },
        { R"(<TovrinState merrowThread="a"></TovrinState>)", "a" },
        { "<TovrinState merrowThread=\"a\">\n  \t\r\n</TovrinState \n>", "a" },
        { R"(<TovrinState></TovrinState>)", "" },
        { R"(<TovrinState merrowThread="a"><!-- inside --> <!----></TovrinState>)", "a" },
        { R"(<!-- before --><TovrinState merrowThread="a"/><!-- after -->)", "a" },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a - b <TovrinState merrowThread=\"no\"/> -->\n<TovrinState merrowThread=\"a\"/>\n<!--\xc3\xa9-->\n", "a" },
        { R"(<TovrinState merrowThread="&#0000000065;&#x00000000000042;&#00000000000000000000000000000000252;"/>)", "AB\xc3\xbc" },
        { R"(<TovrinState merrowThread="&#x10FFFF;&#01114111;"/>)", "\xf4\x8f\xbf\xbf\xf4\x8f\xbf\xbf" },
        // A lone surrogate stands for a lost character; a pair written unit by unit is its character.
        { R"(<TovrinState merrowThread="a&#55296;b"/>)", "a\xef\xbf\xbd"
                                                         "b" },
        { R"(<TovrinState merrowThread="&#xDFFF;&#xD800;"/>)", "\xef\xbf\xbd\xef\xbf\xbd" },
        { R"(<TovrinState merrowThread="&#xD800;&#xD800;&#xDC00;"/>)", "\xef\xbf\xbd\xf0\x90\x80\x80" },
        { R"(<TovrinState merrowThread="&#xD83C;&#xDFB9;&#55356;&#57273;"/>)", "\xf0\x9f\x8e\xb9\xf0\x9f\x8e\xb9" },
        { R"(<TovrinState merrowThread="&#xD83C;x&#xDFB9;&#xD83C;"/>)", "\xef\xbf\xbdx\xef\xbf\xbd\xef\xbf\xbd" },
        { R"(<TovrinState merrowThread="&#xD83C;&#65;"/>)", "\xef\xbf\xbd"
                                                            "A" },
        // Inside the text the same bytes are a character like any other, and stay.
        { "<TovrinState merrowThread=\"\xef\xbb\xbfx\"/>", "\xef\xbb\xbfx" },
    };

    // Each also as a tool that adds a byte-order mark leaves it.
    for (const auto& c : cases)
    {
        // The second pass prefixes the mark. The expected text is the same, so a mark that opens
        // the document is skipped and never becomes part of the text.
        for (const auto& opening : { std::string(), byteOrderMark })
        {
            TovrinProcessor p;
            p.setMerrowThread ("previous");
            // fromUTF8 keeps a leading mark as U+FEFF, and toRawUTF8 in blobWithText writes it
            // back as the same three bytes.
            restore (p, blobWithText (juce::String::fromUTF8 ((opening + c.xml).c_str())));
            // Expected texts are compared after decoding from UTF-8, so the four-byte sequences
            // stand for single characters.
            EXPECT_EQ (p.getMerrowThread(), juce::String::fromUTF8 (c.text)) << c.xml << (opening.empty() ? "" : ", behind a mark");
        }
    }

    // Every character a text can hold, written by the writer, comes back.
    juce::String all;

    // The range starts at 1 because a reference to character 0 is refused. It stops at 0x2FFF,
    // below the surrogates at 0xD800. Control characters, markup characters and two-byte and
    // three-byte sequences are all covered.
    for (juce::juce_wchar ch = 1; ch < 0x3000; ++ch)
        all << juce::String::charToString (ch);

    // U+10FFFF is the highest code point and U+1F3B9 a common four-byte character. Together they
    // cover the four-byte UTF-8 path.
    all << juce::String::charToString ((juce::juce_wchar) 0x10ffff) << juce::String::charToString ((juce::juce_wchar) 0x1f3b9);
    juce::MemoryBlock blob;
    // This goes through the pure writer and reader with no processor, so only the blob format is
    // under test.
    tovrin::writeStateBlob (all, blob);
    EXPECT_EQ (tovrin::readStateBlob (blob.getData(), (int) blob.getSize()), std::optional<juce::String> (all));

    // A text holding a lone surrogate is written as its reference; the rest of the thread is kept.
    const auto lone = juce::String ("before ") + juce::String::charToString ((juce::juce_wchar) 0xd800) + " after";
    TovrinProcessor saver, loader;
    saver.setMerrowThread (lone);
    loader.setMerrowThread ("previous");
    juce::MemoryBlock withSurrogate;
    saver.getStateInformation (withSurrogate);
    const std::string written (static_cast<const char*> (withSurrogate.getData()), withSurrogate.getSize());
    // 0xD800 is 55296 in decimal. The writer emits the lone surrogate as a numeric reference
    // instead of writing invalid UTF-8 bytes.
    ASSERT_NE (written.find ("merrowThread=\"before &#55296; after\""), std::string::npos) << written;
    restore (loader, withSurrogate);
    // On reading, the lone surrogate becomes U+FFFD (bytes EF BF BD), while "before " and " after"
    // are kept as they were.
    EXPECT_EQ (loader.getMerrowThread(), juce::String::fromUTF8 ("before \xef\xbf\xbd after"));

    // However many leading zeros a reference has.
    const auto zeros = std::string (1 << 20, '0');
    // Each reference carries 1,048,576 leading zeros and must still decode to 'A' (65) and 'B'
    // (0x42). The digit count alone is never a reason to refuse.
    const auto longReferences = blobWithText ("<TovrinState merrowThread=\"&#" + zeros + "65;&#x" + zeros + "42;\"/>");
    EXPECT_EQ (tovrin::readStateBlob (longReferences.getData(), (int) longReferences.getSize()), std::optional<juce::String> ("AB"));
}
} // namespace
