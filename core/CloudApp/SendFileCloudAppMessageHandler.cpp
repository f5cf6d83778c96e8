/*
 * Takes items sent from the user's own devices and shares from other people, and hands them to the
 * blocks set by the caller. A device item comes from a push notice or from the service's list;
 * needToHandleMessageWithTypeFromDevice lets each path through once, then deliver hands it over or
 * queues it when its pace has no room. The receiver then fetches it with the get methods, which
 * turn a link into an openable address or store a text or image in the downloads folder. A failed
 * fetch forgets the path, so that a later notice or list brings it again. Shares need no fetch:
 * they queue separately and are asked one at a time. Callbacks that touch the handler later first
 * check m_alive.
 */
#include "core/CloudApp/SendFileCloudAppMessageHandler.h"

#include "core/CloudApp/SendFileCloudApp.h"
#include "core/Core/VLCloudTiming.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLFreeFileName.h"
#include "platform/VLDispatch.h"
#include "platform/VLNotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcReceived, "vl.core.cloud.received")

// The longest name a received file is given, in UTF-8 bytes: with room for a counter within the
// 255 bytes most file systems take.
constexpr int kLongestReceivedName = 255 - 16;

// What a received item may be named in the downloads folder: one safe component, never hidden.
VLFreeFileName::Rules receivedNameRules(const QString &fallback)
{
    // These rules apply twice to a file: when receivedFileName shapes the name and when
    // freePathInFolder looks for a free one. The limit counts bytes, not characters: 239 bytes
    // hold only 79 characters of three bytes each.
    VLFreeFileName::Rules rules;
    rules.fallback = fallback;
    rules.maximumBytes = kLongestReceivedName;
    rules.keepLeadingDots = false;
    rules.replaceReservedCharacters = true;
    // Format characters include direction marks, which can make a name's extension read as
    // something other than it is.
    rules.dropFormatCharacters = true;
    return rules;
}

// A field of a notice's message: a text, or (optional only) absent or null.
std::optional<QString> textField(const QJsonObject &message, const QString &name, bool optional)
{
    // Three outcomes: the text itself, a null string for an optional field that is absent or null,
    // and nullopt for everything else. A number is refused even in an optional field, so a
    // screen_name of 5 rejects the whole notice.
    const QJsonValue value = message.value(name);
    if (value.isString())
        return value.toString();
    if (optional && (value.isUndefined() || value.isNull()))
        return QString();
    return std::nullopt;
}

} // namespace

const QString SendFileCloudAppMessageHandler::kReceivedItemsWaitingNotification
    = QStringLiteral("vl:received_items_waiting");

SendFileCloudAppMessageHandler::SendFileCloudAppMessageHandler(
    const std::shared_ptr<SendFileCloudApp> &cloudApp)
    : CloudAppMessageHandler(cloudApp)
{
    // The times in the pace windows are read from this clock, so it must run before the first item
    // is delivered.
    m_clock.start();
}

SendFileCloudAppMessageHandler::~SendFileCloudAppMessageHandler() = default;

std::shared_ptr<SendFileCloudApp> SendFileCloudAppMessageHandler::sendFileApp() const
{
    // The constructor takes only a SendFileCloudApp, so the unchecked cast holds. The result can
    // be null, and callers test it before use.
    return std::static_pointer_cast<SendFileCloudApp>(cloudApp());
}

void SendFileCloudAppMessageHandler::handleMessageFromPushEngine(const QVariantMap &data)
{
    const std::optional<QJsonObject> message = getMessageDicFromPushMessage(data);
    if (!message)
        return;
    const std::optional<QString> path = textField(*message, QStringLiteral("path"), false);
    const std::optional<QString> type = textField(*message, QStringLiteral("type"), false);
    const std::optional<QString> from = textField(*message, QStringLiteral("from_device"), false);
    const std::optional<QString> screenName = textField(*message, QStringLiteral("screen_name"), true);
    // Only the screen name may be missing. An empty path is refused too, because the path is the
    // key for recognising duplicates, for the fetch and for the delete notice.
    if (!path || !type || !from || !screenName || path->isEmpty()) {
        qCInfo(lcReceived) << "a received-item notice with missing or mistyped fields is ignored";
        return;
    }
    // The order matters: the check records the path as received, and deliver takes that record
    // back if the item finds no place in the queue.
    if (needToHandleMessageWithTypeFromDevice(*path, *type, *from))
        deliver(*path, *type, *from, *screenName);
}

