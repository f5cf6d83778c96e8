/*
 * Gives the rest of the program one front to the signed-in user's cloud services, whose codes it
 * turns into CloudResult answers. accountChange() decides the lifetime: a guest has only the push
 * connection, while a user gets a set of manager, three cloud apps and two message handlers that
 * is replaced whole when the user changes. Listed file transfers write their database row first,
 * through m_progressRows, and start the engine request only in the follow-up, after checking that
 * facade and user are still the same. Push notices enter at connectDidReceiveMessage() and go to
 * the device binding or the handlers. Without a set, requests whose block takes a CloudResult
 * answer NotSignedIn on a later turn of the main thread.
 */
#include "core/CloudApp/CloudAppDelegate.h"

#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppManager.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/CloudApp/CloudTask.h"
#include "core/CloudApp/FileSyncCloudApp.h"
#include "core/CloudApp/FileSyncCloudAppMessageHandler.h"
#include "core/CloudApp/SendFileCloudApp.h"
#include "core/CloudApp/SendFileCloudAppMessageHandler.h"
#include "core/CloudApp/SendFileItem.h"
#include "core/CloudApp/TabSyncCloudApp.h"
#include "core/CloudApp/VLCloudNames.h"
#include "core/Core/VLCloudTiming.h"
#include "core/Core/VLTabSyncManager.h"
#include "core/Databases/CloudTaskDBItem.h"
#include "core/Databases/FileDBManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/SystemUtils.h"
#include "core/Utils/VLCommons.h"
#include "core/Utils/VLFreeFileName.h"
#include "platform/VLAppHome.h"
#include "platform/VLDispatch.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLWorker.h"
#include "vl_cs.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrl>
#include <QUrlQuery>

namespace {

Q_LOGGING_CATEGORY(lcCloud, "vl.core.cloud")

// The cloud apps whose notices a signed-in user's device wants, in the order the service expects.
const QStringList kPushApps { QStringLiteral("tbsc"), QStringLiteral("dsnd"), QStringLiteral("usnd"),
    QStringLiteral("disk"), QStringLiteral("dmgt") };

// What a downloaded file of the cloud folder may be named in the downloads folder: one safe
// component, no hidden files.
VLFreeFileName::Rules cloudDownloadNameRules()
{
    VLFreeFileName::Rules rules;
    rules.fallback = QStringLiteral("download");
    rules.keepLeadingDots = false;
    rules.replaceReservedCharacters = true;
    rules.dropFormatCharacters = true;
    return rules;
}

// The send-file app's answers: its transfer service's codes, else the engine's.
CloudResult fromSendFileApp(int code)
{
    // The transfer service's own codes are picked out first; everything else, 0 for success
    // included, is left to the engine's mapping.
    switch (code) {
    case SendFileCloudApp::ServiceRefused:
        return CloudResult::of(CloudOutcome::ServiceRefused);
    case SendFileCloudApp::NoAnswer:
        return CloudResult::of(CloudOutcome::NoAnswer);
    case SendFileCloudApp::SendingLimit:
        return CloudResult::of(CloudOutcome::SendingLimit);
    default:
        return CloudResult::fromEngine(code);
    }
}

// The facade's block for an app that answers with the engine's code alone.
std::function<void(int)> engineAnswer(CloudAppDelegate::FileReturnBlock block)
{
    // An empty block is wrapped too, so the app always receives something it can call and the test
    // waits until the answer comes.
    return [block = std::move(block)](int code) {
        if (block)
            block(CloudResult::fromEngine(code));
    };
}

std::function<void(int)> sendFileAnswer(CloudAppDelegate::FileReturnBlock block)
{
    return [block = std::move(block)](int code) {
        if (block)
            block(fromSendFileApp(code));
    };
}

// The tab publisher speaks the engine's codes; a failure the engine did not answer is its generic
// one.
CloudAppDelegate::FileReturnBlock engineCodeAnswer(VLTabSyncSink::ReturnBlock block)
{
    return [block = std::move(block)](const CloudResult &result) {
        if (!block)
            return;
        // An engineCode of 0 on a failed result has to be replaced: passed on as it is, it would
        // look like the 0 that reports success.
        if (result.ok())
            block(0);
        else
            block(result.engineCode != 0 ? result.engineCode : int(VL_CS_ERROR_CODE_FAILED));
    };
}

// A null result means a guest or an account without an id. accountChange() builds on this: once
// the text is not empty it may dereference currentUserID().
QString currentUserText()
{
    VLAccountManager *account = VLAccountManager::sharedInstance();
    const std::optional<qint64> uid = account->currentUserID();
    return account->isDefaultUser() || !uid ? QString() : QString::number(*uid);
}

} // namespace

// Sending a tab, closing one and closing all of them pass this same id, so a tab is closed under
// the window it was sent under. Another value would no longer name the window of the tabs already
// published.
const QString CloudAppDelegate::kWindowID = QStringLiteral("ipad_device");
const QString CloudAppDelegate::kCloudTransfersChangedNotification
    = QStringLiteral("vl:cloudDownloadManagerAllStage");
const QString CloudAppDelegate::kLocalProgressNotification
    = QStringLiteral("local_progress_change_notification");
const QString CloudAppDelegate::kFileSyncUpdateNotification = QStringLiteral("file_sync_update_notification");

CloudAppDelegate::CloudAppDelegate()
    : m_pushEngine(std::make_unique<VLPushEngine>())
    , m_tabsSink(std::make_shared<VLCloudTabsSink>(this))
    , m_deviceBinding(std::make_unique<VLDeviceBinding>())
{
    m_pushEngine->setDelegate(this);
    // The transfer blocks hold shares of these rows and may keep them alive after the facade, so
    // the callback checks the weak token before it touches this.
    m_progressRows
        = VLCloudProgressRows::make([this, alive = std::weak_ptr<int>(m_alive)](const QString &path) {
              if (!alive.lock())
                  return;
              postCloudProgressNotificationAtPath(path);
              transferRowChanged(path, true);
          });
    // Finished downloads go back to their send-to action, or up to the cloud folder when the user
    // asked for that.
    SendFileItem::buildSendFileItems(
        [this](const QString &filePath, const QString &name) { sendFileAtPathNamed(filePath, name, {}); });
    // Rows a run left "running" (it ended without its quit) are paused: nothing runs them now.
    FileDBManager::pauseRunningCloudTasks(std::nullopt);
    if (VLTabSyncManager *tabs = VLTabSyncManager::sharedInstance())
        tabs->setSink(m_tabsSink);
}

