#include "core/Sync/Bookmarks/SynDelegate.h"

#include "core/Account/VLAccountManager.h"
#include "core/Databases/UserDatabaseCreator.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "core/Sync/Bookmarks/BookmarkFirstSyncMerge.h"
#include "core/Sync/Utils/SynUtils.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLCommons.h"
#include "platform/VLDispatch.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLReachability.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWorker.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <functional>
#include <optional>

const QString VLSynStartNotification = QStringLiteral("vlcmd:syn_start");
const QString VLSynSuccessNotification = QStringLiteral("vlcmd:syn_success");
const QString VLSynFailNotification = QStringLiteral("vlcmd:syn_fail");
const QString VLSynUserErrorNotification = QStringLiteral("vlcmd:syn_user_error");
const QString VLSynNetworkErrorNotification = QStringLiteral("vlcmd:syn_network_error");

namespace {

Q_LOGGING_CATEGORY(lcBookmarkSync, "vl.core.bookmarksync")

// Answers of the service are small JSON objects; the document itself is capped by the unpacker,
// and its packed form cannot usefully be larger than that.
constexpr qint64 kMaximumJsonAnswer = 1024 * 1024;
constexpr qint64 kMaximumPackedDocument = qint64(SynUtils::kMaximumDocumentLength);

QPointer<SynDelegate> &current()
{
    static QPointer<SynDelegate> client;
    return client;
}

// The user whose folder holds the file: "user_<id>"; none for the guest's "user_default".
QString userIdOfDatabase(const VLDatabase *db)
{
    QString pattern = QRegularExpression::escape(VLUserPathFormat);
    pattern.replace(QRegularExpression::escape(QStringLiteral("%@")), QStringLiteral("([0-9]+)"));
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"))
              .match(QFileInfo(db->databasePath()).dir().dirName());
    return match.hasMatch() ? match.captured(1) : QString();
}

QString versionKey(const QString &userId)
{
    return QStringLiteral("bookmark_sync_version_") + userId;
}

QString timestampKey(const QString &userId)
{
    return QStringLiteral("bookmark_sync_timestamp_") + userId;
}

void post(const QString &name)
{
    VLDispatch::mainAsync([name] { VLNotificationCenter::defaultCenter().post(name); });
}

// The runs' steps between the service's answers: short reads and writes of the bookmarks. A step
// not started at the quit is dropped; the next run starts from the service's version again. Never
// destroyed: a step may still be handed on while the process's statics go.
VLWorker &steps()
{
    static auto *const worker
        = new VLWorker({ QStringLiteral("bookmark sync"), VLWorker::Runner::Pool, VLWorker::AtQuit::Drop });
    return *worker;
}

// One run, handed from step to step; only one step touches it at a time.
struct RunContext {
    QString currentState;
    bool successFlag = false;
    std::function<void()> errorHandleBlock;
    bool guest = false;
    bool reachable = true;
    int requestTimeoutMs = 0;
    std::shared_ptr<std::atomic<bool>> running;

