#include "analysis/RealFft.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

RealFft::RealFft (int order)
    : size (1 << juce::jlimit (1, 24, order)),
      half (size / 2),
      re ((size_t) half),
      im ((size_t) half),
      twiddleRe ((size_t) half),
      twiddleIm ((size_t) half),
      bitReversed ((size_t) half),
      unpackRe ((size_t) half),
      unpackIm ((size_t) half)
{
    const double twoPi = juce::MathConstants<double>::twoPi;

    for (int span = 1; span < half; span *= 2)
        for (int j = 0; j < span; ++j)
        {
            const double angle = -twoPi * j / (2.0 * span);
            twiddleRe[(size_t) (span + j)] = (float) std::cos (angle);
            twiddleIm[(size_t) (span + j)] = (float) std::sin (angle);
        }

    int bits = 0;
    while ((1 << bits) < half)
        ++bits;

    for (int k = 0; k < half; ++k)
    {
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            reversed |= ((k >> b) & 1) << (bits - 1 - b);
        bitReversed[(size_t) k] = reversed;
    }

    for (int k = 0; k < half; ++k)
    {
        unpackRe[(size_t) k] = (float) std::cos (-twoPi * k / size);
        unpackIm[(size_t) k] = (float) std::sin (-twoPi * k / size);
    }
}

namespace
{
// One stage's butterflies over a group: a and b are its two halves, span (a multiple of 4) long.
// Four lanes at a time with no aliasing, so the compiler can use vector registers at -O2 too.
void butterflies (float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
                  const float* __restrict wr, const float* __restrict wi, int span) noexcept
{
    for (int j = 0; j < span; j += 4)
    {
        for (int l = j; l < j + 4; ++l)
        {
            const float dr = ar[l] - br[l];
            const float di = ai[l] - bi[l];
            ar[l] += br[l];
            ai[l] += bi[l];
            br[l] = dr * wr[l] - di * wi[l];
            bi[l] = dr * wi[l] + di * wr[l];
        }
    }
}
} // namespace

void RealFft::transformHalf() noexcept
{
    // Decimation in frequency: natural order in, bit-reversed order out. The wide stages run over
    // contiguous halves with contiguous twiddles.
    float* r = re.data();
    float* i = im.data();

    for (int span = half / 2; span >= 4; span /= 2)
        for (int group = 0; group < half; group += 2 * span)
            butterflies (r + group, i + group, r + group + span, i + group + span,
                         twiddleRe.data() + span, twiddleIm.data() + span, span);

    if (half >= 4)
    {
        // The last two stages together (twiddles 1 and -i).
        for (int group = 0; group < half; group += 4)
        {
            float* gr = r + group;
            float* gi = i + group;
            const float s0r = gr[0] + gr[2], s0i = gi[0] + gi[2];
            const float s1r = gr[1] + gr[3], s1i = gi[1] + gi[3];
            const float d0r = gr[0] - gr[2], d0i = gi[0] - gi[2];
            const float d1r = gi[1] - gi[3], d1i = gr[3] - gr[1]; // (x1 - x3) * -i
            gr[0] = s0r + s1r;
            gi[0] = s0i + s1i;
            gr[1] = s0r - s1r;
            gi[1] = s0i - s1i;
            gr[2] = d0r + d1r;
            gi[2] = d0i + d1i;
            gr[3] = d0r - d1r;
            gi[3] = d0i - d1i;
        }
    }
    else if (half == 2)
    {
        const float dr = r[0] - r[1], di = i[0] - i[1];
        r[0] += r[1];
        i[0] += i[1];
        r[1] = dr;
        i[1] = di;
    }
}

void RealFft::forward (const float* input, std::complex<float>* bins) noexcept
{
    forward (input, bins, half + 1);
}

void RealFft::forward (const float* input, std::complex<float>* bins, int numBins) noexcept
{
    // The even samples are the real part, the odd ones the imaginary part.
    for (int n = 0; n < half; ++n)
    {
        re[(size_t) n] = input[2 * n];
        im[(size_t) n] = input[2 * n + 1];
    }

    transformHalf();

    // Z[k] = E[k] + i O[k] with E, O the transforms of the even and odd samples; then
    // X[k] = E[k] + exp (-2 pi i k / size) O[k]. The bins are written as float pairs (the layout of
    // std::complex<float>): complex stores and reloads made this loop several times slower.
    const auto* order = bitReversed.data();
    const float* wr = unpackRe.data();
    const float* wi = unpackIm.data();
    auto* out = reinterpret_cast<float*> (bins);

    out[0] = re[0] + im[0];
    out[1] = 0.0f;

    if (numBins > half)
    {
        out[2 * half] = re[0] - im[0];
        out[2 * half + 1] = 0.0f;
    }

    const int last = std::min (numBins, half);

    for (int k = 1; k < last; ++k)
    {
        const auto a = (size_t) order[k];
        const auto b = (size_t) order[half - k];
        const float evenRe = 0.5f * (re[a] + re[b]);
        const float evenIm = 0.5f * (im[a] - im[b]);
        const float oddRe = 0.5f * (im[a] + im[b]);
        const float oddIm = 0.5f * (re[b] - re[a]);
        out[2 * k] = evenRe + wr[k] * oddRe - wi[k] * oddIm;
        out[2 * k + 1] = evenIm + wr[k] * oddIm + wi[k] * oddRe;
    }
}
