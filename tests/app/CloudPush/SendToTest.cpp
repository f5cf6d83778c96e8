// Sending a link, a text or an image from the running browser: the application with its window,
// a user signed in at the account fake, the cloud facade on the real engine against the file-sync
// fake, the device list from the device fake, device sends through the transfer fake, and images
// fetched from a loopback origin. The chooser is driven with the mouse as a person would.
#include "app/Base/VLContextMenu.h"
#include "app/Base/VLMenuItem.h"
#include "app/CloudPush/VL4DevicesList.h"
#include "app/CloudPush/VLCloudAppMenuItemTarget.h"
#include "app/CloudPush/VLPushToFriendsController.h"
#include "app/MainPage/VLBrowserController.h"
#include "app/MainPage/VLWebViewController.h"
#include "app/Utils/VLCustomStatusBarManager.h"
#include "app/VLAppDelegate.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/Core/VLCloudTiming.h"
#include "core/Core/VLWebContextMenuData.h"
#include "core/Exception/UncaughtExceptionHandler.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLSoundPlayer.h"
#include "platform/VLStringFormat.h"
#include "tests/app/Support/CloudServicesFixture.h"
#include "tests/fakes/VLFakeWebOrigin.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

using DeviceEndpoint = VLFakeDeviceService::Endpoint;

const QString kSenderEmail = QStringLiteral("sender@example.com");
const QString kSenderPassword = QStringLiteral("pw-sender");
// Bound of every wait: the engine, the fakes and the databases each sync the disk, which takes
// seconds a sync while other programs write to it; a passing case does not wait for it.
constexpr int kSendDeadlineMs = 60000;

// Encodes a small all-red image in memory. The photo route serves these bytes and the cloud image
// case compares the stored file with a second call, so both calls have to give identical bytes:
// nothing that varies from call to call may go into the picture.
QByteArray samplePng()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Two lookups make one message: the type is appended to a key prefix, so "link" reads
// "cloud_push_type_link", and the text found there fills the placeholder of the message named by
// key. A type without such an entry cannot be checked this way.
QString typedMessage(const char *key, const QString &type)
{
    return VLStringWithFormat(
        VLLocalizedString(key), { VLLocalizedString(QStringLiteral("cloud_push_type_") + type) });
}

// Every case runs a whole application of its own, built in SetUp and taken down in TearDown. A
// case usually signs in, makes a target, lets it open the chooser, picks a row and then reads the
// strip messages, the sounds and what the fakes received.
class SendToTest : public CloudServicesTest<VLCoreTestHome> {
protected:
    SendToTest()
        : CloudServicesTest(
            kSenderEmail, kSenderPassword, CloudFakes().withPush().withTransfer().withDevices())
    { }

    // The order matters: the origin and the cloud services run and the timing is shortened before
    // the application delegate is created, so the application finds them in place when it
    // launches.
    void SetUp() override
    {
        CloudServicesTest::SetUp();
        // Registered before the first assertion that can end SetUp early, so these steps are
        // handed over in that case too. The play observer set below captures this fixture and has
        // to be gone before the fixture is destroyed.
        addCleanup([this] {
            VLSoundPlayer::setPlayObserverForTesting({});
            VLNotificationCenter::defaultCenter().removeObserver(this);
            UninstallUncaughtExceptionHandler();
            VLSingleton::reopenAfterTermination();
        });
        VLCustomStatusBarManager::setTiming({ 60000, 60000 }); // messages stay to be read
        // Only the base name is recorded, without folder and last extension: a path ending in
        // "success.wav" is stored as "success", which is what the cases compare.
        VLSoundPlayer::setPlayObserverForTesting(
            [this](const QString &path) { sounds << QFileInfo(path).completeBaseName(); });
        ASSERT_TRUE(origin.start());
        origin.route("GET", "/img/photo.png", [](const VLFakeHttpRequest &) {
            return VLFakeHttpResponse::text(200, samplePng(), "image/png");
        });
        // The error answer carries an HTML body, so the image is refused although bytes did
        // arrive.
        origin.route("GET", "/img/missing.png", [](const VLFakeHttpRequest &) {
            return VLFakeHttpResponse::text(404, "<html><body>not here</body></html>", "text/html");
        });
        origin.route("GET", "/page", [](const VLFakeHttpRequest &) {
            return VLFakeHttpResponse::text(200,
                "<!DOCTYPE html><html><head><title>Page</title></head><body><a href='/x'>x</a></body></html>",
                "text/html; charset=utf-8");
        });
        ASSERT_TRUE(startCloudServices());
        // Only these two intervals are changed; the other fields keep the defaults of
        // VLCloudTiming. The setting is static and outlives the case, so TearDown resets it.
        VLCloudTiming timing;
        timing.pushReconnectMs = 100;
        timing.bindRetryMs = 200;
        VLCloudTiming::setForTesting(timing);

        delegate = std::make_unique<VLAppDelegate>();
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        // Lets work queued during launch run before the browser controller is read.
        QCoreApplication::processEvents();
        browser = delegate->browserController();
        ASSERT_NE(browser, nullptr);
        ASSERT_NE(browser->browserView(), nullptr);
    }
    // The chooser goes first, while the window it covers still exists; then the application is
    // told to terminate and is destroyed, and only after that does the origin it loads from stop.
    // The browser pointer is dangling once the delegate is reset.
    void TearDown() override
    {
        if (VL4DevicesList *chooser = VL4DevicesList::currentInstance())
            chooser->dismissDevicesList();
        // GoogleTest calls TearDown even when SetUp ended on a failed assertion, so the delegate
        // may not have been created yet.
        if (delegate)
            delegate->applicationWillTerminate();
        delegate.reset();
        origin.stop();
        VLCloudTiming::resetForTesting();
        VLCustomStatusBarManager::setTiming({});
        CloudServicesTest::TearDown();
    }

