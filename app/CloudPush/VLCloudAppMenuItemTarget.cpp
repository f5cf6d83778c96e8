/*
 * Pushes a link, a text or a picture to one of the user's devices, to the cloud or to other
 * people. Each send method checks the sign-in and opens the device chooser; the chosen row's
 * callback calls the cloud facade, and reporter() turns the answer into a sound and a status
 * message. The people route gives the target to a form instead, with sendToFriends doing that
 * sending. The target counts its open alert, chooser, downloads and requests through retain() and
 * release(), and deletes itself at zero if it has no parent, so every retain needs exactly one
 * release.
 */
#include "app/CloudPush/VLCloudAppMenuItemTarget.h"

#include "app/CloudPush/VL4DevicesList.h"
#include "app/CloudPush/VLPushToFriendsController.h"
#include "app/Utils/VLCustomStatusBarManager.h"
#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/SendFileItem.h"
#include "core/CloudApp/VLDevice.h"
#include "core/Core/VLViewController.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLSoundUtils.h"
#include "core/Web/VLEngineDownload.h"
#include "platform/VLAlertView.h"
#include "platform/VLLocalization.h"
#include "platform/VLStringFormat.h"

#include <QMetaObject>

namespace {

const QString kLink = QStringLiteral("link");
const QString kText = QStringLiteral("text");
const QString kImage = QStringLiteral("image");

bool isTypeWord(const QString &type)
{
    return type == kLink || type == kText || type == kImage;
}

QString typeDisplayWord(const QString &type)
{
    // The type word completes the key: "link" looks up "cloud_push_type_link". Only the three
    // words above are meant to reach this.
    return VLLocalizedString(QStringLiteral("cloud_push_type_") + type);
}

void showStatusMessage(const QString &message)
{
    VLCustomStatusBarManager::sharedInstance()->showMessage(message);
}

CloudAppDelegate *facade()
{
    return CloudAppDelegate::sharedInstance();
}

} // namespace

VLCloudAppMenuItemTarget::VLCloudAppMenuItemTarget(VLBrowserHost *browser)
    : m_browser(browser)
{ }

VLCloudAppMenuItemTarget::~VLCloudAppMenuItemTarget() = default;

// Lifetime

void VLCloudAppMenuItemTarget::retain()
{
    ++m_pending;
}

void VLCloudAppMenuItemTarget::release()
{
    // A surplus release stops at zero instead of driving the count negative, which would make a
    // later retain count for nothing.
    if (m_pending > 0)
        --m_pending;
    if (m_pending > 0)
        return;
    // Checked again on a later turn: an action started meanwhile on the same target keeps it. A
    // target that belongs to someone (the people form) goes with its owner.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_pending == 0 && !parent())
                deleteLater();
        },
        Qt::QueuedConnection);
}

// Sign-in check

bool VLCloudAppMenuItemTarget::whetherLogin()
{
    // The answer is immediate. A guest gets false while the alert is still open, and signing in
    // through it does not resume the send, which has to be started again.
    if (!VLAccountManager::sharedInstance()->isDefaultUser())
        return true;
    QWidget *owner = m_browser ? m_browser->browserView() : nullptr;
    // Nothing went wrong: the guest is asked whether to sign in now.
    auto *alert = new VLAlertView(owner, VLLocalizedString("account_signin"),
        VLLocalizedString("vl4_devices_no_login"), VLLocalizedString("prompt_no"),
        { VLLocalizedString("account_signin") });
    alert->dialog()->setIcon(QMessageBox::Question);
    retain();
    // The alert goes once it is answered, or unanswered with its window; either way the target
    // stops waiting for it then.
    connect(alert, &QObject::destroyed, this, &VLCloudAppMenuItemTarget::release);
    QPointer<VLCloudAppMenuItemTarget> self(this);
    alert->show([self](int index) {
        // Index 1 is the sign-in button. Target and browser are both tested again, since either
        // may have gone while the alert was open.
        if (index == 1 && self && self->m_browser)
            self->m_browser->didTapinAvatarImage();
    });
    return false;
}

// Choosing the destination

void VLCloudAppMenuItemTarget::showDeviceChoosePopover(
    DeviceAction deviceAction, Action cloudAction, Action othersAction)
{
    // With a nonzero m_showType no chooser opens and none of the three callbacks runs.
    if (m_showType != 0)
        return;
    VLBrowserHost *browser = m_browser.get();
    VL4DevicesList *chooser
        = VL4DevicesList::showDevicesListInView(browser ? browser->browserView() : nullptr, browser,
            std::move(deviceAction), std::move(cloudAction), std::move(othersAction));
    // Without a browser view there is no chooser. Nothing has been retained yet at this point, so
    // leaving here keeps the count balanced.
    if (!chooser)
        return;
    emit deviceChooserRequested(m_url, m_urlTitle);
    // The chooser runs a callback before it goes; the target waits for it until then.
    retain();
    // Each retain gets a connection of its own. A target that asks again while the same chooser is
    // open is therefore retained twice and released twice when that chooser is destroyed.
    connect(chooser, &QObject::destroyed, this, &VLCloudAppMenuItemTarget::release);
}

