/*
 * Drives the account screens with simulated typing and clicks against a fake account service, and
 * checks the notices, the navigation stack, the remembered account and the layout. The fixture
 * starts the service, and open() puts one screen at a time into a stack of its own. Checks made on
 * the form itself show their notice at once, while answers of the service arrive later, so the
 * tests poll with VLWait::waitFor() before they look. The screens, the account manager and the
 * service share one sign-in state, which is why whole flows are compared on both the client's and
 * the service's side. Free helpers near the end measure overlaps and cut texts and save a picture
 * of each sheet.
 */
#include "app/Account/AccountDetailViewController.h"
#include "app/Account/UserAvatarView.h"
#include "app/Account/VLAccountHUD.h"
#include "app/Account/VLEnterPasswordViewController.h"
#include "app/Account/VLLoginViewController.h"
#include "app/Account/VLRegisterEmailViewController.h"
#include "app/Account/VLRegisterPhoneViewController.h"
#include "app/Account/VLRegisterViewController.h"
#include "app/Account/VLSetNavController.h"
#include "app/Account/VLUnderlineButton.h"
#include "app/Account/VLUserAgreementViewController.h"
#include "app/Account/VLVerifyCodeViewController.h"
#include "app/Base/UserLevelView.h"
#include "app/Base/VLButton.h"
#include "core/Account/VLAccountCache.h"
#include "core/Account/VLAccountEngine.h"
#include "core/Account/VLAccountManager.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWindow.h"
#include "tests/app/Support/AccountServiceSettings.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestPrinters.h"
#include "tests/support/VLWaitFor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

// Bound of a wait for the end of a sign-in: it makes and opens the user's database first, which
// takes seconds a sync on a disk other programs write to; a passing case does not wait for it.
constexpr int kSignInDeadlineMs = VLWait::kEngineDeadlineMs;

// Expected notices are written as keys and looked up here, so a comparison holds in whatever
// language is active. Within a QObject subclass QObject::tr() would hide this function.
QString tr(const QString &key)
{
    return VLLocalizedString(key);
}

// The account screens in a stack of their own, signed in against the account fake.
class AccountScreensTest : public VLCoreTestHome {
protected:
    // The base goes first because homePath() is handed to the service's set-up. A failed assertion
    // here makes the test framework skip the test's body but still run TearDown(), which therefore
    // has to cope with an empty nav.
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(startAccountServiceFor(service, homePath()));
    }
    // Takes things down from the outside in: alerts, then the screens, then the service they talk
    // to, and the test's home last, as in SetUp() but backwards. With the service stopped earlier,
    // a screen still alive could see its request fail and react to it.
    void TearDown() override
    {
        // Alerts are windows of their own, so destroying the stack need not remove them; one left
        // open would be found by the next test that searches the top-level widgets. The list is a
        // copy, so closing a box does not disturb the loop.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->close();
        }
        nav.reset();
        service.stop();
        VLCoreTestHome::TearDown();
    }

    // The screen alone in a stack of the sheet's size.
    template <typename Screen> Screen *open(Screen *screen)
    {
        // The assignment destroys the stack of an earlier open() once the new one is built, so a
        // test that opens several screens must work on with the pointer it got last.
        nav = std::make_unique<VLNavigationController>(screen);
        nav->resize(540, 620);
        nav->show();
        return screen;
    }
    VLLoginViewController *openSignIn() { return open(new VLLoginViewController); }
    // Defined further down, after waitForTop(), which it needs. The argument is a pointer to the
    // getter of the button to press on the choice screen, and Screen is the type that button leads
    // to.
    template <typename Screen> Screen *openSignUp(VLButton *(VLRegisterViewController::*button)() const);

    // What the HUD over the screen says now (empty when nothing).
    static QString notice(QWidget *over)
    {
        // A HUD that exists but is hidden counts as no notice. A wait for the notice to differ
        // from the progress text therefore also ends when the notice has simply gone, not only
        // when another one has replaced it.
        VLAccountHUD *hud = VLAccountHUD::current(over);
        return hud && hud->isVisible() ? hud->text() : QString();
    }

    // Clearing first makes the field change even when it already holds the same text. Text set
    // this way emits textChanged but not textEdited, so code that listens for real keystrokes does
    // not notice it.
    static void type(QLineEdit *field, const QString &text)
    {
        field->clear();
        field->setText(text);
    }

    // Signs in without any screen, for tests that need a signed-in user as their starting point.
    // The callback tells only that the attempt ended, so the second condition decides whether it
    // worked. The option follows the two boxes of the form: 0 for neither, 1 for the saved
    // password, 2 for automatic sign-in as well.
    bool signInThroughManager(const QString &account, const QString &password, int option)
    {
        bool done = false;
        VLAccountManager::sharedInstance()->loginAsAccountPasswordRegionDomainOptionResult(
            account, password, "com", option, [&](const QVariantMap &) { done = true; });
        return VLWait::waitFor([&] { return done; }) && !VLAccountManager::sharedInstance()->isDefaultUser();
    }

    // Whether the button shows the link colour anywhere.
    static bool drawsLinkBlue(QWidget *button)
    {
        // Looks at the painted pixels rather than at a style or palette, so it sees what a person
        // sees. Pure blue (0, 0, 255) passes, while mid grey (128, 128, 128) fails on blue and
        // white fails on red. The alpha limit leaves out faint pixels at the edges of letters.
        const QImage drawn = button->grab().toImage();
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor c = drawn.pixelColor(x, y);
                if (c.alpha() > 128 && c.blue() > 160 && c.red() < 120 && c.green() < 120)
                    return true;
            }
        }
        return false;
    }

    // Shared by the whole test: SetUp() starts it, and tests add accounts, set canned answers or
    // stop it in the middle to play an unreachable service.
    VLFakeAccountService service;
    // Owns the stack on show; empty until open() is called and again after a test resets it.
    std::unique_ptr<VLNavigationController> nav;
};

// The password stays empty throughout, so nothing is sent and the notice tells which check stopped
// the form: one that blames the password means that the account passed.
TEST_F(AccountScreensTest, SignInChecksTheAccountBeforeThePassword)
{
    struct Case {
        QString account;
        const char *key; // with an empty password: the account passed when the password is blamed
    };
    // Digits alone pass with 5 and with 15 characters and fail with 4 and 16. Whitespace alone
    // counts as empty, but a space before, after or inside a name makes it incorrect rather than
    // being trimmed.
    const Case cases[] = {
        { "", "account_empty_username" },
        { " \n", "account_empty_username" },
        { "1234", "account_incorrect_username" },
        { "12345", "account_empty_password" },
        { "123456789012345", "account_empty_password" },
        { "1234567890123456", "account_incorrect_username" },
        { "86-13800000000", "account_empty_password" },
        { "x-y", "account_empty_password" },
        { " 12345", "account_incorrect_username" },
        { "a@b.com ", "account_incorrect_username" },
        { "a@b.com", "account_empty_password" },
        { "a@b", "account_empty_password" }, // what the sign-up accepts signs in
        { "a@b.", "account_empty_password" },
        { "a b@c.com", "account_incorrect_username" },
    };
    VLLoginViewController *login = openSignIn();
    for (const Case &c : cases) {
        type(login->account(), c.account);
        type(login->password(), QString());
        // Return in the password field submits the form. The notice is read on the next line
        // without a wait, so these checks must answer before the key event returns.
        QTest::keyClick(login->password(), Qt::Key_Return);
        EXPECT_EQ(notice(login), tr(c.key)) << c.account.toStdString();
        EXPECT_EQ(VLAccountHUD::current(login)->kind(), VLAccountHUD::Kind::Failure);
    }
}