    // Being signed in at the account service is not enough to send: the device must also be bound,
    // the push engine open and the cloud facade ready for items. The wait asks for all three at
    // once, so a case may open the chooser right after this. A failed assertion here leaves only
    // this helper, not the case that called it.
    void signIn()
    {
        ASSERT_TRUE(signInAtAccounts(kSendDeadlineMs));
        ASSERT_TRUE(VLWait::waitFor(
            [&] { return cloud()->isBinded() && cloud()->isPushEngineOpen() && cloud()->canSendItems(); },
            kSendDeadlineMs));
    }
    // Registers the device under the fixed id that device sends are later compared with. It needs
    // uid, which is set before sign-in: the cases call this first and signIn afterwards.
    void addOtherDevice(const QString &name, const QString &type = QStringLiteral("pad/ipad"))
    {
        devices.setDevice(uid.toLongLong(), { otherDevice, name, type, true });
    }

    // Nobody here owns the result. A target deletes itself when its work has ended, unless the
    // people form has taken it over, so most cases hold it in a QPointer and wait for that to
    // become null.
    VLCloudAppMenuItemTarget *newTarget() { return new VLCloudAppMenuItemTarget(delegate->browserHost()); }

    static VL4DevicesList *chooser() { return VL4DevicesList::currentInstance(); }
    // Reads the device list behind the table rather than the table's items. The result is empty
    // both when no chooser is up and when its list has not arrived, so a case that must tell these
    // apart checks chooser() first.
    static QStringList rowNames()
    {
        QStringList names;
        if (VL4DevicesList *shown = chooser()) {
            for (const VLDevice &device : shown->devices()->devices())
                names << device.deviceName;
        }
        return names;
    }
    // Names and order must both match exactly. As rowNames() is empty without a chooser, this one
    // wait covers the chooser opening and its list arriving.
    static bool waitRows(const QStringList &names)
    {
        return VLWait::waitFor([&] { return rowNames() == names; }, kSendDeadlineMs);
    }
    // The chooser's rows for these devices after the two fixed ones.
    static QStringList rowsWith(const QStringList &deviceNames)
    {
        return QStringList { VLLocalizedString("vl4_devices_my_cloud"),
            VLLocalizedString("cloud_push_to_friends") }
        + deviceNames;
    }
    // Rows count from zero: 0 is the user's own cloud, 1 is other people, 2 is the first device
    // or, without devices, the entry that opens the cloud page. The chooser is dereferenced
    // unchecked, so wait for its rows before calling this.
    static void clickRow(int row)
    {
        QListWidget *table = chooser()->devices()->devicesTable();
        // The rectangle is in viewport coordinates, which is why the click goes to the viewport
        // and not to the table itself.
        const QRect rect = table->visualItemRect(table->item(row));
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    }

