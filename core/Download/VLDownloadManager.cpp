/*
 * Keeps the browser's downloads: each is a row of the "download" table, fetched either by a
 * VLDownloadTransfer of this manager or by the web engine, which reports to the engine methods
 * here. A task gets its free name and its row first, and the row's id then names it everywhere.
 * Own transfers wait in m_waiting and move to m_running as places free up, while engine tasks live
 * in m_engineTasks. Both kinds end in completeRow() or in a failed row, followed by the delegate
 * call and the notification. The in-memory tables have no lock, so the methods belong on the main
 * thread.
 */
#include "core/Download/VLDownloadManager.h"

#include "core/Databases/FileDBManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Download/VLDownloadDelegate.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLDatabaseRow.h"
#include "core/Library/Database/VLDatabaseRowSet.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Security/VLURLProtocol.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLFreeFileName.h"
#include "core/Utils/VLShownHost.h"
#include "platform/VLAppHome.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStringFormat.h"
#include "platform/VLUserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/xattr.h>
#include <unistd.h>

// Posted with a task's facts for progress and for an end, and without facts when the list merely
// has to be read again (start, pause, resume, removal). Observers must cope with both forms.
const QString VLDownloadedNotification = QStringLiteral("vl:downloadManagerAllStage");
const QString VLDownloadDiskFullNotification = QStringLiteral("vl:download_disk_full");

namespace {

Q_LOGGING_CATEGORY(lcDownload, "vl.core.download")

// The tasks the last quit paused, resumed by the next activation.
const QString kPausedOnQuitKey = QStringLiteral("download_paused_on_quit");
// Appended to the destination path to form the temporary path, and reused by moveIntoPlace() for
// its copy. Its 9 bytes are part of the sum in kMaximumNameBytes, so a longer suffix has to be
// reflected there.
const QString kTemporarySuffix = QStringLiteral(".download");
// A file name's limit, with room for "(nnnnnn)" and ".download".
constexpr int kMaximumNameBytes = 255 - 9 - 8;

// A download keeps the name the site suggested as far as it reads as what it is: no hidden file
// (a site cannot slip ".bashrc" into the downloads), no invisible character, and blanks as one
// sees them (two blanks look like one, and a name told apart by them is a trap).
VLFreeFileName::Rules downloadNameRules()
{
    VLFreeFileName::Rules rules;
    rules.fallback = QStringLiteral("download");
    // 255 - 9 - 8 leaves 238 bytes for the name: 9 go to ".download" and 8 to a counter such as
    // "(123456)". The limit is in bytes, so a name in a non-Latin script reaches it with fewer
    // characters.
    rules.maximumBytes = kMaximumNameBytes;
    rules.keepLeadingDots = false;
    rules.replaceReservedCharacters = true;
    rules.dropFormatCharacters = true;
    rules.collapseBlanks = true;
    return rules;
}

// The stored request: address, method, headers (never the credentials or the marks) and what a
// later transfer needs to continue the file.
struct StoredRequest {
    QNetworkRequest request;
    // Absent until an answer has supplied one; onSizeKnown() stores it.
    std::optional<VLDownloadValidator> validator;
    // Set by completeRow(). It is the proof that the file at the destination is this task's own,
    // which a repeated download may then replace.
    bool finishedOnce = false;
    bool engineOnly = false; // fetched by the web engine: cannot be fetched again
    // Begun by the web engine, whose answer's validator is unknown: continued by overlap.
    bool engineBegun = false;
    // Added by address: its first answer names the file.
    bool namedByAnswer = false;
};

// Header names are compared in lower case because HTTP treats them as case-insensitive. Range and
// If-Range belong to one transfer: kept in the row, they would ask for an old offset in a later
// one. The identifier header is not in the list, so it is stored and goes along when the task is
// resumed.
bool isSecretOrMark(const QByteArray &name)
{
    const QByteArray lower = name.toLower();
    return lower == "cookie" || lower == "authorization" || lower == "proxy-authorization"
        || lower == VLURLProtocolHeaderFieldAction.toLatin1() || lower == "range" || lower == "if-range";
}

// Writes the request as compact JSON for the row. The flags are written only when true, and
// decodeRequest() reads a missing one as false, so a row stored without a flag stays readable.
// Header bytes pass through Latin-1, which maps each byte to one character and back without loss.
QByteArray encodeRequest(const StoredRequest &stored)
{
    QJsonObject headers;
    for (const QByteArray &name : stored.request.rawHeaderList())
        if (!isSecretOrMark(name))
            headers.insert(QString::fromLatin1(name), QString::fromLatin1(stored.request.rawHeader(name)));
    QJsonObject o { { QStringLiteral("url"), stored.request.url().toString(QUrl::FullyEncoded) },
        { QStringLiteral("method"), QStringLiteral("GET") }, { QStringLiteral("headers"), headers } };
    if (stored.validator) {
        o.insert(QStringLiteral("validator"),
            QJsonObject { { QStringLiteral("etag"), QString::fromLatin1(stored.validator->etag) },
                { QStringLiteral("lastModified"), QString::fromLatin1(stored.validator->lastModified) },
                { QStringLiteral("total"), double(stored.validator->total) } });
    }
    if (stored.finishedOnce)
        o.insert(QStringLiteral("finished"), true);
    if (stored.engineOnly)
        o.insert(QStringLiteral("engine"), true);
    if (stored.engineBegun)
        o.insert(QStringLiteral("engineBegun"), true);
    if (stored.namedByAnswer)
        o.insert(QStringLiteral("namedByAnswer"), true);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The reverse of encodeRequest(). Empty or unreadable data gives an empty JSON object, hence an
// empty address and nullopt; resumeTask() then starts nothing, whereas completeRow() can still put
// the file in place. The "method" entry is not read: the request is rebuilt from address and
// headers alone.
std::optional<StoredRequest> decodeRequest(const QByteArray &data)
{
    const QJsonObject o = QJsonDocument::fromJson(data).object();
    const QUrl url(o.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    StoredRequest stored;
    stored.request = QNetworkRequest(url);
    const QJsonObject headers = o.value(QStringLiteral("headers")).toObject();
    // Filtered again on reading, so that a row which holds such a header anyway cannot bring it
    // into a new request.
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (!isSecretOrMark(it.key().toLatin1()))
            stored.request.setRawHeader(it.key().toLatin1(), it.value().toString().toLatin1());
    const QJsonObject v = o.value(QStringLiteral("validator")).toObject();
    if (!v.isEmpty()) {
        VLDownloadValidator validator;
        validator.etag = v.value(QStringLiteral("etag")).toString().toLatin1();
        validator.lastModified = v.value(QStringLiteral("lastModified")).toString().toLatin1();
        // A missing total becomes -1 rather than 0, which could be taken for the length of an
        // empty file.
        validator.total = qint64(v.value(QStringLiteral("total")).toDouble(-1));
        stored.validator = validator;
    }
    stored.finishedOnce = o.value(QStringLiteral("finished")).toBool();
    stored.engineOnly = o.value(QStringLiteral("engine")).toBool();
    stored.engineBegun = o.value(QStringLiteral("engineBegun")).toBool();
    stored.namedByAnswer = o.value(QStringLiteral("namedByAnswer")).toBool();
    return stored;
}

// When the file cannot be opened, the returned queue runs no block. Callers therefore give their
// result a value that means failure or "nothing" before inDatabase() and must not assume that the
// lambda ran.
std::shared_ptr<VLDatabaseQueue> commonQueue()
{
    return VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase);
}

const QString kWhereId = QStringLiteral("id=?");

// Moves a finished file to its place in the downloads, over what is there. The downloads folder
// may be a link to another disk, which a rename cannot reach: the file is then copied beside its
// place (private from its first byte, and gone again when the disk is full) and renamed over it.
bool moveIntoPlace(const QString &from, const QString &to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    // errno has to be read right after the failed rename, before another call can overwrite it.
    // Only "other file system" leads to the copy; for a different error the finished file stays
    // where it is and the caller is told.
    if (errno != EXDEV)
        return false;
    const QString beside = to + kTemporarySuffix;
    // QFile::copy() does not overwrite, so a copy left by an earlier attempt would make this one
    // fail.
    QFile::remove(beside);
    if (!QFile::copy(from, beside)
        || std::rename(QFile::encodeName(beside).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(beside);
        return false;
    }
    // The source goes only after the rename has succeeded; until then it is the one complete file
    // that is certain to exist.
    QFile::remove(from);
    return true;
}

// Whether path names a regular file inside the folder (links resolved), so that a row that was
// tampered with can never make a removal reach outside the downloads.
bool isRegularFileInside(const QString &path, const QString &folder)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isSymLink() || !info.isFile())
        return false;
    // canonicalFilePath() is empty for a folder that does not exist. Without the check for that
    // below, the prefix would shrink to "/" and match every absolute path. The slash added to the
    // folder keeps "/d/Downloads2/a" from counting as inside "/d/Downloads".
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonical = info.canonicalFilePath();
    return !canonicalFolder.isEmpty() && canonical.startsWith(canonicalFolder + QLatin1Char('/'));
}

// Files made in the folder from now on are private to the user whatever the process's umask (the
// engine makes its files with it): a default access list of the owner alone, which the system
// applies to each file as it is created. False where the disk keeps no access lists.
bool makeNewFilesPrivate(const QString &folder)
{
    // The list as the system stores it: a version, then (tag, rights, id) for the owner, the group
    // and the others.
    struct Entry {
        quint16 tag;
        quint16 rights;
        quint32 id;
    };
    const quint32 version = 2;
    const Entry entries[] = { { 0x01, 07, quint32(-1) }, { 0x04, 0, quint32(-1) }, { 0x20, 0, quint32(-1) } };
    // 4 bytes of version and three entries of 8 bytes make 28. The fields are written one by one
    // in little-endian order, so the result depends neither on the machine's byte order nor on
    // padding in Entry; the step of 8 in the loop is 2 + 2 + 4.
    QByteArray list(sizeof version + sizeof entries, Qt::Uninitialized);
    char *at = list.data();
    qToLittleEndian(version, at);
    at += sizeof version;
    for (const Entry &entry : entries) {
        qToLittleEndian(entry.tag, at);
        qToLittleEndian(entry.rights, at + 2);
        qToLittleEndian(entry.id, at + 4);
        at += 8;
    }
    return ::setxattr(QFile::encodeName(folder).constData(), "system.posix_acl_default", list.constData(),
               size_t(list.size()), 0)
        == 0;
}

// The engine's private folder (VLDownloadManager::newEngineTransferPath). Main thread.
QString engineTransferFolder()
{
    static QSet<QString> cleared; // the folders whose leftovers are gone
    const QString folder
        = VLAppHome::ensurePrivateFolder(VLAppHome::temporaryPath() + QStringLiteral("/EngineDownloads"));
    // The clearing happens once per folder and run, at the first call, before a path inside has
    // been handed out. Doing it again later would delete the parts of downloads under way. The
    // set, rather than a single flag, covers a temporary path that changes during the run.
    if (!cleared.contains(folder)) {
        cleared.insert(folder);
        if (!makeNewFilesPrivate(folder))
            qCInfo(lcDownload, "the engine's download folder keeps no access list: its mode closes it");
        // No download of this run was given a path there yet: all of it belongs to an ended run.
        for (const QFileInfo &left : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(left.filePath());
    }
    return folder;
}

} // namespace

// A copy of one row, taken out of the database block. It does not follow later updates, and
// callers rely on that: after a rename they still find the previous path in destFile.
struct VLDownloadManager::Row {
    quint32 id = 0;
    QByteArray request;
    QString destFile;
    QString tempFile;
    QString date;
    int status = 0;
    qint64 expectedLength = 0;
    double createTime = 0;
};

VLDownloadManager::VLDownloadManager()
{
    // A part the engine held when the run before ended (a question left open at a kill) goes now,
    // not at the next download.
    engineTransferFolder();
}

VLDownloadManager::~VLDownloadManager() = default;

// Stops the transfers without touching their rows. A row still marked started or resumed is
// therefore picked up by resumeAllDownloadingTask() in a later run.
void VLDownloadManager::singletonDealloc()
{
    VLURLProtocol::removeDelegate(this);
    // The braces copy both lists, so a change to the members during cancel() does not disturb the
    // loop.
    for (const auto &list : { m_running, m_waiting })
        for (VLDownloadTransfer *transfer : list)
            if (transfer)
                transfer->cancel();
    m_running.clear();
    m_waiting.clear();
    VLSingleton::singletonDealloc();
}

// The browser's own loads share one manager, the one that carries the web profile's cookies.
QNetworkAccessManager *VLDownloadManager::network()
{
    return VLURLProtocol::networkManager();
}

// ---- adding ----

quint32 VLDownloadManager::addDownloadTaskWithRequest(const QNetworkRequest &request, const QString &mimeType,
    const QString &textEncoding, qint64 expectedLength, const QString &suggestedFileName)
{
    // The caller passes the name the answer gave, so this transfer need not choose one when its
    // own answer arrives.
    return addTask(request, mimeType, textEncoding, expectedLength, suggestedFileName, false);
}

// Chooses a free name, inserts the row, and only then makes the transfer, because the row's id is
// the task id. The row says "started" even while the transfer waits for a place; the date is left
// out here and written by onStarted(). A blank MIME type or encoding is not inserted, so that
// column keeps the table's default.
quint32 VLDownloadManager::addTask(const QNetworkRequest &request, const QString &mimeType,
    const QString &textEncoding, qint64 expectedLength, const QString &suggestedFileName, bool namedByAnswer)
{
    const QString folder = defaultDownloadPath();
    QDir().mkpath(folder);
    const QString dest = folder + QLatin1Char('/') + suggestingFileName(suggestedFileName);
    const QString temp = dest + kTemporarySuffix;
    StoredRequest stored;
    stored.request = request;
    stored.namedByAnswer = namedByAnswer;
    QVariantMap values { { VLDownloadColumnRequest, encodeRequest(stored) },
        { VLDownloadColumnDestFile, dest }, { VLDownloadColumnTempFile, temp },
        { VLDownloadColumnStatus, int(VLDownloadStatusStarted) },
        { VLDownloadColumnExpectedLength, expectedLength },
        { VLDownloadClolumnCreateTime, QDateTime::currentMSecsSinceEpoch() / 1000.0 } };
    if (!mimeType.trimmed().isEmpty())
        values.insert(VLDownloadColumnMIMEType, mimeType);
    if (!textEncoding.trimmed().isEmpty())
        values.insert(VLDownloadColumnTextEncoding, textEncoding);
    qint64 id = VLDatabaseBuilderFailed;
    commonQueue()->inDatabase(
        [&](VLDatabase *db) { id = db->insertIntoTableWithContentValues(VLDownloadTable, values); });
    // Row ids are 64-bit while task ids are 32-bit with InvalidTaskId reserved, so an id outside 1
    // to InvalidTaskId - 1 cannot be used. The start value of id also lands here when the queue
    // ran no block.
    if (id == VLDatabaseBuilderFailed || id <= 0 || id >= InvalidTaskId) {
        qCWarning(lcDownload, "download not recorded");
        return InvalidTaskId;
    }
    const auto taskId = quint32(id);
    enqueueTask(makeTransfer(taskId, request, dest, temp, std::nullopt, namedByAnswer));
    m_currentRunningTaskPaths.insert(dest);
    FileDBManager::addFileAtPathWithSystemType(dest, VLFileSystemTypeDownload);
    return taskId;
}

// Starts a download from an address alone and ignores schemes other than http and https; QUrl has
// already lower-cased the scheme, so "HTTPS" passes too. The provisional name comes from the
// decoded path: "/a/My%20File.zip" gives "My File.zip". The length is given as -1, unknown.
void VLDownloadManager::downloadResourceAtURLWithIdentifier(
    const QString &address, const QString &identifier, const QByteArray &referer)
{
    const QUrl url(address);
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return;
    QNetworkRequest request(url);
    request.setRawHeader(VLURLProtocolHeaderFieldIdentifier.toLatin1(), identifier.toUtf8());
    if (!referer.isEmpty())
        request.setRawHeader("Referer", referer);
    // The server is asked once: until its answer names the file, the address does.
    addTask(request, QString(), QString(), -1,
        VLFreeFileName::lastComponent(QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8())),
        true);
}