// Hands an item over at once or puts it in the queue of its pace. The path must already be
// recorded by needToHandleMessageWithTypeFromDevice.
void SendFileCloudAppMessageHandler::deliver(
    const QString &path, const QString &type, const QString &fromDevice, const QString &screenName)
{
    if (!isReceivedType(type)) {
        qCInfo(lcReceived) << "a received item of a type the browser does not take is ignored";
        return;
    }
    if (!m_sendFileChangeNotifyBlock)
        return;
    Pace &pace = paceOf(type);
    // While some wait, a new one waits behind them: the items keep their order.
    if (!pace.waiting.isEmpty() || !mayGoNow(pace)) {
        if (pace.waiting.size() >= kMaximumWaitingLinks) {
            qCInfo(lcReceived) << "a received" << type << "is left to a later list:" << kMaximumWaitingLinks
                               << "wait already";
            // Forgetting the path is what lets a later list offer the item again; left recorded,
            // it would be taken for a duplicate.
            removeReceviedMessagesAtPath(path);
            return;
        }
        pace.waiting.append(FileSource { path, type, fromDevice, screenName });
        // Arming the timer again for each new item does not postpone the queue, since the delay is
        // worked out from the oldest delivery and not from now.
        scheduleWaiting(pace);
        postWaitingCounts();
        return;
    }
    // Noted before the block runs, so that an item delivered from within the block already counts
    // this one.
    pace.times.append(m_clock.elapsed());
    m_sendFileChangeNotifyBlock(path, type, fromDevice, screenName);
}

// Counts the deliveries of the sliding window, after dropping those that have left it. With a
// window of 1000 ms and a clock at 5000, a delivery at 4000 is dropped and one at 4001 still
// counts. It does not record a delivery; callers append the time themselves.
bool SendFileCloudAppMessageHandler::mayGoNow(Pace &pace)
{
    const qint64 windowStart = m_clock.elapsed() - VLCloudTiming::current().receivedLinkWindowMs;
    while (!pace.times.isEmpty() && pace.times.first() <= windowStart)
        pace.times.removeFirst();
    return pace.times.size() < kLinksPerWindow;
}

void SendFileCloudAppMessageHandler::scheduleWaiting(Pace &pace)
{
    // With nothing waiting there is nothing to wake for, and without a past delivery there is no
    // moment to compute from.
    if (pace.waiting.isEmpty() || pace.times.isEmpty()) {
        pace.timer.reset();
        return;
    }
    // When the oldest item of the window leaves it.
    const qint64 due = pace.times.first() + VLCloudTiming::current().receivedLinkWindowMs - m_clock.elapsed();
    pace.timer = std::make_unique<QTimer>();
    pace.timer->setSingleShot(true);
    // The pointer names a member of this handler, so it is valid as long as the alive check
    // succeeds.
    Pace *const paced = &pace;
    QObject::connect(pace.timer.get(), &QTimer::timeout, [this, paced] {
        // The timer may go while it runs: it is replaced only on a later turn.
        VLDispatch::mainAsync([this, paced, alive = std::weak_ptr<int>(m_alive)] {
            if (alive.lock())
                deliverWaitingAsRoomAllows(*paced);
        });
    });
    // Never later than one window: within an int.
    pace.timer->start(int(std::max<qint64>(0, due + 1)));
}