    static QStringList messages() { return VLCustomStatusBarManager::sharedInstance()->messageArray(); }
    // Device sends of the same second share their cloud path; each case starts in a new second.
    static void nextSecond()
    {
        // The next whole second is less than one second away: called at 12.9 s, the wait ends at
        // 13 s. The 3000 ms are only a bound for a slow machine.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        ASSERT_TRUE(VLWait::waitFor([&] { return QDateTime::currentSecsSinceEpoch() > now; }, 3000));
    }
    // Contents of the user's cloud folder.
    QList<QByteArray> cloudContents() const
    {
        // Entries for which the fake holds no content are left out, so this list can be shorter
        // than cloudNames(), which returns every path in the tree.
        QList<QByteArray> contents;
        const auto tree = fileSync.tree(uid, QStringLiteral("disk"));
        for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
            if (const std::optional<QByteArray> content
                = fileSync.fileContent(uid, QStringLiteral("disk"), it.key()))
                contents << *content;
        }
        return contents;
    }
    QStringList cloudNames() const { return fileSync.tree(uid, QStringLiteral("disk")).keys(); }
    // The send forms the transfer service received: to_device and type of each.
    QList<QPair<QString, QString>> deviceSends() const
    {
        // One entry for each form, in the order of the forms. A field that is absent leaves an
        // empty string, and of a repeated field the last value counts. Refused sends are listed
        // too: the refused case below also expects one more entry.
        QList<QPair<QString, QString>> sends;
        for (const auto &form : transfer.forms(QStringLiteral("send"))) {
            QString to;
            QString type;
            for (const auto &field : form) {
                if (field.first == QLatin1String("to_device"))
                    to = field.second;
                else if (field.first == QLatin1String("type"))
                    type = field.second;
            }
            sends.append({ to, type });
        }
        return sends;
    }
    // Searches the children of the browser's window, so a box with another parent is not found.
    // Hidden boxes are skipped because a closed one can remain a child until it is deleted.
    QMessageBox *visibleAlert() const
    {
        for (QMessageBox *box : browser->browserView()->window()->findChildren<QMessageBox *>()) {
            if (box->isVisible())
                return box;
        }
        return nullptr;
    }
    // Matches the localized caption, not the button's role, and returns null when no button has
    // it.
    static QAbstractButton *buttonTitled(QMessageBox *box, const char *key)
    {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == VLLocalizedString(key))
                return button;
        }
        return nullptr;
    }

    VLFakeWebOrigin origin;
    // Kept in the form that formateDeviceID produces, because the receiver of a send is compared
    // with this exact string.
    const QString otherDevice = CloudServicesUtils::formateDeviceID(QStringLiteral("the-other-tablet"));
    // Base names of the sounds in the order they were played, filled by the observer set in SetUp.
    QStringList sounds;
    std::unique_ptr<VLAppDelegate> delegate;
    // Borrowed from the delegate and valid only as long as the delegate lives.
    VLBrowserController *browser = nullptr;
};

