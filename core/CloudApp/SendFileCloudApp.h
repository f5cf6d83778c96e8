#pragma once

#include "core/CloudApp/CloudApp.h"
#include "core/CloudApp/FileSource.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class VLServiceRequest;
struct VLServiceReply;

// Items sent to the user's own devices and shared with other people. An item is first stored in
// the user's cloud storage, then the transfer service (the service setting "transferHost") is told
// about it; a receiving device learns of it from a push notice or from its list of waiting items,
// fetches it from the sender's storage and then tells the service to delete the notice.
//
// Two engine apps: "dsnd" (the app's own name: device sends and every fetch of a received item),
// started on this object, and "usnd" (shares with people, only their store), started on a
// companion app that lives and goes with this one.
//
// Every request to the transfer service carries the user key: https (plain http to a loopback
// host only), verified, never logged; the user id goes out only as the integer it is, so a user
// whose id is not a number sends nothing (-1). Completions run on the main thread, on a later turn
// than the call, and never after cancelAllRequest() or the app's end. Main thread only.
class SendFileCloudApp : public CloudApp {
public:
    static const QString kAppName; // "dsnd"
    static const QString kShareAppName; // "usnd"

    // Codes of the transfer service's answers (engine failures of the store or fetch come as the
    // engine's own negative codes).
    static constexpr int ServiceRefused = -1; // an answer other than success; no targets; no numeric user
    static constexpr int NoAnswer = -2; // no answer at all
    static constexpr int SendingLimit = -10; // a share's result header said 420
    static constexpr int shareTimeoutMs = 20000;

    using ReturnBlock = std::function<void(int code)>;
    using DataReturnBlock = std::function<void(int code, const QByteArray &data)>;
    // The waiting list by path (a later entry of the same path replaces an earlier one); empty
    // unless the code is 0.
    using FileSourcesReturnBlock = std::function<void(int code, const QMap<QString, FileSource> &sources)>;

    // appRootPath: the downloads folder. Notification mode none.
    SendFileCloudApp(CloudAppManager *manager, const QString &appRootPath);
    ~SendFileCloudApp() override;

    // Starts "dsnd", then "usnd".
    void startApp();
    std::shared_ptr<CloudApp> shareApp() const { return m_shareApp; }