// The links to the service's own pages lead to them when their sites are set, and are shown
// disabled when not (a bare path would turn into a web search, and an agreement page with no
// address stays blank).
// While the spinner shows, the pointer is the program's own picture: the toolkit's busy cursor is
// read from the theme's files at its first use, on the main thread, while the person waits. It
// goes with the spinner.
TEST_F(AccountScreensTest, TheSpinnersPointerIsTheProgramsOwnAndGoesWithIt)
{
    VLLoginViewController *login = openSignIn();
    VLAccountHUD::showSpinner(login, QStringLiteral("..."));
    // A null override cursor has to end the test here, because the next two lines dereference it.
    // Bitmap is the shape Qt reports for a cursor made from a picture.
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BitmapCursor);
    EXPECT_FALSE(QGuiApplication::overrideCursor()->pixmap().isNull());
    VLAccountHUD::showFailure(login, QStringLiteral("!"));
    // Null means that Qt's stack of override cursors is empty. Had the spinner pushed its cursor
    // twice and popped it once, the failure notice would still leave one behind and this would
    // fail.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Covers three ways a site may be set: with a scheme, which is kept; as a bare host, which gets
// https; and blank, where a single space counts as not set and the address stays empty.
TEST_F(AccountScreensTest, LinksToTheServicesPagesAreDisabledWithoutTheirSites)
{
    const struct {
        const char *passportSite;
        const char *userSite;
        const char *recoverAddress;
        const char *agreementAddress;
    } cases[] = {
        { "http://passport.test", "https://user.test", "http://passport.test/new/recover.html",
            "https://user.test/convention.html" },
        { "passport.test", "user.test", "https://passport.test/new/recover.html",
            "https://user.test/convention.html" },
        { "", " ", "", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.passportSite);
        // Both domain variants get the same site, so the expected address does not depend on which
        // of them the screen reads.
        VLServiceSettings::setOverride("passportSiteHostCom", QString::fromLatin1(c.passportSite));
        VLServiceSettings::setOverride("passportSiteHostCn", QString::fromLatin1(c.passportSite));
        VLServiceSettings::setOverride("userSiteHost", QString::fromLatin1(c.userSite));
        EXPECT_EQ(VLLoginViewController::recoverPasswordAddress(), QString::fromLatin1(c.recoverAddress));
        EXPECT_EQ(VLUserAgreementViewController::agreementAddress(), QString::fromLatin1(c.agreementAddress));

        VLLoginViewController *login = openSignIn();
        auto *forgot = login->findChild<QAbstractButton *>(QStringLiteral("forgotPassword"));
        ASSERT_NE(forgot, nullptr);
        // Tests the first character of the expected address: an empty string starts with its
        // terminator, so the link must then be disabled.
        EXPECT_EQ(forgot->isEnabled(), *c.recoverAddress != 0);
        // A link is drawn as one (blue) only when it leads somewhere.
        EXPECT_EQ(drawsLinkBlue(forgot), forgot->isEnabled());
        auto *form = open(new VLRegisterEmailViewController);
        auto *agreement = form->findChild<QAbstractButton *>(QStringLiteral("agreementLink"));
        ASSERT_NE(agreement, nullptr);
        EXPECT_EQ(agreement->isEnabled(), *c.agreementAddress != 0);
        EXPECT_EQ(drawsLinkBlue(agreement), agreement->isEnabled());
        QTest::mouseClick(agreement, Qt::LeftButton);
        // The agreement opens as a second screen on the stack. A click on the disabled link must
        // leave the form alone there, hence 1.
        EXPECT_EQ(nav->count(), *c.agreementAddress != 0 ? 2 : 1);
    }
}

// The account is one that passes the check on the form, so the password alone decides. Lengths 6
// and 20 are sent, 5 and 21 are refused. Six spaces are long enough yet reported as empty, so
// blankness is checked before length.
TEST_F(AccountScreensTest, SignInChecksThePasswordLength)
{
    struct Case {
        QString password;
        const char *key; // null: sent
    };
    const Case cases[] = {
        { "      ", "account_empty_password" },
        { "12345", "account_incorrect_password" },
        { "123456", nullptr },
        { QString(20, 'p'), nullptr },
        { QString(21, 'p'), "account_incorrect_password" },
    };
    VLLoginViewController *login = openSignIn();
    for (const Case &c : cases) {
        type(login->account(), "12345");
        type(login->password(), c.password);
        QTest::keyClick(login->password(), Qt::Key_Return);
        EXPECT_EQ(notice(login), tr(c.key ? c.key : "account_logining")) << c.password.toStdString();
        // Let an answer come before the next case.
        if (!c.key) {
            EXPECT_TRUE(VLWait::waitFor([&] { return notice(login) != tr("account_logining"); }));
        }
    }
}

// Walks through the three states the boxes can reach: both ticked gives 2, saving alone gives 1,
// neither gives 0. Automatic sign-in without a saved password cannot be reached by clicking,
// because each click that would lead there moves the other box too.
TEST_F(AccountScreensTest, TheBoxesAreCoupledAndChooseTheOption)
{
    VLLoginViewController *login = openSignIn();
    VLCheckBox *autoLogin = login->autoLoginCheckBox();
    VLCheckBox *save = login->savePasswordCheckBox();
    EXPECT_TRUE(autoLogin->isSelected());
    EXPECT_TRUE(save->isSelected());
    EXPECT_EQ(login->loginOption(), 2);

    QTest::mouseClick(save, Qt::LeftButton); // unticking save unticks automatic sign-in
    EXPECT_FALSE(save->isSelected());
    EXPECT_FALSE(autoLogin->isSelected());
    EXPECT_EQ(login->loginOption(), 0);

    QTest::mouseClick(autoLogin, Qt::LeftButton); // ticking automatic sign-in ticks save
    EXPECT_TRUE(autoLogin->isSelected());
    EXPECT_TRUE(save->isSelected());
    EXPECT_EQ(login->loginOption(), 2);

    // The coupling runs one way here: giving up automatic sign-in keeps the password saved.
    QTest::mouseClick(autoLogin, Qt::LeftButton);
    EXPECT_FALSE(autoLogin->isSelected());
    EXPECT_TRUE(save->isSelected());
    EXPECT_EQ(login->loginOption(), 1);
}

