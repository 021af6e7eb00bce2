// Guards the user's consent to screen control: nothing is trusted until the user allows it in the
// dialog that the check opens (one at a time), a refusal changes nothing, and the grant is kept per
// user in the plug-in's settings folder.
#include <gtest/gtest.h>

#include "helpers/TrustDialog.h"
#include "platform/AccessibilityTrust.h"

namespace
{
namespace trust = tovrin::accessibilityTrust;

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