CloudAppDelegate::~CloudAppDelegate()
{
    // Detached first, so that nothing the push engine reports from here on reaches a
    // half-destroyed facade.
    m_pushEngine->setDelegate(nullptr);
    SendFileItem::stopWatching();
    // A facade going without its quit (tests) still leaves no engine running behind it; it
    // touches no database and no other service here.
    if (m_cloudAppManager) {
        m_cloudAppManager->stop();
        CloudAppManager::engineWorker().drain(QDeadlineTimer(CloudAppManager::kEngineQuitBoundMs));
    }
    // The handlers go before the apps they were given, and the manager goes last, because the apps
    // hold only a raw pointer to it.
    m_fileSyncHandler.reset();
    m_sendFileHandler.reset();
    m_sendFileCloudApp.reset();
    m_fileSyncCloudApp.reset();
    m_tabSyncCloudApp.reset();
    m_cloudAppManager.reset();
}

void CloudAppDelegate::setPushTimingForTesting(const VLPushTiming &timing)
{
    // The old engine loses its delegate before it is replaced, so nothing it reports while going
    // away can schedule a reconnect. Forgetting the last user makes the next startPushEngine()
    // connect; this method does not connect by itself.
    m_pushEngine->setDelegate(nullptr);
    m_pushEngine = std::make_unique<VLPushEngine>(timing);
    m_pushEngine->setDelegate(this);
    m_lastPushUser.reset();
}

void CloudAppDelegate::startPushEngine()
{
    VLAccountManager *account = VLAccountManager::sharedInstance();
    const bool guest = account->isDefaultUser();
    const std::optional<qint64> uid = account->currentUserID();
    // The code below tests this text, not the guest flag, so an account that is no guest but has
    // no id is also connected as user 0, without the app list.
    const QString user = guest || !uid ? QStringLiteral("0") : QString::number(*uid);
    // Both halves are needed: another user must reconnect although the channel is open, and the
    // same user must reconnect when it is closed.
    if (m_lastPushUser == user && m_pushEngine->isOpen())
        return;
    m_lastPushUser = user;

    VLClient client;
    client.userID = user;
    if (user != QLatin1String("0"))
        client.appList = kPushApps;
    client.clientID = CloudServicesUtils::formateDeviceID(AppUtils::deviceId());
    client.clientType = VLCommons::VLAppID();
    client.clientVersion = account->appVer();
    client.clientLanguage = AppUtils::currentPreferredLanguage();
    client.authToken = user == QLatin1String("0") ? QString(QLatin1String("")) : account->currentUserKey();
    const QString token = account->applePushDeviceToken();
    // When a guest connects after a sign-out, the device token is first unbound from the user who
    // left. This goes out before the guest's own connection is started below.
    if (user == QLatin1String("0")) {
        if (const std::optional<qint64> gone = account->logoutUserID())
            m_pushEngine->unbindAPNDeviceTokenWithUserIdAndDeviceToken(QString::number(*gone), token);
    }
    m_pushEngine->startToConnectPushServerWithClientsWithDeviceIDAndApnDeviceToken(
        { client }, client.clientID, token);
}

void CloudAppDelegate::closePushEngine()
{
    m_pushEngine->close();
}

void CloudAppDelegate::accountChange()
{
    ++m_accountChanges;
    const QString user = currentUserText();
    if (user.isEmpty()) {
        // The device binding belongs to a signed-in user and ends first. The push channel then
        // changes over to the guest, and the former user's cloud set is taken down last, as a
        // sign-out rather than a quit.
        m_deviceBinding->stop();
        startPushEngine();
        tearDownCloudApps(false);
        return;
    }
    // The same user again (a profile refresh, a second announcement) changes nothing; another
    // user's set goes first, whole.
    if (!m_cloudAppManager || m_cloudAppManager->userID() != user) {
        tearDownCloudApps(false);
        buildCloudApps(user);
    }
    // Called for an unchanged user as well, which costs nothing while the channel is open, since
    // startPushEngine() then returns at once, and reopens it when it is not.
    startPushEngine();
    VLAccountManager *account = VLAccountManager::sharedInstance();
    // The dereference holds because currentUserText() was not empty, which requires an id.
    m_deviceBinding->start(*account->currentUserID(), account->currentUserKey(),
        CloudServicesUtils::formateDeviceID(AppUtils::deviceId()));
}

void CloudAppDelegate::buildCloudApps(const QString &userID)
{
    VLAccountManager *account = VLAccountManager::sharedInstance();
    const QString deviceID = AppUtils::deviceId();
    // Both ids are part of the name, so that two users of one device do not share a folder: user
    // 42 on device abc gets cloudservice_42_abc.
    m_rootPath = AppUtils::VLFilesPath() + QStringLiteral("/cloudservice_%1_%2").arg(userID, deviceID);
    VLAppHome::ensurePrivateFolder(m_rootPath);
    m_cloudAppManager = std::make_shared<CloudAppManager>(
        userID, account->currentUserKey(), deviceID, VLCommons::VLAppID(), m_rootPath);

    m_fileSyncCloudApp
        = std::make_shared<FileSyncCloudApp>(m_cloudAppManager.get(), AppUtils::VLDownloadFilesPath());
    m_fileSyncCloudApp->setPatchNotifyBlock(
        [] { VLNotificationCenter::defaultCenter().post(kFileSyncUpdateNotification); });
    // The handler and its block are in place before startApp(), so that a notice which the start
    // brings in finds them. The send-file app below follows the same order.
    m_fileSyncHandler = std::make_unique<FileSyncCloudAppMessageHandler>(m_fileSyncCloudApp);
    m_fileSyncHandler->setFileSyncNotifyBlockForPush(fileSyncNotifyBlock());
    m_fileSyncCloudApp->startApp();

    m_tabSyncCloudApp
        = std::make_shared<TabSyncCloudApp>(m_cloudAppManager.get(), m_rootPath + QStringLiteral("/tabdir"));
    m_tabSyncCloudApp->startApp();

    m_sendFileCloudApp
        = std::make_shared<SendFileCloudApp>(m_cloudAppManager.get(), AppUtils::VLDownloadFilesPath());
    m_sendFileHandler = std::make_unique<SendFileCloudAppMessageHandler>(m_sendFileCloudApp);
    // The host may have set its blocks long before anybody signed in. The facade keeps them and
    // hands them to each new handler, so the host need not set them again after a change of user.
    m_sendFileHandler->setSendFileChangeNotifyBlock(m_sendFilePathChange);
    handOverUserSendBlock();
    m_sendFileCloudApp->startApp();
    // Items whose push notice was lost still arrive while the user stays signed in.
    m_sendFileHandler->startFileSourcesTimer();
}

