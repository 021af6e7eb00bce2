// Base64 both ways on 10 s of stereo float audio at 44.1 kHz (the size of a pad upload), beside a
// plain table loop doing the same work without padding or refusal rules (goal: within 1.5 times
// it), and JUCE's codec for scale.
#include <benchmark/benchmark.h>

#include "base/Base64.h"

#include <juce_core/juce_core.h>

#include <array>
#include <random>

namespace
{
// Built once on first call from a fixed seed, so every run and every benchmark sees the same
// 882,000 floats: 441,000 stereo frames, or 10 s at 44.1 kHz.
const std::vector<float>& tenSecondsOfStereo()
{
    static const auto samples = [] {
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> s (441000 * 2);
        for (auto& x : s)
            x = dist (rng);
        return s;
    }();
    return samples;
}

// 882,000 floats of 4 bytes give 3,528,000 bytes, an exact multiple of 3 (1,176,000 groups). The
// text therefore has no padding and its length, 4,704,000, is a multiple of 4, which the plain
// loops below rely on.
size_t audioBytes() { return tenSecondsOfStereo().size() * sizeof (float); }

const std::string& audioText()
{
    // Encoded once and shared, so no decode benchmark times the encoding.
    static const auto text = tovrin::base64::encodeToStdString (tenSecondsOfStereo().data(), audioBytes());
    return text;
}

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const std::array<std::uint8_t, 256>& plainTable()
{
    static const auto table = [] {
        std::array<std::uint8_t, 256> t {};
        // Characters outside the alphabet map to 0xff. Any such character would push `bad` to 64
        // or above, while valid ones keep it under 64.
        t.fill (0xff);
        for (std::uint8_t i = 0; i < 64; ++i)
            t[(std::uint8_t) alphabet[i]] = i;
        return t;
    }();
    return table;
}

void setBytes (benchmark::State& state)
{
    // Counts raw audio bytes rather than text bytes, so encode and decode report throughput on the
    // same base.
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) audioBytes());
}

void decodeOurs (benchmark::State& state)
{
    const auto& text = audioText();
    juce::MemoryBlock out;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (tovrin::base64::decode (text.data(), text.size(), out));
        benchmark::ClobberMemory();
    }
    setBytes (state);
}

void decodePlainTableLoop (benchmark::State& state)
{
    const auto& text = audioText();
    const auto& table = plainTable();
    std::vector<std::uint8_t> out;

    for (auto _ : state)
    {
        // Grows once like the real decoder's block, then writes every group as three bytes.
        out.resize (text.size() / 4 * 3);
        std::uint32_t bad = 0;
        auto* dest = out.data();

        // Whole groups of four only. There is no tail to handle, because the text length is a
        // multiple of 4.
        for (size_t i = 0; i < text.size(); i += 4, dest += 3)
        {
            const std::uint32_t a = table[(std::uint8_t) text[i]], b = table[(std::uint8_t) text[i + 1]],
                                c = table[(std::uint8_t) text[i + 2]], d = table[(std::uint8_t) text[i + 3]];
            bad |= a | b | c | d;
            // The four 6-bit values pack into 24 bits. For example, "AAAB" gives 0, 0, 0, 1, so
            // bits = 1 and the bytes written are 0, 0, 1.
            const auto bits = (a << 18) | (b << 12) | (c << 6) | d;
            dest[0] = (std::uint8_t) (bits >> 16);
            dest[1] = (std::uint8_t) (bits >> 8);
            dest[2] = (std::uint8_t) bits;
        }

        // `bad` is only kept alive here, never tested, so the timing includes the lookup work
        // without any branch on it.
        benchmark::DoNotOptimize (bad);
        benchmark::ClobberMemory();
    }
    setBytes (state);
}

void decodeJuce (benchmark::State& state)
{
    // The conversion to juce::String happens once, outside the timed loop.
    const juce::String text (audioText());

    for (auto _ : state)
    {
        // A fresh stream each iteration, so its growth is part of the measured cost.
        juce::MemoryOutputStream out;
        benchmark::DoNotOptimize (juce::Base64::convertFromBase64 (out, text));
    }
    setBytes (state);
}

void encodeOursToString (benchmark::State& state)
{
    const auto& samples = tenSecondsOfStereo();

    for (auto _ : state)
        benchmark::DoNotOptimize (tovrin::base64::encodeToString (samples.data(), audioBytes()));
    setBytes (state);
}

void encodePlainTableLoop (benchmark::State& state)
{
    const auto* in = reinterpret_cast<const std::uint8_t*> (tenSecondsOfStereo().data());
    const auto size = audioBytes();

    for (auto _ : state)
    {
        // Sized by the library's own length rule. Since the input splits into whole 3-byte groups,
        // the loop fills every character.
        std::string out (tovrin::base64::encodedLength (size), '\0');
        auto* dest = out.data();
        size_t i = 0;

        for (; i + 3 <= size; i += 3, dest += 4)
        {
            const auto bits = ((std::uint32_t) in[i] << 16) | ((std::uint32_t) in[i + 1] << 8) | in[i + 2];
            // The top 6 of the 24 bits. The shift alone keeps the index under 64.
            dest[0] = alphabet[bits >> 18];
            dest[1] = alphabet[(bits >> 12) & 63];
            dest[2] = alphabet[(bits >> 6) & 63];
            dest[3] = alphabet[bits & 63];
        }

        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    setBytes (state);
}

void encodeJuce (benchmark::State& state)
{
    const auto& samples = tenSecondsOfStereo();

    for (auto _ : state)
        benchmark::DoNotOptimize (juce::Base64::toBase64 (samples.data(), audioBytes()));
    setBytes (state);
}
} // namespace

BENCHMARK (decodeOurs)->Unit (benchmark::kMillisecond);
BENCHMARK (decodePlainTableLoop)->Unit (benchmark::kMillisecond);
BENCHMARK (decodeJuce)->Unit (benchmark::kMillisecond);
BENCHMARK (encodeOursToString)->Unit (benchmark::kMillisecond);
BENCHMARK (encodePlainTableLoop)->Unit (benchmark::kMillisecond);
BENCHMARK (encodeJuce)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