    QString uid;
    QString hashkey;
    std::shared_ptr<VLDatabaseQueue> db;
    qint64 localVersion = 0;
    // No version is stored for the user here yet: the bookmarks made on this device before have
    // never met the service's, so they are merged with its document rather than replaced by it.
    bool firstSync = false;
    int addedByMerge = 0; // local rows the service's document lacked
    QString host;
    qint64 serverVersion = 0;
    QString sessionId;
    QString md5;
    qint64 fileSize = 0;
    qint64 zipFileSize = 0;
    QByteArray xml;
    QByteArray zipData;
    // The count of bookmark changes that the transferred document (or the decision that nothing
    // needed to move) took in; a later change keeps the modified flag set.
    quint64 generation = 0;
};
using Context = std::shared_ptr<RunContext>;
using Action = void (*)(const Context &);
using Transition = QString (*)(RunContext &);

const QHash<QString, Action> &stateTable();
const QHash<QString, Transition> &stateTransformTable();

void runNextState(const Context &context)
{
    if (context->currentState == QLatin1String("end"))
        return;
    const QString next = context->successFlag ? stateTransformTable().value(context->currentState)(*context)
                                              : QStringLiteral("end");
    context->currentState = next;
    stateTable().value(next)(context);
}

// Runs work as the run's next step; a step that fails (it is logged) or is dropped ends the run.
void runStep(const Context &context, std::function<void()> work)
{
    steps().post(std::move(work), [context](const QString &) { context->running->store(false); });
}

void handOver(const Context &context)
{
    runStep(context, [context] { runNextState(context); });
}

void setDefaultErrorOnContext(RunContext &context)
{
    context.errorHandleBlock = [] { post(VLSynFailNotification); };
    context.successFlag = false;
}

void failAtStart(const Context &context, const QString &notification)
{
    context->errorHandleBlock = [notification] { post(notification); };
    context->successFlag = false;
    runNextState(context);
}

QByteArray jsonBody(const RunContext &context, const QVariantMap &members)
{
    QJsonObject object = QJsonObject::fromVariantMap(members);
    object.insert(QStringLiteral("app"), VLCommons::VLAppID());
    object.insert(QStringLiteral("device"), AppUtils::deviceId());
    Q_UNUSED(context);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> jsonObject(const QByteArray &body)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A member read as an integer: a whole number, or a text of decimal digits.
std::optional<qint64> integerMember(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::trunc(number) == number && std::fabs(number) < 9.0e15)
            return qint64(number);
        return std::nullopt;
    }
    bool ok = false;
    const qint64 number = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// A member read as text: a text, or a whole number written out.
QString textMember(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    if (value.isString())
        return value.toString();
    if (const auto number = integerMember(object, name); number && value.isDouble())
        return QString::number(*number);
    return QString();
}

// The path of a step, with the service-named session as one escaped path segment.
QString stepPath(const char *step, const RunContext &context, bool withSession = false)
{
    QString path = QStringLiteral("/v1/") + QLatin1String(step) + QLatin1Char('/') + context.uid;
    if (withSession)
        path += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(context.sessionId));
    return path;
}

// Reads a 200 answer's body into the context; false fails the step.
using AnswerHandler = bool (*)(RunContext &, const QByteArray &);

struct StepRequest {
    QString path;
    QByteArray body;
    QByteArray contentType;
    bool get = false;
    qint64 maximumAnswer = kMaximumJsonAnswer;
};

// Sends the request from the main thread; its answer is read as the run's next step, which then
// steps on. Anything but a 200 answer that the handler accepts fails the step.
void request(const Context &context, StepRequest step, AnswerHandler handler)
{
    VLDispatch::mainAsync([context, step = std::move(step), handler] {
        auto *request = new VLServiceRequest(context->host, step.path, step.body, context->requestTimeoutMs);
        request->setHeader("Content-Type", step.contentType);
        if (step.get)
            request->setGet();
        request->policy().maxAnswerBytes = step.maximumAnswer;
        request->setFinished([context, handler](const VLServiceReply &reply) {
            runStep(context, [context, handler, reply] {
                const bool answered
                    = reply.outcome == VLServiceReply::Outcome::Answered && reply.status == 200;
                if (!answered || !handler(*context, reply.body)) {
                    qCWarning(lcBookmarkSync, "step %s failed (status %d)",
                        qUtf8Printable(context->currentState), reply.status);
                    setDefaultErrorOnContext(*context);
                }
                runNextState(context);
            });
        });
        request->start();
    });
}

// ---- actions ----