// Delivers from the front of the queue until it is empty or the window is full, then arms the
// timer for the rest. It does nothing to the queue while no block is set.
void SendFileCloudAppMessageHandler::deliverWaitingAsRoomAllows(Pace &pace)
{
    while (!pace.waiting.isEmpty() && m_sendFileChangeNotifyBlock && mayGoNow(pace)) {
        // The item leaves the queue and its time is noted before the block runs, so a call back
        // into the handler sees neither a stale queue nor a free place that is taken.
        const FileSource item = pace.waiting.takeFirst();
        pace.times.append(m_clock.elapsed());
        m_sendFileChangeNotifyBlock(item.path, item.type, item.fromDevice, item.screenName);
    }
    scheduleWaiting(pace);
    postWaitingCounts();
}

// Passes over the pace for links only. The window may then hold more than kLinksPerWindow entries,
// so the next link waits until enough of them have expired to bring the count below the limit.
void SendFileCloudAppMessageHandler::deliverWaitingLinks()
{
    if (m_links.waiting.isEmpty() || !m_sendFileChangeNotifyBlock)
        return;
    // The user asked for them: all go now, and they fill the window.
    const QList<FileSource> links = std::exchange(m_links.waiting, {});
    m_links.timer.reset();
    for (const FileSource &link : links) {
        m_links.times.append(m_clock.elapsed());
        m_sendFileChangeNotifyBlock(link.path, link.type, link.fromDevice, link.screenName);
    }
    scheduleWaiting(m_links);
    postWaitingCounts();
}

// Not a plain question: a true answer also records the path, so a second call with the same path
// gives false until the path is removed or the records are cleared.
bool SendFileCloudAppMessageHandler::needToHandleMessageWithTypeFromDevice(
    const QString &path, const QString &type, const QString &fromDevice)
{
    // Asked before the set of received paths, so that the delete notice is repeated for each new
    // notice or list entry, even when the path is already in the set.
    const bool failedBefore = SendFileCloudApp::hasReceviedFailedPath(path);
    if (failedBefore) {
        // The item was fetched; only the service does not know yet. Each notice tells it again.
        if (const std::shared_ptr<SendFileCloudApp> app = sendFileApp()) {
            // No block is needed: the app itself takes the path out of the table on success and
            // records it again on failure.
            app->sendDeleteDeviceFileMessageFromFormulatedDeviceWithPathWithTypeWithReturnBlock(
                fromDevice, path, type, {});
        }
        return false;
    }
    if (m_receviedMessages.contains(path))
        return false;
    m_receviedMessages.insert(path);
    return true;
}

// Asks for the waiting list and, on success, delivers it together with what was held back. A
// failed answer changes nothing here, and lists already held stay.
void SendFileCloudAppMessageHandler::getFileSources()
{
    const std::shared_ptr<SendFileCloudApp> app = sendFileApp();
    if (!app)
        return;
    app->checkFileListWithReturnBlock(
        [this, alive = std::weak_ptr<int>(m_alive)](int code, const QMap<QString, FileSource> &sources) {
            if (!alive.lock() || code != 0)
                return;
            // Lists that wait for the block add up: answers may land out of order, and an older
            // list that lands late must not take away what a newer one brought. An item in both
            // is delivered once (needToHandleMessageWithTypeFromDevice).
            if (m_fileSources)
                m_fileSources->insert(sources);
            else
                m_fileSources = sources;
            handleAllCachedMessages();
        });
}

void SendFileCloudAppMessageHandler::handleAllFileSources()
{
    // An unset list means that no answer is held, which differs from an answer with no items.
    // Without a block the list is kept for later.
    if (!m_sendFileChangeNotifyBlock || !m_fileSources)
        return;
    // Taken out before the loop, so that a list stored while the blocks run is not lost or mixed
    // into this one. The map runs in path order, and as a path ends in its sending time, items of
    // one sender go oldest first.
    const QMap<QString, FileSource> sources = std::exchange(m_fileSources, std::nullopt).value();
    for (const FileSource &source : sources) {
        if (needToHandleMessageWithTypeFromDevice(source.path, source.type, source.fromDevice))
            deliver(source.path, source.type, source.fromDevice, source.screenName);
    }
}

// Items already queued go first, since they were accepted before those of the list; handing over
// the list first would only place its items behind them.
void SendFileCloudAppMessageHandler::handleAllCachedMessages()
{
    deliverWaitingAsRoomAllows(m_links);
    deliverWaitingAsRoomAllows(m_files);
    handleAllFileSources();
    CloudAppMessageHandler::handleAllCachedMessages();
}

