// Guards what a host learns from a fresh processor: the build stamp on standard error, the
// identity answers, the one bypass parameter, the default MIDI slot keys, the layout rule, the
// program answers, a processor never prepared (its analysis thread never starts), and a build
// without modal loops.
#include <gtest/gtest.h>

#include "core/BuildStamp.h"
#include "core/PluginProcessor.h"

namespace
{
// Each character of the template stands for itself, except 'h' (lower-case hex) and 'd' (digit).
bool matchesStampForm (const juce::String& line)
{
    const auto fields = juce::StringArray::fromTokens (line, "|", "");
    if (fields.size() != 5 || fields[0] != "tovrin_build_stamp" || fields[1] != "v" TOVRIN_VERSION_STRING || fields[4] != "production")
        return false;

    const auto matches = [] (const juce::String& text, const juce::String& pattern) {
        if (text.length() != pattern.length())
            return false;
        for (int i = 0; i < text.length(); ++i)
        {
            const auto c = text[i], p = pattern[i];
            const bool ok = p == 'h'   ? juce::String ("0123456789abcdef").containsChar (c)
                            : p == 'd' ? juce::CharacterFunctions::isDigit (c)
                                       : c == p;
            if (! ok)
                return false;
        }
        return true;
    };
    return matches (fields[2], "git:hhhhhhhhhhhh") && matches (fields[3], "dddd-dd-ddTdd:dd:ddZ");
}

TEST (BuildStamp, HasTheFixedFiveFieldForm)
{
    EXPECT_TRUE (matchesStampForm (tovrin::buildStampLine())) << tovrin::buildStampLine();
    for (const char* bad : { "tovrin_build_stamp|v" TOVRIN_VERSION_STRING "|git:ABCDEF123456|2026-01-01T00:00:00Z|production",
                             "tovrin_build_stamp|v" TOVRIN_VERSION_STRING "|git:abc|2026-01-01T00:00:00Z|production",
                             "tovrin_build_stamp|v" TOVRIN_VERSION_STRING "|git:abcdef123456|2026-01-01 00:00:00|production" })
        EXPECT_FALSE (matchesStampForm (bad)) << bad;
}

TEST (BuildStamp, EachConstructionWritesOneLine)
{
    testing::internal::CaptureStderr();
    {
        TovrinProcessor first;
        TovrinProcessor second;
    }
    const auto err = testing::internal::GetCapturedStderr();
    const auto line = std::string (tovrin::buildStampLine()) + "\n";
    EXPECT_EQ (err, line + line);
}

TEST (ProcessorIdentity, AnswersWhatTheHostAsks)
{
    TovrinProcessor p;
    EXPECT_EQ (p.getName(), "Tovrin");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 2.0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());

    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST (ProcessorIdentity, HasExactlyTheBypassParameter)
{
    TovrinProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 1);

    auto* bypass = dynamic_cast<juce::AudioParameterBool*> (params[0]);
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterID(), "bypass");
    EXPECT_EQ (bypass->getVersionHint(), 1);
    EXPECT_EQ (bypass->getName (64), "Bypass");
    EXPECT_FALSE (bypass->get());
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (bypass)->getDefaultValue(), 0.0f);
    EXPECT_TRUE (bypass->isAutomatable());
    EXPECT_EQ (p.getBypassParameter(), bypass);
}

TEST (ProcessorIdentity, ProgramsAreOneEmptyProgram)
{
    TovrinProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 1);
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.changeProgramName (0, "renamed");
    for (int index : { 0, 1, -1, 99 })
        EXPECT_TRUE (p.getProgramName (index).isEmpty()) << index;
}

TEST (ProcessorIdentity, DefaultSlotKeys)
{
    TovrinProcessor p;
    for (int slot = 0; slot < TovrinProcessor::numMidiSlots; ++slot)
    {
        const auto expected = slot < 8 ? "me:" + juce::String (slot) : juce::String();
        EXPECT_EQ (p.getMidiSlotKey (slot), expected) << slot;
    }
}

struct LayoutCase
{
    juce::AudioChannelSet in, out;
    bool accepted;
};

class BusLayoutTest : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P (BusLayoutTest, OnlyEqualMonoOrStereoIsAccepted)
{
    TovrinProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (GetParam().in);
    layout.outputBuses.add (GetParam().out);
    EXPECT_EQ (p.isBusesLayoutSupported (layout), GetParam().accepted);
}

using Set = juce::AudioChannelSet;
INSTANTIATE_TEST_SUITE_P (Layouts,
                          BusLayoutTest,
                          ::testing::Values (LayoutCase { Set::mono(), Set::mono(), true },
                                             LayoutCase { Set::stereo(), Set::stereo(), true },
                                             LayoutCase { Set::mono(), Set::stereo(), false },
                                             LayoutCase { Set::stereo(), Set::mono(), false },
                                             LayoutCase { Set::disabled(), Set::disabled(), false },
                                             LayoutCase { Set::create5point1(), Set::create5point1(), false },
                                             LayoutCase { Set::quadraphonic(), Set::quadraphonic(), false }));

TEST (BusLayout, LayoutWithoutBusesIsRefused)
{
    TovrinProcessor p;
    EXPECT_FALSE (p.isBusesLayoutSupported ({}));
}

TEST (ProcessorLifecycle, NeverPreparedProcessorNeverRunsTheAnalysis)
{
    auto p = std::make_unique<TovrinProcessor>();
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    p->processBlock (block, midi);
    juce::Thread::sleep (50);

    auto& analyzer = p->getAnalyzer();
    EXPECT_FALSE (analyzer.isThreadRunning());
    EXPECT_EQ (analyzer.getThreadId(), juce::Thread::ThreadID {});
    EXPECT_EQ (analyzer.getLastUpdateMs(), 0);
    EXPECT_TRUE (analyzer.getAudioMetrics().isEmpty());
    p.reset();
}

TEST (ProcessorBuild, ShipsWithoutModalLoops)
{
    // The suites compile with the plug-in's own definitions, so this is what the formats ship.
    EXPECT_EQ (JUCE_MODAL_LOOPS_PERMITTED, 0);
}

// Opening and closing the window repeatedly is proven where the web view can live: in the built
// plug-in, hosted by tests/e2e (its lifecycle scenario). A plain test program cannot start the
// web view's helper, and loading WebKit into it only to fail is no test of the window.
TEST (ProcessorLifecycle, OffersAWindow)
{
    TovrinProcessor p;
    EXPECT_TRUE (p.hasEditor());
}

} // namespace
