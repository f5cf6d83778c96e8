#pragma once

#include "core/CloudApp/CloudResult.h"
#include "core/CloudApp/FileSource.h"
#include "core/CloudApp/VLCloudFileItem.h"
#include "core/CloudApp/VLCloudProgressRows.h"
#include "core/CloudApp/VLCloudTabsSink.h"
#include "core/CloudApp/VLDeviceBinding.h"
#include "core/CloudApp/VLPushEngine.h"
#include "core/Core/CloudAppTabItem.h"
#include "core/Utils/VLSingleton.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class CloudAppManager;
class SendFileCloudApp;
class SendFileCloudAppMessageHandler;
class FileSyncCloudApp;
class FileSyncCloudAppMessageHandler;
class TabSyncCloudApp;

// The cloud facade: the signed-in user's cloud apps over the file-sync engine (the cloud folder
// "disk" and the published tabs "tbsc"), the transfers of the file lists with their rows, the push
// channel, and the items other devices and other people send. Handlers and answer blocks are
// called on the main thread, never inside the call that asked.
//
// At sign-in the engine signs the user in, in the work folder "cloudservice_<uid>_<device id>",
// and opens "disk" (the downloads folder) and "tbsc"; sign-out pauses the user's running transfer
// rows, drops every pending answer and signs the engine out; quit pauses and stops only, so that
// partial transfers can be continued. The same user signing in again changes nothing; another user
// replaces the whole set. With the setting "fileSyncHost" empty the engine is not started and
// every request answers NotStarted on a later turn.
//
// Every answer is a CloudResult: the facade's own outcome, with the engine's code beside it where
// the engine answered. The guest's requests answer NotSignedIn.
//
// A push notice that the cloud folder changed on the service has the engine fetch the changes
// (FileSyncCloudAppMessageHandler: a burst of notices asks once).
//
// The push channel binds the device as the guest ("0") or as the signed-in user, and reopens
// after a failure or close (VLCloudTiming). Items from the user's other devices and shares from
// other people reach the host's blocks through the send-file handler, which holds what is received
// and what waits; the guest gets neither. While the facade lives, the tab publisher
// (VLTabSyncManager) hands its changes to the facade's tab sink. Main thread only.
class CloudAppDelegate : public VLSingleton, public VLPushEngineDelegate {
    VL_SINGLETON(CloudAppDelegate)
public:
    // An item another device of the user sent: cloud path, type ("link", "text", "image"),
    // sending device id, screen name (may be empty). The answer is ignored.
    using SendFilePathChangeNotifyBlock = std::function<int(
        const QString &path, const QString &type, const QString &deviceId, const QString &screenName)>;
    // A share from another person: avatar address, nickname, type, message text, link.
    using UserSendNotifyBlock = std::function<void(const QString &avatarUrl, const QString &nickName,
        const QString &type, const QString &message, const QString &link)>;
    using URLReturnBlock = std::function<void(const CloudResult &result, const QString &url)>;
    using FileReturnBlock = std::function<void(const CloudResult &result)>;
    using TabsReturnBlock
        = std::function<void(const CloudResult &result, const QList<CloudAppTabItem> &tabs)>;
    using SourcesReturnBlock
        = std::function<void(const CloudResult &result, const QMap<QString, FileSource> &sources)>;

    // The window under which this device publishes its tabs.
    static const QString kWindowID; // "ipad_device"
    // Posted after each change of a transfer row (progress at most once a second per file).
    static const QString kCloudTransfersChangedNotification; // "vl:cloudDownloadManagerAllStage"
    // Posted with the local file's path as object at each progress and end of its transfer.
    static const QString kLocalProgressNotification; // "local_progress_change_notification"
    // Posted when the engine reports changes of the cloud folder.
    static const QString kFileSyncUpdateNotification; // "file_sync_update_notification"

    // Makes the process's facade; connects nothing.
    static CloudAppDelegate *buildInstance() { return sharedInstance(); }

    // Opens the push channel as the current user ("0" for the guest) unless it is open for them.
    void startPushEngine();
    void closePushEngine();
    bool isPushEngineOpen() const { return m_pushEngine->isOpen(); }
    // The user the channel was last started for; empty after a failure or close.
    QString pushUser() const { return m_lastPushUser.value_or(QString()); }
    VLPushEngine *pushEngine() const { return m_pushEngine.get(); }
    // Shorter durations of the channel for tests (the delay before reopening it is
    // VLCloudTiming's).
    void setPushTimingForTesting(const VLPushTiming &timing);