void SendFileCloudAppMessageHandler::removeReceviedMessagesAtPath(const QString &path)
{
    m_receviedMessages.remove(path);
}

// Forgets which items were seen, so that the next notice or list can deliver them anew. Paths in
// the table of failed notices are still held back.
void SendFileCloudAppMessageHandler::clearAllReceivedMessages()
{
    m_receviedMessages.clear();
}

void SendFileCloudAppMessageHandler::startFileSourcesTimer()
{
    // Replaces a running timer, so calling this twice leaves one. The interval is read only here,
    // and the first request goes out after one full interval, not at once.
    m_fileSourcesTimer = std::make_unique<QTimer>();
    m_fileSourcesTimer->setInterval(VLCloudTiming::current().listTimerMs);
    // This lambda needs no alive check: the handler owns the timer, and the timer goes with it.
    QObject::connect(m_fileSourcesTimer.get(), &QTimer::timeout, [this] { getFileSources(); });
    m_fileSourcesTimer->start();
}

void SendFileCloudAppMessageHandler::stopFileSourcesTimer()
{
    m_fileSourcesTimer.reset();
}

bool SendFileCloudAppMessageHandler::isFileSourcesTimerActive() const
{
    return m_fileSourcesTimer && m_fileSourcesTimer->isActive();
}

// Shares from other people

void SendFileCloudAppMessageHandler::setUserSendBlock(UserSendBlock block)
{
    m_userSendBlock = std::move(block);
    VLDispatch::mainAsync([this, alive = std::weak_ptr<int>(m_alive)] {
        if (alive.lock())
            askNextUserSend();
    });
}

void SendFileCloudAppMessageHandler::receiveUserSend(const UserSend &share)
{
    // The limit covers waiting shares only; the one being asked has already left the queue. Unlike
    // a device item, a share dropped here is only counted, not asked for again.
    if (m_waitingUserSends.size() >= kMaximumWaitingShares) {
        qCInfo(lcReceived) << "a share from another person is dropped:" << kMaximumWaitingShares
                           << "wait already";
        ++m_droppedUserSends;
        postWaitingCounts();
        return;
    }
    m_waitingUserSends.append(share);
    // Asking comes before the counts are posted, so a share that is put to the user at once is not
    // reported as waiting.
    askNextUserSend();
    postWaitingCounts();
}

// Must be called once the user has answered a share, or no further one is asked. The next follows
// on a later turn, after the block that answered has returned.
void SendFileCloudAppMessageHandler::userSendAnswered()
{
    m_askingUserSend = false;
    VLDispatch::mainAsync([this, alive = std::weak_ptr<int>(m_alive)] {
        if (alive.lock()) {
            askNextUserSend();
            postWaitingCounts();
        }
    });
}

void SendFileCloudAppMessageHandler::askNextUserSend()
{
    if (m_askingUserSend || !m_userSendBlock || m_waitingUserSends.isEmpty())
        return;
    // Set before the block runs: an answer given inside the call clears it, and setting it
    // afterwards would leave the remaining shares waiting for good.
    m_askingUserSend = true;
    const UserSend share = m_waitingUserSends.takeFirst();
    // The block may answer at once: keep a copy of it.
    const UserSendBlock block = m_userSendBlock;
    block(share);
}

// Sends all the counts together, so a listener can show the present state without keeping earlier
// values.
void SendFileCloudAppMessageHandler::postWaitingCounts() const
{
    VLNotificationCenter::defaultCenter().post(kReceivedItemsWaitingNotification, {},
        { { QStringLiteral("shares"), waitingUserSendCount() },
            { QStringLiteral("links"), waitingLinkCount() }, { QStringLiteral("files"), waitingFileCount() },
            { QStringLiteral("dropped"), droppedUserSendCount() } });
}

// Fetching what was delivered

