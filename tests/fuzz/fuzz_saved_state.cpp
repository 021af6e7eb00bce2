// Any bytes as a saved-state blob: restoring never hangs or reads past the blob, and whatever
// restores saves and restores again to the same text and the same blob. The same bytes as a thread
// text (when they are valid UTF-8): saved then restored, they come back unchanged.
#include "FuzzSupport.h"

#include "core/SavedState.h"
#include "base/Utf8.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    if (const auto text = tovrin::readStateBlob (data, (int) size))
    {
        juce::MemoryBlock first;
        tovrin::writeStateBlob (*text, first);
        const auto again = tovrin::readStateBlob (first.getData(), (int) first.getSize());
        fuzz::require (again == text, "a restored text saves and restores unchanged");

        juce::MemoryBlock second;
        tovrin::writeStateBlob (*again, second);
        fuzz::require (second == first, "a second round trip gives the same blob");
    }

    if (tovrin::isValidUtf8 (data, size) && std::memchr (data, 0, size) == nullptr)
    {
        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
        juce::MemoryBlock blob;
        tovrin::writeStateBlob (text, blob);
        fuzz::require (tovrin::readStateBlob (blob.getData(), (int) blob.getSize()) == std::optional<juce::String> (text),
                       "valid text comes back unchanged");
    }

    return 0;
}