// Each item to a device or to the cloud: the sending message, then the outcome with its sound;
// the item reaches the transfer service or the cloud folder; the target goes once it reported.
TEST_F(SendToTest, SendResultsReportWithTheirSoundAndStripMessage)
{
    // The flag serviceRefuses goes with toDevice: the refusal is scripted for the transfer
    // service's "send" call, which the cloud cases are not checked against.
    struct Case {
        const char *name;
        QString type;
        bool toDevice;
        bool serviceRefuses;
    };
    const Case cases[] = {
        { "link to a device", "link", true, false },
        { "text to a device, refused", "text", true, true },
        { "image to a device", "image", true, false },
        { "link to the cloud", "link", false, false },
        { "text to the cloud", "text", false, false },
        { "image to the cloud", "image", false, false },
    };
    addOtherDevice(QStringLiteral("Other_Pad"));
    signIn();
    const QString link = origin.url(QStringLiteral("/page"));
    const QString image = origin.url(QStringLiteral("/img/photo.png"));
    const QString text = QStringLiteral("words to send");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.toDevice)
            nextSecond();
        // Scripts a server error for the send of this round. The next round sends an image to the
        // same device and expects success, so the refusal has to be used up by this one send.
        if (c.serviceRefuses)
            transfer.script(QStringLiteral("send"), { 500, std::nullopt, std::nullopt, 0, false, 1 });
        // All rounds share one application, so messages, sounds, sends and files pile up. These
        // counts mark where the round begins, and the checks below look only at what came after
        // them.
        const int messagesBefore = int(messages().size());
        const int soundsBefore = int(sounds.size());
        const int sendsBefore = int(deviceSends().size());
        const int cloudBefore = int(cloudContents().size());

        QPointer<VLCloudAppMenuItemTarget> target = newTarget();
        if (c.type == QLatin1String("link")) {
            target->setUrl(link);
            target->setUrlTitle(QStringLiteral("Page"));
            target->sendURL();
        } else if (c.type == QLatin1String("text")) {
            target->setText(text);
            target->sendText();
        } else {
            target->setUrl(image);
            target->sendImage();
        }
        ASSERT_TRUE(waitRows(rowsWith({ QStringLiteral("Other_Pad") })));
        // The rows are now the cloud, other people and Other_Pad, so index 2 sends to the device
        // and index 0 to the cloud.
        clickRow(c.toDevice ? 2 : 0);
        const QString outcome
            = typedMessage(c.serviceRefuses ? "cloud_push_send_fail" : "cloud_push_send_success", c.type);
        // Waits for the outcome first; the exact comparison that follows then proves that the
        // sending message came before it and that nothing else was shown.
        ASSERT_TRUE(VLWait::waitFor(
            [&] { return messages().mid(messagesBefore).contains(outcome); }, kSendDeadlineMs))
            << messages().mid(messagesBefore).join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(messages().mid(messagesBefore),
            QStringList({ typedMessage("cloud_push_sending", c.type), outcome }));
        // There is no wait here: by the time the outcome message is in the strip its sound must
        // already have been played, exactly once.
        EXPECT_EQ(sounds.mid(soundsBefore), QStringList { c.serviceRefuses ? "fail" : "success" });
        EXPECT_EQ(chooser(), nullptr);
        if (c.toDevice) {
            ASSERT_EQ(deviceSends().size(), sendsBefore + 1);
            EXPECT_EQ(deviceSends().last(), qMakePair(otherDevice, c.type));
        } else {
            // Text is stored as its UTF-8 bytes and an image as the bytes the origin served. A
            // link's file holds more than the address or wraps it in some format, so for links the
            // value stays unused and the address is only searched for in the contents.
            const QByteArray expected = c.type == QLatin1String("text") ? text.toUtf8()
                : c.type == QLatin1String("image")                      ? samplePng()
                                                                        : QByteArray();
            ASSERT_EQ(cloudContents().size(), cloudBefore + 1);
            if (c.type == QLatin1String("link"))
                EXPECT_TRUE(cloudContents().join().contains(link.toUtf8()));
            else
                EXPECT_TRUE(cloudContents().contains(expected));
        }
        // The target may go later than its message appears, so its end is waited for. This also
        // keeps one round's target from reaching into the next.
        EXPECT_TRUE(VLWait::waitFor([&] { return target.isNull(); }, kSendDeadlineMs)) << "the target stays";
    }
}

// With no other device the chooser lists three rows; the third opens the cloud page in the
// selected tab and sends nothing.
TEST_F(SendToTest, NoDevicesGiveThreeRowsAndTheThirdOpensTheCloudPage)
{
    signIn();
    QPointer<VLCloudAppMenuItemTarget> target = newTarget();
    target->setUrl(origin.url(QStringLiteral("/page")));
    target->sendURL();
    ASSERT_TRUE(waitRows(rowsWith({ VLLocalizedString("vl4_devices_get_list") })));
    // The entry shown in place of devices is an ordinary VLDevice in the list, so it goes through
    // the same icon choice as a real one.
    EXPECT_EQ(DevicesList::iconNameForDevice(chooser()->devices()->devices().at(2)),
        QStringLiteral("DevicesList_Icon_Phone.png"));
    clickRow(2);
    // The selected controller may be null while the tab changes, hence the check inside the wait.
    // Only the start of the address is compared, so whatever follows it is left open.
    EXPECT_TRUE(VLWait::waitFor(
        [&] {
            return browser->selectedController()
                && browser->selectedController()->url().startsWith("vl://cloud");
        },
        kSendDeadlineMs));
    EXPECT_TRUE(VLWait::waitFor([&] { return chooser() == nullptr && target.isNull(); }, kSendDeadlineMs));
    // Read only after the target has gone, since the target is what would have sent the item.
    EXPECT_TRUE(deviceSends().isEmpty());
    EXPECT_TRUE(sounds.isEmpty());
}

