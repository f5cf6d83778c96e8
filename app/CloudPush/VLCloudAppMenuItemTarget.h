#pragma once

#include "app/Base/VLBrowserHost.h"
#include "app/CloudPush/VLPushToFriendsSender.h"
#include "core/CloudApp/CloudResult.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class VLDevice;
class VLViewController;

// The action behind every send-to command: a link's or an image's long-press menu, the selected
// text of a page, and the add-to panel's command for the current page. The caller makes a target,
// fills in what goes, and calls sendURL(), sendText() or sendImage(); the target checks that a
// user is signed in, lets the user pick the destination in the device chooser (the user's cloud,
// other people, or one of the user's devices), hands the item to the cloud facade, and reports
// the start and the outcome as one-line messages in the status strip, the outcome with a sound.
// Other people are reached through the people form, which calls sendToFriends() back.
//
// Lifetime: the target deletes itself after its last callback has reported (a guest's alert, the
// chooser dismissed without a choice, every send's answer, the people form closed); callers make
// it and forget it. Main thread only.
class VLCloudAppMenuItemTarget : public VLPushToFriendsSender {
    Q_OBJECT
public:
    explicit VLCloudAppMenuItemTarget(VLBrowserHost *browser);
    ~VLCloudAppMenuItemTarget() override;

    // 0 (the only value in use): the device chooser overlay.
    int showType() const { return m_showType; }
    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    QString urlTitle() const { return m_urlTitle; }
    void setUrlTitle(const QString &title) { m_urlTitle = title; }
    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }
    VLViewController *webViewController() const { return m_webViewController; }
    void setWebViewController(VLViewController *controller) { m_webViewController = controller; }
    // What the people form sends: "link", "text" or "image"; set as the form opens.
    QString pushType() const { return m_pushType; }
    void setPushType(const QString &type) { m_pushType = type; }
    VLBrowserHost *browser() const override { return m_browser; }

    void sendURL();
    void sendText();
    void sendImage();

    // Called by the people form: sends the item of pushType() to those addresses (as the form
    // builds them) with the message (null: none); result gets the facade's answer unchanged, or
    // NotSignedIn (nobody signed in) or BadItem (no image) when the send stops before the facade.
    void sendToFriends(const QStringList &targets, const QString &message, ResultBlock result) override;

    // The status-strip report of a device or cloud send: success or failure for the type word,
    // with its sound. An unknown type shows nothing.
    static void handleSendResult(const CloudResult &result, const QString &type);

signals:
    // The device chooser is about to show for the item.
    void deviceChooserRequested(const QString &url, const QString &title);

protected:
    using DeviceAction = std::function<void(const VLDevice &device)>;
    using Action = std::function<void()>;
    // Lets the user pick the destination; with showType() 0 the chooser overlay over the browser's
    // view. At most one of the callbacks runs, none when the chooser goes without a choice.
    virtual void showDeviceChoosePopover(DeviceAction deviceAction, Action cloudAction, Action othersAction);

private:
    // Whether a user is signed in; for the guest shows the sign-in alert and answers false.
    bool whetherLogin();
    // The target waits for one more answer (an alert, the chooser, a send, a download) and stops
    // waiting for it; with nothing left to wait for, and no owner, it deletes itself.
    void retain();
    void release();
    // The facade's completion of a device or cloud send: the report, then the target goes on.
    ResultBlock reporter(const QString &type);
    static void showSendingMessage(const QString &type);
    // Fetches the image at url() as a download; done gets its file's path, or an empty path (with
    // the strip's failure message) when the download failed or answered other than 200.
    void downloadImageWithBlock(std::function<void(const QString &filePath)> done);
    void sendImageToDeviceID(const QString &deviceId);
    void showPushToFriendsController();
    // Answers the people form's block on a later turn, while the target lives.
    void answerLater(ResultBlock result, const CloudResult &answer);

    VLBrowserHostPointer m_browser;
    int m_showType = 0;
    QString m_url;
    QString m_urlTitle;
    QString m_text;
    QPointer<VLViewController> m_webViewController;
    QString m_pushType;
    int m_pending = 0;
};