    // The push engine's report.
    void connectDidSuccess() override;
    void connectDidFail() override;
    void connectDidClose() override;
    void connectDidReceiveMessage(const QVariantMap &data, const QString &protocol) override;

    // The user changed: the signed-in user's cloud services are set up, or the guest's torn down.
    void accountChange();
    int accountChanges() const { return m_accountChanges; }
    // Quit: the user's running transfers are marked paused and the engine stops (their partial
    // files stay, a later continue resumes them). Nothing else of the engine is called. Waits for
    // the engine's stop at most engineQuitBoundMs().
    void applicationWillTerminate();
    static int engineQuitBoundMs();

    // This device's binding to the signed-in user and the user's other devices (online first).
    VLDeviceBinding *deviceBinding() const { return m_deviceBinding.get(); }
    bool isBinded() const { return m_deviceBinding->isBinded(); }
    void getRegisteredDeviceWithReturnBlock(VLDeviceBinding::DevicesReturnBlock block)
    {
        m_deviceBinding->getRegisteredDeviceWithReturnBlock(std::move(block));
    }

    // Whether the signed-in user's cloud folder is set up (false for the guest): what screens ask,
    // instead of reaching for the app behind it.
    bool hasCloudFolder() const { return m_fileSyncCloudApp != nullptr; }
    // Whether the signed-in user's sends to devices and people are set up (false for the guest).
    bool canSendItems() const { return m_sendFileCloudApp != nullptr; }

    // The shares from other people, asked one at a time (nothing for the guest): the host's
    // question about the current one went; whether one is being asked; how many wait after it.
    void userSendAnswered();
    bool isAskingUserSend() const;
    int waitingUserSendCount() const;
    // The links from the user's devices that wait for room are opened now.
    void deliverWaitingLinks();

    // The apps behind the facade, for the command-line host and the cloud layer's own tests;
    // screens use the calls above. Null for the guest.
    std::shared_ptr<CloudAppManager> getCloudAppManager() const { return m_cloudAppManager; }
    std::shared_ptr<FileSyncCloudApp> fileSyncCloudApp() const { return m_fileSyncCloudApp; }
    std::shared_ptr<TabSyncCloudApp> tabSyncCloudApp() const { return m_tabSyncCloudApp; }
    std::shared_ptr<SendFileCloudApp> sendFileCloudApp() const { return m_sendFileCloudApp; }
    SendFileCloudAppMessageHandler *sendFileCloudAppMessageHandler() const { return m_sendFileHandler.get(); }
    FileSyncCloudAppMessageHandler *fileSyncCloudAppMessageHandler() const { return m_fileSyncHandler.get(); }
    // What a push notice of the cloud folder makes happen, for a host that wants to react itself:
    // kept across sign-ins and handed to the current handler, which then handles the notices that
    // wait. Empty (the default): the file-sync app fetches the changes (updateCloudFolder()).
    void setFileSyncNotifyBlockForPush(std::function<void()> block);
    const std::function<void()> &fileSyncNotifyBlockForPush() const { return m_fileSyncNotifyForPush; }
    // A block kept for a host that wants to hear of the cloud folder's changes from the app's side;
    // nothing in the browser sets it and nothing here calls it.
    void setFileSyncNotifyBlockForCloudApp(std::function<void()> block)
    {
        m_fileSyncNotifyForCloudApp = std::move(block);
    }
    const std::function<void()> &fileSyncNotifyBlockForCloudApp() const
    {
        return m_fileSyncNotifyForCloudApp;
    }
    // The application became active: the items waiting for this device are fetched.
    void becomeActive();
    // The engine work folder of the signed-in user and device; empty for the guest.
    QString rootPath() const { return m_rootPath; }

    // Storing in the user's cloud folder, without a transfer row: a link as "<name>.vurl", a text
    // as "<name>.txt", an image under its file name (VLCloudNames). The block gets the engine's
    // answer; StillPending while the same name is still being stored.
    void sendURLToCloudWithTitleWithReturnBlock(
        const QString &url, const QString &title, FileReturnBlock block);
    void sendTextToCloudWithReturnBlock(const QString &text, FileReturnBlock block);
    void sendImageAtFilePathToCloudWithReturnBlock(const QString &filePath, FileReturnBlock block);