// Runs when the first answer to a task added by address arrives, and replaces the provisional name
// by the one the answer suggests. A task whose row is gone is left alone.
void VLDownloadManager::onAnswerNamed(VLDownloadTransfer *transfer)
{
    const quint32 taskId = transfer->taskId();
    const std::optional<Row> row = rowWithId(taskId);
    if (!row)
        return;
    const VLURLResponse response = transfer->namingResponse();
    std::optional<StoredRequest> stored = decodeRequest(row->request);
    QVariantMap values;
    if (stored) {
        // Cleared so that a resumed transfer keeps the name chosen now and does not rename the
        // file by a later answer.
        stored->namedByAnswer = false;
        values.insert(VLDownloadColumnRequest, encodeRequest(*stored));
    }
    if (!response.MIMEType.isEmpty())
        values.insert(VLDownloadColumnMIMEType, response.MIMEType);
    if (!response.textEncodingName.isEmpty())
        values.insert(VLDownloadColumnTextEncoding, response.textEncodingName);
    QString base;
    QString extension;
    VLFreeFileName::splitName(cleanFileName(response.suggestedFilename), &base, &extension);
    const QString dest = defaultDownloadPath() + QLatin1Char('/')
        + VLFreeFileName::firstFreeName(
            base, extension, [&](const QString &name) { return isTaken(name, taskId); }, false);
    // The path is held in four places: the task's row, the filestatus row, the set of running
    // paths and the transfer. They have to change together, or completion would look for the file
    // under one name and the lists under another.
    if (dest != row->destFile) {
        values.insert(VLDownloadColumnDestFile, dest);
        values.insert(VLDownloadColumnTempFile, dest + kTemporarySuffix);
        commonQueue()->inDatabase([&](VLDatabase *db) {
            db->executeUpdate(
                QStringLiteral("UPDATE filestatus SET filepath=? WHERE filepath=?"), { dest, row->destFile });
        });
        m_currentRunningTaskPaths.remove(row->destFile);
        m_currentRunningTaskPaths.insert(dest);
        transfer->setPaths(dest, dest + kTemporarySuffix);
    }
    updateRow(taskId, values);
    postDownloadNotificationWithRequest(nullptr);
}