void CloudAppDelegate::tearDownCloudApps(bool quitting)
{
    // Makes a second call harmless, such as a quit that follows a sign-out, and lets
    // accountChange() call this before the first set exists.
    if (!m_cloudAppManager)
        return;
    // Rows left "running" would show a transfer that nothing runs; they keep the last progress
    // reported.
    m_progressRows->flush();
    FileDBManager::pauseRunningCloudTasks(m_cloudAppManager->userID());
    // Requests to the transfer service under way are dropped unanswered; a fetch of the cloud
    // folder's changes still waiting is dropped.
    m_fileSyncHandler.reset();
    m_sendFileHandler.reset();
    m_sendFileCloudApp->cancelAllRequest();
    // A quit only stops the engine, while a change of user or a sign-out also logs the old user
    // out. Either way the apps still exist at this point and are released below.
    if (quitting)
        m_cloudAppManager->stop();
    else
        m_cloudAppManager->logout();
    m_sendFileCloudApp.reset();
    m_fileSyncCloudApp.reset();
    m_tabSyncCloudApp.reset();
    // The last strong reference held here goes. Transfers whose row is still being written hold
    // only a weak one, so their follow-ups notice the change, pause the row and answer with a null
    // key.
    m_cloudAppManager.reset();
    m_rootPath.clear();
    // These times belong to the old user's transfers; left in place, they could hold back the
    // first progress notice of the next user's transfer for the same path.
    m_lastProgressNotice.clear();
    VLNotificationCenter::defaultCenter().post(kCloudTransfersChangedNotification);
}

void CloudAppDelegate::applicationWillTerminate()
{
    tearDownCloudApps(true);
    // The engine's stop is queued behind the calls made before it; the engine's worker waits for
    // it within its bound, and logs when the engine did not stop in time.
    CloudAppManager::engineWorker().quit();
}

int CloudAppDelegate::engineQuitBoundMs()
{
    return CloudAppManager::kEngineQuitBoundMs;
}

void CloudAppDelegate::answerLater(FileReturnBlock block, const CloudResult &result)
{
    // Keeps an early refusal in step with real answers: the block never runs inside the call that
    // passed it, so a caller may finish its own set-up first. An empty block queues nothing.
    if (block)
        VLDispatch::mainAsync([block = std::move(block), result] { block(result); });
}

// Storing in the cloud folder

void CloudAppDelegate::sendURLToCloudWithTitleWithReturnBlock(
    const QString &url, const QString &title, FileReturnBlock block)
{
    if (!m_fileSyncCloudApp)
        return answerLater(std::move(block), CloudResult::of(CloudOutcome::NotSignedIn));
    // The caller waits for an answer, so a request whose key is already pending must be answered
    // as well; with the default Silent its block would never run.
    m_fileSyncCloudApp->sendFileDataNamedWithReturnBlock(
        VLCloudNames::linkContent(url), VLCloudNames::linkName(url, title),
        [block = std::move(block)](int code, const QByteArray &) {
            if (block)
                block(CloudResult::fromEngine(code));
        },
        CloudApp::OnDuplicate::AnswerTaskExists);
}

void CloudAppDelegate::sendTextToCloudWithReturnBlock(const QString &text, FileReturnBlock block)
{
    if (!m_fileSyncCloudApp)
        return answerLater(std::move(block), CloudResult::of(CloudOutcome::NotSignedIn));
    m_fileSyncCloudApp->sendFileDataNamedWithReturnBlock(
        text.toUtf8(), VLCloudNames::textName(text),
        [block = std::move(block)](int code, const QByteArray &) {
            if (block)
                block(CloudResult::fromEngine(code));
        },
        CloudApp::OnDuplicate::AnswerTaskExists);
}

void CloudAppDelegate::sendImageAtFilePathToCloudWithReturnBlock(
    const QString &filePath, FileReturnBlock block)
{
    if (!m_fileSyncCloudApp)
        return answerLater(std::move(block), CloudResult::of(CloudOutcome::NotSignedIn));
    // Goes straight to the app without a progress block, so unlike sendFileAtPathNamed() it writes
    // no database row and posts no transfer notices.
    m_fileSyncCloudApp->sendFileAtPathNamedWithReturnBlockWithProgressBlock(
        filePath, VLCloudNames::imageName(filePath),
        [block = std::move(block)](int code, const QByteArray &) {
            if (block)
                block(CloudResult::fromEngine(code));
        },
        {}, CloudApp::OnDuplicate::AnswerTaskExists);
}

// The file lists' transfers

void CloudAppDelegate::transferRowChanged(const QString &path, bool progressOnly)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (progressOnly) {
        // Limits progress notices for each path on its own. With an interval of 500 ms, reports at
        // 0, 200 and 600 ms post at 0 and 600: the one at 200 is dropped and does not move the
        // stored time.
        const auto last = m_lastProgressNotice.constFind(path);
        if (last != m_lastProgressNotice.constEnd()
            && now - *last < VLCloudTiming::current().progressNoticeMs)
            return;
        m_lastProgressNotice.insert(path, now);
    } else {
        // A change of state is always posted. Removing the time lets the next progress report
        // through at once and keeps finished paths from piling up in the table.
        m_lastProgressNotice.remove(path);
    }
    VLNotificationCenter::defaultCenter().post(kCloudTransfersChangedNotification);
}

void CloudAppDelegate::postCloudProgressNotificationAtPath(const QString &path)
{
    VLNotificationCenter::defaultCenter().post(kLocalProgressNotification, path);
}

