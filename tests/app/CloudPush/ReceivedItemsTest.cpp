// Items from the user's other device and shares from other people, as the running browser takes
// them: the application with its window, signed in at the account fake, the cloud facade on the
// real engine against the file-sync fake, and the push and transfer fakes announcing and listing
// what the other device sent. Nothing between the push channel and the browser is stood in for.
#include "app/MainPage/VL4PromptViewController.h"
#include "app/MainPage/VLBrowserChrome.h"
#include "app/MainPage/VLBrowserController.h"
#include "app/Utils/VLCustomStatusBar.h"
#include "app/Utils/VLCustomStatusBarManager.h"
#include "app/VLAppDelegate.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/CloudApp/SendFileCloudAppMessageHandler.h"
#include "core/Core/VLCloudTiming.h"
#include "core/Exception/UncaughtExceptionHandler.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLAlertView.h"
#include "platform/VLApplicationEvents.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStringFormat.h"
#include "platform/VLWindow.h"
#include "tests/app/Support/CloudServicesFixture.h"
#include "tests/fakes/VLFakeWebOrigin.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

namespace {

using ReceivedItem = VLFakeTransferService::Item;

const QString kReceiverEmail = QStringLiteral("received@example.com");
const QString kReceiverPassword = QStringLiteral("pw-received");
// Bound of every wait: the engine, the fakes and the databases each sync the disk, which takes
// seconds a sync while other programs write to it; a passing case does not wait for it.
constexpr int kReceiveDeadlineMs = 60000;

class ReceivedItemsTest : public CloudServicesTest<VLCoreTestHome> {
protected:
    ReceivedItemsTest()
        : CloudServicesTest(kReceiverEmail, kReceiverPassword, CloudFakes().withTransferNoticesOnPush())
    { }

    void SetUp() override
    {
        CloudServicesTest::SetUp();
        addCleanup([this] {
            VLNotificationCenter::defaultCenter().removeObserver(this);
            UninstallUncaughtExceptionHandler();
            VLSingleton::reopenAfterTermination();
        });
        VLCustomStatusBarManager::setTiming({ 60000, 60000 }); // messages stay to be read
        ASSERT_TRUE(origin.start());
        origin.route("GET", "/sent", [](const VLFakeHttpRequest &) {
            return VLFakeHttpResponse::text(200,
                "<!DOCTYPE html><html><head><title>Sent page</title></head><body>sent</body></html>",
                "text/html; charset=utf-8");
        });
        ASSERT_TRUE(startCloudServices());
        VLCloudTiming timing;
        timing.pushReconnectMs = 100;
        VLCloudTiming::setForTesting(timing);
        me = CloudServicesUtils::formateDeviceID(AppUtils::deviceId());

        // The first start's welcome is behind this user.
        VL4PromptViewController::writeShowPrompt();
        delegate = std::make_unique<VLAppDelegate>();
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        QCoreApplication::processEvents();
        browser = delegate->browserController();
        ASSERT_NE(browser, nullptr);
    }
    void TearDown() override
    {
        if (delegate)
            delegate->applicationWillTerminate();
        delegate.reset();
        origin.stop();
        VLCloudTiming::resetForTesting();
        VLCustomStatusBarManager::setTiming({});
        CloudServicesTest::TearDown();
    }

    // Signs in as the user; the application follows the account and binds the user's push apps.
    void signIn()
    {
        ASSERT_TRUE(signInAtAccounts(kReceiveDeadlineMs));
        ASSERT_TRUE(VLWait::waitFor(
            [&] { return cloud()->pushUser() == uid && cloud()->isPushEngineOpen(); }, kReceiveDeadlineMs));
    }