void VLDownloadManager::urlProtocolWillSendRequestForAuthenticationChallenge(
    VLURLProtocol *, const VLAuthenticationChallengePtr &challenge)
{
    // Nobody is there to answer for a download by address; a certificate that passed verification
    // never comes here, so this rejects an untrusted one as the default would.
    challenge->cancel();
}

void VLDownloadManager::urlProtocolDidReceiveDownloadForRequestResponse(
    VLURLProtocol *protocol, const QNetworkRequest &request, const VLURLResponse &response)
{
    if (VLURLProtocol::delegateForRequest(request) == this)
        VLURLProtocol::removeDelegateForRequest(this, request);
    // Deleted on a later turn of the event loop, because the protocol may still be on the call
    // stack of this callback.
    if (protocol)
        protocol->deleteLater();
    addDownloadTaskWithRequest(request, response.MIMEType, response.textEncodingName,
        response.expectedContentLength, response.suggestedFilename);
}

// ---- the queue ----

VLDownloadTransfer *VLDownloadManager::makeTransfer(quint32 taskId, const QNetworkRequest &request,
    const QString &dest, const QString &temp, const std::optional<VLDownloadValidator> &validator,
    bool namedByAnswer)
{
    // The transfer is a child of m_context, and the connections below use m_context as their
    // receiver. That lets forgetTransfer() cut them with a single disconnect, and it ends them
    // when m_context goes.
    auto *transfer = new VLDownloadTransfer(taskId, request, dest, temp, &m_context);
    transfer->setStallTimeoutMs(m_stallTimeoutMs);
    if (validator)
        transfer->setResumeValidator(*validator);
    if (namedByAnswer) {
        transfer->setNamedByItsAnswer();
        QObject::connect(transfer, &VLDownloadTransfer::answerNamed, &m_context,
            [this, transfer] { onAnswerNamed(transfer); });
    }
    // askForSignIn() creates an entry before the person has answered; tries stays 0 until then, so
    // an empty name and password are not sent. Host and port go along to tell the transfer which
    // server the credentials were given for.
    if (const auto credential = m_credentials.constFind(taskId);
        credential != m_credentials.constEnd() && credential->tries > 0)
        transfer->setCredentials(credential->user, credential->password, credential->host, credential->port);
    QObject::connect(
        transfer, &VLDownloadTransfer::started, &m_context, [this, transfer] { onStarted(transfer); });
    QObject::connect(
        transfer, &VLDownloadTransfer::sizeKnown, &m_context, [this, transfer] { onSizeKnown(transfer); });
    QObject::connect(transfer, &VLDownloadTransfer::progress, &m_context,
        [this, transfer](qint64 bytes, qint64 total) { onProgress(transfer, bytes, total); });
    QObject::connect(
        transfer, &VLDownloadTransfer::completed, &m_context, [this, transfer] { onCompleted(transfer); });
    QObject::connect(transfer, &VLDownloadTransfer::failed, &m_context,
        [this, transfer](int code, const QString &message) { onFailed(transfer, code, message); });
    return transfer;
}

void VLDownloadManager::enqueueTask(VLDownloadTransfer *transfer)
{
    m_waiting.append(transfer);
    // Started on the next turn of the event loop, so the caller finishes its bookkeeping first.
    QMetaObject::invokeMethod(
        &m_context, [this] { startWaiting(); }, Qt::QueuedConnection);
}

// Fills the free places in the order in which tasks were queued. It runs after each enqueueTask()
// and each forgetTransfer(), so a place that becomes free is taken on the next turn of the event
// loop. Entries whose transfer has been destroyed have turned null and are dropped first, or they
// would occupy places.
void VLDownloadManager::startWaiting()
{
    m_running.removeAll(nullptr);
    m_waiting.removeAll(nullptr);
    while (m_running.size() < maximumConcurrentTransfers && !m_waiting.isEmpty()) {
        VLDownloadTransfer *transfer = m_waiting.takeFirst();
        // Entered into m_running before start(), so a signal sent during the start already finds
        // the transfer in its list.
        m_running.append(transfer);
        transfer->start(network());
    }
}

int VLDownloadManager::runningTransferCount() const
{
    // A destroyed transfer leaves a null entry until startWaiting() next runs, so the list's size
    // alone could be too high.
    return int(std::count_if(m_running.begin(), m_running.end(), [](const auto &t) { return !t.isNull(); }));
}

int VLDownloadManager::waitingTransferCount() const
{
    return int(std::count_if(m_waiting.begin(), m_waiting.end(), [](const auto &t) { return !t.isNull(); }));
}

// Looks through running and waiting transfers only. A task the engine fetches gives null here,
// which is why callers ask m_engineTasks separately.
VLDownloadTransfer *VLDownloadManager::transferWithId(quint32 taskId) const
{
    for (const auto &list : { m_running, m_waiting })
        for (VLDownloadTransfer *transfer : list)
            if (transfer && transfer->taskId() == taskId)
                return transfer;
    return nullptr;
}

// Takes the transfer out of both lists and lets it go. It is called from the transfer's own
// signals, so it must not delete at once: the connections are cut first, which stops further
// events, and the object is destroyed later by the event loop.
void VLDownloadManager::forgetTransfer(VLDownloadTransfer *transfer)
{
    m_running.removeAll(transfer);
    m_waiting.removeAll(transfer);
    transfer->disconnect(&m_context);
    transfer->deleteLater();
    QMetaObject::invokeMethod(
        &m_context, [this] { startWaiting(); }, Qt::QueuedConnection);
}

// ---- transfer events ----

void VLDownloadManager::onStarted(VLDownloadTransfer *transfer)
{
    // Also turns a resumed row from "resumed" to "started": the former lasts from resumeTask()
    // until the transfer really begins.
    updateRow(transfer->taskId(),
        { { VLDownloadColumnStatus, int(VLDownloadStatusStarted) }, { VLDownlodaColumnDate, dateText() } });
    if (m_delegate)
        m_delegate->downloadDidStart(transfer->taskId());
    postDownloadNotificationWithRequest(nullptr);
}

void VLDownloadManager::onSizeKnown(VLDownloadTransfer *transfer)
{
    // An unknown, negative length is stored as 0, which the progress calculation in
    // messageFromRow() treats as unknown.
    QVariantMap values { { VLDownloadColumnExpectedLength, qMax<qint64>(0, transfer->expectedTotal()) } };
    if (transfer->hasNewValidator()) {
        // A new start of the file, or a continuation that learned its validator: what a later
        // transfer must match.
        if (const auto row = rowWithId(transfer->taskId())) {
            // The stored request is read back from the row and only its validator replaced.
            // Encoding the transfer's request anew would lose the flags kept beside it, such as
            // finishedOnce.
            if (auto stored = decodeRequest(row->request)) {
                stored->validator = transfer->validator();
                values.insert(VLDownloadColumnRequest, encodeRequest(*stored));
            }
        }
    }
    updateRow(transfer->taskId(), values);
}

void VLDownloadManager::onProgress(VLDownloadTransfer *transfer, qint64 bytes, qint64 total)
{
    if (m_delegate)
        m_delegate->downloadDidReceiveBytesExpectedLength(transfer->taskId(), bytes, total);
    postDownloadNotificationWithRequest(transfer);
}

// Puts the finished file in place before anyone hears of it, so that an observer of the end finds
// the file at its destination. The facts are copied before the transfer is let go, and the
// notification comes last, when this object's tables already show the task as ended.
void VLDownloadManager::onCompleted(VLDownloadTransfer *transfer)
{
    const quint32 taskId = transfer->taskId();
    const std::optional<Row> row = rowWithId(taskId);
    if (!row) { // removed meanwhile
        QFile::remove(transfer->temporaryPath());
        forgetTransfer(transfer);
        return;
    }
    const QString dest = completeRow(*row, transfer->temporaryPath());
    if (dest.isNull()) {
        failTask(transfer, -1, QStringLiteral("the finished file could not be moved into place"));
        return;
    }
    if (m_delegate)
        m_delegate->downloadDidFinish(taskId);
    // Both paths are taken out because the row and the transfer each hold one and they need not
    // agree; a path left behind would be reported as running for good.
    m_currentRunningTaskPaths.remove(row->destFile);
    m_currentRunningTaskPaths.remove(transfer->destinationPath());
    // The transfer only knows the path it was given; completeRow() may have chosen another, so the
    // facts are corrected before they go out.
    VLDownloadTransferFacts facts = transfer->facts();
    facts.destinationPath = dest;
    forgetTransfer(transfer);
    VLNotificationCenter::defaultCenter().post(VLDownloadedNotification, facts);
}