std::pair<CloudAppReturnBlock, CloudAppProgressBlock> CloudAppDelegate::transferBlocks(
    const QString &filePath, const QString &user)
{
    // The row and notices follow the local file the transfer was asked for, whatever path the
    // engine reports, and the user it was asked by.
    std::weak_ptr<int> alive = m_alive;
    // Runs for success and failure, but not for a pause or a cancel: CloudApp gives neither an
    // answer, so a paused row is not turned into a failed one here.
    CloudAppReturnBlock done
        = [this, alive, rows = m_progressRows, filePath, user](int code, const QByteArray &) {
              // The end is written at once, with the last progress reported (which may still be
              // waiting for its own write): once the task is gone its row tells how it ended. The
              // row is there, since the task started only once its start was written.
              const std::optional<VLCloudProgressRows::Report> last = rows->finish(filePath, user);
              // -1 for both numbers stands for a transfer that ended before it reported any
              // progress.
              FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(filePath,
                  last ? last->sent : -1, last ? last->total : -1,
                  code == 0 ? VLCloudTaskStatusFinished : VLCloudTaskStatusFailed, user);
              // Tested only after the row is written, because the write needs nothing of the
              // facade while the notices do.
              if (!alive.lock())
                  return;
              postCloudProgressNotificationAtPath(filePath);
              transferRowChanged(filePath, false);
          };
    // Captures the rows and not the facade. Reports may come far more often than the list can
    // redraw, so they are only handed over here; the callback given to the rows in the constructor
    // posts the notices.
    CloudAppProgressBlock progress
        = [rows = m_progressRows, filePath, user](const QString &, quint64 sent, quint64 total) {
              rows->report(filePath, user, qint64(sent), qint64(total));
          };
    return { std::move(done), std::move(progress) };
}

void CloudAppDelegate::answerTransferLater(
    TransferReturnBlock block, const QString &key, const QString &filePath)
{
    if (block)
        VLDispatch::mainAsync([block = std::move(block), key, filePath] { block(key, filePath); });
}

bool CloudAppDelegate::joinStart(const QString &starting, TransferReturnBlock &block)
{
    // The first caller for a key gets false and must do the start; later ones leave their block in
    // the list and get true. Whoever gets false has to reach finishStart() while the facade lives,
    // or every later call for that key would wait without an answer.
    const auto waiting = m_startingTransfers.find(starting);
    if (waiting == m_startingTransfers.end()) {
        m_startingTransfers.insert(starting, { std::move(block) });
        return false;
    }
    waiting->append(std::move(block));
    return true;
}

void CloudAppDelegate::finishStart(const QString &starting, const QString &key, const QString &filePath)
{
    // take() removes the entry before the first block runs, so a block that asks for the same
    // transfer again opens a new entry instead of changing the list being walked.
    for (const TransferReturnBlock &block : m_startingTransfers.take(starting)) {
        if (block)
            block(key, filePath);
    }
}

QString CloudAppDelegate::pendingTransferKey(const QString &filePath) const
{
    if (!m_fileSyncCloudApp)
        return QString();
    // An identifier can be worked out for a path whether or not anything runs there, so it counts
    // only when a task is pending under it.
    const QString key = m_fileSyncCloudApp->cloudTaskIdentifierForFilePath(filePath);
    return !key.isNull() && m_fileSyncCloudApp->cloudTaskWithIdentifier(key) ? key : QString();
}

void CloudAppDelegate::pauseUnstartedRow(const QString &filePath, const QString &user)
{
    // Goes through the same queue as the write that created the row, and so comes after it.
    // Without this the row would go on showing a transfer that nobody started.
    m_progressRows->change(
        [filePath, user] {
            FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(
                filePath, -1, -1, VLCloudTaskStatusPaused, user);
        },
        {});
}

void CloudAppDelegate::sendFileAtPathNamed(
    const QString &filePath, const QString &name, TransferReturnBlock block)
{
    if (!m_fileSyncCloudApp || !m_cloudAppManager)
        return answerTransferLater(std::move(block), QString(), filePath);
    // A second request for a file on its way gets the running transfer's key and leaves its row
    // untouched, whatever name it asked for.
    if (const QString pending = pendingTransferKey(filePath); !pending.isNull())
        return answerTransferLater(std::move(block), pending, filePath);
    // The prefix keeps an upload of a local file apart from a download to the same path, which
    // waits under a key that begins with down:.
    const QString starting = QStringLiteral("up:") + filePath;
    if (joinStart(starting, block))
        return;
    const QString user = m_cloudAppManager->userID();
    // The row comes first and the engine second. A transfer started earlier could end before its
    // row existed, and the completion's update would have no row to write to.
    m_progressRows->change(
        [filePath, name, user] {
            FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(
                filePath, name, VLCloudTaskOperationUpload, user);
        },
        [this, alive = std::weak_ptr<int>(m_alive), apps = std::weak_ptr<CloudAppManager>(m_cloudAppManager),
            starting, filePath, name, user](bool ran) {
            if (!alive.lock())
                return;
            // The row was not written, so no transfer is started that the list could not show; all
            // callers waiting for this start get a null key.
            if (!ran)
                return finishStart(starting, QString(), filePath);
            // Both tests are needed. After a sign-out the weak pointer gives null and so equals
            // the null m_cloudAppManager, which only the first test catches; after a change of
            // user both apps exist and only the second one does.
            if (!m_fileSyncCloudApp || apps.lock() != m_cloudAppManager) {
                pauseUnstartedRow(filePath, user);
                return finishStart(starting, QString(), filePath);
            }
            // Asked again because the row's write took time, during which another call may have
            // begun a transfer for this file. Its key is then shared instead of sending twice.
            QString key = pendingTransferKey(filePath);
            if (key.isNull()) {
                // The waiting state is announced before the request goes out, and any old progress
                // time for the path is cleared with it.
                transferRowChanged(filePath, false);
                auto [done, progress] = transferBlocks(filePath, user);
                key = m_fileSyncCloudApp->sendFileAtPathNamedWithReturnBlockWithProgressBlock(
                    filePath, name, std::move(done), std::move(progress));
            }
            finishStart(starting, key, filePath);
        });
}

