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

// "Allow" refuses clicks for its first second, and a press that begins in that second never
// grants, however long it is held: a press already on its way when the dialog showed, or one
// released just after "Allow" woke up, is not the user's answer. Only a press that begins once
// "Allow" takes clicks, released over it, grants.
TEST (AccessibilityTrust, OnlyAPressThatBeginsOnceAllowTakesClicksGrants)
{
    ScopedTestHome home;
    const struct
    {
        int pressMs, releaseMs;
        bool grants;
        int stampedMs = -1; // when the window system stamped the press, if earlier than it arrives
    } timings[] = {
        { 900, 1100, false },       // an ordinary click across the moment Allow wakes up
        { 50, 1500, false },        // held from the start until long after
        { 940, 1060, false },       // a quick click just before
        { 1200, 1300, false, 900 }, // a press from before, still waiting in the queue when Allow woke
        { 1200, 1300, true },       // a click once Allow takes clicks
    };
    // The first dialog of a process comes up slowly, its delay late: one answered at once first.
    ASSERT_FALSE (trust::checkWithPrompt());
    ASSERT_TRUE (TrustDialog::answer ("Don't Allow"));

    for (const auto& timing : timings)
    {
        SCOPED_TRACE (testing::Message() << "press at " << timing.pressMs << " ms, release at " << timing.releaseMs << " ms, stamped at "
                                         << timing.stampedMs << " ms");
        const auto opened = juce::Time::getMillisecondCounterHiRes();
        auto waitUntil = [opened] (int ms) {
            testpump::pumpUntil ([&] { return juce::Time::getMillisecondCounterHiRes() - opened >= ms; }, ms + 1000);
        };

        ASSERT_FALSE (trust::checkWithPrompt());
        auto* dialog = TrustDialog::find();
        ASSERT_NE (dialog, nullptr);
        auto* allow = dialog->getButton ("Allow");
        ASSERT_NE (allow, nullptr);

        // A slow machine (a sanitizer's build) may wake Allow late, never early: a press meant for
        // after it waits for it, one meant for before it must still find it asleep.
        const auto stampedLate = timing.stampedMs >= 0;
        const auto pressAfterWaking = timing.grants || stampedLate;
        if (pressAfterWaking)
            ASSERT_TRUE (testpump::pumpUntil ([allow] { return allow->isEnabled(); }, 10000)) << "Allow never woke up";
        waitUntil (timing.pressMs);
        ASSERT_EQ (allow->isEnabled(), pressAfterWaking) << "the press came late: the test proves nothing";
        const auto pressedMs = (int) (juce::Time::getMillisecondCounterHiRes() - opened);
        TrustDialog::mouse (*allow, true, stampedLate ? (juce::int64) (juce::Time::currentTimeMillis() - (timing.pressMs - timing.stampedMs)) : juce::Time::currentTimeMillis());
        waitUntil (juce::jmax (timing.releaseMs, pressedMs + timing.releaseMs - timing.pressMs));
        TrustDialog::mouse (*allow, false);
        testpump::pumpFor (50);

        EXPECT_EQ (trust::isTrusted(), timing.grants);
        EXPECT_EQ (TrustDialog::countOpen(), timing.grants ? 0 : 1);
        if (TrustDialog::countOpen() == 1)
        {
            // Once the press is over, Allow takes the next one: the held press only lost its own click.
            EXPECT_TRUE (testpump::pumpUntil ([allow] { return allow->isEnabled(); }, 1000));
            ASSERT_TRUE (TrustDialog::answer ("Don't Allow"));
        }
        trust::revoke();
    }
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