QString SendFileCloudAppMessageHandler::openableAddress(const QString &link, bool fromOwnDevice)
{
    // A "|" would end the address in some pages' hands.
    const QString trimmed = link.trimmed().replace(QLatin1Char('|'), QStringLiteral("%7c"));
    // Strict parsing refuses a malformed address instead of repairing it into one the sender did
    // not write. The result is a null string for whatever is refused, which the callers test with
    // isNull.
    const QUrl address(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !address.isValid())
        return {};
    const QString scheme = address.scheme().toLower();
    const bool web
        = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !address.host().isEmpty();
    // The browser's own pages, but only from the user's own devices.
    const bool own = fromOwnDevice && scheme == QLatin1String("vl");
    // As the parser writes it (scheme and host in lower case, what needs it percent-encoded), so
    // that it opens as the address it is: "HTTP://" as typed would read as words to search for.
    return web || own ? address.toString(QUrl::FullyEncoded) : QString();
}

// Gives the host as ASCII, so that a name with letters resembling those of another site shows in
// its "xn--" form. The port appears only when the address states it, as in ":8080"; port() gives
// -1 otherwise.
QString SendFileCloudAppMessageHandler::hostOfAddress(const QString &address)
{
    const QUrl url(address);
    const QString host = url.host(QUrl::EncodeUnicode);
    return url.port() < 0 ? host : host + QLatin1Char(':') + QString::number(url.port());
}

// The comparison is exact, so "Link" is not taken. deliver relies on this check before it chooses
// a pace.
bool SendFileCloudAppMessageHandler::isReceivedType(const QString &type)
{
    return type == QLatin1String("link") || type == QLatin1String("text") || type == QLatin1String("image");
}

QString SendFileCloudAppMessageHandler::receivedFileName(
    const QString &path, const QString &type, const QString &screenName)
{
    const bool text = type == QLatin1String("text");
    // Only the last part names the file: the folders of the sender's name mean nothing here.
    const QString wanted = screenName.trimmed().isEmpty() ? path : screenName;
    // Both separators are cut, as the sender may use either: "a/b\c.png" gives first "b\c.png",
    // then "c.png". Without a screen name the item's path is used, which leaves its sending time
    // as the name.
    const QString lastPart = wanted.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    const VLFreeFileName::Rules rules
        = receivedNameRules(text ? QStringLiteral("untitled") : QStringLiteral("untitled_image"));
    const QString safe = VLFreeFileName::safeComponent(lastPart, rules);
    if (!text)
        return safe;
    QString base;
    QString extension;
    // A text is stored with the extension txt whatever the sender called it: "today.md" becomes
    // "today.txt".
    VLFreeFileName::splitName(safe, &base, &extension);
    // Once more: the new extension may make the name too long.
    return VLFreeFileName::safeComponent(VLFreeFileName::joinName(base, QStringLiteral("txt")), rules);
}

// Gives nullopt unless the type and link are texts and the link can be opened; the other fields
// may be absent but not mistyped.
std::optional<SendFileCloudAppMessageHandler::UserSend> SendFileCloudAppMessageHandler::userSendFromMessage(
    const QJsonObject &message)
{
    const std::optional<QString> avatar = textField(message, QStringLiteral("avatar_url"), true);
    const std::optional<QString> nick = textField(message, QStringLiteral("nickname"), true);
    const std::optional<QString> type = textField(message, QStringLiteral("type"), false);
    const std::optional<QString> text = textField(message, QStringLiteral("message"), true);
    const std::optional<QString> link = textField(message, QStringLiteral("link"), false);
    if (!avatar || !nick || !type || !text || !link)
        return std::nullopt;
    // The link comes from another person, so the browser's own pages are refused here, while a
    // link fetched from the user's own device may name them.
    const QString address = openableAddress(*link, false);
    if (address.isNull())
        return std::nullopt;
    return UserSend { *avatar, oneLineText(*nick), *type, oneLineText(*text), address };
}

QString SendFileCloudAppMessageHandler::oneLineText(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        // Controls and direction marks go; every kind of line break becomes a blank.
        if (c.isSpace())
            line.append(QLatin1Char(' '));
        else if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            line.append(c);
    }
    return line.simplified();
}