void CloudAppDelegate::getFileToPathNamed(
    const QString &filePath, const QString &name, TransferReturnBlock block)
{
    if (!m_fileSyncCloudApp || !m_cloudAppManager)
        return answerTransferLater(std::move(block), QString(), QString());
    const QString user = m_cloudAppManager->userID();
    const QString folder = AppUtils::VLDownloadFilesPath();
    // The one path a download of this file can continue in: this very path in the downloads
    // folder under its safe name. A download of the same cloud file pending there keeps its key.
    const QString inPlace = QDir(folder).filePath(
        VLFreeFileName::safeComponent(QFileInfo(filePath).fileName(), cloudDownloadNameRules()));
    // With /d as the downloads folder, a request for /d/a.txt gives the same path and may continue
    // there. One for /d/sub/a.txt gives /d/a.txt, which differs, so it is treated as a new
    // download and gets a free name.
    const bool continuable = inPlace == QDir::cleanPath(filePath);
    if (const QString pending = continuable ? pendingTransferKey(inPlace) : QString(); !pending.isNull()) {
        const std::shared_ptr<CloudTask> task = m_fileSyncCloudApp->cloudTaskWithIdentifier(pending);
        // A task on this local path may just as well be an upload, or a download of another cloud
        // file. Its key must not be handed out for this request, which then goes on to choose a
        // name of its own.
        if (task && task->cloudTaskType() == CloudTask::GetFile && task->name() == name)
            return answerTransferLater(std::move(block), pending, inPlace);
    }
    // The cloud name is part of the key, so only requests for the same cloud file share one start.
    // Two different cloud files that would land under the same local name each get their own.
    const QString starting = QStringLiteral("down:") + inPlace + QLatin1Char('\n') + name;
    if (joinStart(starting, block))
        return;
    // Anything but a continuation lies directly in the downloads folder under a free, safe name:
    // chosen and taken (its row written) in one turn of the queue, so that two downloads never
    // choose the same.
    auto target = std::make_shared<QString>();
    // The first function fills target in its turn of the queue, and the follow-up reads it
    // afterwards. It is shared because both outlive this call.
    m_progressRows->change(
        [target, inPlace, continuable, folder, filePath, name, user] {
            const std::optional<CloudTaskDBItem> resumed
                = continuable ? FileDBManager::getCloudTaskDBItemAtPathForUser(inPlace, user) : std::nullopt;
            // Continuing takes a row for a download of this very cloud file that has not finished.
            // A finished one is not overwritten: asking for it again puts a second copy beside the
            // first.
            if (resumed && resumed->cloudTaskOperation == VLCloudTaskOperationDownload
                && resumed->destinationPath == name
                && resumed->cloudTaskStatus != VLCloudTaskStatusFinished) {
                *target = inPlace;
            } else {
                *target = VLFreeFileName::freePathInFolder(folder, QFileInfo(filePath).fileName(),
                    cloudDownloadNameRules(), [&folder, &user](const QString &candidate) {
                        // Besides a partial file on disk, a row of this user is enough to rule a
                        // name out, even if its file does not exist yet. For a.txt, a leftover
                        // a.txt.download or a waiting row makes the search move on.
                        const QString path = QDir(folder).filePath(candidate);
                        return QFileInfo::exists(path + QStringLiteral(".download"))
                            || FileDBManager::itemAtPathForUser(path, user).isValid();
                    });
            }
            FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(
                *target, name, VLCloudTaskOperationDownload, user);
        },
        [this, alive = std::weak_ptr<int>(m_alive), apps = std::weak_ptr<CloudAppManager>(m_cloudAppManager),
            starting, target, name, user](bool ran) {
            if (!alive.lock())
                return;
            if (!ran)
                return finishStart(starting, QString(), *target);
            if (!m_fileSyncCloudApp || apps.lock() != m_cloudAppManager) {
                // The chosen name was already taken by its row, so the row is paused rather than
                // left running. The callers still learn the path, together with a null key.
                pauseUnstartedRow(*target, user);
                return finishStart(starting, QString(), *target);
            }
            QString key = pendingTransferKey(*target);
            if (key.isNull()) {
                transferRowChanged(*target, false);
                auto [done, progress] = transferBlocks(*target, user);
                key = m_fileSyncCloudApp->getFileToPathNamedWithReturnBlockWithProgressBlock(
                    *target, name, std::move(done), std::move(progress));
            }
            finishStart(starting, key, *target);
        });
}

QString CloudAppDelegate::fileSyncCloudTaskIdentifierForFilePath(const QString &filePath) const
{
    return m_fileSyncCloudApp ? m_fileSyncCloudApp->cloudTaskIdentifierForFilePath(filePath) : QString();
}

void CloudAppDelegate::deleteFileSyncCloudTaskIdentifierForFilePath(const QString &filePath)
{
    // The key is null when the file-sync app is missing, so the test below also guards the
    // pointer. cancelTask() runs no completion, so neither the row nor the notices change here;
    // that is left to the caller.
    const QString key = fileSyncCloudTaskIdentifierForFilePath(filePath);
    if (!key.isNull())
        m_fileSyncCloudApp->cancelTask(key);
}

void CloudAppDelegate::continueFileSyncCloudTask(const QString &key)
{
    if (!m_fileSyncCloudApp || !m_cloudAppManager)
        return;
    const std::shared_ptr<CloudTask> task = m_fileSyncCloudApp->cloudTaskWithIdentifier(key);
    if (!task)
        return;
    // Written before the transfer resumes, so that the notice below finds the row already running.
    // The task itself supplies the local path, since the key alone does not give it.
    FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(
        task->filePath(), -1, -1, VLCloudTaskStatusRunning, m_cloudAppManager->userID());
    m_fileSyncCloudApp->continueTask(key);
    transferRowChanged(task->filePath(), false);
}

void CloudAppDelegate::pauseFileSyncCloudTask(const QString &key)
{
    if (!m_fileSyncCloudApp || !m_cloudAppManager)
        return;
    const std::shared_ptr<CloudTask> task = m_fileSyncCloudApp->cloudTaskWithIdentifier(key);
    if (!task)
        return;
    // The row keeps the last progress reported, whether or not its own write got there first.
    const QString user = m_cloudAppManager->userID();
    const std::optional<VLCloudProgressRows::Report> last = m_progressRows->latest(task->filePath(), user);
    // The engine is told only after this write, and CloudApp gives a pause no completion, so this
    // is the update that records the paused state.
    FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(
        task->filePath(), last ? last->sent : -1, last ? last->total : -1, VLCloudTaskStatusPaused, user);
    m_fileSyncCloudApp->pauseTask(key);
    transferRowChanged(task->filePath(), false);
}

void CloudAppDelegate::pauseFileSyncCloudTaskAtFilePath(const QString &filePath)
{
    if (!m_cloudAppManager)
        return;
    const QString key = fileSyncCloudTaskIdentifierForFilePath(filePath);
    // A key that is not null also proves that the file-sync app exists, since the lookup gives a
    // null key without it.
    if (!key.isNull() && m_fileSyncCloudApp->cloudTaskWithIdentifier(key)) {
        pauseFileSyncCloudTask(key);
        return;
    }
    // No live transfer (after a restart): the row alone says it is paused.
    FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(
        filePath, -1, -1, VLCloudTaskStatusPaused, m_cloudAppManager->userID());
    transferRowChanged(filePath, false);
}

// Published tabs

void CloudAppDelegate::sendTabWithReturnBlock(const CloudAppTabItem &tab, FileReturnBlock block)
{
    if (!m_tabSyncCloudApp)
        return answerLater(std::move(block), CloudResult::of(CloudOutcome::NotSignedIn));
    m_tabSyncCloudApp->sendTabsWithWindowIDWithTabIDWithReturnBlock(
        { tab }, kWindowID, tab.uuid, engineAnswer(std::move(block)));
}