// The common end of own and engine downloads: settles the final name, moves the file and updates
// the row. Returns the path really used, or a null string when the file could not be made private
// or moved; in that case the row is untouched and the caller records the failure.
QString VLDownloadManager::completeRow(const Row &row, const QString &temporaryPath)
{
    std::optional<StoredRequest> stored = decodeRequest(row.request);
    QString dest = row.destFile;
    // Only the task's own earlier file is replaced; a file another took the name with meanwhile
    // stays, and the task moves to the next free name.
    if (QFileInfo::exists(dest) && !(stored && stored->finishedOnce)) {
        QString base;
        QString extension;
        VLFreeFileName::splitName(QFileInfo(dest).fileName(), &base, &extension);
        dest = defaultDownloadPath() + QLatin1Char('/') + freeCounterName(base, extension, row.id);
    }
    // The engine writes with the process's umask; nobody else may read the file once in place.
    if (!VLAppHome::makeFilePrivate(temporaryPath) || !moveIntoPlace(temporaryPath, dest))
        return QString();
    // The expected length is replaced by the size on disk, so a finished task shows its true size
    // even when the server announced none.
    QVariantMap values { { VLDownloadColumnStatus, int(VLDownloadStatusFinished) },
        { VLDownlodaColumnDate, dateText() }, { VLDownloadColumnExpectedLength, QFileInfo(dest).size() } };
    if (stored) {
        stored->finishedOnce = true;
        values.insert(VLDownloadColumnRequest, encodeRequest(*stored));
    }
    // A changed destination takes the temporary path along, since the two are kept as a pair, and
    // the new path gets a filestatus entry of its own.
    if (dest != row.destFile) {
        values.insert(VLDownloadColumnDestFile, dest);
        values.insert(VLDownloadColumnTempFile, dest + kTemporarySuffix);
        FileDBManager::addFileAtPathWithSystemType(dest, VLFileSystemTypeDownload);
    }
    updateRow(row.id, values);
    return dest;
}

// ---- downloads the engine fetches ----

quint32 VLDownloadManager::addEngineDownloadTask(const QUrl &url, const QString &mimeType,
    qint64 expectedLength, const QString &suggestedFileName, std::function<void()> cancel,
    const QString &temporaryPath)
{
    StoredRequest stored;
    // A data: address carries the whole file; its row keeps only the header, since the task can
    // never be fetched again from it anyway.
    QUrl recorded = url;
    if (url.scheme() == QLatin1String("data")) {
        const QString address = url.toString(QUrl::FullyEncoded);
        const qsizetype comma = address.indexOf(QLatin1Char(','));
        // "data:text/plain;base64,SGk=" is recorded as "data:text/plain;base64,". With no comma,
        // or one past index 256, the header itself is missing or unusually long, and the row gets
        // just "data:,".
        recorded = QUrl(comma >= 0 && comma <= 256 ? address.left(comma + 1) : QStringLiteral("data:,"));
    }
    stored.request = QNetworkRequest(recorded);
    stored.engineOnly = true;
    EngineTask task;
    task.temp = temporaryPath;
    // The task in memory keeps the full address; only the row holds the shortened one.
    task.url = url;
    task.cancel = std::move(cancel);
    return recordEngineTask(
        encodeRequest(stored), suggestedFileName, mimeType, expectedLength, std::move(task));
}

// Records a download that the engine already runs. A web task's row points to a name beside the
// destination, where its bytes can outlive the engine's file; another task's row points to the
// engine's file itself. When the insert fails, InvalidTaskId is returned without calling cancel,
// so stopping the engine is then up to the caller.
quint32 VLDownloadManager::recordEngineTask(const QByteArray &request, const QString &suggestedFileName,
    const QString &mimeType, qint64 expectedLength, EngineTask task)
{
    const QString folder = defaultDownloadPath();
    QDir().mkpath(folder);
    task.dest = folder + QLatin1Char('/') + suggestingFileName(suggestedFileName);
    if (task.web)
        task.rowTemp = task.dest + kTemporarySuffix;
    QVariantMap values { { VLDownloadColumnRequest, request }, { VLDownloadColumnDestFile, task.dest },
        { VLDownloadColumnTempFile, task.web ? task.rowTemp : task.temp },
        { VLDownloadColumnStatus, int(VLDownloadStatusStarted) },
        { VLDownloadColumnExpectedLength, expectedLength }, { VLDownlodaColumnDate, dateText() },
        { VLDownloadClolumnCreateTime, QDateTime::currentMSecsSinceEpoch() / 1000.0 } };
    if (!mimeType.trimmed().isEmpty())
        values.insert(VLDownloadColumnMIMEType, mimeType);
    qint64 id = VLDatabaseBuilderFailed;
    commonQueue()->inDatabase(
        [&](VLDatabase *db) { id = db->insertIntoTableWithContentValues(VLDownloadTable, values); });
    if (id == VLDatabaseBuilderFailed || id <= 0 || id >= InvalidTaskId)
        return InvalidTaskId;
    const auto taskId = quint32(id);
    // Copied because task is moved into the table two lines further on and its dest is needed
    // after that.
    const QString dest = task.dest;
    const bool linkSettled = linkEnginePart(task);
    m_engineTasks.insert(taskId, std::move(task));
    if (!linkSettled)
        lookForEnginePart(taskId, 100);
    m_currentRunningTaskPaths.insert(dest);
    FileDBManager::addFileAtPathWithSystemType(dest, VLFileSystemTypeDownload);
    // No VLDownloadTransfer exists here to signal a start, so the delegate is told directly.
    if (m_delegate)
        m_delegate->downloadDidStart(taskId);
    postDownloadNotificationWithRequest(nullptr);
    return taskId;
}

// Like addEngineDownloadTask(), but for a request the manager can send itself. The row keeps the
// full request and the engineBegun flag, which lets resumeTask() continue from the kept bytes with
// an own transfer once the engine has let go.
quint32 VLDownloadManager::addEngineWebDownloadTask(const QNetworkRequest &request, const QString &mimeType,
    qint64 expectedLength, const QString &suggestedFileName, EngineTransferControl control,
    const QString &temporaryPath, const QString &partPath)
{
    StoredRequest stored;
    stored.request = request;
    stored.engineBegun = true;
    EngineTask task;
    task.temp = temporaryPath;
    task.url = request.url();
    // cancel is copied before control is moved from two lines below. Both are kept:
    // stopEngineTask() and removeTask() use the task's own, releaseWebEngineTask() the one in
    // control.
    task.cancel = control.cancel;
    task.web = true;
    task.control = std::move(control);
    task.part = partPath;
    task.totalKnown = expectedLength > 0;
    for (const QByteArray &name : request.rawHeaderList())
        task.requestHeaders.insert(name, request.rawHeader(name));
    return recordEngineTask(
        encodeRequest(stored), suggestedFileName, mimeType, expectedLength, std::move(task));
}

// Gives the engine's part a second name at the row's temporary path. True means there is nothing
// left to wait for: the link exists, the task needs none, or it failed for a reason that waiting
// does not cure. False means that the part has not appeared yet and the caller should look again.
bool VLDownloadManager::linkEnginePart(EngineTask &task)
{
    if (task.linked || !task.web)
        return true;
    // A second name, not a copy: the engine goes on writing the one file. Across disks there is
    // none, and the row's file appears when the engine is through.
    task.linked
        = ::link(QFile::encodeName(task.part).constData(), QFile::encodeName(task.rowTemp).constData()) == 0;
    // errno is consulted only when link() has failed in this very call; after a success it could
    // hold an older value.
    return task.linked || errno != ENOENT;
}

void VLDownloadManager::lookForEnginePart(quint32 taskId, int delayMs)
{
    auto it = m_engineTasks.find(taskId);
    // linkLooking allows one pending timer per task. Without it, each progress report would start
    // another chain of timers.
    if (it == m_engineTasks.end() || it->linkLooking)
        return;
    it->linkLooking = true;
    // The engine writes into a file of its own and gives it the part's name only later, after
    // progress it has already reported: a site that then holds still sends no progress that would
    // look again, and the row's file would stay empty for as long as the site waits.
    QTimer::singleShot(delayMs, &m_context, [this, taskId, delayMs] {
        // The task is looked up again by id, since it may have ended while the timer ran and the
        // earlier iterator may no longer be valid. The flag has to be cleared before the next
        // call, which would otherwise return at once. The delays run 100, 200, 400, 800 and then
        // 1000 ms for as long as the part is missing.
        auto task = m_engineTasks.find(taskId);
        if (task == m_engineTasks.end())
            return;
        task->linkLooking = false;
        if (!linkEnginePart(*task))
            lookForEnginePart(taskId, std::min(delayMs * 2, 1000));
    });
}