    // The other device stores the item in its send storage and tells the service (and, with
    // notify, this device over the push channel).
    void otherSends(const QString &path, const QString &type, const QByteArray &content,
        const std::optional<QString> &screenName, bool notify)
    {
        fileSync.putFile(uid, QStringLiteral("dsnd"), path.mid(1), content);
        transfer.addWaiting(uid, me, ReceivedItem { path, type, other, screenName }, notify);
    }
    static QStringList statusMessages() { return VLCustomStatusBarManager::sharedInstance()->messageArray(); }
    // Another person shares a link with this user.
    void otherPersonShares(const QString &userId, const QString &nickName, const QString &link,
        const QString &message = QStringLiteral("look at this"))
    {
        const QJsonObject share { { "action", "other_transfile" }, { "nickname", nickName },
            { "type", "link" }, { "message", message }, { "link", link } };
        push.sendToAll(QStringLiteral("SyncMessage"),
            { { "user_id", userId }, { "app_id", "usnd" },
                { "message", QString::fromUtf8(QJsonDocument(share).toJson(QJsonDocument::Compact)) } });
    }
    // The questions a person sees in the window.
    QList<QMessageBox *> visibleQuestions() const
    {
        QList<QMessageBox *> visible;
        for (QMessageBox *box : delegate->window()->findChildren<QMessageBox *>()) {
            if (box->isVisible())
                visible << box;
        }
        return visible;
    }
    // The one question on screen once it is about the person named; null when it does not come.
    QMessageBox *waitForQuestionFrom(const QString &nickName) const
    {
        QMessageBox *found = nullptr;
        VLWait::waitFor(
            [&] {
                const QList<QMessageBox *> visible = visibleQuestions();
                found = visible.size() == 1 && visible.first()->windowTitle().contains(nickName)
                    ? visible.first()
                    : nullptr;
                return found != nullptr;
            },
            kReceiveDeadlineMs);
        return found;
    }
    static void answer(QMessageBox *question, const char *button)
    {
        const QString text = VLLocalizedString(QString::fromLatin1(button));
        for (QAbstractButton *candidate : question->buttons()) {
            if (candidate->text() == text) {
                QTest::mouseClick(candidate, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << button;
    }
    // Sent after other notices, this text lands once the push channel has brought them all.
    void waitUntilTheNoticesBeforeArrived(const QString &path)
    {
        const QString name = path.section('/', -1) + ".txt";
        otherSends(path, QStringLiteral("text"), "marker", name, true);
        const QString landed = QDir(AppUtils::VLDownloadFilesPath()).filePath(name);
        ASSERT_TRUE(VLWait::waitFor([&] { return QFileInfo::exists(landed); }, kReceiveDeadlineMs));
    }
    int tabCount() const { return int(browser->controllerNavigators().size()); }

    VLFakeWebOrigin origin;
    QString me;
    const QString other = CloudServicesUtils::formateDeviceID(QStringLiteral("the-other-tablet"));
    std::unique_ptr<VLAppDelegate> delegate;
    VLBrowserController *browser = nullptr;
};

// A link opens in a new selected tab and a text lands in the downloads folder, each said in the
// message strip; both leave the service's waiting list.
TEST_F(ReceivedItemsTest, ALinkOpensInANewTabAndATextLandsInTheDownloads)
{
    signIn();
    const int tabs = tabCount();
    const QString sent = origin.url(QStringLiteral("/sent"));
    otherSends(
        QStringLiteral("/o/20261215000001"), QStringLiteral("link"), sent.toUtf8(), std::nullopt, true);
    ASSERT_TRUE(VLWait::waitFor([&] { return tabCount() == tabs + 1; }, kReceiveDeadlineMs));
    ASSERT_TRUE(VLWait::waitFor(
        [&] {
            const VLViewController *page = browser->selectedController();
            return page && page->url() == sent && !page->isLoading();
        },
        kReceiveDeadlineMs));
    EXPECT_EQ(browser->selectedController()->title(), "Sent page");
    EXPECT_TRUE(statusMessages().contains(VLLocalizedString(QStringLiteral("cloud_push_received_link"))));

    otherSends(QStringLiteral("/o/20261215000002"), QStringLiteral("text"), "words from the other tablet",
        QStringLiteral("note.txt"), true);
    const QString landed = QDir(AppUtils::VLDownloadFilesPath()).filePath(QStringLiteral("note.txt"));
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return VLTestFiles::readFile(landed) == "words from the other tablet"; }, kReceiveDeadlineMs));
    EXPECT_EQ(VLTestFiles::unixMode(landed), 0600);
    ASSERT_TRUE(VLWait::waitFor(
        [&] {
            return statusMessages().contains(VLLocalizedString(QStringLiteral("cloud_push_received_text")));
        },
        kReceiveDeadlineMs));
    EXPECT_TRUE(VLWait::waitFor([&] { return transfer.waiting(uid, me).isEmpty(); }, kReceiveDeadlineMs));
    EXPECT_EQ(tabCount(), tabs + 1) << "a text opens no tab";
}

// A link written in capitals ("HTTP://") opens as the address it is, from the user's device and
// from another person, never as words for the search engine.
TEST_F(ReceivedItemsTest, ALinkInCapitalsOpensAsTheAddressItIs)
{
    signIn();
    const QString sent = origin.url(QStringLiteral("/sent"));
    QString capitals = sent;
    capitals.replace(0, 4, QStringLiteral("HTTP"));
    const auto opened = [&] {
        return VLWait::waitFor(
            [&] {
                const VLViewController *page = browser->selectedController();
                return page && page->url() == sent && !page->isLoading();
            },
            kReceiveDeadlineMs);
    };
    int tabs = tabCount();
    otherSends(
        QStringLiteral("/o/20261215000020"), QStringLiteral("link"), capitals.toUtf8(), std::nullopt, true);
    ASSERT_TRUE(VLWait::waitFor([&] { return tabCount() == tabs + 1; }, kReceiveDeadlineMs));
    EXPECT_TRUE(opened()) << browser->selectedController()->url().toStdString();
    EXPECT_EQ(browser->selectedController()->title(), "Sent page");

    tabs = tabCount();
    otherPersonShares(uid, QStringLiteral("Ann"), capitals);
    QMessageBox *question = waitForQuestionFrom(QStringLiteral("Ann"));
    ASSERT_TRUE(question);
    answer(question, "view");
    ASSERT_EQ(tabCount(), tabs + 1);
    EXPECT_TRUE(opened()) << browser->selectedController()->url().toStdString();
}

// Links from the user's device open by themselves, a few a minute; the others wait, and the
// strip offers to open them.
TEST_F(ReceivedItemsTest, OwnLinksOpenAFewAMinuteAndTheStripOffersTheRest)
{
    signIn();
    const int tabs = tabCount();
    const int perWindow = SendFileCloudAppMessageHandler::kLinksPerWindow;
    constexpr int kMore = 5;
    for (int i = 0; i < perWindow + kMore; ++i) {
        otherSends(QStringLiteral("/o/202612150001%1").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("link"), origin.url(QStringLiteral("/sent")).toUtf8(), std::nullopt, true);
    }
    waitUntilTheNoticesBeforeArrived(QStringLiteral("/o/20261215000199"));
    ASSERT_TRUE(VLWait::waitFor([&] { return tabCount() == tabs + perWindow; }, kReceiveDeadlineMs));
    const QString offer = VLStringWithFormat(
        VLLocalizedString(QStringLiteral("cloud_push_links_waiting")), { QString::number(kMore) });
    ASSERT_TRUE(statusMessages().contains(offer)) << statusMessages().join(" | ").toStdString();
    EXPECT_EQ(tabCount(), tabs + perWindow);

    // The messages before it pass; the person taps the strip while it shows.
    VLCustomStatusBarManager *strip = VLCustomStatusBarManager::sharedInstance();
    while (!strip->messageArray().isEmpty() && strip->messageArray().first() != offer)
        strip->handleTimer();
    ASSERT_TRUE(strip->customBar() && strip->customBar()->isVisible());
    QTest::mouseClick(strip->customBar()->statusButton(), Qt::LeftButton);
    EXPECT_TRUE(VLWait::waitFor([&] { return tabCount() == tabs + perWindow + kMore; }, kReceiveDeadlineMs));
    EXPECT_FALSE(statusMessages().contains(offer));
}

// Texts and images from the user's devices land at the pace links open: a few a minute, the
// others wait for room.
TEST_F(ReceivedItemsTest, OwnTextsAndImagesLandAFewAMinute)
{
    signIn();
    int waitingFiles = -1;
    VLNotificationCenter::defaultCenter().addObserver(this,
        SendFileCloudAppMessageHandler::kReceivedItemsWaitingNotification, [&](const VLNotification &note) {
            waitingFiles = note.userInfo.value(QStringLiteral("files")).toInt();
        });
    const int perWindow = SendFileCloudAppMessageHandler::kLinksPerWindow;
    constexpr int kMore = 4;
    for (int i = 0; i < perWindow + kMore; ++i) {
        const bool image = i % 2 == 1;
        otherSends(QStringLiteral("/o/202612150002%1").arg(i, 2, 10, QLatin1Char('0')),
            image ? QStringLiteral("image") : QStringLiteral("text"), "item " + QByteArray::number(i),
            QStringLiteral("item%1.%2").arg(i).arg(image ? "png" : "txt"), true);
    }
    const QDir downloads(AppUtils::VLDownloadFilesPath());
    const auto landed = [&] { return downloads.entryList({ QStringLiteral("item*") }, QDir::Files).size(); };
    ASSERT_TRUE(
        VLWait::waitFor([&] { return waitingFiles == kMore && landed() == perWindow; }, kReceiveDeadlineMs))
        << waitingFiles << " wait, " << landed() << " landed";
    EXPECT_EQ(cloud()->waitingUserSendCount(), 0);
}

// An item sent while the notice was lost arrives when the browser becomes active again.
TEST_F(ReceivedItemsTest, WhatWaitsArrivesWhenTheBrowserBecomesActive)
{
    signIn();
    // The list fetched when the channel opened has been answered, so only a later fetch finds it.
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return !transfer.forms(QStringLiteral("get")).isEmpty(); }, kReceiveDeadlineMs));
    QCoreApplication::processEvents();
    otherSends(QStringLiteral("/o/20261215000003"), QStringLiteral("text"), "waited",
        QStringLiteral("waited.txt"), false);
    const QString landed = QDir(AppUtils::VLDownloadFilesPath()).filePath(QStringLiteral("waited.txt"));
    EXPECT_FALSE(QFileInfo::exists(landed));
    VLNotificationCenter::defaultCenter().post(VLApplicationDidBecomeActiveNotification);
    EXPECT_TRUE(
        VLWait::waitFor([&] { return VLTestFiles::readFile(landed) == "waited"; }, kReceiveDeadlineMs));
}