void CloudAppDelegate::closeTabWithReturnBlock(const CloudAppTabItem &tab, FileReturnBlock block)
{
    if (!m_tabSyncCloudApp)
        return answerLater(std::move(block), CloudResult::of(CloudOutcome::NotSignedIn));
    m_tabSyncCloudApp->closeTabWithWindowIDWithTabIDWithReturnBlock(
        kWindowID, tab.uuid, engineAnswer(std::move(block)));
}

void CloudAppDelegate::closeAllTabsWithReturnBlock(FileReturnBlock block)
{
    if (!m_tabSyncCloudApp)
        return answerLater(std::move(block), CloudResult::of(CloudOutcome::NotSignedIn));
    m_tabSyncCloudApp->closeTabsWithWindowIDWithReturnBlock(kWindowID, engineAnswer(std::move(block)));
}

void CloudAppDelegate::sendCurrentTabs(const QList<CloudAppTabItem> &tabs)
{
    // Each tab is a request of its own, with an empty block, so one that fails neither stops the
    // others nor is reported.
    for (const CloudAppTabItem &tab : tabs)
        sendTabWithReturnBlock(tab, {});
}

void CloudAppDelegate::getCloudFileListWithReturnBlock(
    std::function<void(const QList<VLCloudFileItem> &)> block)
{
    if (!m_fileSyncCloudApp) {
        // The list carries no code, so a caller cannot tell a signed-out user from an empty cloud
        // folder; cloudUserID() shows which of the two it is.
        if (block)
            VLDispatch::mainAsync([block = std::move(block)] { block({}); });
        return;
    }
    m_fileSyncCloudApp->getFileListWithReturnBlock(std::move(block));
}

void CloudAppDelegate::deleteCloudFileNamedWithReturnBlock(const QString &name, FileReturnBlock block)
{
    if (!m_fileSyncCloudApp)
        return answerLater(std::move(block), CloudResult::of(CloudOutcome::NotSignedIn));
    m_fileSyncCloudApp->deleteFileNamedWithReturnBlock(name, engineAnswer(std::move(block)));
}

bool CloudAppDelegate::fileSyncCloudTaskIsRunning(const QString &key) const
{
    return m_fileSyncCloudApp && m_fileSyncCloudApp->cloudTaskIsRunning(key);
}

bool CloudAppDelegate::hasFileSyncCloudTask(const QString &key) const
{
    return m_fileSyncCloudApp && m_fileSyncCloudApp->cloudTaskWithIdentifier(key) != nullptr;
}

void CloudAppDelegate::updateCloudFolder()
{
    if (m_fileSyncCloudApp)
        m_fileSyncCloudApp->update();
}

QString CloudAppDelegate::cloudUserID() const
{
    // The user the present set was built for. The account manager may already name another one
    // until accountChange() has run.
    return m_cloudAppManager ? m_cloudAppManager->userID() : QString();
}

bool CloudAppDelegate::isCloudEngineStarted() const
{
    return m_cloudAppManager && m_cloudAppManager->engineStarted();
}

void CloudAppDelegate::getAllCloudTabsWithReturnBlock(TabsReturnBlock block)
{
    if (!block)
        return;
    if (!m_tabSyncCloudApp) {
        VLDispatch::mainAsync(
            [block = std::move(block)] { block(CloudResult::of(CloudOutcome::NotSignedIn), {}); });
        return;
    }
    m_tabSyncCloudApp->getAllCloudTabsWithReturnBlock(
        [block = std::move(block)](
            int code, const QList<CloudAppTabItem> &tabs) { block(CloudResult::fromEngine(code), tabs); });
}

QString CloudAppDelegate::generateTabURL()
{
    CloudAppDelegate *facade = sharedInstance();
    const std::shared_ptr<CloudAppManager> manager = facade ? facade->m_cloudAppManager : nullptr;
    const QString host = VLServiceSettings::stringValue(QStringLiteral("tabsPageHost"));
    // Needs both a user's set and a configured host; a caller has to expect a null address when
    // either is missing.
    if (!manager || host.isEmpty())
        return QString();
    // The device id goes out in its formatted form, the same conversion the push client's id gets.
    // For user 42 with English texts the result is the host followed by
    // /?userid=42&deviceid=...&lang=en.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("userid"), manager->userID());
    query.addQueryItem(QStringLiteral("deviceid"), CloudServicesUtils::formateDeviceID(manager->deviceID()));
    query.addQueryItem(
        QStringLiteral("lang"), SystemUtils::isHans() ? QStringLiteral("cn") : QStringLiteral("en"));
    return host + QStringLiteral("/?") + query.toString(QUrl::FullyEncoded);
}

// The tab publisher's end

bool VLCloudTabsSink::isGuest() const
{
    // Without the tab app there is nobody to publish for, whoever is signed in.
    return VLAccountManager::sharedInstance()->isDefaultUser() || !m_facade->tabSyncCloudApp();
}

bool VLCloudTabsSink::isTraceless() const
{
    return VLPreferences::sharedInstance()->preferenceForkey(VLPrefKeyTracelessBrowsing).toBool();
}

bool VLCloudTabsSink::autoTabSync() const
{
    // A preference that was never set counts as on. For traceless browsing it is the other way
    // round, since toBool() of an invalid QVariant is false.
    const QVariant on = VLPreferences::sharedInstance()->preferenceForkey(VLPrefKeyAutoTabSyn);
    return !on.isValid() || on.toBool();
}

void VLCloudTabsSink::sendTab(const CloudAppTabItem &tab, ReturnBlock block)
{
    m_facade->sendTabWithReturnBlock(tab, engineCodeAnswer(std::move(block)));
}

void VLCloudTabsSink::closeTab(const QString &tabId, ReturnBlock block)
{
    // closeTabWithReturnBlock() reads nothing but the uuid, so the other fields may stay at their
    // defaults.
    CloudAppTabItem tab;
    tab.uuid = tabId;
    m_facade->closeTabWithReturnBlock(tab, engineCodeAnswer(std::move(block)));
}

void VLCloudTabsSink::closeAllTabs(ReturnBlock block)
{
    m_facade->closeAllTabsWithReturnBlock(engineCodeAnswer(std::move(block)));
}

void CloudAppDelegate::connectDidSuccess()
{
    // Items sent while the channel was down wait in the transfer service's list.
    if (m_sendFileHandler)
        m_sendFileHandler->getFileSources();
}