void VLDownloadManager::engineDownloadProgress(quint32 taskId, qint64 bytes, qint64 expectedLength)
{
    auto it = m_engineTasks.find(taskId);
    if (it == m_engineTasks.end())
        return;
    if (!linkEnginePart(*it))
        lookForEnginePart(taskId, 100);
    // Done ahead of the rate limit, so the first known length reaches the row even when this
    // report is not passed on.
    if (it->web && !it->totalKnown && expectedLength > 0) {
        // What a continuation by overlap checks the server's file against.
        it->totalKnown = true;
        updateRow(taskId, { { VLDownloadColumnExpectedLength, expectedLength } });
    }
    // Holds reports back to one per 100 ms, at most ten a second. The first passes because the
    // timer is not yet valid.
    if (it->sinceProgress.isValid() && it->sinceProgress.elapsed() < 100)
        return;
    it->sinceProgress.start();
    if (m_delegate)
        m_delegate->downloadDidReceiveBytesExpectedLength(taskId, bytes, expectedLength);
    VLNotificationCenter::defaultCenter().post(VLDownloadedNotification, engineFacts(taskId, false, 200));
}

// Ends an engine task. Taking it out of the table first makes the method harmless when called
// twice: if the engine reports back after stopEngineTask() has cancelled it, one of the two calls
// finds the task and the other returns. The file then goes into place, or the row is marked
// failed.
void VLDownloadManager::engineDownloadFinished(
    quint32 taskId, bool succeeded, const QString &message, int code)
{
    const std::optional<EngineTask> taken = takeEngineTask(taskId);
    if (!taken)
        return;
    const EngineTask &task = *taken;
    const std::optional<Row> row = rowWithId(taskId);
    QString dest;
    if (succeeded && row)
        dest = completeRow(*row, task.temp);
    // After a failure with a row still present, the second name stays: it holds the bytes that a
    // resume continues from.
    if (task.web && task.linked && (!dest.isNull() || !row))
        QFile::remove(task.rowTemp); // the second name of a file now in place, or of no row
    if (dest.isNull()) {
        // Removes only the engine's name for the file. Where linkEnginePart() succeeded, the bytes
        // live on under rowTemp, since a file disappears with its last name.
        QFile::remove(task.temp);
        // A web download's bytes stay with its row, which the manager's own transfer continues.
        const bool kept = task.web && row;
        if (kept && task.paused) {
            // The engine let go of a download the person paused: it stays paused.
            postDownloadNotificationWithRequest(nullptr);
            return;
        }
        updateRow(taskId,
            { { VLDownloadColumnStatus, int(VLDownloadStatusFailed) },
                { VLDownlodaColumnDate, dateText() } });
        // Anything else only the page can offer again, once there is room.
        noteFailure(taskId, task.dest, code,
            kept ? QStringLiteral("download_disk_full") : QStringLiteral("download_disk_full_offer_again"));
        if (m_delegate)
            m_delegate->downloadDidFailWithError(taskId, code,
                shownFailure(task.dest, code,
                    message.isEmpty() ? QStringLiteral("the download did not complete") : message));
        // The task has already left the table, so engineFacts() cannot find its headers; they are
        // added from the copy taken above.
        VLDownloadTransferFacts facts = engineFacts(taskId, false, 0);
        facts.requestHeaders = task.requestHeaders;
        VLNotificationCenter::defaultCenter().post(VLDownloadedNotification, facts);
        return;
    }
    if (m_delegate) {
        // The last progress report may have been held back by the rate limit: the final count
        // always reaches the list before the end.
        const qint64 size = QFileInfo(dest).size();
        m_delegate->downloadDidReceiveBytesExpectedLength(taskId, size, size);
        m_delegate->downloadDidFinish(taskId);
    }
    // Path and headers are set by hand for the same reason: engineFacts() looks in a table this
    // task is no longer in.
    VLDownloadTransferFacts facts = engineFacts(taskId, true, 200);
    facts.destinationPath = dest;
    facts.requestHeaders = task.requestHeaders;
    VLNotificationCenter::defaultCenter().post(VLDownloadedNotification, facts);
}

QString VLDownloadManager::newEngineTransferPath()
{
    // Only builds a path and creates nothing. The random name of 32 hex digits keeps simultaneous
    // downloads apart without asking the disk or the table, and the final name is decided
    // separately when the task is recorded.
    return engineTransferFolder() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128)
        + kTemporarySuffix;
}

// Removes the task and its running path and hands back a copy. Callers work on that copy, so a
// callback from the engine that arrives meanwhile finds no task and changes nothing.
std::optional<VLDownloadManager::EngineTask> VLDownloadManager::takeEngineTask(quint32 taskId)
{
    auto it = m_engineTasks.find(taskId);
    if (it == m_engineTasks.end())
        return std::nullopt;
    EngineTask task = *it;
    m_engineTasks.erase(it);
    m_currentRunningTaskPaths.remove(task.dest);
    return task;
}

// Ends the engine's part in a web download while its row lives on. The task is taken out before
// cancel() runs, so a finish report triggered by the cancelling is ignored and does not mark the
// row failed. The row's status is left to the caller: cancelTask() makes it paused, resumeTask()
// goes on to queue an own transfer.
void VLDownloadManager::releaseWebEngineTask(quint32 taskId)
{
    const std::optional<EngineTask> task = takeEngineTask(taskId);
    if (!task)
        return;
    if (task->control.cancel)
        task->control.cancel();
    // Without a second name the bytes go with the engine's file; the transfer starts from zero.
    QFile::remove(task->temp);
}

// Stops a download the engine fetches; it cannot be fetched again, so it fails.
void VLDownloadManager::stopEngineTask(quint32 taskId)
{
    auto it = m_engineTasks.find(taskId);
    if (it == m_engineTasks.end())
        return;
    // A copy, because the cancelling may report back at once and remove the table entry; the
    // function would then be destroyed while it runs.
    const std::function<void()> cancel = it->cancel;
    if (cancel)
        cancel();
    engineDownloadFinished(taskId, false, QStringLiteral("stopped; the page must offer it again"));
}

VLDownloadTransferFacts VLDownloadManager::engineFacts(quint32 taskId, bool complete, int status) const
{
    VLDownloadTransferFacts facts;
    facts.taskId = taskId;
    facts.complete = complete;
    facts.responseStatusCode = status;
    // For an id without an engine task, the path and headers stay empty and only the arguments are
    // passed on.
    auto it = m_engineTasks.constFind(taskId);
    if (it != m_engineTasks.constEnd()) {
        facts.destinationPath = it->dest;
        facts.requestHeaders = it->requestHeaders;
    }
    return facts;
}

void VLDownloadManager::onFailed(VLDownloadTransfer *transfer, int code, const QString &message)
{
    if (code != VLDownloadTransfer::signInRequiredError) {
        failTask(transfer, code, message);
        return;
    }
    // Read before failTask(), which lets the transfer go.
    const quint32 taskId = transfer->taskId();
    const QUrl url = transfer->request().url();
    const QString realm = transfer->authenticationRealm();
    failTask(transfer, code, message);
    // Said in words in the list, and asked of the person where someone can ask.
    const QString reason = VLStringWithFormat(
        VLLocalizedString(QStringLiteral("download_sign_in")), { VLShownHost::hostOf(url) });
    // Has to follow failTask(): its noteFailure() removes the recorded reason for every code other
    // than a full disk and would delete this one. The folder is left empty because the text
    // concerns a server, not a place on disk.
    m_failureReasons.insert(taskId,
        { getDownldPathFromDownldID(taskId), QString(), reason,
            VLLocalizedString(QStringLiteral("download_sign_in_row")) });
    askForSignIn(taskId, url, realm);
}

// Asks for credentials for one task and resumes it with the answer. They are kept per task and
// tied to realm, host and port. The handler receives the number of earlier answers: 0 at the first
// question, 1 when the first answer was refused by the same server and realm, so it can word a
// repeated question differently.
void VLDownloadManager::askForSignIn(quint32 taskId, const QUrl &url, const QString &realm)
{
    Credential &kept = m_credentials[taskId];
    if (kept.realm != realm || kept.host != url.host() || kept.port != url.port()) {
        // Another protection space: what was given for the last one is not sent there.
        kept = Credential();
        kept.realm = realm;
        kept.host = url.host();
        kept.port = url.port();
    }
    if (!m_signInHandler)
        return;
    // The answer can come long after this call. The guard is tested before any member is touched,
    // because this may be gone by then, and the row is checked because the task may have been
    // removed while the question was open.
    const QPointer<QObject> alive(&m_context);
    m_signInHandler(taskId, url, realm, kept.tries,
        [this, alive, taskId, url, realm](const QString &user, const QString &password) {
            if (!alive || !rowWithId(taskId))
                return;
            // Looked up afresh, since the reference above does not outlast changes to the table.
            // Raising tries above 0 is what makes makeTransfer() hand the credentials to the
            // resumed transfer.
            Credential &given = m_credentials[taskId];
            given.user = user;
            given.password = password;
            given.realm = realm;
            given.host = url.host();
            given.port = url.port();
            ++given.tries;
            resumeTask(taskId);
        });
}