// Feeds the form canned refusals and checks that the code in the body picks the text. A code
// without a text of its own (105) and a body without a code both fall back to the unknown error.
TEST_F(AccountScreensTest, RefusalsShowTheTextOfTheirCode)
{
    struct Case {
        QByteArray body;
        const char *key;
    };
    const Case cases[] = {
        { R"({"result":6})", "account_login_server_internal_error" },
        { R"({"result":7})", "account_login_server_protocol_error" },
        { R"({"result":102})", "account_login_server_password_error" },
        { R"({"result":103})", "account_login_server_username_not_exist_error" },
        { R"({"result":104})", "account_login_server_client_version_error" },
        { R"({"result":107})", "account_login_server_other_domain_error" },
        { R"({"result":108})", "account_login_server_mobile_format_error" },
        { R"({"result":109})", "account_login_server_mobile_not_exist_error" },
        { R"({"result":105})", "account_unknown_server_error" },
        { R"({"message":"no code"})", "account_unknown_server_error" },
    };
    VLLoginViewController *login = openSignIn();
    for (const Case &c : cases) {
        service.setLoginAnswer(c.body);
        type(login->account(), "13800000000");
        type(login->password(), "secret1");
        // Puts the focus on the password before each attempt, so that finding it on the account
        // field for code 108 proves that the screen moved it there.
        login->password()->setFocus();
        QTest::keyClick(login->password(), Qt::Key_Return);
        ASSERT_TRUE(VLWait::waitFor([&] { return notice(login) != tr("account_logining"); }))
            << c.body.data();
        EXPECT_EQ(notice(login), tr(c.key)) << c.body.data();
        // The form keeps what was typed.
        EXPECT_EQ(login->account()->text(), "13800000000");
        EXPECT_EQ(login->password()->text(), "secret1");
        // Only the body with the mobile format error contains these digits. For that one the
        // screen leads the person back to the start of the account field to correct it.
        if (QByteArray(c.body).contains("108")) {
            EXPECT_EQ(nav->focusWidget(), login->account());
            EXPECT_EQ(login->account()->cursorPosition(), 0);
        }
    }
    // A request that never reaches the service.
    service.stop();
    // The password is not typed again: a refused form keeps its fields, so the one from the last
    // case is still there. The same holds for the attempt without a service below.
    type(login->account(), "13800000000");
    QTest::keyClick(login->password(), Qt::Key_Return);
    ASSERT_TRUE(VLWait::waitFor([&] { return notice(login) != tr("account_logining"); }));
    EXPECT_EQ(notice(login), tr("network_error"));
    // No account service set up at all: no network would help, and the notice says what is
    // missing.
    VLServiceSettings::setOverride("accountHostCom", QString(""));
    // Both domain variants are emptied, because a host left in either one could still be used and
    // would give a network error instead.
    VLServiceSettings::setOverride("accountHostCn", QString(""));
    type(login->account(), "13800000001");
    QTest::keyClick(login->password(), Qt::Key_Return);
    // The network error of the attempt before may still be on show, so it is ruled out along with
    // the progress text and the gap between two notices. What ends the wait is a notice that
    // belongs to this attempt.
    ASSERT_TRUE(VLWait::waitFor([&] {
        return !notice(login).isEmpty() && notice(login) != tr("account_logining")
            && notice(login) != tr("network_error");
    })) << notice(login).toStdString();
    EXPECT_EQ(notice(login), tr("account_service_not_set"));
}

// Signing in with option 2 stores the password, and the sign-out with false leaves the stored user
// in place. Return in the account field then triggers the lookup, tried with an unknown name, with
// the automatic box off and with it on.
TEST_F(AccountScreensTest, TheSavedPasswordIsFilledOnlyWithAutomaticSignIn)
{
    service.addAccount("me@example.com", "secret1");
    ASSERT_TRUE(signInThroughManager("me@example.com", "secret1", 2));
    VLAccountManager::sharedInstance()->logoutAndClearUserData(false);

    VLLoginViewController *login = openSignIn();
    type(login->account(), "someone@example.com");
    QTest::keyClick(login->account(), Qt::Key_Return);
    EXPECT_EQ(login->password()->text(), ""); // a name the cache does not know

    type(login->account(), "me@example.com");
    login->autoLoginCheckBox()->setSelected(false);
    QTest::keyClick(login->account(), Qt::Key_Return);
    EXPECT_EQ(login->password()->text(), "");

    login->autoLoginCheckBox()->setSelected(true);
    QTest::keyClick(login->account(), Qt::Key_Return);
    EXPECT_EQ(login->password()->text(), "secret1");
    // With the password filled in, the focus moves on to its field, so a second Return can submit
    // the form.
    EXPECT_EQ(nav->focusWidget(), login->password());
}

// The texts of the account notices in the order a person saw them: each notice's text as its
// label paints, repeats left out.
class AccountNoticeRecorder : public QObject {
public:
    // Installed on the application, the filter sees the events of all widgets, including notices
    // created later. It starts recording at construction, so a test makes it just before the
    // action whose notices it wants to see.
    AccountNoticeRecorder() { qApp->installEventFilter(this); }
    ~AccountNoticeRecorder() override { qApp->removeEventFilter(this); }
    QStringList seen;

protected:
    // Watches paint events instead of polling the HUD, so a notice that comes and goes between two
    // looks is still caught. It returns false throughout, as true would swallow the event and
    // leave the label unpainted.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *label = event->type() == QEvent::Paint ? qobject_cast<QLabel *>(watched) : nullptr;
        if (!label || label->text().isEmpty())
            return false;
        // Walks up the parents, because a label may sit at any depth inside the HUD. Labels of the
        // screens themselves reach the top without meeting one and are not recorded.
        for (QObject *up = label->parent(); up; up = up->parent()) {
            if (qobject_cast<VLAccountHUD *>(up)) {
                // One notice is painted many times, so only a change of text is added. Painting A,
                // A, B, A gives A, B, A: a notice that comes back later does count again.
                if (seen.isEmpty() || seen.last() != label->text())
                    seen.append(label->text());
                break;
            }
        }
        return false;
    }
};

// Both attempts use the same form, so the second also shows that a refusal leaves it working. Each
// must produce exactly two notices, the progress text and then the answer.
TEST_F(AccountScreensTest, SignInShowsProgressUntilTheAnswerAndNoNetworkErrorBefore)
{
    service.addAccount("me@example.com", "secret1");
    struct Case {
        const char *password;
        const char *answer;
    };
    // A refusal first: the first request of the program is the one most likely to go wrong.
    const Case cases[] = {
        { "wrong12", "account_login_server_password_error" },
        { "secret1", "account_login_success" },
    };
    VLLoginViewController *login = openSignIn();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password);
        // The refusal of the first round must be gone before the new recorder starts, or its next
        // repaint would be recorded as the first notice of the second round.
        ASSERT_TRUE(VLWait::waitFor([&] { return notice(login).isEmpty(); }));
        AccountNoticeRecorder notices;
        // A slow answer: the wait is where a wrong notice would show.
        service.injectDelay("/com/v2/login", 1500);
        type(login->account(), "me@example.com");
        type(login->password(), c.password);
        QTest::keyClick(login->password(), Qt::Key_Return);
        // Asks the recorder rather than the HUD, since the answer's notice may have vanished by
        // the time of the look. The long bound is for the successful case, which opens the user's
        // database before it reports.
        ASSERT_TRUE(VLWait::waitFor([&] { return notices.seen.contains(tr(c.answer)); }, kSignInDeadlineMs));
        // The notice stays a while: nothing else may follow it meanwhile.
        ASSERT_TRUE(VLWait::waitFor([&] { return notice(login).isEmpty(); }));
        EXPECT_EQ(notices.seen, QStringList({ tr("account_logining"), tr(c.answer) }));
        EXPECT_FALSE(notices.seen.contains(tr("network_error")));
    }
    // The refusal added no screen; the success put the account page on top of the form.
    EXPECT_EQ(nav->count(), 2);
}

