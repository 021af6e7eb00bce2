#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

/** The steps that turn an uploaded sample (interleaved floats, 1 to 8 channels, any rate) into a
    pad buffer: stereo, at the processor's rate, with a short fade-out. Pure functions of their
    arguments; they run on the message thread before anything is installed. */
namespace tovrin
{
static constexpr int maxPadFrames = 1 << 24;

/** The most channels an uploaded sample may have. */
inline constexpr int maxPadChannels = 8;

/** The rates a pad upload from the page may declare (both ends included); the page's upload
    function refuses any other before decoding. */
inline constexpr double minUploadRate = 8000.0;
inline constexpr double maxUploadRate = 384000.0;

/** The loader's own floor for a source rate, wider than the upload's range: a bound that holds
    for any caller, so that no rate asks for an extreme resampling ratio. */
inline constexpr double minPadSourceRate = 1000.0;

/** Frames of the pad made from numFrames at sourceRate for a processor at targetRate: the ceiling
    of numFrames × (targetRate / sourceRate) in double precision, or 0 when that is not within
    1 .. maxPadFrames (a rate that is not a number included). */
int padOutputLength (double targetRate, double sourceRate, juce::int64 numFrames) noexcept;

/** The most frames a pad made from at most numFrames source frames can hold: the same ceiling,
    capped at maxPadFrames. A bound past the cap still counts as the cap (the text may decode to
    fewer frames than its length allows), and so does a rate that is not a number. */
int mostPadFrames (double targetRate, double sourceRate, juce::int64 numFrames) noexcept;

/** Down-mixes numFrames frames: mono to both sides, stereo as it is, 3 to 8 channels to their
    single-precision mean on both sides. */
void downMixInterleaved (const float* interleaved, int numChannels, int numFrames, float* left, float* right) noexcept;

/** One side (0 left, 1 right) of the same down-mix, into a channel of its own. */
void downMixOneSide (const float* interleaved, int numChannels, int numFrames, int side, float* out) noexcept;

/** Resamples one channel with a fresh 5-point Lagrange interpolator (no pre-roll, no flush) at
    speed sourceRate / targetRate; never reads beyond input[numInput - 1]. */
void resamplePadChannel (const float* input, int numInput, float* output, int numOutput, double speedRatio) noexcept;

/** Frames of the pad fade-out: 15 ms at the rate, rounded half away from zero. */
int padFadeLength (double sampleRate) noexcept;

/** Fades the last min(padFadeLength, length) frames exponentially from 1 to -80 dB and zeroes the
    last frame; does nothing when that is fewer than 2 frames. */
void applyPadFadeOut (juce::AudioBuffer<float>& pad, double sampleRate) noexcept;

/** The whole preparation; nullptr (before allocating anything) when the upload is refused. */
std::unique_ptr<juce::AudioBuffer<float>> preparePadSample (double targetRate,
                                                            double sourceRate,
                                                            int numChannels,
                                                            juce::Span<const float> interleaved);
} // namespace tovrin