void SendFileCloudAppMessageHandler::getURLFromNameFromDeviceIDWithReturnBlock(
    const QString &path, const QString &fromDevice, URLReturnBlock block)
{
    const std::shared_ptr<SendFileCloudApp> app = sendFileApp();
    if (!app) {
        if (block)
            VLDispatch::mainAsync(
                [block = std::move(block)] { block(SendFileCloudApp::ServiceRefused, QString()); });
        return;
    }
    app->getFileOnDeviceWithNameAndTypeFromFormulatedDeviceWithReturnBlock(path, QStringLiteral("link"),
        fromDevice,
        [this, alive = std::weak_ptr<int>(m_alive), path, block = std::move(block)](
            int code, const QByteArray &data) {
            // After a failure the path is forgotten, so the item can be offered again. When a
            // fetch of the same path is still under way the record stays, since that fetch will
            // settle the item.
            if (code != 0 && code != VL_CS_ERROR_CODE_TASK_EXISTS && alive.lock())
                removeReceviedMessagesAtPath(path);
            if (!block)
                return;
            if (code != 0)
                return block(code, QString());
            const QString url = openableAddress(QString::fromUtf8(data), true);
            // The fetch itself succeeded, so the path stays recorded and the refused link is not
            // delivered again.
            if (url.isNull()) {
                qCInfo(lcReceived) << "a received link that is not a web address is not opened";
                return block(RefusedLink, QString());
            }
            block(0, url);
        });
}

void SendFileCloudAppMessageHandler::getTextFromNameToDownloadsNamedFromDeviceIDWithReturnBlock(
    const QString &path, const QString &screenName, const QString &fromDevice, FileReturnBlock block)
{
    getFileToDownloads(path, QStringLiteral("text"), screenName, fromDevice, std::move(block));
}

void SendFileCloudAppMessageHandler::getImageFromNameToDownloadsNamedFromDeviceIDWithReturnBlock(
    const QString &path, const QString &screenName, const QString &fromDevice, FileReturnBlock block)
{
    getFileToDownloads(path, QStringLiteral("image"), screenName, fromDevice, std::move(block));
}

void SendFileCloudAppMessageHandler::getFileToDownloads(const QString &path, const QString &type,
    const QString &screenName, const QString &fromDevice, FileReturnBlock block)
{
    const std::shared_ptr<SendFileCloudApp> app = sendFileApp();
    if (!app) {
        if (block)
            VLDispatch::mainAsync(
                [block = std::move(block)] { block(SendFileCloudApp::ServiceRefused, QString()); });
        return;
    }
    const QString folder = AppUtils::VLDownloadFilesPath();
    QDir().mkpath(folder);
    // A file still being fetched may not be on disk yet, so the names promised to other fetches
    // count as taken too. Two items called "photo.png" arriving together would otherwise get the
    // same path.
    const QString local = VLFreeFileName::freePathInFolder(folder, receivedFileName(path, type, screenName),
        receivedNameRules(QString()), [this, &folder](const QString &candidate) {
            return m_pendingLocalPaths.contains(QDir(folder).filePath(candidate));
        });
    m_pendingLocalPaths.insert(local);
    app->getFileOnDeviceWithNameAndTypeToLocalFilePathFromFormulatedDeviceWithReturnBlock(path, type, local,
        fromDevice,
        [this, alive = std::weak_ptr<int>(m_alive), path, local, block = std::move(block)](int code) {
            // What arrives from another device is the user's own file: private, like a download.
            if (code == 0)
                QFile::setPermissions(local, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            if (alive.lock()) {
                // The reservation ends with either outcome: on success the file itself holds the
                // name, and after a failure the name is free again.
                m_pendingLocalPaths.remove(local);
                if (code != 0 && code != VL_CS_ERROR_CODE_TASK_EXISTS)
                    removeReceviedMessagesAtPath(path);
            }
            // The block is answered even when the handler has gone; only the records above depend
            // on it. The local path is given on success alone.
            if (block)
                block(code, code == 0 ? local : QString());
        });
}