// Follows one user in and out through the screens. Signing out does not go back down the stack: it
// puts a new sign-in form on top of the account page, which must from then on ignore profile
// changes.
TEST_F(AccountScreensTest, SignInLeadsToTheAccountPageAndSignOutBack)
{
    const qint64 uid = service.addAccount("me@example.com", "secret1");
    VLLoginViewController *login = openSignIn();
    type(login->account(), "me@example.com");
    type(login->password(), "secret1");
    // What the notice said, not what it says when the test looks: on a busy machine it may already
    // have gone.
    AccountNoticeRecorder notices;
    QTest::keyClick(login->password(), Qt::Key_Return);
    ASSERT_TRUE(VLWait::waitFor([&] { return nav->count() == 2; }, kSignInDeadlineMs));
    EXPECT_TRUE(VLWait::waitFor([&] { return notices.seen.contains(tr("account_login_success")); }))
        << notices.seen.join(" | ").toStdString();
    EXPECT_EQ(VLAccountManager::sharedInstance()->currentUserID(), uid);
    EXPECT_EQ(VLAccountCache::autoLoginUid(), uid); // both boxes ticked: option 2

    auto *page = qobject_cast<AccountDetailViewController *>(nav->topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->userNameLabel()->text(), "me@example.com");
    EXPECT_EQ(nav->titleLabel()->text(), tr("account_detail_view_title"));

    ASSERT_TRUE(VLWait::waitFor([&] { return notice(login).isEmpty(); })); // the notice keeps clicks away
    QTest::mouseClick(page->logoutButton(), Qt::LeftButton);
    EXPECT_TRUE(VLAccountManager::sharedInstance()->isDefaultUser());
    ASSERT_EQ(nav->count(), 3); // sign-in, the page beneath, the new sign-in on top
    EXPECT_TRUE(qobject_cast<VLLoginViewController *>(nav->topViewController()));
    EXPECT_FALSE(page->isVisible());
    // The cached user stays.
    EXPECT_TRUE(VLAccountCache::userFromCacheWithUserName("me@example.com").has_value());
    // A profile change while covered does not reach the page.
    EXPECT_FALSE(page->currentUser().has_value());
    VLNotificationCenter::defaultCenter().post(VLAccountProfileUpdatedNotification);
    EXPECT_FALSE(page->currentUser().has_value());
}

// The first three lines fix the arithmetic: at level 2 the next level is reached at 30, so 20
// leaves 10, and 40 gives -10 because the result is not cut off at zero. A new account at level 0
// has 6 to go, which the label then has to mention.
TEST_F(AccountScreensTest, TheAccountPageShowsLevelAndTimeToTheNextLevel)
{
    EXPECT_EQ(AccountDetailViewController::timeToNextLevel(2, 20), 10);
    EXPECT_EQ(AccountDetailViewController::timeToNextLevel(2, 40), -10);
    EXPECT_EQ(AccountDetailViewController::timeToNextLevel(0, 0), 6);

    service.addAccount("me@example.com", "secret1");
    ASSERT_TRUE(signInThroughManager("me@example.com", "secret1", 0));
    auto *page = open(new AccountDetailViewController);
    EXPECT_EQ(page->levelView()->level(), 0);
    EXPECT_TRUE(page->nextLevelLabel()->text().contains(QStringLiteral("6")))
        << page->nextLevelLabel()->text().toStdString();
    EXPECT_EQ(page->avatarView()->editLabel()->text(), tr("edit"));
}

// A sun stands for 16 levels, a moon for 4 and a star for 1, with the largest taken first: 37 = 2
// x 16 + 1 x 4 + 1. Each icon takes 16 pixels and the text 40, so the four icons of level 37 give
// 4 x 16 + 40 = 104.
TEST_F(AccountScreensTest, LevelBadgesCountSunsMoonsAndStars)
{
    struct Case {
        int level;
        int suns, moons, stars;
        int width;
        QString text;
    };
    const Case cases[] = {
        { 0, 0, 0, 0, 40, "  0" },
        { 3, 0, 0, 3, 88, "    3" },
        { 16, 1, 0, 0, 56, "    16" },
        { 37, 2, 1, 1, 104, "    37" },
    };
    for (const Case &c : cases) {
        UserLevelView badge(c.level, false);
        const QStringList icons = badge.iconNames();
        EXPECT_EQ(icons.count("Account_Icon_Sun"), c.suns) << c.level;
        EXPECT_EQ(icons.count("Account_Icon_Moon"), c.moons) << c.level;
        EXPECT_EQ(icons.count("Account_Icon_Star"), c.stars) << c.level;
        EXPECT_EQ(badge.width(), c.width) << c.level;
        EXPECT_EQ(badge.textLabel()->text(), c.text) << c.level;
        // The text starts right after the last icon, so level 0 without icons has it at the left
        // edge.
        EXPECT_EQ(badge.textLabel()->x(), 16 * int(icons.size()));
        // Icons first: suns, then moons, then stars.
        QStringList sorted = icons;
        // Compares the icons with a copy of themselves sorted by rank: the two are equal only if
        // the badge already had them in order. The sort is stable, so icons of one kind cannot
        // cause a difference.
        std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
            auto rank = [](const QString &n) { return n.endsWith("Sun") ? 0 : n.endsWith("Moon") ? 1 : 2; };
            return rank(a) < rank(b);
        });
        EXPECT_EQ(icons, sorted);
    }
    // The prefix widens only the text: the same four icons take 64 of the 129 pixels, which leaves
    // 65 instead of 40.
    UserLevelView prefixed(37, true);
    EXPECT_EQ(prefixed.width(), 129);
    EXPECT_EQ(prefixed.textLabel()->font().pixelSize(), 12);
    EXPECT_EQ(prefixed.textLabel()->text(), QStringLiteral("  %1  37").arg(tr("account_level")));
}