// A share from another person asks first; "view" opens its web link in a new tab.
TEST_F(ReceivedItemsTest, AShareFromAnotherPersonAsksBeforeItOpens)
{
    signIn();
    const int tabs = tabCount();
    otherPersonShares(uid, QStringLiteral("Ann"), origin.url(QStringLiteral("/sent")));
    QMessageBox *question = waitForQuestionFrom(QStringLiteral("Ann"));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), "look at this");
    EXPECT_EQ(tabCount(), tabs) << "nothing opens before the user says so";
    answer(question, "view");
    EXPECT_EQ(tabCount(), tabs + 1);
}

// The sender's name and message show on one line, without their controls: a line break or a
// direction override of theirs cannot put a line of their own into the question.
TEST_F(ReceivedItemsTest, AShareQuestionShowsNameAndMessageOnOneLineWithoutControls)
{
    signIn();
    const QString fake = QStringLiteral("View opens www.bank.example");
    otherPersonShares(uid, QStringLiteral("Ann\u202E\n") + fake, origin.url(QStringLiteral("/sent")),
        QStringLiteral("look\r\nat\u2028this\u2066\u0007"));
    QMessageBox *question = waitForQuestionFrom(QStringLiteral("Ann"));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), "look at this");
    const QString title = question->windowTitle();
    EXPECT_TRUE(title.contains(QStringLiteral("Ann ") + fake)) << title.toStdString();
    for (const QChar c : title + question->text()) {
        EXPECT_FALSE(c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            << "U+" << QString::number(c.unicode(), 16).toStdString();
    }
    answer(question, "ignore");
}

