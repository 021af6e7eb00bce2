// Guards the user's consent to screen control: nothing is trusted until the user allows it in the
// dialog that the check opens (one at a time), a refusal changes nothing, and the grant is kept per
// user in the plug-in's settings folder.
#include <gtest/gtest.h>

#include "helpers/TrustDialog.h"
#include "platform/AccessibilityTrust.h"

namespace
{
namespace trust = tovrin::platform::accessibilityTrust;

TEST (AccessibilityTrust, TheCheckAsksAndOnlyTheUsersYesGrants)
{
    ScopedTestHome home;
    EXPECT_TRUE (trust::grantFile().isAChildOf (home.folder));
    EXPECT_FALSE (trust::isTrusted());

    EXPECT_FALSE (trust::checkWithPrompt());
    EXPECT_FALSE (trust::checkWithPrompt());
    EXPECT_EQ (TrustDialog::countOpen(), 1) << "a second check while the dialog is up adds none";

    ASSERT_TRUE (TrustDialog::answer ("Don't Allow"));
    EXPECT_FALSE (trust::isTrusted());
    EXPECT_FALSE (trust::grantFile().exists());

    EXPECT_FALSE (trust::checkWithPrompt()) << "asked again after a refusal";
    ASSERT_TRUE (TrustDialog::answer ("Allow"));
    EXPECT_TRUE (trust::isTrusted());
    EXPECT_TRUE (trust::checkWithPrompt());
    EXPECT_EQ (TrustDialog::countOpen(), 0) << "a trusted check asks nothing";

    trust::revoke();
    EXPECT_FALSE (trust::isTrusted());
}

// Whatever the user was typing when the page asked lands in the dialog: no key may grant, and
// Return refuses. The "Allow" button takes no keys and no click before it has been seen.
TEST (AccessibilityTrust, KeysNeverGrantOnlyAClickOnAllowDoes)
{
    ScopedTestHome home;
    auto keys = [] (const char* text) {
        std::vector<juce::KeyPress> presses;
        for (const auto* c = text; *c != 0; ++c)
            presses.emplace_back ((int) *c, juce::ModifierKeys(), (juce::juce_wchar) *c);
        return presses;
    };

    EXPECT_FALSE (trust::checkWithPrompt());
    auto* allow = TrustDialog::find() != nullptr ? TrustDialog::find()->getButton ("Allow") : nullptr;
    ASSERT_NE (allow, nullptr);
    EXPECT_FALSE (allow->isEnabled()) << "Allow takes clicks the moment the dialog shows";
    EXPECT_FALSE (allow->getWantsKeyboardFocus());
    allow->triggerClick();
    testpump::pumpFor (50);
    EXPECT_FALSE (trust::grantFile().exists()) << "a click at once granted";

    ASSERT_TRUE (TrustDialog::type (keys ("banana A")));
    testpump::pumpFor (1200);
    ASSERT_TRUE (TrustDialog::type (keys ("banana a ")));
    ASSERT_TRUE (TrustDialog::type ({ juce::KeyPress (juce::KeyPress::tabKey), juce::KeyPress (juce::KeyPress::spaceKey),
                                      juce::KeyPress (juce::KeyPress::tabKey), juce::KeyPress ('a', juce::ModifierKeys::altModifier, 'a') }));
    EXPECT_FALSE (trust::grantFile().exists()) << "a key granted";
    EXPECT_EQ (TrustDialog::countOpen(), 1);

    ASSERT_TRUE (TrustDialog::type ({ juce::KeyPress (juce::KeyPress::returnKey) }));
    EXPECT_EQ (TrustDialog::countOpen(), 0) << "Return does not refuse";
    EXPECT_FALSE (trust::isTrusted());

    EXPECT_FALSE (trust::checkWithPrompt());
    ASSERT_TRUE (TrustDialog::type ({ juce::KeyPress (juce::KeyPress::escapeKey) }));
    EXPECT_EQ (TrustDialog::countOpen(), 0) << "Escape does not refuse";
    EXPECT_FALSE (trust::isTrusted());
}

TEST (AccessibilityTrust, OnlyTheExactGrantCounts)
{
    ScopedTestHome home;
    for (const char* content : { "", "granted\n", "GRANTED", "yes" })
    {
        trust::grantFile().getParentDirectory().createDirectory();
        trust::grantFile().replaceWithText (content);
        EXPECT_FALSE (trust::isTrusted()) << content;
    }
    trust::grant();
    EXPECT_TRUE (trust::isTrusted());
}
} // namespace