// Marks an own transfer's row failed, tells delegate and observers, and lets the transfer go. The
// temporary file is not deleted here, so a resume can build on it.
void VLDownloadManager::failTask(VLDownloadTransfer *transfer, int code, const QString &message)
{
    updateRow(transfer->taskId(),
        { { VLDownloadColumnStatus, int(VLDownloadStatusFailed) }, { VLDownlodaColumnDate, dateText() } });
    // The person can make room and continue: they are told why, and where.
    noteFailure(transfer->taskId(), transfer->destinationPath(), code, QStringLiteral("download_disk_full"));
    // Must come after noteFailure(): for a full disk, shownFailure() returns the note which that
    // call has just recorded.
    const QString shown = shownFailure(transfer->destinationPath(), code, message);
    qCInfo(lcDownload, "download %u failed: %s", transfer->taskId(), qUtf8Printable(shown));
    if (m_delegate)
        m_delegate->downloadDidFailWithError(transfer->taskId(), code, shown);
    m_currentRunningTaskPaths.remove(transfer->destinationPath());
    const VLDownloadTransferFacts facts = transfer->facts();
    forgetTransfer(transfer);
    VLNotificationCenter::defaultCenter().post(VLDownloadedNotification, facts);
}

QString VLDownloadManager::shownFailure(
    const QString &destinationPath, int code, const QString &message) const
{
    // A write the full disk cut short may carry no reason of its own (the file reports none for a
    // short write): the disk's state is the reason.
    if (code == VLDownloadTransfer::diskFullError)
        return failureNoteAtPath(destinationPath);
    return message;
}

void VLDownloadManager::noteFailure(
    quint32 taskId, const QString &destinationPath, int code, const QString &reasonKey)
{
    // A failure of another kind also clears an older disk-full reason, which would otherwise go on
    // being shown for this task.
    if (code != VLDownloadTransfer::diskFullError) {
        m_failureReasons.remove(taskId);
        return;
    }
    const QString folder = QDir::toNativeSeparators(QFileInfo(destinationPath).absolutePath());
    const QString reason = VLStringWithFormat(VLLocalizedString(reasonKey), { folder });
    // Two texts are kept: the reason, which is also sent with the notification, and a note that
    // failureNoteAtPath() returns. Both are found by destinationPath, which therefore has to match
    // the path the list asks with.
    m_failureReasons.insert(taskId,
        { destinationPath, folder, reason,
            VLStringWithFormat(VLLocalizedString(QStringLiteral("download_disk_full_row")), { folder }) });
    VLNotificationCenter::defaultCenter().post(VLDownloadDiskFullNotification, {},
        { { QStringLiteral("taskId"), taskId }, { QStringLiteral("folder"), folder },
            { QStringLiteral("reason"), reason } });
}

void VLDownloadManager::postDownloadNotificationWithRequest(const VLDownloadTransfer *transfer)
{
    if (transfer)
        VLNotificationCenter::defaultCenter().post(VLDownloadedNotification, transfer->facts());
    else
        VLNotificationCenter::defaultCenter().post(VLDownloadedNotification);
}

// ---- pause, resume, remove ----

void VLDownloadManager::cancelTask(quint32 taskId)
{
    if (auto it = m_engineTasks.find(taskId); it != m_engineTasks.end() && it->web) {
        // A task already paused counts as a success without asking the engine again. If the engine
        // offers no pause or refuses, the task is released, and the row continues later from
        // whatever bytes lie under its own temporary name. Both ways end in a paused row.
        if (it->paused || (it->control.pause && it->control.pause()))
            it->paused = true;
        else
            releaseWebEngineTask(taskId);
        updateRow(taskId, { { VLDownloadColumnStatus, int(VLDownloadStatusPaused) } });
        postDownloadNotificationWithRequest(nullptr);
        return;
    }
    // What only the engine can fetch cannot be continued, so a pause ends it as failed.
    if (m_engineTasks.contains(taskId)) {
        stopEngineTask(taskId);
        return;
    }
    // Covers waiting transfers as well as running ones. A task without a transfer goes straight on
    // to the status update.
    if (VLDownloadTransfer *transfer = transferWithId(taskId)) {
        m_currentRunningTaskPaths.remove(transfer->destinationPath());
        transfer->cancel();
        forgetTransfer(transfer);
    }
    updateRow(taskId, { { VLDownloadColumnStatus, int(VLDownloadStatusPaused) } });
    postDownloadNotificationWithRequest(nullptr);
}

// Continues a task by the means it still has: a paused web download goes back to the engine if
// that accepts it, otherwise an own transfer is queued from the row. A task that already has a
// transfer or an engine download is not started a second time.
void VLDownloadManager::resumeTask(quint32 taskId)
{
    if (auto it = m_engineTasks.find(taskId); it != m_engineTasks.end() && it->web) {
        if (!it->paused)
            return;
        if (it->control.resume && it->control.resume()) {
            it->paused = false;
            updateRow(taskId, { { VLDownloadColumnStatus, int(VLDownloadStatusStarted) } });
            postDownloadNotificationWithRequest(nullptr);
            return;
        }
        // The engine cannot go on with it: the manager's own transfer does, from the kept bytes.
        releaseWebEngineTask(taskId);
    }
    const std::optional<Row> row = rowWithId(taskId);
    // Read after the possible release above, so that the row reflects what the engine left. With
    // no row or an unreadable request, neither branch below runs and only the notification is
    // sent.
    const std::optional<StoredRequest> stored = row ? decodeRequest(row->request) : std::nullopt;
    if (row && stored && stored->engineOnly && !m_engineTasks.contains(taskId)
        && row->status != VLDownloadStatusFinished) {
        // What only the engine could fetch cannot be fetched again.
        updateRow(taskId, { { VLDownloadColumnStatus, int(VLDownloadStatusFailed) } });
    } else if (row && stored && !stored->engineOnly && !transferWithId(taskId)
        && !m_engineTasks.contains(taskId)) {
        m_failureReasons.remove(taskId);
        updateRow(taskId, { { VLDownloadColumnStatus, int(VLDownloadStatusResumed) } });
        // A finished task fetched again starts from zero; its temporary file is gone anyway.
        const bool finished = row->status == VLDownloadStatusFinished;
        // A finished task gets no validator, since there is no partial file to match, and is not
        // named by its answer again, so it aims at its earlier destination. finishedOnce in the
        // row then lets completeRow() replace that file.
        VLDownloadTransfer *transfer = makeTransfer(taskId, stored->request, row->destFile, row->tempFile,
            finished ? std::nullopt : stored->validator, stored->namedByAnswer && !finished);
        // The row's expected length is the measure the overlap check has for the server's file,
        // because no validator was known when the engine began.
        if (stored->engineBegun && !finished)
            transfer->setOverlapResume(row->expectedLength);
        enqueueTask(transfer);
        if (!row->destFile.isEmpty())
            m_currentRunningTaskPaths.insert(row->destFile);
    }
    postDownloadNotificationWithRequest(nullptr);
}

void VLDownloadManager::removeTask(quint32 taskId)
{
    m_failureReasons.remove(taskId);
    m_credentials.remove(taskId);
    m_unsavedStatus.remove(taskId);
    if (auto it = m_engineTasks.find(taskId); it != m_engineTasks.end()) {
        if (it->cancel)
            it->cancel();
        m_currentRunningTaskPaths.remove(it->dest);
        m_engineTasks.erase(it);
    }
    if (VLDownloadTransfer *transfer = transferWithId(taskId)) {
        m_currentRunningTaskPaths.remove(transfer->destinationPath());
        transfer->cancel();
        forgetTransfer(transfer);
    }
    // Read before the row is deleted, as its paths are needed afterwards to find the files.
    const std::optional<Row> row = rowWithId(taskId);
    commonQueue()->inDatabase(
        [&](VLDatabase *db) { db->deleteFromTableWhereWhereArgs(VLDownloadTable, kWhereId, { taskId }); });
    if (row) {
        const QString folder = defaultDownloadPath();
        // Files are deleted only where isRegularFileInside() agrees, so a path outside the present
        // download folder, a link or a directory is left on disk although its row is gone.
        for (const QString &path : { row->tempFile, row->destFile })
            if (!path.trimmed().isEmpty() && isRegularFileInside(path, folder))
                QFile::remove(path);
    }
    postDownloadNotificationWithRequest(nullptr);
}

// Pauses what is under way and remembers it for resumeAllDownloadingTask(), both in memory for
// this run and in the user defaults for the next. Tasks that were already paused or failed are not
// in the lists, so they are not restarted later.
void VLDownloadManager::cancelAllTask()
{
    QList<quint32> started;
    QList<quint32> resumed;
    // Only collects ids. The pausing comes after the block, because cancelTask() uses the same
    // queue and changes the status this query reads.
    commonQueue()->inDatabase([&](VLDatabase *db) {
        auto rs = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(VLDownloadTable,
            { VLDownloadColumnID, VLDownloadColumnStatus }, QString(), {}, QString(), QString(), QString());
        while (rs && rs->next()) {
            const auto id = quint32(rs->longLongIntForColumnIndex(0));
            const int status = knownStatus(id, rs->intForColumnIndex(1));
            if (status == VLDownloadStatusStarted)
                started.append(id);
            else if (status == VLDownloadStatusResumed)
                resumed.append(id);
        }
    });
    // keys() returns a copy, which matters because both calls in the loop remove entries from the
    // table.
    for (quint32 id : m_engineTasks.keys()) {
        if (m_engineTasks.value(id).web) {
            // Continued in the next run from what the engine wrote; paused in this one.
            releaseWebEngineTask(id);
            continue;
        }
        // This task becomes failed, so it leaves the list: the loop below would otherwise
        // overwrite that with "paused" and the next run would try to resume it. A released web
        // task stays in the list and is marked paused there.
        stopEngineTask(id);
        started.removeAll(id);
    }
    for (quint32 id : resumed)
        cancelTask(id);
    for (quint32 id : started)
        cancelTask(id);
    // Tasks that were running come before those that were waiting, so they are first in the queue
    // when resumed.
    m_downloadingArray = started + resumed;
    QVariantList remembered;
    for (quint32 id : *m_downloadingArray)
        remembered.append(qint64(id));
    VLUserDefaults::standardUserDefaults().setObjectForKey(
        remembered.isEmpty() ? QVariant() : QVariant(remembered), kPausedOnQuitKey);
}