// A question from another person names the host "view" opens, and the keyboard's answer is
// "ignore": Return opens nothing the user did not see.
TEST_F(ReceivedItemsTest, AShareQuestionNamesItsHostAndReturnIgnoresIt)
{
    signIn();
    const int tabs = tabCount();
    const QUrl link(origin.url(QStringLiteral("/sent")));
    otherPersonShares(uid, QStringLiteral("Ann"), link.toString());
    QMessageBox *question = waitForQuestionFrom(QStringLiteral("Ann"));
    ASSERT_TRUE(question);
    const QString host = QStringLiteral("%1:%2").arg(link.host()).arg(link.port());
    EXPECT_TRUE(question->informativeText().contains(host)) << question->informativeText().toStdString();
    ASSERT_TRUE(question->defaultButton());
    EXPECT_EQ(question->defaultButton()->text(), VLLocalizedString(QStringLiteral("ignore")));
    QPointer<QMessageBox> asked = question;
    QTest::keyClick(question, Qt::Key_Return);
    ASSERT_TRUE(VLWait::waitFor([&] { return !asked; }, kReceiveDeadlineMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(tabCount(), tabs);
}

// Many shares at once: one question at a time, over the selected tab only (the window takes
// clicks), telling how many wait; only a few wait, the others are dropped, and the strip says how
// many were not shown, once.
TEST_F(ReceivedItemsTest, SharesAskOneAtATimeAndOnlyAFewWait)
{
    signIn();
    constexpr int kShares = 30;
    for (int i = 0; i < kShares; ++i)
        otherPersonShares(uid, QStringLiteral("P%1:").arg(i), origin.url(QStringLiteral("/s%1").arg(i)));
    waitUntilTheNoticesBeforeArrived(QStringLiteral("/o/20261215000010"));

    QMessageBox *question = waitForQuestionFrom(QStringLiteral("P0:"));
    ASSERT_TRUE(question);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the window takes clicks";
    EXPECT_FALSE(question->isWindow());
    EXPECT_TRUE(browser->selectedController()->view()->isAncestorOf(question));
    EXPECT_TRUE(browser->chrome()->tabBarView()->isEnabled());
    const int waiting = SendFileCloudAppMessageHandler::kMaximumWaitingShares;
    EXPECT_TRUE(question->informativeText().contains(QString::number(waiting)))
        << question->informativeText().toStdString();
    const QString notShown
        = VLStringWithFormat(VLLocalizedString(QStringLiteral("cloud_push_shares_dropped")),
            { QString::number(kShares - 1 - waiting) });
    EXPECT_TRUE(VLWait::waitFor([&] { return statusMessages().contains(notShown); }, kReceiveDeadlineMs))
        << statusMessages().join(" | ").toStdString();
    EXPECT_EQ(statusMessages().filter(QStringLiteral("shares")).size(), 1)
        << statusMessages().join(" | ").toStdString();

    // Answered one by one, the waiting ones come in order, each telling what is left.
    for (int i = 1; i <= waiting; ++i) {
        SCOPED_TRACE(i);
        answer(question, "ignore");
        question = waitForQuestionFrom(QStringLiteral("P%1:").arg(i));
        ASSERT_TRUE(question);
        const int left = waiting - i;
        const QStringList lines = question->informativeText().split('\n');
        ASSERT_EQ(lines.size(), left > 0 ? 2 : 1) << "no line of waiting shares once none waits";
        if (left > 0) {
            EXPECT_TRUE(lines.last().contains(QString::number(left)));
        }
    }
    answer(question, "ignore");
    ASSERT_TRUE(VLWait::waitFor([&] { return visibleQuestions().isEmpty(); }, kReceiveDeadlineMs));
    EXPECT_EQ(cloud()->waitingUserSendCount(), 0);
    EXPECT_FALSE(cloud()->isAskingUserSend());
}

// The guest is asked nothing: a share that reaches the guest's binding is dropped, and the first
// question after signing in is about a share made then.
TEST_F(ReceivedItemsTest, TheGuestIsAskedNothing)
{
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return cloud()->pushUser() == QLatin1String("0") && cloud()->isPushEngineOpen(); },
        kReceiveDeadlineMs));
    otherPersonShares(QStringLiteral("0"), QStringLiteral("Mallory"), origin.url(QStringLiteral("/mallory")));
    signIn();
    otherPersonShares(uid, QStringLiteral("Ann"), origin.url(QStringLiteral("/sent")));
    QMessageBox *question = waitForQuestionFrom(QStringLiteral("Ann"));
    ASSERT_TRUE(question) << "the guest's question is still there";
}

// A share addressed to another user id is dropped: the signed-in user is asked only of shares made
// to them.
TEST_F(ReceivedItemsTest, AShareToAnotherUserIsDropped)
{
    signIn();
    const int tabs = tabCount();
    otherPersonShares(
        uid + QStringLiteral("1"), QStringLiteral("Mallory"), origin.url(QStringLiteral("/mallory")));
    otherPersonShares(uid, QStringLiteral("Ann"), origin.url(QStringLiteral("/sent")));
    QMessageBox *question = waitForQuestionFrom(QStringLiteral("Ann"));
    ASSERT_TRUE(question) << "the other user's share was asked";
    answer(question, "ignore");
    ASSERT_TRUE(VLWait::waitFor([&] { return visibleQuestions().isEmpty(); }, kReceiveDeadlineMs));
    EXPECT_EQ(cloud()->waitingUserSendCount(), 0);
    EXPECT_EQ(tabCount(), tabs);
}

} // namespace