    // The cloud path of an item this device sends now: "/<formatted own id>/<yyyyMMddHHmmss>",
    // local time. Two sends in the same second share it; the second answers -39 (peers parse the
    // path, so it keeps its form).
    QString getRemotePath() const;
    static QString generatePathToDeviceIDAt(const QString &formattedDeviceId, const QDateTime &when);
    // Replaces the clock of getRemotePath().
    void setClockForTesting(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Sending to one of the user's devices (formatted device id), under getRemotePath(): a link
    // without a screen name, a text named after its beginning ("<10 characters>.txt"), an image
    // under its file's name.
    void sendURLToDeviceIDWithReturnBlock(const QString &url, const QString &deviceId, ReturnBlock block);
    void sendTextToDeviceIDWithReturnBlock(const QString &text, const QString &deviceId, ReturnBlock block);
    void sendImageAtFilePathToDeviceIDWithReturnBlock(
        const QString &filePath, const QString &deviceId, ReturnBlock block);
    // The general forms: store data (or the file) at the cloud path in "dsnd", then tell the
    // service. A null screen name is left out of the notice. An engine failure comes unchanged and
    // nothing is sent; then 0, -1 or -2 from the service; -39 for a path already sent.
    void sendDataWithNameAndScreenNameAndTypeToDeviceWithReturnBlock(const QByteArray &data,
        const QString &path, const QString &screenName, const QString &type, const QString &deviceId,
        ReturnBlock block);
    void sendFileAtPathNamedAndScreenNameWithTypeToDeviceWithReturnBlock(const QString &filePath,
        const QString &path, const QString &screenName, const QString &type, const QString &deviceId,
        ReturnBlock block);

    // Sharing with people (their account names), under getRemotePath() in "usnd": a link titled
    // after its page (empty without a title), a text and an image named as for a device send.
    void sendURLToTargetsWithMessageAndUrlTitleAndReturnBlock(const QString &url, const QStringList &targets,
        const QString &message, const QString &title, ReturnBlock block);
    void sendTextToTargetsWithMessageWithReturnBlock(
        const QString &text, const QStringList &targets, const QString &message, ReturnBlock block);
    void sendImageAtFilePathToTargetsWithMessageWithReturnBlock(
        const QString &filePath, const QStringList &targets, const QString &message, ReturnBlock block);
    // The general forms. No targets: -1. The result is the service's header "X-Vorlane-Code"
    // alone, whatever the status: 200 gives 0, 420 -10, anything else or none -1; no answer -2.
    void sendDataWithNameAndScreenNameAndTypeToTargetsWithMessageWithReturnBlock(const QByteArray &data,
        const QString &path, const QString &screenName, const QString &type, const QStringList &targets,
        const QString &message, ReturnBlock block);
    void sendFileAtPathNamedAndScreenNameWithTypeToTargetsWithMessageWithReturnBlock(const QString &filePath,
        const QString &path, const QString &screenName, const QString &type, const QStringList &targets,
        const QString &message, ReturnBlock block);

    // The items waiting for this device. 0 with the list (a body that is not a JSON array gives an
    // empty one), -1 for another status, -2 without an answer.
    void checkFileListWithReturnBlock(FileSourcesReturnBlock block);
    // Tells the service that this device has the item. 200: the path leaves the table of failed
    // notices, 0; otherwise it is recorded there, -1 or -2.
    void sendDeleteDeviceFileMessageFromFormulatedDeviceWithPathWithTypeWithReturnBlock(
        const QString &fromDevice, const QString &path, const QString &type, ReturnBlock block);
    // Fetches a received item from "dsnd" (its bytes, or into localFilePath); on 0 the delete
    // notice follows. A fetch of the same path still under way answers -39.
    void getFileOnDeviceWithNameAndTypeFromFormulatedDeviceWithReturnBlock(
        const QString &path, const QString &type, const QString &fromDevice, DataReturnBlock block);
    void getFileOnDeviceWithNameAndTypeToLocalFilePathFromFormulatedDeviceWithReturnBlock(const QString &path,
        const QString &type, const QString &localFilePath, const QString &fromDevice, ReturnBlock block);

    // Drops every request to the transfer service under way; none of them answers.
    void cancelAllRequest();

    // The signed-in user's table of items whose delete notice did not reach the service.
    static void addFailReceivedFilePath(const QString &path);
    static void removeFailReceivedFilePath(const QString &path);
    static bool hasReceviedFailedPath(const QString &path);

private:
    // The service's fields that name this device and its user: user, authapp, authkey, device,
    // in that order (delete swaps authkey and authapp). Empty when the user id is not a number.
    QStringList identityFields(bool keyBeforeApp) const;
    QString ownFormattedDeviceID() const;
    // Stores an item (store answers through its block), then, on success, tells the service.
    void storeThen(const std::function<void(CloudAppReturnBlock stored)> &store,
        std::function<void(ReturnBlock done)> notify, ReturnBlock block);
    void startRequest(VLServiceRequest *request, std::function<void(const VLServiceReply &)> done);
    void notifyDevice(const QString &path, const QString &screenName, const QString &type,
        const QString &deviceId, ReturnBlock block);
    void notifyTargets(const QString &path, const QString &screenName, const QString &type,
        const QStringList &targets, const QString &message, ReturnBlock block);
    // Answers block with code on a later turn, unless the app has gone.
    void answerLater(ReturnBlock block, int code) const;
    // Whether path was already used by a device send of this app; records it.
    bool devicePathUsed(const QString &path);

    std::shared_ptr<CloudApp> m_shareApp;
    QSet<VLServiceRequest *> m_cachedRequests;
    QString m_lastDevicePath;
    std::function<QDateTime()> m_clock;
};