// The overlay covers the browser's view, dimmed, its panel centred also after the window changes
// size; a press on the dimmed area closes it without a send, and the target goes.
TEST_F(SendToTest, TheChooserFollowsTheWindowAndAPressOutsideClosesIt)
{
    signIn();
    QPointer<VLCloudAppMenuItemTarget> target = newTarget();
    target->setText(QStringLiteral("t"));
    target->sendText();
    ASSERT_TRUE(waitRows(rowsWith({ VLLocalizedString("vl4_devices_get_list") })));
    QWidget *view = browser->browserView();
    for (const QSize size : { QSize(1024, 768), QSize(800, 600), QSize(768, 1024) }) {
        view->window()->resize(size);
        // A resize reaches the overlay through the event loop, so it is waited for. The comparison
        // is with the browser view's real size, which need not equal the size asked of the window.
        ASSERT_TRUE(VLWait::waitFor([&] { return chooser()->size() == view->size(); }, kSendDeadlineMs));
        const QRect panel = chooser()->devices()->geometry();
        EXPECT_EQ(panel.size(), QSize(338, 344));
        // QRect::center() rounds down, so panel and overlay must round alike. In a view 1024 wide
        // the panel starts at (1024 - 338) / 2 = 343 and ends at 680; its centre is 1023 / 2 =
        // 511, the same as that of the overlay's 0 to 1023.
        EXPECT_EQ(panel.center(), chooser()->rect().center()) << size.width() << "x" << size.height();
        EXPECT_EQ(chooser()->backGround()->geometry(), chooser()->rect());
    }
    // The point must lie outside the panel. In a view 768 wide the centred panel starts at x =
    // 215, so a press at 5, 5 lands on the dimmed area.
    QTest::mouseClick(chooser()->touch(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(VLWait::waitFor([&] { return chooser() == nullptr && target.isNull(); }, kSendDeadlineMs));
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_TRUE(cloudNames().isEmpty());
}

// The device list answers after the chooser was cancelled: nothing happens. A chooser shown
// again takes the list, and a device notice while it is up rebuilds its rows.
TEST_F(SendToTest, ALateDeviceAnswerDoesNothingAndANoticeRebuildsTheRows)
{
    signIn();
    VLFakeHttpResponse late = VLFakeHttpResponse::text(200,
        QJsonDocument::fromVariant(
            QVariantMap { { "device_online",
                              QVariantList { QVariantMap { { "device_id", otherDevice },
                                  { "device_name", "Late_Mac" }, { "device_type", "mac" } } } },
                { "device_offline", QVariantList() } })
            .toJson(QJsonDocument::Compact),
        "application/json");
    late.delayMs = 3000; // long enough that the chooser is up before it, even under load
    // Set after signIn, so that requests made while signing in are answered without this delay.
    devices.setAnswer(DeviceEndpoint::Status, late);
    QPointer<VLCloudAppMenuItemTarget> target = newTarget();
    target->setUrl(origin.url(QStringLiteral("/page")));
    target->sendURL();
    // No wait: sendURL puts the chooser up before it returns, and the rows follow when the list
    // arrives.
    ASSERT_NE(chooser(), nullptr);
    EXPECT_TRUE(rowNames().isEmpty()) << "no rows before the answer";
    QTest::mouseClick(chooser()->devices()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(VLWait::waitFor([&] { return chooser() == nullptr && target.isNull(); }, kSendDeadlineMs));
    // Waits until the late answer has really been taken in. Without this the checks below would
    // pass simply because the answer was still on its way.
    ASSERT_TRUE(
        VLWait::waitFor([&] { return !cloud()->deviceBinding()->deviceList().isEmpty(); }, kSendDeadlineMs));
    // Gives any reaction queued by the answer a chance to run before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_TRUE(messages().isEmpty());

    // Takes the prepared answer away, so later status requests get the fake's own list again.
    devices.setAnswer(DeviceEndpoint::Status, std::nullopt);
    target = newTarget();
    target->setUrl(origin.url(QStringLiteral("/page")));
    target->sendURL();
    // Late_Mac was never registered with the fake through setDevice, so this row can only come
    // from the list the application kept from the late answer.
    ASSERT_TRUE(waitRows(rowsWith({ QStringLiteral("Late_Mac") })));
    EXPECT_EQ(DevicesList::iconNameForDevice(chooser()->devices()->devices().at(2)),
        QStringLiteral("DevicesList_Icon_Comupter_Online.png"));
    // Another device is bound: the service tells the user's devices, and the rows follow.
    devices.setDevice(uid.toLongLong(),
        { CloudServicesUtils::formateDeviceID(QStringLiteral("a-phone")), QStringLiteral("Ann_Phone"),
            QStringLiteral("phone/iphone"), false });
    // The new list replaces the old one and is not merged with it: Late_Mac, which the fake does
    // not know, has to disappear.
    EXPECT_TRUE(waitRows(rowsWith({ QStringLiteral("Ann_Phone") })));
}

// The guest is asked whether to sign in (a question, not an error) for each kind of item and gets no
// chooser; "not now" ends it and the target goes. The people form's send is refused with a failure code.
TEST_F(SendToTest, TheGuestIsAskedToSignInAndNothingIsSent)
{
    const std::function<void(VLCloudAppMenuItemTarget *)> actions[] = {
        [](VLCloudAppMenuItemTarget *t) { t->sendURL(); },
        [](VLCloudAppMenuItemTarget *t) { t->sendText(); },
        [](VLCloudAppMenuItemTarget *t) { t->sendImage(); },
    };
    for (const auto &action : actions) {
        QPointer<VLCloudAppMenuItemTarget> target = newTarget();
        // Each target gets both an address and a text, so none of the three actions can end early
        // for want of an item and the sign-in question is what stops it.
        target->setUrl(origin.url(QStringLiteral("/img/photo.png")));
        target->setText(QStringLiteral("t"));
        action(target);
        QMessageBox *alert = nullptr;
        ASSERT_TRUE(VLWait::waitFor([&] { return (alert = visibleAlert()) != nullptr; }, kSendDeadlineMs));
        EXPECT_EQ(alert->text(), VLLocalizedString("account_signin"));
        EXPECT_EQ(alert->icon(), QMessageBox::Question);
        // The hint may stand in either part of the box, so both are searched together.
        EXPECT_TRUE(
            (alert->text() + alert->informativeText()).contains(VLLocalizedString("vl4_devices_no_login")));
        EXPECT_EQ(chooser(), nullptr);
        QAbstractButton *notNow = buttonTitled(alert, "prompt_no");
        ASSERT_TRUE(notNow);
        notNow->click();
        // The old box must be hidden before the next round, or visibleAlert() could return it
        // instead of the new one.
        EXPECT_TRUE(VLWait::waitFor([&] { return target.isNull() && !visibleAlert(); }, kSendDeadlineMs));
        // Declining must not open the account sheet.
        EXPECT_EQ(browser->accountSheet(), nullptr);
    }
    auto *target = newTarget();
    auto *form = VLPushToFriendsController::present(target);
    // On the usual road the type is already set when the form takes the target over; here the form
    // is presented directly, so the case sets it itself.
    target->setPushType(QStringLiteral("link"));
    target->setUrl(origin.url(QStringLiteral("/page")));
    // Empty means not answered yet, which keeps a failure answer distinct from no answer. The
    // callback writes to this local variable by reference, so the case has to wait for it before
    // leaving.
    std::optional<CloudResult> result;
    target->sendToFriends({ QStringLiteral("friend@example.com") }, QString(),
        [&](const CloudResult &answer) { result = answer; });
    ASSERT_TRUE(VLWait::waitFor([&] { return result.has_value(); }, kSendDeadlineMs));
    EXPECT_EQ(result->outcome, CloudOutcome::NotSignedIn);
    // The question box is optional here and may offer either of two buttons. If it is up, it is
    // answered, so that it does not stay open over the window.
    if (QMessageBox *alert = visibleAlert()) {
        QAbstractButton *answer = buttonTitled(alert, "prompt_no");
        ASSERT_TRUE(answer || (answer = buttonTitled(alert, "cancel")));
        answer->click();
    }
    delete form;
    EXPECT_TRUE(deviceSends().isEmpty());
    EXPECT_TRUE(transfer.shares().isEmpty());
}

// Signed out while the chooser was up: choosing a device for an image asks to sign in again, and
// the image is neither fetched nor sent.
TEST_F(SendToTest, SigningOutWhileTheChooserIsUpStopsAnImageAtTheDevice)
{
    addOtherDevice(QStringLiteral("Other_Pad"));
    signIn();
    QPointer<VLCloudAppMenuItemTarget> target = newTarget();
    target->setUrl(origin.url(QStringLiteral("/img/photo.png")));
    target->sendImage();
    ASSERT_TRUE(waitRows(rowsWith({ QStringLiteral("Other_Pad") })));
    // The rows are already on screen and stay clickable after the sign-out, so the check for a
    // signed-in user has to happen again when a row is chosen.
    VLAccountManager::sharedInstance()->logoutAndClearUserData(false);
    ASSERT_TRUE(VLAccountManager::sharedInstance()->isDefaultUser());
    clickRow(2);
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(VLWait::waitFor([&] { return (alert = visibleAlert()) != nullptr; }, kSendDeadlineMs));
    EXPECT_TRUE(
        (alert->text() + alert->informativeText()).contains(VLLocalizedString("vl4_devices_no_login")));
    QAbstractButton *notNow = buttonTitled(alert, "prompt_no");
    ASSERT_TRUE(notNow);
    notNow->click();
    EXPECT_TRUE(VLWait::waitFor([&] { return target.isNull(); }, kSendDeadlineMs));
    // Shows the order inside the target: the user is checked before the image is downloaded. With
    // the two swapped, the photo would have been requested once.
    EXPECT_EQ(origin.requestCount("/img/"), 0);
    EXPECT_TRUE(deviceSends().isEmpty());
    EXPECT_TRUE(messages().isEmpty());
}

// A link of blanks is refused in the strip, without a chooser.
TEST_F(SendToTest, ABlankLinkIsRefused)
{
    // Signed in on purpose: a guest would get the sign-in question, and the case could not tell
    // which check had stopped the link.
    signIn();
    QPointer<VLCloudAppMenuItemTarget> target = newTarget();
    target->setUrl(QStringLiteral(" \t\n "));
    target->sendURL();
    // Read straight after sendURL without a wait, so the refusal must happen within the call
    // itself.
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_EQ(messages(), QStringList { VLLocalizedString("cloud_push_invalid_link") });
    EXPECT_TRUE(VLWait::waitFor([&] { return target.isNull(); }, kSendDeadlineMs));
}

// An image answered 404 is not sent: the strip says so, and the people form hears a failure.
TEST_F(SendToTest, AnImageThatIsNotThereIsNotSent)
{
    signIn();
    QPointer<VLCloudAppMenuItemTarget> target = newTarget();
    target->setUrl(origin.url(QStringLiteral("/img/missing.png")));
    target->sendImage();
    // The chooser opens for an image before anything is fetched, so the 404 only comes to light
    // after a row has been chosen.
    ASSERT_TRUE(waitRows(rowsWith({ VLLocalizedString("vl4_devices_get_list") })));
    clickRow(0);
    const QString failed = VLLocalizedString("cloud_push_image_download_fail");
    EXPECT_TRUE(VLWait::waitFor([&] { return messages().contains(failed); }, kSendDeadlineMs));
    EXPECT_TRUE(VLWait::waitFor([&] { return target.isNull(); }, kSendDeadlineMs));
    EXPECT_TRUE(cloudNames().isEmpty());
    // A failed download is silent, unlike a send that the service refuses, which plays the "fail"
    // sound.
    EXPECT_TRUE(sounds.isEmpty());

    auto *people = newTarget();
    auto *form = VLPushToFriendsController::present(people);
    people->setUrl(origin.url(QStringLiteral("/img/missing.png")));
    // No chooser is involved in this half, so the type that it would otherwise bring along is set
    // by hand.
    people->setPushType(QStringLiteral("image"));
    std::optional<CloudResult> result;
    people->sendToFriends({ QStringLiteral("friend@example.com") }, QString(),
        [&](const CloudResult &answer) { result = answer; });
    ASSERT_TRUE(VLWait::waitFor([&] { return result.has_value(); }, kSendDeadlineMs));
    EXPECT_EQ(result->outcome, CloudOutcome::BadItem);
    EXPECT_TRUE(transfer.shares().isEmpty());
    delete form;
}

// The people road: choosing "other people" hands the target to the form with the item's type; a
// link goes with its title, and a type the target does not know answers BadItem.
TEST_F(SendToTest, PeopleGetTheLinkWithItsTitleAndAnUnknownTypeAnswersFailure)
{
    signIn();
    auto *target = newTarget();
    target->setUrl(origin.url(QStringLiteral("/page")));
    target->setUrlTitle(QStringLiteral("The page"));
    target->sendURL();
    ASSERT_TRUE(waitRows(rowsWith({ VLLocalizedString("vl4_devices_get_list") })));
    clickRow(1);
    ASSERT_TRUE(VLWait::waitFor([&] { return chooser() == nullptr; }, kSendDeadlineMs));
    // The parent shows the change of owner: after the choice the target is a QObject child of the
    // form and lives as long as the form does, instead of going after one send.
    QPointer<VLPushToFriendsController> form = qobject_cast<VLPushToFriendsController *>(target->parent());
    ASSERT_TRUE(form) << "the form owns the target";
    // The case never set this type; it was set on the way from sendURL through the chooser.
    EXPECT_EQ(target->pushType(), QStringLiteral("link"));

    std::optional<CloudResult> result;
    target->sendToFriends({ QStringLiteral("friend@example.com") }, QStringLiteral("look"),
        [&](const CloudResult &answer) { result = answer; });
    ASSERT_TRUE(VLWait::waitFor([&] { return result.has_value(); }, kSendDeadlineMs));
    EXPECT_TRUE(result->ok());
    ASSERT_EQ(transfer.shares().size(), 1);
    const QJsonObject share = transfer.shares().first().request;
    // The link's title travels in the field "screen_name" of the request.
    EXPECT_EQ(share.value("screen_name").toString(), QStringLiteral("The page"));
    EXPECT_EQ(share.value("type").toString(), QStringLiteral("link"));
    EXPECT_TRUE(messages().isEmpty()) << "the form reports the people road itself";

    // Without the reset the next wait would end at once on the earlier, successful answer.
    result.reset();
    target->setPushType(QStringLiteral("video"));
    target->sendToFriends({ QStringLiteral("friend@example.com") }, QString(),
        [&](const CloudResult &answer) { result = answer; });
    ASSERT_TRUE(VLWait::waitFor([&] { return result.has_value(); }, kSendDeadlineMs));
    EXPECT_EQ(result->outcome, CloudOutcome::BadItem);
    // Still the one share from before: the unknown type was answered without a request to the
    // service.
    EXPECT_EQ(transfer.shares().size(), 1);
    // Deletes the target as well, since it is the form's child.
    delete form;
}

// The page's long-press entry sends the pressed link titled with its text, and the selection
// menu's entry sends the selected text.
TEST_F(SendToTest, TheLongPressAndSelectionMenusSendThroughTheChooser)
{
    signIn();
    browser->loadUrlOrSearchKeywordInSelectedTab(origin.url(QStringLiteral("/page")));
    // Both conditions are needed: until the address matches, the selected controller may still be
    // another page, and one that is still loading is not ready either.
    ASSERT_TRUE(VLWait::waitFor(
        [&] {
            const VLViewController *page = browser->selectedController();
            return page && page->url() == origin.url(QStringLiteral("/page")) && !page->isLoading();
        },
        kSendDeadlineMs));
    auto *page = qobject_cast<VLWebViewController *>(browser->selectedController());
    ASSERT_TRUE(page);

    // The press is described by hand instead of made with the mouse; only the link's address and
    // text are filled in. The text has blanks at both ends, and the name check below looks for the
    // words between them.
    VLWebContextMenuData pressed;
    pressed.linkUrl = QUrl(origin.url(QStringLiteral("/x")));
    pressed.linkText = QStringLiteral(" Pressed link ");
    const std::unique_ptr<VLContextMenu> menu = page->contextMenuForElement(pressed);
    ASSERT_TRUE(menu);
    std::shared_ptr<VLMenuItem> send;
    // The entry is found by its localized title. It is held as a shared pointer, and the menu
    // stays alive until the end of the case, so performSelector runs on live objects.
    for (const auto &item : menu->menuItems()) {
        if (item->title() == VLLocalizedString("vl4_devices_cloud_push"))
            send = item;
    }
    ASSERT_TRUE(send);
    send->performSelector();
    ASSERT_TRUE(waitRows(rowsWith({ VLLocalizedString("vl4_devices_get_list") })));
    clickRow(0);
    ASSERT_TRUE(VLWait::waitFor([&] { return cloudNames().size() == 1; }, kSendDeadlineMs));
    // The title ends up in the name of the stored file and the address in its contents, so the two
    // are checked separately.
    EXPECT_TRUE(cloudNames().first().contains(QStringLiteral("Pressed link")))
        << cloudNames().first().toStdString();
    EXPECT_TRUE(cloudContents().first().contains(origin.url(QStringLiteral("/x")).toUtf8()));

    VLWebContextMenuData selection;
    selection.selectedText = QStringLiteral("selected words");
    QMenu standard;
    page->webViewWillShowStandardContextMenu(nullptr, selection, &standard);
    // The page adds its own action to the menu it is handed. It is looked up by object name, so
    // changing that name breaks this case while changing the caption does not.
    QAction *sendText = standard.findChild<QAction *>(QStringLiteral("VLSendSelection"));
    ASSERT_TRUE(sendText);
    // Triggers the action without ever showing the menu, so no popup loop blocks the case.
    sendText->trigger();
    ASSERT_TRUE(waitRows(rowsWith({ VLLocalizedString("vl4_devices_get_list") })));
    clickRow(0);
    // The file from the first send is still in the folder, so the second brings the count to two.
    ASSERT_TRUE(VLWait::waitFor([&] { return cloudNames().size() == 2; }, kSendDeadlineMs));
    EXPECT_TRUE(cloudContents().contains("selected words"));
}

} // namespace
