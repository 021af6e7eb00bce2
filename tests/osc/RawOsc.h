#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <string>
#include <vector>

/** Builds OSC datagrams byte by byte, so a test can write the malformed ones no encoder would. */
struct RawOsc
{
    std::vector<unsigned char> bytes;

    /** The bytes as given, a zero byte, then zeros up to a multiple of four. */
    RawOsc& str (const std::string& text)
    {
        bytes.insert (bytes.end(), text.begin(), text.end());
        bytes.push_back (0);

        while (bytes.size() % 4 != 0)
            bytes.push_back (0);

        return *this;
    }

    RawOsc& raw (std::initializer_list<int> values)
    {
        for (auto v : values)
            bytes.push_back ((unsigned char) v);

        return *this;
    }

    RawOsc& word (juce::uint32 v)
    {
        return raw ({ (int) (v >> 24) & 0xff, (int) (v >> 16) & 0xff, (int) (v >> 8) & 0xff, (int) v & 0xff });
    }

    RawOsc& f32 (float v)
    {
        juce::uint32 w = 0;
        std::memcpy (&w, &v, sizeof (w));
        return word (w);
    }

    /** A bundle element: its size, then the element's bytes. */
    RawOsc& element (const RawOsc& content)
    {
        word ((juce::uint32) content.bytes.size());
        bytes.insert (bytes.end(), content.bytes.begin(), content.bytes.end());
        return *this;
    }

    static RawOsc bundle()
    {
        return RawOsc().str ("#bundle").word (0).word (1);
    }

    static RawOsc message (const std::string& address, const std::string& typeTags)
    {
        return RawOsc().str (address).str (typeTags);
    }

    std::string text() const { return std::string (bytes.begin(), bytes.end()); }
};
