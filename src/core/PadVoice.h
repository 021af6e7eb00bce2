#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

/** One pad of the store, created by the first upload under its id and kept for the processor's
    life, so a pointer to it is a stable identity of the id (comparing entries = comparing ids).

    Threads: `buffer` belongs to the message thread (the loader replaces it); `published` is what
    the audio thread plays, swapped by the loader after the new buffer is complete. */
struct PadEntry
{
    explicit PadEntry (const juce::String& padIdToUse)
        : id (padIdToUse)
    {
    }

    const juce::String id;
    std::unique_ptr<juce::AudioBuffer<float>> buffer;
    std::atomic<const juce::AudioBuffer<float>*> published { nullptr };

    JUCE_DECLARE_NON_COPYABLE (PadEntry)
};

/** One sounding pad. Owned by the audio thread: only the thread that runs processBlock reads or
    writes voices. */
struct PadVoice
{
    bool active = false;
    const juce::AudioBuffer<float>* sample = nullptr; // not owned: the store keeps every buffer alive
    int position = 0;                                 // next frame of `sample` to play
    std::uint64_t startSeq = 0;                       // smaller is older; 0 = never started
    const PadEntry* padId = nullptr;                  // the pad played; never dereferenced for its text here
    int fadeRemaining = 0;                            // 0 = not fading
    int fadeLength = 0;
};

inline constexpr int numPadVoices = 8;
using PadVoices = std::array<PadVoice, numPadVoices>;

namespace tovrin
{
/** Frames of a choke fade: 10 ms at the rate, truncated, at least 1. */
int chokeFadeLength (double sampleRate) noexcept;

/** Starts `sample` of `pad` on a voice: chokes every active voice of the same pad, then takes the
    first idle voice or, with all busy, the oldest one at once (no fade). Answers the voice index. */
int startPadVoice (PadVoices& voices,
                   const PadEntry* pad,
                   const juce::AudioBuffer<float>* sample,
                   int fadeLength,
                   std::uint64_t startSeq) noexcept;

/** Adds one voice's next frames to the block (a choke fade as one linear ramp over the block's
    frames) and advances or ends the voice. */
void mixPadVoice (PadVoice& voice, juce::AudioBuffer<float>& block) noexcept;

/** Mixes every voice into the block in voice order, the sums identical to calling mixPadVoice on
    each: voices that play on at full gain through the whole block are added in one pass over each
    channel instead of one pass per voice. */
void mixPadVoices (PadVoices& voices, juce::AudioBuffer<float>& block) noexcept;

int countActiveVoices (const PadVoices& voices) noexcept;
} // namespace tovrin
