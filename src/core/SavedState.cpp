#include "core/SavedState.h"

#include <juce_audio_processors/juce_audio_processors.h>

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
    if (data == nullptr)
        return std::nullopt;

    // The framework's reader does the header checks: at least 9 bytes, the magic, a positive
    // length cut to the bytes present, the text ending at a zero byte.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    // hasTagName would also accept other letter cases.
    if (xml == nullptr || xml->getTagName() != stateTag)
        return std::nullopt;

    // Read as plain text rather than through the tree conversion, which gives "base64:" a
    // meaning of its own: every thread text comes back exactly as it was saved.
    return xml->getStringAttribute (threadAttribute);
}
} // namespace tovrin
