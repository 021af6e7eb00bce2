// Guards the window functions' answers when they have no window: nothing to change, and the answer
// still comes ("ok" false only for the compact drops window, which says whether it had an editor).
#include "helpers/BridgeRig.h"

namespace
{
TEST (WindowFunctions, WithoutAnEditorEveryCallStillAnswers)
{
    BridgeRig rig;
    const juce::Array<juce::var> argumentShapes[] = { {}, { true }, { false }, { "yes" }, { 1, 2 }, { juce::var() } };
    for (const auto& args : argumentShapes)
    {
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinToggleMaximize", args)), "{\"ok\": true}");
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinSetDropsCompact", args)), "{\"ok\": false}");
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinSetUpdateGate", args)), "{\"ok\": true}");
    }
}
} // namespace