// Sending

void VLCloudAppMenuItemTarget::showSendingMessage(const QString &type)
{
    showStatusMessage(VLStringWithFormat(VLLocalizedString("cloud_push_sending"), { typeDisplayWord(type) }));
}

VLCloudAppMenuItemTarget::ResultBlock VLCloudAppMenuItemTarget::reporter(const QString &type)
{
    // The retain happens when the block is made, the release when it runs. Make one only for a
    // request that will answer exactly once; a block that never runs would keep the target alive
    // for good.
    retain();
    QPointer<VLCloudAppMenuItemTarget> self(this);
    return [self, type](const CloudResult &result) {
        // Needs no live target, so the user hears of the outcome even if the target has been
        // destroyed.
        handleSendResult(result, type);
        if (self)
            self->release();
    };
}

void VLCloudAppMenuItemTarget::handleSendResult(const CloudResult &result, const QString &type)
{
    // An unknown type gives neither sound nor message.
    if (!isTypeWord(type))
        return;
    const bool sent = result.ok();
    if (sent)
        VLSoundUtils::playSuccessSound();
    else
        VLSoundUtils::playFailSound();
    showStatusMessage(
        VLStringWithFormat(VLLocalizedString(sent ? "cloud_push_send_success" : "cloud_push_send_fail"),
            { typeDisplayWord(type) }));
}

void VLCloudAppMenuItemTarget::sendURL()
{
    // Holds the target until this method ends. The count for a link sent to a device runs: 1 here,
    // 2 with the chooser open, 1 after the release below, 2 when reporter() is called, 1 once the
    // chooser is destroyed, 0 after the answer, and then the target is deleted.
    retain();
    if (whetherLogin()) {
        // Tested only after the sign-in, so a guest with a blank link sees the sign-in alert and
        // not this message.
        if (VLIsBlank(m_url)) {
            showStatusMessage(VLLocalizedString("cloud_push_invalid_link"));
        } else {
            QPointer<VLCloudAppMenuItemTarget> self(this);
            showDeviceChoosePopover(
                [self](const VLDevice &device) {
                    if (!self)
                        return;
                    showSendingMessage(kLink);
                    // The link goes as it was set, surrounding blanks included.
                    facade()->sendToDeviceWithReturnBlock(
                        kLink, self->m_url, device.deviceID, self->reporter(kLink));
                },
                [self] {
                    if (!self)
                        return;
                    showSendingMessage(kLink);
                    facade()->sendURLToCloudWithTitleWithReturnBlock(
                        self->m_url, self->m_urlTitle, self->reporter(kLink));
                },
                [self] {
                    if (!self)
                        return;
                    // sendToFriends picks what to send by the push type, so it is set before the
                    // form appears.
                    self->setPushType(kLink);
                    self->showPushToFriendsController();
                });
        }
    }
    release();
}

void VLCloudAppMenuItemTarget::sendText()
{
    retain();
    if (whetherLogin()) {
        QPointer<VLCloudAppMenuItemTarget> self(this);
        // The callbacks read m_text when a row is chosen, not when the chooser opens, so a text
        // set in between is the one sent.
        showDeviceChoosePopover(
            [self](const VLDevice &device) {
                if (!self)
                    return;
                showSendingMessage(kText);
                facade()->sendToDeviceWithReturnBlock(
                    kText, self->m_text, device.deviceID, self->reporter(kText));
            },
            [self] {
                if (!self)
                    return;
                showSendingMessage(kText);
                facade()->sendTextToCloudWithReturnBlock(self->m_text, self->reporter(kText));
            },
            [self] {
                if (!self)
                    return;
                self->setPushType(kText);
                self->showPushToFriendsController();
            });
    }
    release();
}

void VLCloudAppMenuItemTarget::sendImage()
{
    retain();
    if (whetherLogin()) {
        QPointer<VLCloudAppMenuItemTarget> self(this);
        // The picture is not fetched until a destination is picked. For a device or the cloud the
        // download starts in the callback; for other people it waits for sendToFriends.
        showDeviceChoosePopover(
            [self](const VLDevice &device) {
                if (self)
                    self->sendImageToDeviceID(device.deviceID);
            },
            [self] {
                if (!self)
                    return;
                self->downloadImageWithBlock([self](const QString &filePath) {
                    // An empty path means the download failed, and downloadImageWithBlock has
                    // already told the user so.
                    if (!self || filePath.isEmpty())
                        return;
                    showSendingMessage(kImage);
                    facade()->sendImageAtFilePathToCloudWithReturnBlock(filePath, self->reporter(kImage));
                });
            },
            [self] {
                if (!self)
                    return;
                self->setPushType(kImage);
                self->showPushToFriendsController();
            });
    }
    release();
}

