#pragma once

#include <complex>
#include <vector>

/** Forward Fourier transform of real input whose length is a power of two: a complex transform of
    half the length over the even and odd samples, then one pass that separates the two. Built once
    (twiddles and output order are tables), so forward() allocates nothing. Unnormalised, with the
    signs of juce::dsp::FFT's forward transform.

    Threads: an object serves one thread at a time; forward() writes the object's own scratch. */
class RealFft
{
public:
    /** A transform of 2^order real samples, order 1 to 24. */
    explicit RealFft (int order);

    int getSize() const noexcept { return size; }

    /** Writes getSize() / 2 + 1 bins: DC up to and including the Nyquist frequency. */
    void forward (const float* input, std::complex<float>* bins) noexcept;

    /** Writes only the first numBins bins (1 to getSize() / 2 + 1), the same values as above: a
        caller that looks at low frequencies only skips the rest of the last pass. */
    void forward (const float* input, std::complex<float>* bins, int numBins) noexcept;

private:
    void transformHalf() noexcept;

    int size, half;
    std::vector<float> re, im;               // the half-size transform, in place
    std::vector<float> twiddleRe, twiddleIm; // the twiddles of the stage with span s start at index s
    std::vector<int> bitReversed;            // where the half transform leaves bin k
    std::vector<float> unpackRe, unpackIm;   // exp (-2 pi i k / size), k < half
};