// A picture of one opaque colour makes the effects easy to tell apart: the size shows the scaling
// to 58 x 58, the clear corner shows the mask, and the unchanged centre shows that the mask leaves
// the inside alone.
TEST_F(AccountScreensTest, TheAvatarIsMaskedToItsRoundShape)
{
    QImage red(100, 100, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QImage masked = UserAvatarView::maskedAvatar(red);
    ASSERT_EQ(masked.size(), QSize(58, 58));
    EXPECT_EQ(qAlpha(masked.pixel(0, 0)), 0); // a corner lies outside the circle
    EXPECT_EQ(QColor(masked.pixel(29, 29)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(masked.pixel(29, 29)), 255);
}

// The transformation is stored as orientation data beside the pixels, as a camera held sideways
// does, so the pixels keep the given size. The path is returned so that the call can stand
// directly in an argument.
QString writeJpeg(const QString &path, QSize size, QImageIOHandler::Transformations transformation = {})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QImageWriter writer(path, "jpeg");
    writer.setTransformation(transformation);
    writer.write(image);
    return path;
}

// The longer side is brought to 960 and the other follows: 960 x 1280 shrinks by 0.75 to 720 x
// 960, and 960 x 700 stays as it is. The last case is stored as 1920 x 1080 but stands upright as
// 1080 x 1920, which halves to 540 x 960.
TEST_F(AccountScreensTest, AvatarsAreTurnedUprightAndScaledToTheirLongerSide)
{
    struct Case {
        QSize stored;
        QImageIOHandler::Transformations transformation;
        QSize uploaded;
    };
    const Case cases[] = {
        { { 1920, 1080 }, {}, { 960, 540 } },
        { { 960, 1280 }, {}, { 720, 960 } },
        { { 1000, 1000 }, {}, { 960, 960 } }, // squares too
        { { 960, 700 }, {}, { 960, 700 } },
        { { 1920, 1080 }, QImageIOHandler::TransformationRotate90, { 540, 960 } },
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString path
            = writeJpeg(homePath() + QStringLiteral("/pick%1.jpg").arg(n++), c.stored, c.transformation);
        const QByteArray jpeg = AccountDetailViewController::avatarJpegFromFile(path);
        QBuffer buffer;
        buffer.setData(jpeg);
        QImageReader reader(&buffer, "jpeg");
        // The reader is not told to apply an orientation, so this is the size of the pixels as
        // stored. It matches for the turned picture only if the pixels themselves were turned, not
        // if the orientation was merely passed on.
        EXPECT_EQ(reader.size(), c.uploaded) << c.stored.width() << "x" << c.stored.height();
    }
    // A file that cannot be read gives empty bytes, which a caller can test for before it uploads
    // anything.
    EXPECT_TRUE(AccountDetailViewController::avatarJpegFromFile(homePath() + "/missing.jpg").isEmpty());
}

// The cover blocks the page during an upload, so it has to go on both ways out: when the new
// picture arrives and when the service refuses it. The refusal comes with HTTP status 200 and a
// code in the body, so the status alone would look like a success.
TEST_F(AccountScreensTest, AFailedUploadTakesTheCoverAwayWithAnAlert)
{
    service.addAccount("me@example.com", "secret1");
    ASSERT_TRUE(signInThroughManager("me@example.com", "secret1", 0));
    auto *page = open(new AccountDetailViewController);

    // The new picture arriving takes the cover away.
    page->showWaitingView();
    ASSERT_NE(page->waitingView(), nullptr);
    // The cover spans the whole page, so no control beneath it can be clicked meanwhile.
    EXPECT_EQ(page->waitingView()->geometry(), page->rect());
    VLNotificationCenter::defaultCenter().post(VLAccountAvatarDownloadedNotification);
    EXPECT_EQ(page->waitingView(), nullptr);

    // A refused upload: the cover goes and the alert says so.
    service.setAnswer("/uploadavatar",
        VLFakeHttpResponse::text(200, R"({"code":4,"message":"image_error"})", "application/json"));
    page->imagePickerDidFinishPickingFile(writeJpeg(homePath() + "/pick.jpg", { 200, 100 }));
    // Already there when the call returns, before any answer can have been handled; without this
    // check the wait below could pass because no cover was ever shown.
    ASSERT_NE(page->waitingView(), nullptr);
    ASSERT_TRUE(VLWait::waitFor([&] { return page->waitingView() == nullptr; }));
    QMessageBox *box = nullptr;
    // The alert may open after the cover has gone, hence a wait of its own. It is a top-level
    // window and not a child of the page in the stack, so it is looked for among the application's
    // windows, leaving out hidden ones.
    ASSERT_TRUE(VLWait::waitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
                box = b;
        return box != nullptr;
    }));
    EXPECT_EQ(box->informativeText(), "upload avatar failed.");
}

TEST_F(AccountScreensTest, EmailSignUpChecksTheFormAndNeedsTheAgreement)
{
    struct Case {
        QString address;
        QString password;
        const char *key;
    };
    // Where the notice blames the password, the address has passed: this holds for the addresses
    // without a dot and with one at the end. A blank password is reported as empty, while 5 and 21
    // characters are reported as incorrect.
    const Case cases[] = {
        { " ", "secret1", "account_empty_username" },
        { "a b@c.com", "secret1", "account_register_incorrect_email" },
        { "a@b.com ", "secret1", "account_register_incorrect_email" },
        { "a@b", "   ", "account_empty_password" }, // no dot needed here
        { "a@b.", "12345", "account_incorrect_password" },
        { "a@b.com", QString(21, 'x'), "account_incorrect_password" },
        { "a@b.com", "secret1", "account_registering" },
    };
    service.addAccount("a@b.com", "secret1"); // every sent form is refused: the form stays
    auto *form = open(new VLRegisterEmailViewController);
    for (const Case &c : cases) {
        type(form->account(), c.address);
        type(form->password(), c.password);
        QTest::keyClick(form->password(), Qt::Key_Return);
        EXPECT_EQ(notice(form), tr(c.key)) << c.address.toStdString();
        // Passes at once for rows refused on the form. For the row that was sent it waits for the
        // answer, which would otherwise turn up while the agreement box is being tested.
        ASSERT_TRUE(VLWait::waitFor([&] { return notice(form) != tr("account_registering"); }));
    }

    // The agreement box: unticked, the button is off and Return does not register.
    ASSERT_TRUE(VLWait::waitFor([&] { return notice(form).isEmpty(); }, 3000));
    EXPECT_TRUE(form->checkboxBtn()->isSelected());
    QTest::mouseClick(form->checkboxBtn(), Qt::LeftButton);
    EXPECT_FALSE(form->checkboxBtn()->isSelected());
    EXPECT_FALSE(form->registerBtn()->isEnabled());
    type(form->account(), "a@b.com");
    type(form->password(), "secret1");
    QTest::keyClick(form->password(), Qt::Key_Return);
    // Return must do nothing at all here, neither send nor complain. This can be seen only because
    // the notice of the last case was waited out before the box was unticked.
    EXPECT_EQ(notice(form), QString());
    QTest::mouseClick(form->checkboxBtn(), Qt::LeftButton);
    EXPECT_TRUE(form->registerBtn()->isEnabled());
    QTest::keyClick(form->password(), Qt::Key_Return);
    EXPECT_EQ(notice(form), tr("account_registering"));
    // Lets the last request end before the test does, so that its answer does not meet a screen
    // that is being torn down.
    ASSERT_TRUE(VLWait::waitFor([&] { return notice(form) != tr("account_registering"); }));
}

// Calls the check directly, without a screen. For country code 86 a number needs 11 digits and one
// of the listed beginnings: 12 is refused, and so are 10 or 12 digits after a good beginning. For
// other countries only a blank number is refused, and even words are left for the service to
// judge.
TEST_F(AccountScreensTest, MobileNumbersOfChinaAreCheckedLocally)
{
    struct Case {
        QString number;
        QString code;
        const char *key; // null: sent
    };
    const Case cases[] = {
        { "13800000000", "86", nullptr },
        { "14800000000", "86", nullptr },
        { "15800000000", "86", nullptr },
        { "18800000000", "86", nullptr },
        { "12800000000", "86", "account_register_server_mobile_error" },
        { "1380000000", "86", "account_register_server_mobile_error" },
        { "138000000000", "86", "account_register_server_mobile_error" },
        { "call me", "1", nullptr },
        { " \t", "1", "account_register_empty_mobile" },
    };
    for (const Case &c : cases) {
        const QString key = VLRegisterPhoneViewController::validationFailureKey(c.number, c.code);
        // An empty key means that no fault was found. A null QString compares equal to an empty
        // one, so either form of that answer passes.
        EXPECT_EQ(key, c.key ? QString::fromLatin1(c.key) : QString()) << c.number.toStdString();
    }
}