void VLCloudAppMenuItemTarget::sendImageToDeviceID(const QString &deviceId)
{
    // The user may have signed out while the chooser was up.
    if (!whetherLogin())
        return;
    QPointer<VLCloudAppMenuItemTarget> self(this);
    downloadImageWithBlock([self, deviceId](const QString &filePath) {
        if (!self || filePath.isEmpty())
            return;
        showSendingMessage(kImage);
        facade()->sendToDeviceWithReturnBlock(kImage, filePath, deviceId, self->reporter(kImage));
    });
}

void VLCloudAppMenuItemTarget::downloadImageWithBlock(std::function<void(const QString &filePath)> done)
{
    // Covers the whole download; the matching release is at the end of finished.
    retain();
    QPointer<VLCloudAppMenuItemTarget> self(this);
    auto finished = [self, done = std::move(done)](int status, const QString &filePath) {
        // Both conditions count: status 404 with a file and status 200 without one are failures
        // alike, and done then receives an empty path.
        const bool arrived = status == 200 && !filePath.isEmpty();
        if (!arrived)
            showStatusMessage(VLLocalizedString("cloud_push_image_download_fail"));
        // Runs before the release, so a send started inside it has taken its own retain by then
        // and the count does not touch zero between download and request.
        if (done)
            done(arrived ? filePath : QString());
        if (self)
            self->release();
    };
    if (VLIsBlank(m_url)) {
        // Nothing to fetch: the download manager would never report.
        QMetaObject::invokeMethod(
            this, [finished] { finished(0, QString()); }, Qt::QueuedConnection);
        // The failure was queued, so done runs only after this method has returned, and the count
        // is released there as after a real download.
        return;
    }
    // The image is an ordinary download, fetched without asking; its finished (or failed) notice
    // comes back here through the identifier its request carries.
    const QString identifier = AppUtils::UUIDString();
    auto item = std::make_shared<SendFileItem>();
    item->sendBlock = [finished](const VLDownloadTransferFacts &request, const QString &filePath) {
        finished(request.responseStatusCode, filePath);
    };
    // Registered before the download starts, so that even an early notice finds its item under the
    // identifier.
    SendFileItem::addSendFileItemAtPath(item, identifier);
    // Sent as the page's own picture was: sites that serve pictures only to their pages check the
    // Referer.
    const QUrl page = m_webViewController ? QUrl(m_webViewController->url()) : QUrl();
    VLDownloadManager::sharedInstance()->downloadResourceAtURLWithIdentifier(
        m_url, identifier, VLEngineDownload::refererOf(page, QUrl(m_url)));
}

// Other people

void VLCloudAppMenuItemTarget::showPushToFriendsController()
{
    // From here on the form owns the target.
    VLPushToFriendsController::present(this);
}

void VLCloudAppMenuItemTarget::answerLater(ResultBlock result, const CloudResult &answer)
{
    if (!result)
        return;
    // Queued on the target: if it is destroyed before the next turn, the answer is dropped with
    // it.
    QMetaObject::invokeMethod(
        this, [result = std::move(result), answer] { result(answer); }, Qt::QueuedConnection);
}

void VLCloudAppMenuItemTarget::sendToFriends(
    const QStringList &targets, const QString &message, ResultBlock result)
{
    // whetherLogin() also raises the sign-in alert, so a guest sees that while result gets
    // NotSignedIn on a later turn.
    if (!whetherLogin())
        return answerLater(std::move(result), CloudResult::of(CloudOutcome::NotSignedIn));
    retain();
    QPointer<VLCloudAppMenuItemTarget> self(this);
    // The form's block runs only while the target (and so the form that owns it) lives.
    ResultBlock answer = [self, result = std::move(result)](const CloudResult &outcome) {
        if (!self)
            return;
        if (result)
            result(outcome);
        self->release();
    };
    // The answer block carries the release for the retain above, so each branch has to run it
    // exactly once, on failure too.
    if (m_pushType == kLink) {
        facade()->sendURLToTargetsWithMessageAndUrlTitleAndReturnBlock(
            m_url, targets, message, m_urlTitle, std::move(answer));
    } else if (m_pushType == kText) {
        facade()->shareWithTargetsWithReturnBlock(kText, m_text, targets, message, std::move(answer));
    } else if (m_pushType == kImage) {
        // Two retains overlap here: the download's own ends when the file has arrived or failed,
        // the one above when the answer comes.
        downloadImageWithBlock([answer = std::move(answer), targets, message](const QString &filePath) {
            if (filePath.isEmpty())
                return answer(CloudResult::of(CloudOutcome::BadItem));
            facade()->shareWithTargetsWithReturnBlock(kImage, filePath, targets, message, answer);
        });
    } else {
        // An unset or unknown push type ends as BadItem, queued so that result does not run inside
        // this call.
        QMetaObject::invokeMethod(
            this, [answer = std::move(answer)] { answer(CloudResult::of(CloudOutcome::BadItem)); },
            Qt::QueuedConnection);
    }
}
