// Guards where each hand-off of the audio callback sits: the analysis measures the input as it
// entered the plug-in, before any pad is mixed in, while the stream to the page carries the output,
// pads included. Both are observed through the processor, as the page would.
#include <gtest/gtest.h>

#include "PadTestRig.h"

#include <cmath>

namespace
{
TEST (AudioPath, AnalysisTakesTheInputAndTheStreamTheOutput)
{
    constexpr int blockSize = 512;
    PadTestRig rig (48000.0, blockSize);
    auto& analyzer = rig.processor.getAnalyzer();
    analyzer.stopThread (1000); // this test runs the pass itself
    rig.processor.getStreamer().start();

    ASSERT_TRUE (rig.loadConstant ("me:0", 2 * 48000, 0.5f));

    // 1.2 s of input at 0.25, with the pad (0.5) started by the first block's MIDI.
    for (int i = 0; i < 113; ++i)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.25f, blockSize);
        auto midi = i == 0 ? PadTestRig::noteOn (60) : juce::MidiBuffer();
        rig.processor.processBlock (block, midi);
        ASSERT_FLOAT_EQ (block.getSample (0, 0), 0.75f) << "block " << i;
    }

    analyzer.recompute();
    EXPECT_NEAR (analyzer.getMetrics().samplePeakDb, 20.0 * std::log10 (0.25), 0.01);

    const auto chunk = rig.processor.getStreamer().pullChunk (blockSize);
    ASSERT_EQ (chunk.samples.size(), 2 * blockSize);
    for (auto sample : chunk.samples)
        ASSERT_FLOAT_EQ (sample, 0.75f);
}
} // namespace