// Plays the service's guess of the country by hand through didReceiveData(). The name is matched
// without regard to case, an unknown one falls back to the first row, and an answer marked as
// failed changes nothing. Once the person has picked a country, later guesses are ignored.
TEST_F(AccountScreensTest, TheCountryIsPresetUntilTheUserPicksOne)
{
    auto *step1 = open(new VLRegisterPhoneViewController);
    EXPECT_EQ(step1->chooseCountryBtn()->text(), "China"); // the default
    EXPECT_EQ(step1->selectedCountryCode(), "86");
    step1->didReceiveData({ { "result", true }, { "name", "Japan" } });
    EXPECT_EQ(step1->chooseCountryBtn()->text(), "Japan");
    step1->didReceiveData({ { "result", true }, { "name", "cHiNa" } });
    EXPECT_EQ(step1->selectedCountryCode(), "86");
    step1->didReceiveData({ { "result", true }, { "name", "Atlantis" } });
    EXPECT_EQ(step1->countryPicker()->currentRow(), 0);
    EXPECT_EQ(step1->chooseCountryBtn()->text(), step1->countryPicker()->item(0)->text());
    step1->didReceiveData({ { "result", false }, { "name", "Japan" } });
    EXPECT_EQ(step1->countryPicker()->currentRow(), 0);

    // Clicks by position and childAt() depend on a window that is shown and laid out, so the test
    // waits for that before it uses the mouse.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
    QTest::mouseClick(step1->chooseCountryBtn(), Qt::LeftButton);
    // Serves the failure message only: it names the widget lying on top at the button's centre,
    // which would have caught the click in its place.
    const QWidget *hit = nav->childAt(
        step1->chooseCountryBtn()->mapTo(nav.get(), step1->chooseCountryBtn()->rect().center()));
    // Taken before the slot is called directly, so that it speaks for the click alone. The message
    // then prints the visibility after the direct call, which tells a click that missed its button
    // from a slot that does not open the picker.
    const bool shownByClick = step1->countryPicker()->isVisible();
    step1->chooseCountryButtonClick();
    ASSERT_TRUE(shownByClick) << step1->countryPicker()->isVisible() << " "
                              << (hit ? hit->metaObject()->className() : "none") << " "
                              << (hit ? hit->objectName().toStdString() : "");
    QListWidgetItem *france = step1->countryPicker()->findItems("France", Qt::MatchExactly).value(0);
    ASSERT_NE(france, nullptr);
    // visualItemRect() answers in the coordinates of the viewport, so the click has to go there
    // and not to the list widget around it.
    QTest::mouseClick(step1->countryPicker()->viewport(), Qt::LeftButton, {},
        step1->countryPicker()->visualItemRect(france).center());
    EXPECT_EQ(step1->chooseCountryBtn()->text(), "France");
    EXPECT_EQ(step1->selectedCountryCode(), "33");
    // A late answer of the service must not undo what the person chose.
    step1->didReceiveData({ { "result", true }, { "name", "China" } });
    EXPECT_EQ(step1->chooseCountryBtn()->text(), "France");
    // Typing the number puts the picker away.
    step1->phoneNum()->setFocus();
    EXPECT_FALSE(step1->countryPicker()->isVisible());
}

// Step 1 asks for a code, step 2 opens, and going back shows step 1 while the countdown still
// runs. Until it ends, neither the button nor Return may ask for another code, and the bar offers
// the way forward to step 2 instead.
TEST_F(AccountScreensTest, TheCountdownIsShownAgainOnReturnAndHoldsBackReturn)
{
    VLAccountEngine *engine = VLAccountEngine::sharedInstance();
    // The interval is shortened from 1000 to 40, so the countdown runs 25 times faster. The engine
    // is shared by the whole process, which is why the test puts 1000 back at its end.
    engine->setTimerIntervalForTesting(40);
    auto *step1 = open(new VLRegisterPhoneViewController);
    type(step1->phoneNum(), "13800000000");
    QTest::keyClick(step1->phoneNum(), Qt::Key_Return);
    EXPECT_EQ(notice(step1), tr("account_register_mobile_verify_code_fetching"));
    EXPECT_EQ(engine->registerPhoneNumber(), "13800000000");
    EXPECT_EQ(engine->registerCountryCode(), "86");
    ASSERT_TRUE(
        VLWait::waitFor([&] { return notice(step1) != tr("account_register_mobile_verify_code_fetching"); }));

    // The service sent the code: the countdown starts and step 2 shows the number.
    ASSERT_TRUE(VLWait::waitFor([&] { return nav->count() == 2; }));
    auto *step2 = qobject_cast<VLVerifyCodeViewController *>(nav->topViewController());
    ASSERT_NE(step2, nullptr);
    EXPECT_TRUE(step2->textView()->text().contains("13800000000"));
    EXPECT_TRUE(step2->textView()->text().contains("86"));
    // Return with no code typed gives a prompt on step 2 and leaves that screen on top, so the pop
    // below returns to step 1.
    QTest::keyClick(step2->verifyCode(), Qt::Key_Return);
    EXPECT_EQ(notice(step2), tr("account_register_mobile_verify_code_prompt"));
    nav->popViewController();

    // Back on step 1 while it runs: the button waits, the bar offers the way on, Return waits too.
    ASSERT_TRUE(
        VLWait::waitFor([&] { return engine->leftSecondsCount() > 0 && engine->leftSecondsCount() < 59; }));
    EXPECT_FALSE(step1->getVerifyCodeBtn()->isEnabled());
    ASSERT_NE(step1->goOnButton(), nullptr);
    EXPECT_TRUE(step1->goOnButton()->isVisible());
    // A refused Return may leave the HUD as it was or show none. What it must not do is bring up a
    // new one with a text, above all the one that says a code is being fetched.
    VLAccountHUD *before = VLAccountHUD::current(step1);
    QTest::keyClick(step1->phoneNum(), Qt::Key_Return);
    EXPECT_TRUE(VLAccountHUD::current(step1) == before || notice(step1).isEmpty());
    EXPECT_NE(notice(step1), tr("account_register_mobile_verify_code_fetching"));

    ASSERT_TRUE(VLWait::waitFor([&] { return step1->getVerifyCodeBtn()->isEnabled(); }, 10000));
    EXPECT_EQ(step1->getVerifyCodeBtn()->text(), tr("account_register_mobile_get_verify_code"));
    // The way forward exists only during the countdown; once it is over the button is removed and
    // not just hidden.
    EXPECT_EQ(step1->goOnButton(), nullptr);
    engine->setTimerIntervalForTesting(1000);
}

// The top screen of the stack as the type asked for, once it is there.
template <typename Screen> Screen *waitForTop(VLNavigationController *nav)
{
    // The predicate assigns as it tests, so top holds the result of the last look: the screen when
    // the wait succeeded, null when it ran out. That makes the wait's own result redundant, and
    // callers must check for null.
    Screen *top = nullptr;
    VLWait::waitFor([&] { return (top = qobject_cast<Screen *>(nav->topViewController())) != nullptr; });
    return top;
}

// From the sign-in screen through the choice to the sign-up screen its button leads to.
template <typename Screen>
Screen *AccountScreensTest::openSignUp(VLButton *(VLRegisterViewController::*button)() const)
{
    // Takes the way a person takes: sign-in form, choice screen, then the button picked by the
    // caller. Null comes back when either screen fails to appear, for instance when Screen is not
    // the type that button opens.
    QTest::mouseClick(openSignIn()->registerBtn(), Qt::LeftButton);
    auto *choice = waitForTop<VLRegisterViewController>(nav.get());
    if (!choice)
        return nullptr;
    QTest::mouseClick((choice->*button)(), Qt::LeftButton);
    return waitForTop<Screen>(nav.get());
}