void VLDownloadManager::resumeAllDownloadingTask()
{
    // Uses the list in memory when cancelAllTask() ran in this run, and the stored one otherwise.
    // Rows left active by a run that ended without pausing them are added after it; the contains()
    // check keeps a task from being entered twice.
    QList<quint32> ids;
    if (m_downloadingArray) {
        ids = *m_downloadingArray;
    } else {
        for (const QVariant &v :
            VLUserDefaults::standardUserDefaults().objectForKey(kPausedOnQuitKey).toList())
            ids.append(quint32(v.toLongLong()));
    }
    // Rows that a run which died left running or waiting have no transfer in this run. Before the
    // database exists there are none; a first start does not make it here.
    if (const auto queue = VLDatabaseUtils::existingDatabaseQueueWithName(VLCommonDatabase)) {
        queue->inDatabase([&](VLDatabase *db) {
            auto rs = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(VLDownloadTable,
                { VLDownloadColumnID }, QStringLiteral("status IN (1,2)"), {}, QString(), QString(),
                QString());
            while (rs && rs->next()) {
                const auto id = quint32(rs->longLongIntForColumnIndex(0));
                // A task that ended in this run although its row could not say so is not one.
                const int status = knownStatus(id, VLDownloadStatusStarted);
                const bool left = status == VLDownloadStatusStarted || status == VLDownloadStatusResumed;
                if (left && !ids.contains(id) && !transferWithId(id))
                    ids.append(id);
            }
        });
    }
    // Both records are cleared before resuming, so a second call does not restart tasks that the
    // person has paused in the meantime.
    m_downloadingArray.reset();
    VLUserDefaults::standardUserDefaults().removeObjectForKey(kPausedOnQuitKey);
    // The id may belong to a task removed since it was stored; resumeTask() then finds no row and
    // starts nothing.
    for (quint32 id : ids)
        if (!transferWithId(id))
            resumeTask(id);
}

bool VLDownloadManager::taskIsRunningAtPath(const QString &path) const
{
    // The set also holds waiting tasks, because a path is entered when the task is queued, and a
    // paused web download for as long as the engine keeps it.
    return m_currentRunningTaskPaths.contains(path);
}

// Gives the task's file another name in the present download folder. The file has to exist at its
// destination, so a task with nothing there yet ends in MoveFailed. newPath receives the current
// path first and the new one only on success, so it is meaningful for each result except
// NoSuchTask.
VLDownloadManager::RenameResult VLDownloadManager::renameTaskFile(
    quint32 taskId, const QString &newName, QString *newPath)
{
    const std::optional<Row> row = rowWithId(taskId);
    if (!row)
        return RenameResult::NoSuchTask;
    if (newPath)
        *newPath = row->destFile;
    const QString name = newName.trimmed();
    // A separator or a dot name would lead to another folder, and a null character would cut the
    // path short in the system call.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return RenameResult::InvalidName;
    const QString target = defaultDownloadPath() + QLatin1Char('/') + name;
    if (target == row->destFile)
        return RenameResult::Unchanged;
    if (isTaken(name, taskId))
        return RenameResult::NameTaken;
    // rename(2) would replace a file that appeared meanwhile; a link does not.
    if (::link(QFile::encodeName(row->destFile).constData(), QFile::encodeName(target).constData()) != 0)
        return RenameResult::MoveFailed;
    ::unlink(QFile::encodeName(row->destFile).constData());
    // The temporary path moves along with the destination, so that a repeated download writes
    // beside the new name.
    updateRow(taskId,
        { { VLDownloadColumnDestFile, target }, { VLDownloadColumnTempFile, target + kTemporarySuffix } });
    commonQueue()->inDatabase([&](VLDatabase *db) {
        db->executeUpdate(
            QStringLiteral("UPDATE filestatus SET filepath=? WHERE filepath=?"), { target, row->destFile });
    });
    if (newPath)
        *newPath = target;
    return RenameResult::Renamed;
}

// ---- rows ----

std::optional<VLDownloadManager::Row> VLDownloadManager::rowWithId(quint32 taskId) const
{
    // Stays empty both when there is no such row and when the database could not be opened,
    // because the block does not run then. Callers cannot tell the two apart.
    std::optional<Row> row;
    commonQueue()->inDatabase([&](VLDatabase *db) {
        auto rs = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(
            VLDownloadTable, {}, kWhereId, { taskId }, QString(), QString(), QString());
        if (rs && rs->next()) {
            Row r;
            r.id = taskId;
            r.request = rs->dataForColumn(VLDownloadColumnRequest);
            r.destFile = rs->stringForColumn(VLDownloadColumnDestFile);
            r.tempFile = rs->stringForColumn(VLDownloadColumnTempFile);
            r.date = rs->stringForColumn(VLDownlodaColumnDate);
            // A status that could not be saved in this run takes precedence over the stored one,
            // so decisions made from a Row follow what really happened.
            r.status = knownStatus(taskId, rs->intForColumn(VLDownloadColumnStatus));
            r.expectedLength = rs->longLongIntForColumn(VLDownloadColumnExpectedLength);
            r.createTime = rs->doubleForColumn(VLDownloadClolumnCreateTime);
            row = r;
        }
    });
    return row;
}

// Writes the given columns and reports whether a row changed. If a status cannot be written, for
// instance on a full disk, it is kept in m_unsavedStatus, so this run still knows the task as
// finished or failed while the row says "started". The next status that is written successfully
// removes that entry.
bool VLDownloadManager::updateRow(quint32 taskId, const QVariantMap &values)
{
    qint64 changed = VLDatabaseBuilderFailed;
    commonQueue()->inDatabase([&](VLDatabase *db) {
        changed = db->updateTableContentValuesWhereWhereArgs(VLDownloadTable, values, kWhereId, { taskId });
    });
    if (const auto status = values.constFind(VLDownloadColumnStatus); status != values.cend()) {
        // Zero changed rows is not an error: the task was removed, and then there is no status
        // left to remember.
        if (changed == VLDatabaseBuilderFailed)
            m_unsavedStatus.insert(taskId, status->toInt());
        else
            m_unsavedStatus.remove(taskId);
    }
    if (changed == VLDatabaseBuilderFailed)
        qCWarning(lcDownload, "download %u not updated", taskId);
    return changed != VLDatabaseBuilderFailed && changed > 0;
}

QString VLDownloadManager::dateText()
{
    return QDateTime::currentDateTime().toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss ")); // one trailing blank
}

// ---- names ----

QString VLDownloadManager::defaultDownloadPath()
{
    // Asked anew at each use. Rows hold full paths, so existing tasks keep their old folder if
    // this answer changes, while new names and the check before a deletion go by the current one.
    return AppUtils::documentPath();
}

QString VLDownloadManager::cleanFileName(const QString &suggestedFileName)
{
    return VLFreeFileName::safeComponent(suggestedFileName, downloadNameRules());
}

// Cleans the suggestion and returns it if it is free, otherwise adds a counter before the
// extension. The result is not reserved: it counts as taken only once a row or a file carries it,
// so the caller should insert the row without delay.
QString VLDownloadManager::suggestingFileName(const QString &suggestedFileName) const
{
    const QString name = cleanFileName(suggestedFileName);
    if (!checkResourceIsInTheDatabase(name))
        return name;
    QString base;
    QString extension;
    VLFreeFileName::splitName(name, &base, &extension);
    return VLFreeFileName::joinName(getPreStrLastStr(base, extension), extension);
}

bool VLDownloadManager::checkResourceIsInTheDatabase(const QString &name) const
{
    // 0 excludes no task, since valid task ids begin at 1.
    return isTaken(name, 0);
}

// Returns only the part before the extension, because suggestingFileName() joins the extension on
// again. A null extension means that the name has none, and the whole free name is the base;
// splitting it could cut at a dot that belongs to the name.
QString VLDownloadManager::getPreStrLastStr(const QString &base, const QString &extension) const
{
    const QString name = freeCounterName(base, extension, 0);
    QString freeBase;
    QString ignored;
    VLFreeFileName::splitName(name, &freeBase, &ignored);
    return extension.isNull() ? name : freeBase;
}