void actionStart(const Context &context)
{
    VLAccountManager *account = VLAccountManager::sharedInstance();
    const std::optional<qint64> uid = account ? account->currentUserID() : std::nullopt;
    if (context->guest || !account || account->isDefaultUser() || !uid) {
        failAtStart(context, VLSynUserErrorNotification);
        return;
    }
    if (!context->reachable) {
        failAtStart(context, VLSynNetworkErrorNotification);
        return;
    }
    // The id, the key and the database must all be this one user's, even if the user changes
    // while they are read.
    const QString key = account->currentUserKey();
    if (account->currentUserID() != uid || key.isEmpty()) {
        failAtStart(context, VLSynUserErrorNotification);
        return;
    }
    post(VLSynStartNotification);
    context->uid = QString::number(*uid);
    context->hashkey = key;
    context->db = VLDatabaseUtils::userDatabaseQueueWithUserID(*uid);
    context->successFlag = true;
    context->localVersion = SynDelegate::syncedVersion(context->uid);
    context->firstSync
        = !VLUserDefaults::standardUserDefaults().objectForKey(versionKey(context->uid)).isValid();
    context->host = VLServiceSettings::stringValue(QStringLiteral("bookmarkSyncHost"));
    handOver(context);
}

void actionVersion(const Context &context)
{
    request(context, { stepPath("ver", *context), jsonBody(*context, {}), "application/json" },
        [](RunContext &run, const QByteArray &body) {
            const auto object = jsonObject(body);
            const auto version = object ? integerMember(*object, QStringLiteral("version")) : std::nullopt;
            if (!version)
                return false;
            run.serverVersion = *version;
            return true;
        });
}

void actionPreDownload(const Context &context)
{
    request(context,
        { stepPath("pre_dl", *context),
            jsonBody(*context, { { QStringLiteral("hash_key"), context->hashkey } }), "application/json" },
        [](RunContext &run, const QByteArray &body) {
            const auto object = jsonObject(body);
            if (!object)
                return false;
            run.sessionId = textMember(*object, QStringLiteral("session_id"));
            run.md5 = textMember(*object, QStringLiteral("file_key"));
            run.fileSize = integerMember(*object, QStringLiteral("file_size")).value_or(0);
            run.zipFileSize = integerMember(*object, QStringLiteral("zip_file_size")).value_or(0);
            return !run.sessionId.isEmpty() && !run.md5.isEmpty();
        });
}

void actionDownload(const Context &context)
{
    request(context,
        { stepPath("dl_blk", *context, true), QByteArray(), "application/json", true,
            kMaximumPackedDocument },
        [](RunContext &run, const QByteArray &body) {
            const std::optional<QByteArray> document = SynUtils::decompress(body);
            if (!document || SynUtils::md5(*document).toUpper() != run.md5.toUpper()) {
                qCWarning(lcBookmarkSync, "downloaded document does not match its digest");
                return false;
            }
            run.xml = *document;
            return true;
        });
}

void actionSaveToDB(const Context &context)
{
    qCDebug(lcBookmarkSync, "saving to db");
    if (!SynUtils::replaceTableWithDocument(context->db, context->xml, &context->generation))
        setDefaultErrorOnContext(*context);
    context->xml.clear();
    runNextState(context);
}

// The first sync's counterpart of "savetodb": the service's document plus what only this device
// had; when that is more than the document, it goes up in the same run.
void actionMerge(const Context &context)
{
    qCDebug(lcBookmarkSync, "merging with the local bookmarks");
    const std::optional<int> added
        = BookmarkFirstSyncMerge::mergeDocumentIntoTable(context->db, context->xml, &context->generation);
    if (added)
        context->addedByMerge = *added;
    else
        setDefaultErrorOnContext(*context);
    context->xml.clear();
    runNextState(context);
}

void actionPreUpload(const Context &context)
{
    const std::optional<SynUtils::Upload> upload = SynUtils::prepareUpload(context->db);
    if (!upload) {
        setDefaultErrorOnContext(*context);
        runNextState(context);
        return;
    }
    context->zipData = upload->packed;
    context->generation = upload->generation;
    const QVariantMap members { { QStringLiteral("file_key"), upload->md5 },
        { QStringLiteral("hash_key"), context->hashkey }, { QStringLiteral("file_size"), upload->length },
        { QStringLiteral("zip_file_size"), upload->packedLength } };
    request(context, { stepPath("pre_up", *context), jsonBody(*context, members), "application/json" },
        [](RunContext &run, const QByteArray &body) {
            const auto object = jsonObject(body);
            run.sessionId = object ? textMember(*object, QStringLiteral("session_id")) : QString();
            return !run.sessionId.isEmpty();
        });
}

