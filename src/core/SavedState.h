#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The plug-in's saved state: the framework's XML state blob ("VC2!", the XML text's length, the
    single-line XML, a zero byte) holding one `TovrinState` element whose one attribute,
    `merrowThread`, is the assistant thread text. Pure functions; any thread. */
namespace tovrin
{
/** Replaces blob's content with the state blob for this thread text. */
void writeStateBlob (const juce::String& merrowThread, juce::MemoryBlock& blob);

/** The thread text a blob holds (empty when the element has no attribute), or nothing when the
    blob is not one of ours or is damaged. */
std::optional<juce::String> readStateBlob (const void* data, int sizeInBytes);
} // namespace tovrin