    // The file lists' transfers, each with its row (FileDBManager) and notices. The row is read
    // and written off the main thread (the shared database may wait for a busy disk, and the
    // progress writes take its lock), and the engine starts once the row is there; the block then
    // gets the transfer's key and the local file it transfers, on the main thread, never inside
    // the call. A transfer of the same file still pending gives its key back and starts nothing
    // (so does a second call while the first is starting); the key is null for the guest and when
    // the user changed before the start. A download goes directly into the downloads folder under
    // one safe name and never replaces a file: filePath tells the path chosen.
    using TransferReturnBlock = std::function<void(const QString &key, const QString &filePath)>;
    void sendFileAtPathNamed(const QString &filePath, const QString &name, TransferReturnBlock block = {});
    void getFileToPathNamed(const QString &filePath, const QString &name, TransferReturnBlock block = {});
    void postCloudProgressNotificationAtPath(const QString &path);
    QString fileSyncCloudTaskIdentifierForFilePath(const QString &filePath) const;
    // Cancels the file's transfer; its row is the caller's to delete.
    void deleteFileSyncCloudTaskIdentifierForFilePath(const QString &filePath);
    void continueFileSyncCloudTask(const QString &key);
    void pauseFileSyncCloudTask(const QString &key);
    void pauseFileSyncCloudTaskAtFilePath(const QString &filePath);

    // The published tabs of this device: one record per tab, withdrawn one by one or all.
    void sendTabWithReturnBlock(const CloudAppTabItem &tab, FileReturnBlock block);
    void closeTabWithReturnBlock(const CloudAppTabItem &tab, FileReturnBlock block);
    void closeAllTabsWithReturnBlock(FileReturnBlock block);
    void sendCurrentTabs(const QList<CloudAppTabItem> &tabs);
    // The cloud folder as the screens see it: its entries (given on a later turn, never once the
    // signed-in user's apps are gone; empty for the guest), deleting one, whether a transfer is
    // running, and every published tab of the user's devices ((Ok, []) with none).
    void getCloudFileListWithReturnBlock(std::function<void(const QList<VLCloudFileItem> &)> block);
    void deleteCloudFileNamedWithReturnBlock(const QString &name, FileReturnBlock block);
    bool fileSyncCloudTaskIsRunning(const QString &key) const;
    // Whether a transfer is pending under key, running or paused.
    bool hasFileSyncCloudTask(const QString &key) const;
    // Asks the engine for the cloud folder's latest changes (queued; the changes come as notices).
    void updateCloudFolder();
    // The signed-in user the cloud apps run for (empty for the guest), and whether the engine runs.
    QString cloudUserID() const;
    bool isCloudEngineStarted() const;
    void getAllCloudTabsWithReturnBlock(TabsReturnBlock block);

    // The page that shows the user's published tabs ("tabsPageHost"); empty for the guest or
    // without that setting.
    static QString generateTabURL();

    // Kept; the received-item handler gets it (now or when it is built) and delivers what waits.
    void setSendFilePathChangeNotifyBlock(SendFilePathChangeNotifyBlock block);
    const SendFilePathChangeNotifyBlock &sendFilePathChangeNotifyBlock() const
    {
        return m_sendFilePathChange;
    }
    // Kept; the send-file handler asks with it one share at a time (none for the guest).
    void setUserSendNotifyBlock(UserSendNotifyBlock block);
    const UserSendNotifyBlock &userSendNotifyBlock() const { return m_userSend; }

    // Fetch a sent link (the address it opens), or store a sent text or image in the downloads
    // folder under the name the send-file handler makes of the sender's screen name
    // (SendFileCloudAppMessageHandler::receivedFileName()). A link that is not a web address
    // answers RefusedLink; otherwise the engine's answer.
    void getURLFromNameFromDeviceIDWithReturnBlock(
        const QString &path, const QString &deviceId, URLReturnBlock block);
    void getTextFromNameWithScreenNameFromDeviceIDWithReturnBlock(
        const QString &path, const QString &screenName, const QString &deviceId, FileReturnBlock block);
    void getImageForNameWithScreenNameFromDeviceIDWithReturnBlock(
        const QString &path, const QString &screenName, const QString &deviceId, FileReturnBlock block);