TEST_F(AccountScreensTest, EmailSignUpLandsSignedInAndTheNextStartSignsIn)
{
    auto *form = openSignUp<VLRegisterEmailViewController>(&VLRegisterViewController::emailBtn);
    ASSERT_NE(form, nullptr);
    type(form->account(), "new@example.com");
    type(form->password(), "secret1");
    QTest::mouseClick(form->registerBtn(), Qt::LeftButton);

    auto *page = waitForTop<AccountDetailViewController>(nav.get());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(nav->count(), 4); // sign-in, choice, e-mail, page
    // Asks the service's side as well: the uid stored there must be the one the manager signed in
    // with, which a page that merely looks signed in would not prove.
    const std::optional<VLFakeAccountService::Account> made = service.account("new@example.com");
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(VLAccountManager::sharedInstance()->currentUserID(), made->uid);
    EXPECT_EQ(page->userNameLabel()->text(), "new@example.com");
    EXPECT_EQ(VLAccountCache::autoLoginUid(), made->uid);

    // The next start: a new manager signs the remembered account in by itself.
    nav.reset();
    // Throws away the manager and what it held in memory, so the sign-in below has to rest on what
    // was stored. The stack was reset just before, so no screen is left that still refers to the
    // old manager.
    VLSingleton::cleanupOf<VLAccountManager>();
    VLAccountManager::sharedInstance()->initlizedWithVersionAppIdDeviceDeviceTokenPkgType(
        "4.0", "dozodi", QString(40, QLatin1Char('a')), QString(), VLPkgType);
    // Setting up the new manager signs nobody in by itself; that takes the call to autoLogin() on
    // the next line.
    EXPECT_TRUE(VLAccountManager::sharedInstance()->isDefaultUser());
    VLAccountManager::sharedInstance()->autoLogin();
    ASSERT_TRUE(VLWait::waitFor([&] { return !VLAccountManager::sharedInstance()->isDefaultUser(); }));
    EXPECT_EQ(VLAccountManager::sharedInstance()->currentUserID(), made->uid);
}

TEST_F(AccountScreensTest, MobileSignUpWithTheIssuedCodeLandsSignedIn)
{
    // Set before the screen opens, because the answer presets the picker there. Any country other
    // than China would do: China is the default, so its name would not show that an answer had
    // arrived.
    service.setCountryName("Japan");
    auto *step1 = openSignUp<VLRegisterPhoneViewController>(&VLRegisterViewController::phoneNumBtn);
    ASSERT_NE(step1, nullptr);
    // The service's country answer presets the picker.
    ASSERT_TRUE(VLWait::waitFor([&] { return step1->chooseCountryBtn()->text() == "Japan"; }));
    EXPECT_EQ(step1->selectedCountryCode(), "81");

    type(step1->phoneNum(), "9012345678");
    QTest::mouseClick(step1->getVerifyCodeBtn(), Qt::LeftButton);
    auto *step2 = waitForTop<VLVerifyCodeViewController>(nav.get());
    ASSERT_NE(step2, nullptr);
    // Takes the place of the text message: the code is read from the service, filed under country
    // code and number. Step 2 is waited for first, as it opens after the service has issued the
    // code.
    const QString code = service.verificationCode("81", "9012345678");
    ASSERT_FALSE(code.isEmpty());
    type(step2->verifyCode(), code);
    QTest::keyClick(step2->verifyCode(), Qt::Key_Return);

    auto *step3 = waitForTop<VLEnterPasswordViewController>(nav.get());
    ASSERT_NE(step3, nullptr);
    type(step3->password(), "secret1");
    QTest::keyClick(step3->password(), Qt::Key_Return);

    auto *page = waitForTop<AccountDetailViewController>(nav.get());
    ASSERT_NE(page, nullptr);
    // The account is stored under the bare number, without the country code that went with the
    // request for the code.
    const std::optional<VLFakeAccountService::Account> made = service.account("9012345678");
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(VLAccountManager::sharedInstance()->currentUserID(), made->uid);
    EXPECT_EQ(VLAccountCache::autoLoginUid(), made->uid);
    VLAccountEngine::sharedInstance()->setTimerIntervalForTesting(1000);
}

// Follows a picture all the way round: read from a file, scaled, uploaded, downloaded again and
// shown. Both ends are checked, the bytes that the service received and the pixels on the page.
TEST_F(AccountScreensTest, AChangedAvatarReachesTheServiceAndThePage)
{
    service.addAccount("me@example.com", "secret1");
    ASSERT_TRUE(signInThroughManager("me@example.com", "secret1", 0));
    auto *page = open(new AccountDetailViewController);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));

    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    const QString path = homePath() + "/red.jpg";
    ASSERT_TRUE(picture.save(path, "jpeg"));
    page->imagePickerDidFinishPickingFile(path);
    ASSERT_NE(page->waitingView(), nullptr);
    ASSERT_TRUE(VLWait::waitFor([&] { return page->waitingView() == nullptr; }, 15000));
    // The cover also goes away after a failure, so its disappearance alone does not prove that the
    // upload worked.
    EXPECT_FALSE(QApplication::activeModalWidget()); // no failure alert

    // What the service received: the picture scaled to 960 on its longer side.
    QByteArray received;
    for (const VLFakeHttpRequest &request : service.requests()) {
        if (request.path.endsWith("/uploadavatar")) {
            // The base64 text contains characters that are escaped in a form, so it is taken fully
            // decoded. Everything up to the first comma is the header of a data URL and is cut
            // off; without a comma indexOf() gives -1, and mid(0) keeps the whole text.
            const QString data = QUrlQuery(request.form()).queryItemValue("avatar_file", QUrl::FullyDecoded);
            received = QByteArray::fromBase64(data.mid(data.indexOf(',') + 1).toLatin1());
        }
    }
    ASSERT_FALSE(received.isEmpty());
    EXPECT_EQ(QImage::fromData(received, "jpeg").size(), QSize(960, 540));
    // The page shows the picture it downloaded back.
    const QImage shown = page->avatarView()->shownImage();
    ASSERT_FALSE(shown.isNull());
    // The centre is used because the corners lie outside the round mask. The limits below are wide
    // of the painted (200, 30, 30), as JPEG and scaling shift colours a little.
    const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    EXPECT_GT(centre.red(), 150);
    EXPECT_LT(centre.green(), 80);
}

// Widgets a person reads or presses: what must neither overlap a sibling nor cut its text.
bool isControl(const QWidget *w)
{
    // Decorations are told by two marks: they let the mouse through, or their name begins with
    // accountGroup. Such a widget may lie under others on purpose, so a new background needs one
    // of these marks or checkLayout() will report it as overlapping.
    return !w->testAttribute(Qt::WA_TransparentForMouseEvents) && !w->objectName().startsWith("accountGroup");
}

// Returns the text that does not fit, or nothing when it fits or there is none, so that a failed
// check shows the words concerned. Labels with a picture and other kinds of widget come out as
// having no text.
QString cutText(const QWidget *w)
{
    const QFontMetrics metrics(w->font());
    QString text;
    int room = w->width();
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->pixmap().isNull() && !label->text().isEmpty()) {
            // Wrapped text may use several lines, so it is judged by the height it needs at the
            // label's present width and not by the length of one line.
            if (label->wordWrap())
                return label->heightForWidth(label->width()) > label->height() ? label->text() : QString();
            text = label->text();
        }
    } else if (auto *button = qobject_cast<const QAbstractButton *>(w)) {
        text = button->text();
        // Part of the width is not available to the words: a button 100 pixels wide has 92 for its
        // text, a check box 76.
        room = button->width() - (qobject_cast<const QCheckBox *>(w) ? 24 : 8);
    } else if (auto *field = qobject_cast<const QLineEdit *>(w)) {
        // The placeholder is checked and not the content, since typed text scrolls inside the
        // field while a placeholder that is too long is simply cut.
        text = field->placeholderText();
        room = field->width() - 8;
    }
    if (text.isEmpty())
        return QString();
    // The height has two pixels of leeway, as a font's full line height is rarely used by its
    // letters: a line of 18 passes in a widget 16 high and fails in one 15 high.
    const bool fits = metrics.horizontalAdvance(text) <= room && metrics.height() <= w->height() + 2;
    return fits ? QString() : text;
}

