// Loads the built VST3 and LV2 bundles through JUCE's own hosting code, as a DAW finds them
// through their exported entry points, and checks what a host sees: identity, the one parameter,
// the accepted layouts, MIDI input, the tail, audio passing through unchanged, and a saved state in
// a form another host or a hand edit may leave restored through the host's state call. The LV2
// tells its host (and so the host's UI) about its bypass once per change, never once per block.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace
{
struct FormatCase
{
    const char* formatName;
    juce::String bundlePath;
    bool hostReadsTail;
    bool hostSeesPlainParameterList;
    bool hostCanChangeLayout; // an LV2 bundle declares fixed ports: the default stereo layout only
};

void PrintTo (const FormatCase& c, std::ostream* os)
{
    *os << c.formatName;
}

juce::String vst3BundlePath()
{
    // The binary lives in Tovrin.vst3/Contents/<arch>-linux; a host is given the bundle.
    return juce::File (TOVRIN_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
}

FormatCase vst3Format()
{
    return { "VST3", vst3BundlePath(), true, true, true };
}

FormatCase lv2Format()
{
    return { "LV2", juce::String (TOVRIN_LV2_BUNDLE_DIR), false, false, false };
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const FormatCase& c, double rate, int block)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();

    for (auto* format : manager.getFormats())
    {
        if (format->getName() != c.formatName)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, c.bundlePath);
        if (found.isEmpty())
            return nullptr;

        juce::String error;
        auto instance = manager.createPluginInstance (*found.getFirst(), rate, block, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }
    ADD_FAILURE() << "no " << c.formatName << " format in this host";
    return nullptr;
}

class PluginHostingTest : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P (PluginHostingTest, HostSeesIdentityParameterAndLayouts)
{
    auto plugin = loadPlugin (GetParam(), 48000.0, 512);
    ASSERT_NE (plugin, nullptr) << "could not load " << GetParam().bundlePath;

    EXPECT_EQ (plugin->getName(), "Tovrin");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    if (GetParam().hostReadsTail) // JUCE's LV2 host has no way to ask for a tail and answers 0
        EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 2.0);

    const auto& params = plugin->getParameters();
    if (GetParam().hostSeesPlainParameterList)
    {
        ASSERT_EQ (params.size(), 1);
    }
    else
    {
        // JUCE's LV2 host lists our bypass both as the plug-in's "enabled" port and as its patch
        // parameter; both are the same single "Bypass".
        ASSERT_FALSE (params.isEmpty());
    }
    for (auto* param : params)
    {
        EXPECT_EQ (param->getName (64), "Bypass");
        EXPECT_EQ (param->getValue(), 0.0f);
    }

    const auto layout = [] (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_EQ (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())), GetParam().hostCanChangeLayout);
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
}

TEST_P (PluginHostingTest, AudioPassesThroughUnchanged)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto plugin = loadPlugin (GetParam(), rate, block);
    ASSERT_NE (plugin, nullptr);

    plugin->enableAllBuses();
    plugin->setPlayConfigDetails (2, 2, rate, block);
    plugin->prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int b = 0; b < 8; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto t = (float) (b * block + i);
            buffer.setSample (0, i, 0.5f * std::sin (0.05f * t));
            buffer.setSample (1, i, -0.25f * std::cos (0.031f * t));
        }
        juce::AudioBuffer<float> expected (buffer);
        plugin->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i)) << "block " << b << " ch " << ch << " i " << i;
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats,
                          PluginHostingTest,
                          ::testing::Values (vst3Format(), lv2Format()),
                          [] (const auto& info) { return std::string (info.param.formatName); });

TEST (PluginHostingState, Vst3RestoresAStateDocumentInAnotherWellFormedForm)
{
    auto plugin = loadPlugin (vst3Format(), 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    // An end tag, comments, a long character reference and a lone surrogate's reference.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- kept -->\n"
                            "<TovrinState merrowThread=\"&#0000000065;&#55296;\">\n</TovrinState>\n";
    juce::MemoryOutputStream blob;
    blob.write ("VC2!", 4);
    blob.writeInt ((int) xml.size());
    blob.write (xml.data(), xml.size());
    blob.writeByte (0);

    // The host's own wrapping of the plug-in's state.
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (blob.getMemoryBlock().toBase64Encoding());
    juce::MemoryBlock hostBlob;
    juce::AudioProcessor::copyXmlToBinary (hostState, hostBlob);
    plugin->setStateInformation (hostBlob.getData(), (int) hostBlob.getSize());

    // What the plug-in saves next holds the restored text.
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto savedXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (savedXml, nullptr);
    const auto* component = savedXml->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock componentState;
    ASSERT_TRUE (componentState.fromBase64Encoding (component->getAllSubText()));
    const std::string text (static_cast<const char*> (componentState.getData()), componentState.getSize());
    EXPECT_NE (text.find (R"(<TovrinState merrowThread="A&#65533;"/>)"), std::string::npos) << text;
}

TEST (PluginHostingLv2, BypassReachesTheHostOnlyWhenItChanges)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    auto plugin = loadPlugin (lv2Format(), rate, block);
    ASSERT_NE (plugin, nullptr);

    // The host drives the bypass through the "enabled" port, its bypass parameter; the plug-in
    // answers on its notify port with a patch:Set of its own parameter, which JUCE's host turns into
    // a change of the other parameter it lists. Every such message also goes to the host's UI.
    auto* enabledPort = plugin->getBypassParameter();
    ASSERT_NE (enabledPort, nullptr);
    juce::AudioProcessorParameter* reported = nullptr;
    for (auto* param : plugin->getParameters())
        if (param != enabledPort)
            reported = param;
    ASSERT_NE (reported, nullptr);

    struct Reports final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float value) override { values.push_back (value); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<float> values;
    } reports;
    reported->addListener (&reports);

    plugin->enableAllBuses();
    plugin->setPlayConfigDetails (2, 2, rate, block);
    plugin->prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    struct Step
    {
        const char* what;
        float bypass;
        std::vector<float> reportsSoFar;
    };
    const Step steps[] = {
        { "active from the start", 0.0f, {} },
        { "bypassed", 1.0f, { 1.0f } },
        { "still bypassed", 1.0f, { 1.0f } },
        { "active again", 0.0f, { 1.0f, 0.0f } },
    };
    for (const auto& step : steps)
    {
        enabledPort->setValue (step.bypass);
        for (int b = 0; b < 100; ++b) // about a second of blocks
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
        }
        EXPECT_EQ (reports.values, step.reportsSoFar) << step.what;
        EXPECT_EQ (reported->getValue(), step.bypass) << step.what;
    }

    reported->removeListener (&reports);
    plugin->releaseResources();
}
} // namespace