// exceptTaskId leaves the task's own row out of the comparison; otherwise completeRow() would find
// names blocked by the very task it is finishing.
QString VLDownloadManager::freeCounterName(
    const QString &base, const QString &extension, quint32 exceptTaskId) const
{
    return VLFreeFileName::firstFreeName(
        base, extension, [&](const QString &name) { return isTaken(name, exceptTaskId); }, true);
}

// A name is taken if it, or it with ".download", exists on disk or appears in another task's row.
// For "a.zip" that covers "a.zip" and "a.zip.download", each compared with both path columns, so a
// file really called "a.zip.download" cannot collide with the temporary file of "a.zip". Rows
// count even without a file, as a waiting task has written nothing yet. If the database cannot be
// opened, the disk alone decides.
bool VLDownloadManager::isTaken(const QString &name, quint32 exceptTaskId) const
{
    const QString path = defaultDownloadPath() + QLatin1Char('/') + name;
    const QString temp = path + kTemporarySuffix;
    if (QFileInfo::exists(path) || QFileInfo::exists(temp))
        return true;
    int count = 0;
    commonQueue()->inDatabase([&](VLDatabase *db) {
        auto rs
            = db->executeQuery(QStringLiteral("SELECT COUNT(*) FROM download WHERE id<>? AND (dest_file IN "
                                              "(?,?) OR temp_file IN (?,?))"),
                { exceptTaskId, path, temp, path, temp });
        if (rs && rs->next())
            count = rs->intForColumnIndex(0);
    });
    return count > 0;
}

// ---- records ----

namespace {

// unsavedStatus: the statuses this run knows better than the rows.
VLDownloadFileMsg messageFromRow(const VLResultSet &rs, const QHash<quint32, int> &unsavedStatus)
{
    VLDownloadFileMsg msg;
    msg.downloadFileId = quint32(rs.longLongIntForColumn(VLDownloadColumnID));
    msg.downloadFilePath = rs.stringForColumn(VLDownloadColumnDestFile);
    msg.downloadFileName = msg.downloadFilePath.section(QLatin1Char('/'), -1);
    msg.downloadFileTypePng = VLDownloadManager::getFileIconByFileNameSuffix(msg.downloadFileName);
    msg.downloadDate = rs.stringForColumn(VLDownlodaColumnDate);
    // The status in memory wins over the row's, and the progress below is derived from the one
    // chosen here.
    msg.downloadStatus = unsavedStatus.value(msg.downloadFileId, rs.intForColumn(VLDownloadColumnStatus));
    msg.downloadExpectedFilesize = rs.longLongIntForColumn(VLDownloadColumnExpectedLength);
    msg.createTime = rs.doubleForColumn(VLDownloadClolumnCreateTime);
    // Progress is measured from the temporary file: 25 MB of an expected 100 MB give 0.25. A
    // missing file has size 0 and gives 0, and a file longer than announced is held at 1. With an
    // unknown length the default of 0 remains.
    if (msg.downloadStatus == VLDownloadStatusFinished)
        msg.downloadProgress = 1.0f;
    else if (msg.downloadExpectedFilesize > 0)
        msg.downloadProgress = qBound(0.0f,
            float(double(QFileInfo(rs.stringForColumn(VLDownloadColumnTempFile)).size())
                / double(msg.downloadExpectedFilesize)),
            1.0f);
    return msg;
}

} // namespace

std::optional<VLDownloadFileMsg> VLDownloadManager::getDownloadFileMsgAtPath(const QString &path) const
{
    std::optional<VLDownloadFileMsg> msg;
    commonQueue()->inDatabase([&](VLDatabase *db) {
        // The limit of 1 means that a single row answers even if several hold this destination.
        auto rs = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(VLDownloadTable, {},
            QStringLiteral("dest_file=?"), { path }, QString(), QString(), QStringLiteral("1"));
        if (rs && rs->next())
            msg = messageFromRow(*rs, m_unsavedStatus);
    });
    return msg;
}

QList<VLDownloadFileMsg> VLDownloadManager::allDownloadFileMsgs() const
{
    QList<VLDownloadFileMsg> msgs;
    commonQueue()->inDatabase([&](VLDatabase *db) {
        // Sorted by id, so the list keeps a stable order from one reading to the next.
        auto rs = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(
            VLDownloadTable, {}, QString(), {}, QStringLiteral("id"), QString(), QString());
        while (rs && rs->next())
            msgs.append(messageFromRow(*rs, m_unsavedStatus));
    });
    return msgs;
}

QString VLDownloadManager::failureReasonAtPath(const QString &path) const
{
    // The reasons are stored by task id, so a path has to be searched for. The null string at the
    // end means that no reason is recorded, which is also the case for a failure that was neither
    // a full disk nor a sign-in.
    for (const FailureReason &failure : m_failureReasons) {
        if (failure.path == path)
            return failure.reason;
    }
    return QString();
}

QString VLDownloadManager::failureNoteAtPath(const QString &path) const
{
    for (const FailureReason &failure : m_failureReasons) {
        if (failure.path == path)
            return failure.note;
    }
    return QString();
}

// Gives a null string when the task has no row.
QString VLDownloadManager::getDownldPathFromDownldID(quint32 taskId) const
{
    const std::optional<Row> row = rowWithId(taskId);
    return row ? row->destFile : QString();
}

// ---- icons and sizes ----

QString VLDownloadManager::getFileIconByFileNameSuffix(const QString &fileName)
{
    // Only the text after the last dot counts: "a.tar.gz" is looked up as "gz" and gets the
    // package icon. A name without a dot, or ending in one, falls through to the general icon.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral("FileType_Icon_Other");
    const QString ext = fileName.mid(dot + 1).toLower();
    // Built once, at the first call. Entries must be in lower case, since the suffix is
    // lower-cased before the lookup, and the first entry that contains it decides.
    static const QList<QPair<QStringList, QString>> table {
        { { "txt", "umd", "epub" }, "Download_Icon_Text" },
        { { "vurl" }, "Download_Icon_vurl" },
        { { "rar", "jar", "zip", "gz", "cab", "iso", "uue", "7z" }, "FileType_Icon_Package" },
        { { "pdf" }, "FileType_Icon_PDF" },
        { { "xls", "doc", "ppt", "html", "xhtml" }, "FileType_Icon_Document" },
        // "acc" is what older records carry; "aac" is the real name of the format.
        { { "mp3", "wav", "wma", "acc", "aac", "ogg" }, "Download_Icon_Audio" },
        { { "jpg", "jpeg", "png", "gif", "bmp", "tiff", "psd" }, "Download_Icon_Image" },
        { { "wmv", "rm", "rmvb", "3gp", "avi", "mov", "mp4", "m4v", "mkv", "flv", "vob", "dat" },
            "Download_Icon_Video" },
    };
    for (const auto &entry : table)
        if (entry.first.contains(ext))
            return entry.second;
    return QStringLiteral("FileType_Icon_Other");
}

QString VLDownloadManager::getFileIconByMimeType(const QString &mimeType)
{
    if (mimeType.isNull())
        return QStringLiteral("FileType_Icon_Other");
    // Lower-cased because MIME types are case-insensitive. The groups known by their prefix are
    // settled first, so only "application/" types reach the list further down.
    const QString type = mimeType.toLower();
    if (type.startsWith(QLatin1String("image/")))
        return QStringLiteral("FileType_Icon_Image");
    if (type.startsWith(QLatin1String("video/")))
        return QStringLiteral("FileType_Icon_Video");
    if (type.startsWith(QLatin1String("audio/")))
        return QStringLiteral("FileType_Icon_Audio");
    if (type.startsWith(QLatin1String("text/")))
        return QStringLiteral("FileType_Icon_Document");
    if (!type.startsWith(QLatin1String("application/")))
        return QStringLiteral("FileType_Icon_Other");
    static const QStringList packages { "application/x-gtar", "application/zip", "application/rar",
        "application/x-tar", "application/x-gzip", "application/x-compressed", "application/x-bzip",
        "application/x-bzip2", "application/xhtml+xml", "application/msword", "application/vnd.ms-powerpoint",
        "application/vnd.ms-excel" };
    // Compared as a whole, so a type with parameters, such as "application/zip; x=1", does not
    // match and gets the general icon.
    if (packages.contains(type))
        return QStringLiteral("FileType_Icon_Package");
    if (type == QLatin1String("application/pdf"))
        return QStringLiteral("FileType_Icon_PDF");
    return QStringLiteral("FileType_Icon_Other");
}

// Formats a size in steps of 1024 with two decimals: 1000 gives "1000", 1536 gives "1.50K" and
// 1048576 gives "1.00M". Below 1024 the plain number appears without a unit, and so does a
// negative value such as -1. The unit is chosen before rounding, so 1048575 shows as "1024.00K". G
// is the largest unit, so 2048 G stays "2048.00G".
QString VLDownloadManager::changeNumberToCorrectString(qint64 bytes)
{
    const double v = double(bytes);
    const double a = v / 1024;
    if (a < 1)
        return QString::number(bytes);
    const double b = a / 1024;
    if (b < 1)
        return QString::asprintf("%0.2lfK", a);
    const double c = b / 1024;
    if (c < 1)
        return QString::asprintf("%0.2lfM", b);
    return QString::asprintf("%0.2lfG", c);
}