void actionUpload(const Context &context)
{
    request(context, { stepPath("up_blk", *context, true), context->zipData, "text/xml" },
        [](RunContext &run, const QByteArray &) {
            run.serverVersion += 1;
            run.zipData.clear();
            return true;
        });
}

void actionSaveVersion(const Context &context)
{
    qCDebug(lcBookmarkSync, "saving version");
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    defaults.setObjectForKey(context->serverVersion, versionKey(context->uid));
    defaults.setObjectForKey(
        double(QDateTime::currentMSecsSinceEpoch()) / 1000.0, timestampKey(context->uid));
    defaults.synchronize();
    runNextState(context);
}

void actionEnd(const Context &context)
{
    if (context->successFlag) {
        if (!SynUtils::clearBMModifiedForUserUnlessChangedSince(context->uid, context->generation))
            qCDebug(lcBookmarkSync, "bookmarks changed during the run; they go with the next one");
    }
    // Cleared before the outcome is heard, so that a listener may start the next run at once.
    context->running->store(false);
    if (context->successFlag)
        post(VLSynSuccessNotification);
    else if (context->errorHandleBlock)
        context->errorHandleBlock();
}

// ---- transitions (taken only after a step that succeeded) ----

QString afterVersion(RunContext &context)
{
    if (context.firstSync) {
        // The service has never had a document: what is here is all there is to merge.
        if (context.serverVersion == 0) {
            context.generation = SynUtils::modificationGeneration();
            return BookmarkFirstSyncMerge::hasRows(context.db) ? QStringLiteral("pre_upld")
                                                               : QStringLiteral("end");
        }
        return QStringLiteral("pre_dl");
    }
    if (context.localVersion != context.serverVersion)
        return QStringLiteral("pre_dl");
    // Counted before the flag is read: a change in between keeps the flag for the next run.
    context.generation = SynUtils::modificationGeneration();
    if (SynUtils::isBMModifiedForUser(context.uid))
        return QStringLiteral("pre_upld");
    return QStringLiteral("end");
}

const QHash<QString, Action> &stateTable()
{
    static const QHash<QString, Action> table {
        { QStringLiteral("start"), actionStart },
        { QStringLiteral("version"), actionVersion },
        { QStringLiteral("pre_dl"), actionPreDownload },
        { QStringLiteral("downld"), actionDownload },
        { QStringLiteral("savetodb"), actionSaveToDB },
        { QStringLiteral("merge"), actionMerge },
        { QStringLiteral("pre_upld"), actionPreUpload },
        { QStringLiteral("upload"), actionUpload },
        { QStringLiteral("save_version"), actionSaveVersion },
        { QStringLiteral("end"), actionEnd },
    };
    return table;
}

const QHash<QString, Transition> &stateTransformTable()
{
    static const QHash<QString, Transition> table {
        { QStringLiteral("start"), [](RunContext &) { return QStringLiteral("version"); } },
        { QStringLiteral("version"), afterVersion },
        { QStringLiteral("pre_dl"), [](RunContext &) { return QStringLiteral("downld"); } },
        { QStringLiteral("downld"),
            [](RunContext &run) {
                return run.firstSync ? QStringLiteral("merge") : QStringLiteral("savetodb");
            } },
        { QStringLiteral("savetodb"), [](RunContext &) { return QStringLiteral("save_version"); } },
        // Nothing to send when the service's document already held everything that was here: the
        // run then ends as a download does, at the service's version.
        { QStringLiteral("merge"),
            [](RunContext &run) {
                return run.addedByMerge > 0 ? QStringLiteral("pre_upld") : QStringLiteral("save_version");
            } },
        { QStringLiteral("pre_upld"), [](RunContext &) { return QStringLiteral("upload"); } },
        { QStringLiteral("upload"), [](RunContext &) { return QStringLiteral("save_version"); } },
        { QStringLiteral("save_version"), [](RunContext &) { return QStringLiteral("end"); } },
    };
    return table;
}

} // namespace

