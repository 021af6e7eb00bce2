#pragma once

#include <juce_osc/juce_osc.h>

#include <cstddef>
#include <optional>
#include <vector>

/** The strict reader of the datagrams that reach the DAW link: one OSC message or one bundle,
    read without trusting any length, padding or text in it. Pure functions; any thread. */
namespace tovrin
{
/** How deep bundles may nest inside one datagram; a deeper one is refused. */
constexpr int maxOscBundleDepth = 8;

/** The messages a datagram carries, bundles flattened in order (their time tags ignored), or
    nothing when any part of it is malformed: a bad datagram is refused whole. Accepted: argument
    types int32, float32, string, blob and colour; strings in valid UTF-8 ending in a zero byte and
    padded with zeros to four bytes; addresses of printable ASCII starting with '/'; a type tag
    string on every message; bundle elements whose sizes add up exactly. */
std::optional<std::vector<juce::OSCMessage>> parseOscDatagram (const void* data, size_t size);
} // namespace tovrin