void CloudAppDelegate::userSendAnswered()
{
    if (m_sendFileHandler)
        m_sendFileHandler->userSendAnswered();
}

bool CloudAppDelegate::isAskingUserSend() const
{
    return m_sendFileHandler && m_sendFileHandler->isAskingUserSend();
}

int CloudAppDelegate::waitingUserSendCount() const
{
    return m_sendFileHandler ? m_sendFileHandler->waitingUserSendCount() : 0;
}

void CloudAppDelegate::deliverWaitingLinks()
{
    if (m_sendFileHandler)
        m_sendFileHandler->deliverWaitingLinks();
}

void CloudAppDelegate::becomeActive()
{
    if (m_sendFileHandler)
        m_sendFileHandler->getFileSources();
}

void CloudAppDelegate::setSendFilePathChangeNotifyBlock(SendFilePathChangeNotifyBlock block)
{
    // Kept even when nobody is signed in, since buildCloudApps() passes it to the next handler.
    m_sendFilePathChange = std::move(block);
    if (!m_sendFileHandler)
        return;
    // The block is set before the cached messages are handled, so that they find it.
    m_sendFileHandler->setSendFileChangeNotifyBlock(m_sendFilePathChange);
    m_sendFileHandler->handleAllCachedMessages();
}

std::function<void()> CloudAppDelegate::fileSyncNotifyBlock()
{
    if (m_fileSyncNotifyForPush)
        return m_fileSyncNotifyForPush;
    // Without a block from the host, a notice about the cloud folder asks the engine for its
    // changes. The raw this holds because the handler that keeps this function belongs to the
    // facade and is released in its destructor.
    return [this] { updateCloudFolder(); };
}

void CloudAppDelegate::setFileSyncNotifyBlockForPush(std::function<void()> block)
{
    m_fileSyncNotifyForPush = std::move(block);
    if (!m_fileSyncHandler)
        return;
    // Takes the block through fileSyncNotifyBlock(), so that setting an empty one brings the
    // default back instead of leaving notices without effect.
    m_fileSyncHandler->setFileSyncNotifyBlockForPush(fileSyncNotifyBlock());
    m_fileSyncHandler->handleAllCachedMessages();
}

void CloudAppDelegate::setUserSendNotifyBlock(UserSendNotifyBlock block)
{
    m_userSend = std::move(block);
    handOverUserSendBlock();
}

void CloudAppDelegate::handOverUserSendBlock()
{
    if (!m_sendFileHandler)
        return;
    // Without a block the shares wait for one.
    if (!m_userSend) {
        m_sendFileHandler->setUserSendBlock({});
        return;
    }
    // Reads m_userSend when a share arrives and not when it is handed over, and breaks the share
    // into the host's five arguments.
    m_sendFileHandler->setUserSendBlock([this](const SendFileCloudAppMessageHandler::UserSend &share) {
        if (m_userSend)
            m_userSend(share.avatarUrl, share.nickName, share.type, share.message, share.link);
    });
}

void CloudAppDelegate::connectDidFail()
{
    reconnectLater();
}

void CloudAppDelegate::connectDidClose()
{
    reconnectLater();
}

void CloudAppDelegate::reconnectLater()
{
    // Forgotten so that the retry does connect: with the same user remembered, startPushEngine()
    // would return early if the engine still called itself open.
    m_lastPushUser.reset();
    std::weak_ptr<int> alive = m_alive;
    // A retry that fails reports connectDidFail() and so schedules the next one. If an account
    // change has opened the channel in the meantime, the timer finds the same user connected and
    // does nothing.
    VLDispatch::after(VLCloudTiming::current().pushReconnectMs, [this, alive] {
        if (alive.lock())
            startPushEngine();
    });
}

void CloudAppDelegate::connectDidReceiveMessage(const QVariantMap &data, const QString &protocol)
{
    // A frame whose message is not a text is no notice of ours.
    const QVariant text = data.value(QStringLiteral("message"));
    if (text.isValid() && text.typeId() != QMetaType::QString)
        return;
    if (protocol == QLatin1String("SyncMessage") && !text.toString().trimmed().isEmpty()) {
        // Text that is not a JSON object gives an empty object and an empty action, so it matches
        // none of the cases below and goes on to the handlers.
        const QJsonObject message = QJsonDocument::fromJson(text.toString().toUtf8()).object();
        const QString action = message.value(QStringLiteral("action")).toString();
        // Notices carry names, links and messages of other people: kept out of the normal log.
        qCDebug(lcCloud) << "connectDidReceiveMessage action" << action;
        if (action == QLatin1String("device_online") || action == QLatin1String("device_status_changed")) {
            m_deviceBinding->handleMessageFromPushEngine(data);
            return;
        }
        if (action == QLatin1String("other_transfile")) {
            // Only a well-formed share whose link is a web address reaches the host, addressed to
            // the user signed in now (never a notice to the guest's binding or to another user's,
            // even one that comes in just after a sign-in or a change of user), and one at a time.
            const std::optional<SendFileCloudAppMessageHandler::UserSend> share
                = SendFileCloudAppMessageHandler::userSendFromMessage(message);
            const VLAccountManager *account = VLAccountManager::sharedInstance();
            const std::optional<qint64> uid
                = account->isDefaultUser() ? std::nullopt : account->currentUserID();
            // Compared as text, so the id may arrive as a number or a string: 42 and "42" both
            // match user 42. A frame without user_id gives an empty text and matches nobody.
            const bool toThisUser
                = uid && data.value(QStringLiteral("user_id")).toString() == QString::number(*uid);
            if (share && m_sendFileHandler && toThisUser)
                m_sendFileHandler->receiveUserSend(*share);
            else if (share)
                qCInfo(lcCloud) << "a share addressed to another user than the one signed in is dropped";
            // A share ends here even when it was malformed or dropped, so the two app handlers do
            // not see it.
            return;
        }
    }
    // Everything else is an app's notice, for each handler in turn (each keeps its own user and
    // app): changes of the cloud folder ("disk"), then items from the user's devices ("dsnd").
    if (m_fileSyncHandler)
        m_fileSyncHandler->newMessageFromPushEngine(data);
    if (m_sendFileHandler)
        m_sendFileHandler->newMessageFromPushEngine(data);
}