SynDelegate::SynDelegate()
    : SynDelegate(Timing())
{ }

SynDelegate::SynDelegate(const Timing &timing)
    : m_timing(timing)
{
    current() = this;
    m_timer.setInterval(m_timing.autoSyncIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &SynDelegate::handleSyncTimerTimeout);
    if (VLPreferences *preferences = VLPreferences::sharedInstance())
        preferences->addPreferencesObserver(this);
    // Posted on the opening thread, before the file is used; must not wait for the main thread.
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLSetUpBMTableNotification, [](const VLNotification &n) {
            auto *db = n.objectAs<VLDatabase *>();
            if (db)
                SynUtils::installModifiedHookForUser(db, userIdOfDatabase(db));
        });
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLUserDatabaseCreatedNotification, [](const VLNotification &n) {
            if (auto *db = n.objectAs<VLDatabase *>())
                forgetSyncStateOfUser(userIdOfDatabase(db));
        });
}

SynDelegate::~SynDelegate()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
    if (VLPreferences *preferences = VLPreferences::sharedInstance())
        preferences->removePreferenceObserver(this);
}

SynDelegate *SynDelegate::delegate()
{
    return current();
}

void SynDelegate::startToSyn()
{
    ++m_synRequests;
    if (m_running->exchange(true))
        return;
    auto context = std::make_shared<RunContext>();
    context->currentState = QStringLiteral("start");
    context->running = m_running;
    context->requestTimeoutMs = m_timing.requestTimeoutMs;
    // The system's network state can only be read on the main thread; the run starts elsewhere.
    context->reachable = VLReachability::isReachable();
    runStep(context, [context] { stateTable().value(context->currentState)(context); });
}

double SynDelegate::lastSyncTimestamp(const QString &userId)
{
    return VLUserDefaults::standardUserDefaults().doubleForKey(timestampKey(userId));
}

qint64 SynDelegate::syncedVersion(const QString &userId)
{
    return VLUserDefaults::standardUserDefaults().integerForKey(versionKey(userId));
}

void SynDelegate::forgetSyncStateOfUser(const QString &userId)
{
    if (userId.isEmpty())
        return;
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    if (defaults.objectForKey(versionKey(userId)).isValid()
        || defaults.objectForKey(timestampKey(userId)).isValid()) {
        qCInfo(lcBookmarkSync, "user %s has a new bookmarks table: the next sync merges with the service's",
            qUtf8Printable(userId));
        defaults.removeObjectForKey(versionKey(userId));
        defaults.removeObjectForKey(timestampKey(userId));
        defaults.synchronize();
    }
    SynUtils::clearBMModifiedForUser(userId);
}

void SynDelegate::preferencesValueDidChangeForKey(VLPreferences *preferences, const QString &key)
{
    if (!key.isNull() && key != VLPrefKeySyncSettings)
        return;
    if (!VLDispatch::isMainThread()) {
        QPointer<SynDelegate> self(this);
        VLDispatch::mainAsync([self, preferences, key] {
            if (self)
                self->preferencesValueDidChangeForKey(preferences, key);
        });
        return;
    }
    const int mode = preferences ? preferences->preferredSynchronizationMode() : 0;
    VLAccountManager *account = VLAccountManager::sharedInstance();
    if ((mode == 1 || mode == 2) && account && !account->isDefaultUser())
        startAutoSyn();
}

void SynDelegate::startAutoSyn()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void SynDelegate::handleSyncTimerTimeout()
{
    VLPreferences *preferences = VLPreferences::sharedInstance();
    if (!preferences || preferences->preferredSynchronizationMode() == 0)
        return;
    // The timer outlives a sign-out; a tick for the guest would only ask the guest to sign in
    // again every half hour, so it starts nothing.
    VLAccountManager *account = VLAccountManager::sharedInstance();
    if (!account || account->isDefaultUser())
        return;
    startToSyn();
}
