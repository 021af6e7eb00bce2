#include "core/SavedState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace tovrin
{
namespace
{
const char* const stateTag = "TovrinState";
const char* const threadAttribute = "merrowThread";
} // namespace

void writeStateBlob (const juce::String& merrowThread, juce::MemoryBlock& blob)
{
    juce::ValueTree state (stateTag);
    state.setProperty (threadAttribute, merrowThread, nullptr);

    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
}

std::optional<juce::String> readStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);

    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return std::nullopt;

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return std::nullopt;

    // A length beyond the blob is cut to the bytes present; the text ends at a zero byte.
    const auto text = juce::String::fromUTF8 (bytes + 8, std::min (length, sizeInBytes - 8));

    // The framework's parser accepts a document cut off inside the element's start tag, minus
    // the attributes that were cut: that would wipe the text, so only a closed document counts.
    if (! text.trimEnd().endsWithChar ('>'))
        return std::nullopt;

    const auto xml = juce::parseXML (text);

    // hasTagName would also accept other letter cases.
    if (xml == nullptr || xml->getTagName() != stateTag)
        return std::nullopt;

    // Read as plain text rather than through the tree conversion, which gives "base64:" a
    // meaning of its own: every thread text comes back exactly as it was saved.
    return xml->getStringAttribute (threadAttribute);
}
} // namespace tovrin
