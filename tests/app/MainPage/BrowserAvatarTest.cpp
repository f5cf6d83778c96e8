// The avatar of the navigation bar and the account sheet it opens.
#include "app/Account/AccountDetailViewController.h"
#include "app/Account/UserAvatarView.h"
#include "app/Account/VLLoginViewController.h"
#include "app/Account/VLSetNavController.h"
#include "app/Account/VLUnderlineButton.h"
#include "app/Base/VLButton.h"
#include "core/Account/VLAccountManager.h"
#include "platform/VLServiceSettings.h"
#include "tests/app/Support/AccountServiceSettings.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/support/VLWaitFor.h"

#include <QDialog>
#include <QPushButton>
#include <QTest>

namespace {

// Clicks through the avatar's account sheet against a fake account service, once as a guest and
// once signed in. The service starts after the base fixture's set-up, whose homePath() it takes,
// and stops only after the base has torn down. Both tests read the sheet through the browser, then
// follow a click on it to a new tab or another screen.
class BrowserAvatarTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        BrowserControllerTest::SetUp();
        ASSERT_TRUE(startAccountServiceFor(service, homePath()));
    }
    void TearDown() override
    {
        BrowserControllerTest::TearDown();
        service.stop();
    }
    // Asks the browser afresh on each call, so the result follows the sheet as it opens and
    // closes; null when there is none or it is of another type.
    VLSetNavController *sheet() const { return qobject_cast<VLSetNavController *>(browser->accountSheet()); }

    VLFakeAccountService service;
};

TEST_F(BrowserAvatarTest, TheGuestGetsTheSignInSheetAndForgotPasswordOpensATab)
{
    startBrowser();
    ASSERT_NE(browser->userAvatarView(), nullptr);
    EXPECT_TRUE(browser->userAvatarView()->isVisible());
    QTest::mouseClick(browser->userAvatarView()->avatarButton(), Qt::LeftButton);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_TRUE(qobject_cast<VLLoginViewController *>(sheet()->topViewController()));
    // accountNav() stays null for a guest though a sheet is open; it is set when the sheet opens
    // on the account page.
    EXPECT_EQ(browser->accountNav(), nullptr);
    EXPECT_EQ(sheet()->formSheet()->size(), QSize(540, 620));
    ASSERT_NE(sheet()->dimView(), nullptr);
    EXPECT_EQ(sheet()->dimView()->geometry(), window->rect());

    browser->didTapinAvatarImage(); // one sheet at a time
    EXPECT_EQ(browser->accountSheet(), sheet());

    auto *login = qobject_cast<VLLoginViewController *>(sheet()->topViewController());
    // Counted before the click, so the check below does not depend on how many tabs the browser
    // starts with.
    const int tabs = int(browser->controllerNavigators().size());
    QTest::mouseClick(login->forgotPwdBtn(), Qt::LeftButton);
    EXPECT_EQ(int(browser->controllerNavigators().size()), tabs + 1);
    EXPECT_EQ(tabUrls().value(browser->indexOfSelectedTab()), "http://passport.test/new/recover.html");
    ASSERT_TRUE(waitFor([&] { return browser->accountSheet() == nullptr; }));
}

TEST_F(BrowserAvatarTest, ASignedInUserGetsTheAccountPageAndThePasswordRowOpensATab)
{
    service.addAccount("me@example.com", "secret1");
    bool done = false;
    // The callback ignores its result: done means the service answered, not that it accepted. The
    // account page found below is what proves the sign-in.
    VLAccountManager::sharedInstance()->loginAsAccountPasswordRegionDomainOptionResult(
        "me@example.com", "secret1", "com", 0, [&](const QVariantMap &) { done = true; });
    ASSERT_TRUE(VLWait::waitFor([&] { return done; }));
    startBrowser();
    browser->didTapinAvatarImage();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(browser->accountNav(), sheet());
    auto *page = qobject_cast<AccountDetailViewController *>(sheet()->topViewController());
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->passwordRow(), Qt::LeftButton);
    EXPECT_EQ(tabUrls().value(browser->indexOfSelectedTab()), "http://password.test");
    // Cleared by the time the click returns, while the sheet itself may take longer to go, hence
    // the wait that follows.
    EXPECT_EQ(browser->accountNav(), nullptr);
    ASSERT_TRUE(waitFor([&] { return browser->accountSheet() == nullptr; }));

    // Signing out from the page: the sign-in screen on top, the browser no longer holds the page.
    browser->didTapinAvatarImage();
    // Looked up again because the earlier page belonged to the sheet that has closed.
    page = qobject_cast<AccountDetailViewController *>(sheet()->topViewController());
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->logoutButton(), Qt::LeftButton);
    EXPECT_TRUE(qobject_cast<VLLoginViewController *>(sheet()->topViewController()));
    // The sign-in screen is pushed over the account page, which stays beneath it: one and one make
    // two.
    EXPECT_EQ(sheet()->count(), 2);
    EXPECT_EQ(browser->accountNav(), nullptr);
}

} // namespace