void CloudAppDelegate::getURLFromNameFromDeviceIDWithReturnBlock(
    const QString &path, const QString &deviceId, URLReturnBlock block)
{
    if (!block)
        return;
    if (!m_sendFileHandler) {
        VLDispatch::mainAsync(
            [block = std::move(block)] { block(CloudResult::of(CloudOutcome::NotSignedIn), QString()); });
        return;
    }
    // While the facade has the handler it has the app too, so the handler's -1 is a link it refused.
    m_sendFileHandler->getURLFromNameFromDeviceIDWithReturnBlock(
        path, deviceId, [block = std::move(block)](int code, const QString &url) {
            block(code == SendFileCloudAppMessageHandler::RefusedLink
                    ? CloudResult::of(CloudOutcome::RefusedLink)
                    : CloudResult::fromEngine(code),
                url);
        });
}

void CloudAppDelegate::getTextFromNameWithScreenNameFromDeviceIDWithReturnBlock(
    const QString &path, const QString &screenName, const QString &deviceId, FileReturnBlock block)
{
    receiveFile(path, QStringLiteral("text"), screenName, deviceId, std::move(block));
}

void CloudAppDelegate::getImageForNameWithScreenNameFromDeviceIDWithReturnBlock(
    const QString &path, const QString &screenName, const QString &deviceId, FileReturnBlock block)
{
    receiveFile(path, QStringLiteral("image"), screenName, deviceId, std::move(block));
}

void CloudAppDelegate::receiveFile(const QString &path, const QString &type, const QString &screenName,
    const QString &deviceId, FileReturnBlock block)
{
    if (!m_sendFileHandler || !m_cloudAppManager)
        return answerLater(std::move(block), CloudResult::of(CloudOutcome::NotSignedIn));
    // The item lands directly in the downloads folder under the name the handler makes of the
    // screen name, beside (never over) a file of that name; the row records where.
    auto done = [this, alive = std::weak_ptr<int>(m_alive), path, user = m_cloudAppManager->userID(),
                    block = std::move(block)](int code, const QString &local) {
        // Failed receipts leave no row, since there is no local item for it to describe. The user
        // was captured when the request was made, so the row goes to whoever asked, even if
        // another user is signed in by now.
        if (code == 0 && alive.lock()) {
            // The row is created only after the item has arrived, so it is completed at once with
            // the real size on both sides: a file of 1200 bytes shows 1200 of 1200.
            const qint64 size = QFileInfo(local).size();
            FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(
                local, path, VLCloudTaskOperationDownload, user);
            FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(
                local, size, size, VLCloudTaskStatusFinished, user);
            postCloudProgressNotificationAtPath(local);
            transferRowChanged(local, false);
        }
        // Outside the test above: the caller gets its answer after a failure too, and its block
        // does not depend on the facade.
        if (block)
            block(CloudResult::fromEngine(code));
    };
    if (type == QLatin1String("text"))
        m_sendFileHandler->getTextFromNameToDownloadsNamedFromDeviceIDWithReturnBlock(
            path, screenName, deviceId, std::move(done));
    else
        m_sendFileHandler->getImageFromNameToDownloadsNamedFromDeviceIDWithReturnBlock(
            path, screenName, deviceId, std::move(done));
}

void CloudAppDelegate::sendToDeviceWithReturnBlock(
    const QString &type, const QString &value, const QString &deviceId, FileReturnBlock block)
{
    if (!m_sendFileCloudApp)
        return answerLater(std::move(block), CloudResult::of(CloudOutcome::NotSignedIn));
    // The type decides how value is read: as an address, as the text itself, or as the path of a
    // local image. Any other type is answered BadItem on a later turn and nothing is sent.
    if (type == QLatin1String("link"))
        m_sendFileCloudApp->sendURLToDeviceIDWithReturnBlock(
            value, deviceId, sendFileAnswer(std::move(block)));
    else if (type == QLatin1String("text"))
        m_sendFileCloudApp->sendTextToDeviceIDWithReturnBlock(
            value, deviceId, sendFileAnswer(std::move(block)));
    else if (type == QLatin1String("image"))
        m_sendFileCloudApp->sendImageAtFilePathToDeviceIDWithReturnBlock(
            value, deviceId, sendFileAnswer(std::move(block)));
    else
        answerLater(std::move(block), CloudResult::of(CloudOutcome::BadItem));
}

void CloudAppDelegate::shareWithTargetsWithReturnBlock(const QString &type, const QString &value,
    const QStringList &targets, const QString &message, FileReturnBlock block)
{
    if (!m_sendFileCloudApp)
        return answerLater(std::move(block), CloudResult::of(CloudOutcome::NotSignedIn));
    // Reads type and value as sendToDeviceWithReturnBlock() does. A link goes without a title
    // here; a caller that has one uses sendURLToTargetsWithMessageAndUrlTitleAndReturnBlock().
    if (type == QLatin1String("link"))
        m_sendFileCloudApp->sendURLToTargetsWithMessageAndUrlTitleAndReturnBlock(
            value, targets, message, QString(), sendFileAnswer(std::move(block)));
    else if (type == QLatin1String("text"))
        m_sendFileCloudApp->sendTextToTargetsWithMessageWithReturnBlock(
            value, targets, message, sendFileAnswer(std::move(block)));
    else if (type == QLatin1String("image"))
        m_sendFileCloudApp->sendImageAtFilePathToTargetsWithMessageWithReturnBlock(
            value, targets, message, sendFileAnswer(std::move(block)));
    else
        answerLater(std::move(block), CloudResult::of(CloudOutcome::BadItem));
}

void CloudAppDelegate::sendURLToTargetsWithMessageAndUrlTitleAndReturnBlock(const QString &url,
    const QStringList &targets, const QString &message, const QString &title, FileReturnBlock block)
{
    if (!m_sendFileCloudApp)
        return answerLater(std::move(block), CloudResult::of(CloudOutcome::NotSignedIn));
    m_sendFileCloudApp->sendURLToTargetsWithMessageAndUrlTitleAndReturnBlock(
        url, targets, message, title, sendFileAnswer(std::move(block)));
}

void CloudAppDelegate::checkFileListWithReturnBlock(SourcesReturnBlock block)
{
    // The listing serves only its block, so without one the service is not asked at all.
    if (!block)
        return;
    if (!m_sendFileCloudApp) {
        VLDispatch::mainAsync(
            [block = std::move(block)] { block(CloudResult::of(CloudOutcome::NotSignedIn), {}); });
        return;
    }
    // Goes through fromSendFileApp() because this app also answers with its service's own codes,
    // which the engine's mapping would not tell apart.
    m_sendFileCloudApp->checkFileListWithReturnBlock(
        [block = std::move(block)](
            int code, const QMap<QString, FileSource> &sources) { block(fromSendFileApp(code), sources); });
}