void checkLayout(QWidget *root, const QString &name)
{
    const QList<QWidget *> all = root->findChildren<QWidget *>();
    // findChildren() does not include the root itself, so it is added to have its direct children
    // compared too.
    for (QWidget *parent : all + QList<QWidget *> { root }) {
        QList<QWidget *> siblings;
        // Only direct children are compared with one another, because geometry() is relative to
        // the parent and means nothing between different parents. Hidden widgets take no space,
        // and the HUD is meant to lie over the rest.
        for (QWidget *child : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisible() && isControl(child) && !qobject_cast<VLAccountHUD *>(child))
                siblings << child;
        }
        for (int i = 0; i < siblings.size(); ++i) {
            EXPECT_EQ(cutText(siblings[i]), QString())
                << name.toStdString() << ": " << siblings[i]->metaObject()->className() << " "
                << siblings[i]->width() << "x" << siblings[i]->height() << " needs "
                << QFontMetrics(siblings[i]->font()).horizontalAdvance(cutText(siblings[i])) << "x"
                << QFontMetrics(siblings[i]->font()).height();
            // Starting at i + 1 looks at each pair once and never compares a widget with itself.
            for (int j = i + 1; j < siblings.size(); ++j) {
                // Widgets that merely touch do not intersect: one covering x from 0 to 9 and the
                // next starting at 10 are fine.
                EXPECT_FALSE(siblings[i]->geometry().intersects(siblings[j]->geometry()))
                    << name.toStdString() << ": " << siblings[i]->metaObject()->className() << " "
                    << siblings[i]->objectName().toStdString() << " overlaps "
                    << siblings[j]->metaObject()->className() << " "
                    << siblings[j]->objectName().toStdString();
            }
        }
    }
    // The folder is relative to the directory the test runs in. Pictures are saved whether or not
    // the checks passed, under a name that differs for each screen, desktop and language.
    QDir().mkpath(QStringLiteral("artifacts"));
    root->window()->grab().save(QStringLiteral("artifacts/account-%1.png").arg(name));
}

// Each account screen in its sheet on the screens desktops give the browser, in both languages: the sheet
// keeps room for a window manager's frame on a small screen, and every control lies whole inside it, clear of
// the others, with its words in sight.
TEST_F(AccountScreensTest, EachScreenFitsItsSheetOnSmallAndLargeScreens)
{
    // The long name is there to strain the account page, whose name label has to show it without
    // cutting it.
    service.addAccount("someone.with.a.long.name@example.com", "secret1");
    ASSERT_TRUE(signInThroughManager("someone.with.a.long.name@example.com", "secret1", 0));
    QWidget window;
    window.resize(1024, 768);
    window.show();
    // Functions and not widgets, because each of the 42 rounds (7 screens, 3 desktops, 2
    // languages) needs a new screen: it takes its texts in the current language and goes into a
    // sheet that is dismissed afterwards.
    const std::function<QWidget *()> screens[] = {
        [] { return new VLLoginViewController; },
        [] { return new VLRegisterViewController; },
        [] { return new VLRegisterEmailViewController; },
        [] { return new VLRegisterPhoneViewController; },
        [] { return new VLVerifyCodeViewController; },
        [] { return new VLEnterPasswordViewController; },
        [] { return new AccountDetailViewController; },
    };
    // The full sheet is 540 x 620. A desktop 600 pixels high cannot hold that, so the sheet
    // shrinks to 552 and leaves 48 for the window's frame; at 768 the full size fits, and more
    // width does not enlarge it.
    const struct {
        QRect available;
        QSize sheet;
    } desktops[] = {
        { QRect(0, 0, 800, 600), QSize(540, 552) },
        { QRect(0, 0, 1024, 768), QSize(540, 620) },
        { QRect(0, 0, 1366, 768), QSize(540, 620) },
    };
    for (const QString &language : { QStringLiteral("en"), QStringLiteral("zh-Hans") }) {
        // Set before any screen of the round is built, so that texts fetched during construction
        // are already in the right language.
        VLUserDefaults::standardUserDefaults().setObjectForKey(
            QStringList { language }, QStringLiteral("AppleLanguages"));
        for (const auto &desktop : desktops) {
            const QSize size = VLNavigationController::formSheetSizeFor(desktop.available);
            EXPECT_EQ(size, desktop.sheet);
            EXPECT_LE(size.width() + VLWindow::kFrameAllowance.width(), desktop.available.width());
            EXPECT_LE(size.height() + VLWindow::kFrameAllowance.height(), desktop.available.height());
            for (const auto &make : screens) {
                QWidget *screen = make();
                const QString name = QStringLiteral("%1-%2x%3-%4")
                                         .arg(screen->objectName())
                                         .arg(desktop.available.width())
                                         .arg(desktop.available.height())
                                         .arg(language);
                SCOPED_TRACE(name.toStdString());
                auto *sheet = new VLSetNavController(screen);
                sheet->present(&window);
                ASSERT_TRUE(VLWait::waitFor([&] { return screen->isVisible() && screen->width() > 0; }));
                // On the test's own large screen the sheet takes its full size; a desktop's smaller
                // one gives it what formSheetSizeFor() says.
                EXPECT_EQ(sheet->formSheet()->size(), QSize(540, 620));
                // Imposes the smaller size by hand, since the screen the test runs on is large.
                // The controller inside follows its frame, possibly an event later, so the
                // positions are measured only after it has reached the size.
                sheet->formSheet()->resize(size);
                ASSERT_TRUE(VLWait::waitFor([&] { return sheet->size() == size; }));
                // What a person reads or works lies whole in the sheet (lines that run under their
                // group's edge are drawn clipped on purpose).
                const QRect inside = sheet->rect();
                for (QWidget *w : screen->findChildren<QWidget *>()) {
                    const bool readOrWorked = qobject_cast<QAbstractButton *>(w)
                        || qobject_cast<QLineEdit *>(w)
                        || (qobject_cast<QLabel *>(w) && !qobject_cast<QLabel *>(w)->text().isEmpty());
                    if (!w->isVisible() || !readOrWorked || !isControl(w))
                        continue;
                    // Positions are relative to each widget's own parent, so they are translated
                    // to the sheet before being compared with its rectangle. This catches a
                    // control pushed past the edge of the sheet, which the comparison of siblings
                    // in checkLayout() cannot see.
                    const QRect at(w->mapTo(sheet, QPoint(0, 0)), w->size());
                    EXPECT_TRUE(inside.contains(at))
                        << w->metaObject()->className() << " " << w->objectName().toStdString() << " at ("
                        << at.x() << ", " << at.y() << ") " << at.width() << "x" << at.height();
                }
                checkLayout(sheet, name);
                // Takes the sheet off the shared window before the next one is presented there.
                sheet->dismiss();
            }
        }
    }
}

} // namespace