    // For hosts that see no engine header (the command-line host): the sends of
    // sendFileCloudApp() by type ("link" an address, "text" the text, "image" a file's path), to
    // one of the user's devices (formatted id) or shared with people (account names, a link
    // untitled), and the list of items waiting for this device. The block gets Ok, the transfer
    // service's ServiceRefused, NoAnswer or SendingLimit (a share), StillPending for a second send
    // in the same second, the engine's failure to store the item, or BadItem for another type.
    // The app reports a generic failure of the store (engine code -1) as the service's refusal.
    void sendToDeviceWithReturnBlock(
        const QString &type, const QString &value, const QString &deviceId, FileReturnBlock block);
    void shareWithTargetsWithReturnBlock(const QString &type, const QString &value,
        const QStringList &targets, const QString &message, FileReturnBlock block);
    void checkFileListWithReturnBlock(SourcesReturnBlock block);
    // A link shared with people under its page's title (empty: untitled); as above otherwise.
    void sendURLToTargetsWithMessageAndUrlTitleAndReturnBlock(const QString &url, const QStringList &targets,
        const QString &message, const QString &title, FileReturnBlock block);

private:
    CloudAppDelegate();
    ~CloudAppDelegate() override;
    void reconnectLater();
    void buildCloudApps(const QString &userID);
    // The host's block, else fetching the changes of the current cloud folder.
    std::function<void()> fileSyncNotifyBlock();
    // Pauses the user's running rows, drops every pending answer, signs the engine out (or, at
    // quit, only stops it) and releases the apps.
    void tearDownCloudApps(bool quitting);
    // A row changed: the transfers' notice, progress at most once per interval and file.
    void transferRowChanged(const QString &path, bool progressOnly);
    static void answerLater(FileReturnBlock block, const CloudResult &result);
    // The send-file handler gets the user-send block.
    void handOverUserSendBlock();
    // A received text or image into the downloads folder, with its finished transfer row.
    void receiveFile(const QString &path, const QString &type, const QString &screenName,
        const QString &deviceId, FileReturnBlock block);
    static void answerTransferLater(TransferReturnBlock block, const QString &key, const QString &filePath);
    // A start of the same transfer (starting names it) is on its way: block waits for its answer.
    bool joinStart(const QString &starting, TransferReturnBlock &block);
    // Answers every block waiting for that start.
    void finishStart(const QString &starting, const QString &key, const QString &filePath);
    // The key of the live transfer of the local file, or null.
    QString pendingTransferKey(const QString &filePath) const;
    // The row of a start the user changed under: nothing runs it.
    void pauseUnstartedRow(const QString &filePath, const QString &user);
    // The completion and progress of a file-list transfer: its row and notices.
    std::pair<std::function<void(int, const QByteArray &)>,
        std::function<void(const QString &, quint64, quint64)>>
    transferBlocks(const QString &filePath, const QString &user);

    std::unique_ptr<VLPushEngine> m_pushEngine;
    // The tab publisher keeps only a weak reference: it stops with the facade.
    std::shared_ptr<VLCloudTabsSink> m_tabsSink;
    std::optional<QString> m_lastPushUser;
    // Expires with the facade, so that a reconnect queued on the main loop does not outlive it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    int m_accountChanges = 0;
    std::unique_ptr<VLDeviceBinding> m_deviceBinding;
    std::shared_ptr<CloudAppManager> m_cloudAppManager;
    std::shared_ptr<FileSyncCloudApp> m_fileSyncCloudApp;
    std::shared_ptr<TabSyncCloudApp> m_tabSyncCloudApp;
    std::shared_ptr<SendFileCloudApp> m_sendFileCloudApp;
    std::unique_ptr<SendFileCloudAppMessageHandler> m_sendFileHandler;
    std::unique_ptr<FileSyncCloudAppMessageHandler> m_fileSyncHandler;
    std::function<void()> m_fileSyncNotifyForPush;
    std::function<void()> m_fileSyncNotifyForCloudApp;
    QString m_rootPath;
    // The transfers' rows: starts and progress written off the main thread.
    std::shared_ptr<VLCloudProgressRows> m_progressRows;
    // When each file's progress was last announced (ms since the epoch).
    QHash<QString, qint64> m_lastProgressNotice;
    // The file-list transfers whose rows are being written, and the blocks waiting for each.
    QHash<QString, QList<TransferReturnBlock>> m_startingTransfers;
    SendFilePathChangeNotifyBlock m_sendFilePathChange;
    UserSendNotifyBlock m_userSend;
};
