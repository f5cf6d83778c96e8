/*
 * Moves a user's list of open tabs to and from a sync service in numbered steps over HTTP. Each
 * public call makes a Context with a queue of steps; a step sends a request, the answer's handler
 * stores its results in the Context, and stepDone() moves on until the queue is empty. Requests of
 * all runs share one waiting list, and pump() lets a single one out at a time. Documents travel in
 * encoded blocks between an announcing and a closing request. Handlers signal failure by throwing,
 * answered() turns that into fail(), and each run reports to its delegate once, on a later turn of
 * the event loop.
 */
#include "core/Sync/AddonTabSync/TabSyn.h"

#include "core/Library/Network/VLAnswerCaps.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "core/Library/URLEncode/URLEncode.h"
#include "core/Sync/AddonTabSync/TabSynProtocol.h"
#include "core/Sync/AddonTabSync/TabSynUtils.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLCommons.h"
#include "platform/VLException.h"
#include "platform/VLServiceSettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcTabSyn, "vl.core.sync.tabs")

// The service's name of the one resource a user's tabs are kept as.
const QString kTabResourceId = QStringLiteral("QURET05fREFUQQ");
// Sent as "enc" when an upload or a download is announced, so it has to agree with what
// TabSynUtils does to the blocks.
const QString kTabEncoding = QStringLiteral("aes,zip");
const QByteArray kTabJsonContentType = "application/json";

// Compare is decided locally without a request. UpBlocks and DlBlocks send one request per block,
// and each of the others sends exactly one.
enum class TabStep { Version, Compare, PreUp, UpBlocks, EndUp, PreDl, DlBlocks, EndDl };

// A text from the service or the caller as one path segment: nothing in it may leave the resource
// path or start a query.
QString tabPathSegment(const QString &text)
{
    return NSString_URLEncode::encodeForURL(text);
}

QByteArray tabJsonBody(const QVariantMap &fields)
{
    return QJsonDocument(QJsonObject::fromVariantMap(fields)).toJson(QJsonDocument::Compact);
}

// The exception is caught in answered(), around the call of the handler. Code that runs outside a
// handler has to call fail() instead, or the exception would leave this class.
[[noreturn]] void raiseTabFailure(const QString &name, const QString &reason)
{
    throw VLException(name, reason);
}

void requireTabOk(const VLServiceReply &reply, const QString &name)
{
    if (reply.status != 200)
        raiseTabFailure(name, QStringLiteral("status %1").arg(reply.status));
}

// The status is checked before the body is parsed, so an error page is reported by its status and
// not as bad JSON.
QVariantMap tabJsonAnswer(const VLServiceReply &reply, const QString &name)
{
    requireTabOk(reply, name);
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    if (!document.isObject())
        raiseTabFailure(name, QStringLiteral("answer is not a JSON object"));
    return document.object().toVariantMap();
}

qint64 tabNumber(const QVariantMap &answer, const QString &field, const QString &name)
{
    bool ok = false;
    // A missing field converts to 0, and a service version of 0 has a meaning of its own in the
    // Compare step. The ok flag keeps the two apart.
    const qint64 value = answer.value(field).toLongLong(&ok);
    if (!ok)
        raiseTabFailure(name, field + QStringLiteral(" is missing"));
    return value;
}

// Treats a missing and an empty text alike. The session id read through this becomes a path
// segment, and an empty one would address a different resource.
QString tabText(const QVariantMap &answer, const QString &field, const QString &name)
{
    const QString value = answer.value(field).toString();
    if (value.isEmpty())
        raiseTabFailure(name, field + QStringLiteral(" is missing"));
    return value;
}

// A zlib stream of one encrypted block is about as long as the block; room for its framing.
qint64 tabBlockAnswerCap(qint64 blockLength)
{
    // For a block of 65536 bytes this allows 65536 + 8192 + 4096 = 77824 bytes.
    return blockLength + blockLength / 8 + 4096;
}

} // namespace

// Everything one run needs between its requests. It is shared by m_running, by the run's pending
// request and by the queued report, so it lives until the last of them lets go.
struct TabSyn::Context {
    QString operating;
    QString userId;
    QString hashKey;
    QString base; // the address prefix and the caller's domain text
    QString resourcePath; // "/v3/<guid>/<user>/<resource id>/"
    QString key;
    TabSynProtocol *delegate = nullptr;
    qint64 currentVersion = 0;
    QList<TabItem> tabs;
    // The head is the step in progress. It stays there while its requests are out and is removed
    // only by stepDone().
    QList<TabStep> queue;

    qint64 serviceVersion = 0;
    QByteArray document; // the tabs document going up
    QString sessionId;
    qint64 blockSize = 0;
    // Offset of the first byte not yet transferred; a block step is complete when it reaches the
    // document's size.
    qint64 position = 0;
    QString fileKey;
    qint64 fileSize = 0;
    QByteArray downloaded;

    QList<TabItem> resultItems;
    qint64 resultVersion = 0;
    // Set by report() when the outcome is settled, before the delegate hears of it.
    bool finished = false;
};

TabSyn::TabSyn() = default;

TabSyn::~TabSyn()
{
    // Emptied before the cancel, so that no further request is left to start. Reports still queued
    // for this object are dropped by Qt when it is destroyed, and their delegates hear nothing.
    m_waiting.clear();
    if (m_inFlight)
        m_inFlight->cancel(); // its report finds this client gone
}

void TabSyn::startSynTabHashKeyDomainCurrentVersionCurrentTabsDelegate(const QString &userId,
    const QString &hashKey, const QString &domain, qint64 currentVersion, const QList<TabItem> &currentTabs,
    TabSynProtocol *delegate)
{
    // The operating text is handed back to the delegate unchanged. It is null here, against
    // "upload" and "download" in the other two calls, which lets a delegate tell the runs apart.
    const auto context = newContext(userId, hashKey, domain, delegate, QString());
    context->currentVersion = currentVersion;
    context->tabs = currentTabs;
    context->queue = { TabStep::Version, TabStep::Compare };
    start(context);
}

void TabSyn::upldHashKeyDomainCurrentTabsDelegate(const QString &userId, const QString &hashKey,
    const QString &domain, const QList<TabItem> &currentTabs, TabSynProtocol *delegate)
{
    const auto context = newContext(userId, hashKey, domain, delegate, QStringLiteral("upload"));
    context->tabs = currentTabs;
    // The version is asked for first because the announcement of the upload has to carry it.
    context->queue = { TabStep::Version, TabStep::PreUp, TabStep::UpBlocks, TabStep::EndUp };
    start(context);
}

void TabSyn::downldHashKeyDomainDelegate(
    const QString &userId, const QString &hashKey, const QString &domain, TabSynProtocol *delegate)
{
    const auto context = newContext(userId, hashKey, domain, delegate, QStringLiteral("download"));
    context->queue = { TabStep::Version, TabStep::Compare };
    start(context);
}

// The runs go on, but their outcome reaches nobody. This works even for a report already queued,
// since the delegate is read only at delivery. A delegate must be forgotten before it is
// destroyed, as the Context holds a plain pointer.
void TabSyn::forgetDelegate(TabSynProtocol *delegate)
{
    for (const auto &context : std::as_const(m_running)) {
        if (context->delegate == delegate)
            context->delegate = nullptr;
    }
}

// Covers the requests only: a run whose last answer has arrived may still have its report waiting
// for delivery when this returns false.
bool TabSyn::isBusy() const
{
    return m_inFlight || !m_waiting.isEmpty();
}

std::shared_ptr<TabSyn::Context> TabSyn::newContext(const QString &userId, const QString &hashKey,
    const QString &domain, TabSynProtocol *delegate, const QString &operating)
{
    auto context = std::make_shared<Context>();
    context->operating = operating;
    context->userId = userId;
    context->hashKey = hashKey;
    context->delegate = delegate;
    context->base = VLServiceSettings::stringValue(QStringLiteral("addOnSyncHost")) + domain;
    context->key = VLServiceSettings::stringValue(QStringLiteral("transferBlockKey"));
    const QString guid = VLServiceSettings::stringValue(QStringLiteral("addOnAppGuid"));
    // Without a GUID the resource path stays empty, which start() takes as the sign that the
    // service is not configured.
    if (!guid.isEmpty())
        context->resourcePath = QStringLiteral("/v3/%1/%2/%3/")
                                    .arg(tabPathSegment(guid), tabPathSegment(userId), kTabResourceId);
    // Registered before anything is sent, so forgetDelegate() reaches the run from its very
    // beginning.
    m_running.append(context);
    return context;
}

void TabSyn::start(const std::shared_ptr<Context> &context)
{
    // Ends the run before any request goes out. The delegate still hears of it later and not
    // inside this call, because fail() goes through report().
    if (context->resourcePath.isEmpty() || context->key.isEmpty()) {
        fail(context, QStringLiteral("version_error"),
            QStringLiteral("not configured: the app GUID or the block key is not set"));
        return;
    }
    toRun(context);
}

void TabSyn::toRun(const std::shared_ptr<Context> &context)
{
    if (context->queue.isEmpty()) {
        succeed(context);
        return;
    }
    runStep(context);
}

void TabSyn::stepDone(const std::shared_ptr<Context> &context)
{
    context->queue.removeFirst();
    toRun(context);
}

void TabSyn::runStep(const std::shared_ptr<Context> &context)
{
    switch (context->queue.first()) {
    case TabStep::Version:
        requestVersion(context);
        return;
    case TabStep::Compare:
        if (context->serviceVersion != 0) {
            // Compare is put at the head again because stepDone() below removes the first entry;
            // PreDl is then next. With version 0 the queue holds nothing but Compare, so the run
            // succeeds at once with no tabs and version 0.
            context->queue = { TabStep::Compare, TabStep::PreDl, TabStep::DlBlocks, TabStep::EndDl };
        } else {
            context->resultItems.clear();
            context->resultVersion = context->serviceVersion;
        }
        stepDone(context);
        return;
    case TabStep::PreUp:
        announceUpload(context);
        return;
    case TabStep::UpBlocks:
        // Reset here and not in sendUploadBlock(), which is called again for every further block
        // and relies on the position reached.
        context->position = 0;
        sendUploadBlock(context);
        return;
    case TabStep::EndUp:
        endUpload(context);
        return;
    case TabStep::PreDl:
        announceDownload(context);
        return;
    case TabStep::DlBlocks:
        context->position = 0;
        context->downloaded.clear();
        fetchDownloadBlock(context);
        return;
    case TabStep::EndDl:
        endDownload(context);
        return;
    }
}

void TabSyn::requestVersion(const std::shared_ptr<Context> &context)
{
    const QVariantMap body { { QStringLiteral("device"), TabSynUtils::deviceUDID() },
        { QStringLiteral("app"), VLCommons::VLAppID() },
        { QStringLiteral("device_version"), AppUtils::currentVersion() } };
    send({ context, context->resourcePath + QStringLiteral("ver"), tabJsonBody(body), kTabJsonContentType,
        VLAnswerCaps::serviceAnswer, QStringLiteral("version_error"),
        [this](Context &c, const VLServiceReply &reply) {
            const QString name = QStringLiteral("version_error");
            c.serviceVersion = tabNumber(tabJsonAnswer(reply, name), QStringLiteral("version"), name);
        } });
}

void TabSyn::announceUpload(const std::shared_ptr<Context> &context)
{
    // Built once and kept in the Context, because the digest, the announced size and all the
    // blocks must describe the same bytes.
    context->document = TabSynUtils::generateOriDataWithVersion(context->tabs, 1);
    const QVariantMap body { { QStringLiteral("app"), VLCommons::VLAppID() },
        { QStringLiteral("file_key"), TabSynUtils::md5(context->document) },
        { QStringLiteral("hash_key"), context->hashKey },
        { QStringLiteral("device"), TabSynUtils::deviceUDID() },
        { QStringLiteral("device_version"), AppUtils::currentVersion() },
        { QStringLiteral("version"), context->serviceVersion }, { QStringLiteral("enc"), kTabEncoding },
        { QStringLiteral("file_size"), qint64(context->document.size()) } };
    send({ context, context->resourcePath + QStringLiteral("pre_up"), tabJsonBody(body), kTabJsonContentType,
        VLAnswerCaps::serviceAnswer, QStringLiteral("tab_syn_pre_up_error"),
        [](Context &c, const VLServiceReply &reply) {
            const QString name = QStringLiteral("tab_syn_pre_up_error");
            const QVariantMap answer = tabJsonAnswer(reply, name);
            c.sessionId = tabText(answer, QStringLiteral("session_id"), name);
            c.blockSize = tabNumber(answer, QStringLiteral("max_block_size"), name);
            // A size of 0 would give blocks of no length: end would be begin - 1, the position
            // would never move and the block step would repeat for ever.
            if (c.blockSize < 1)
                raiseTabFailure(name, QStringLiteral("block size below 1"));
        } });
}

void TabSyn::sendUploadBlock(const std::shared_ptr<Context> &context)
{
    const qint64 begin = context->position;
    // The end of the range is inclusive. A document of 2500 bytes with blocks of 1000 goes up as
    // 0-999, 1000-1999 and 2000-2499; the last block is cut to what is left.
    const qint64 length = std::min(context->blockSize, qint64(context->document.size()) - begin);
    const qint64 end = begin + length - 1;
    const std::optional<QByteArray> body
        = TabSynUtils::encodeBlockData(context->document.mid(begin, length), context->key);
    // Reported with fail() and not by throwing, since this method runs outside the try block in
    // answered().
    if (!body) {
        fail(context, QStringLiteral("up_block_error"), QStringLiteral("block does not encode"));
        return;
    }
    const QString path = context->resourcePath
        + QStringLiteral("up_blk/%1?begin=%2&end=%3")
              .arg(tabPathSegment(context->sessionId))
              .arg(begin)
              .arg(end);
    send({ context, path, *body, VLServiceRequest::formContentType, VLAnswerCaps::serviceAnswer,
        QStringLiteral("up_block_error"), [end](Context &c, const VLServiceReply &reply) {
            requireTabOk(reply, QStringLiteral("up_block_error"));
            // Moves on only after the service has accepted the block; answered() then compares the
            // position with the document's size and sends the next block or ends the step.
            c.position = end + 1;
        } });
}

void TabSyn::endUpload(const std::shared_ptr<Context> &context)
{
    send({ context, context->resourcePath + QStringLiteral("end_up/") + tabPathSegment(context->sessionId),
        QByteArray(), kTabJsonContentType, VLAnswerCaps::serviceAnswer, QStringLiteral("end_up_error"),
        [](Context &c, const VLServiceReply &reply) {
            requireTabOk(reply, QStringLiteral("end_up_error"));
            c.resultItems = c.tabs;
            c.resultVersion = c.currentVersion + 1;
        } });
}

void TabSyn::announceDownload(const std::shared_ptr<Context> &context)
{
    const QVariantMap body { { QStringLiteral("app"), VLCommons::VLAppID() },
        { QStringLiteral("device"), TabSynUtils::deviceUDID() },
        { QStringLiteral("hash_key"), context->hashKey },
        { QStringLiteral("version"), context->serviceVersion }, { QStringLiteral("enc"), kTabEncoding },
        { QStringLiteral("device_version"), AppUtils::currentVersion() } };
    send({ context, context->resourcePath + QStringLiteral("pre_dl"), tabJsonBody(body), kTabJsonContentType,
        VLAnswerCaps::serviceAnswer, QStringLiteral("tab_pre_down_error"),
        [](Context &c, const VLServiceReply &reply) {
            const QString name = QStringLiteral("tab_pre_down_error");
            const QVariantMap answer = tabJsonAnswer(reply, name);
            c.fileKey = tabText(answer, QStringLiteral("file_key"), name);
            c.sessionId = tabText(answer, QStringLiteral("session_id"), name);
            c.fileSize = tabNumber(answer, QStringLiteral("file_size"), name);
            c.blockSize = tabNumber(answer, QStringLiteral("max_block_size"), name);
            if (c.blockSize < 1)
                raiseTabFailure(name, QStringLiteral("block size below 1"));
            // Checked before any block is requested: it bounds how much downloaded can grow to,
            // and rules out an empty document, for which no valid range exists.
            if (c.fileSize < 1 || c.fileSize > TabSynUtils::kMaximumDocumentLength)
                raiseTabFailure(name, QStringLiteral("document size out of range"));
        } });
}

void TabSyn::fetchDownloadBlock(const std::shared_ptr<Context> &context)
{
    const qint64 begin = context->position;
    const qint64 length = std::min(context->blockSize, context->fileSize - begin);
    const qint64 end = begin + length - 1;
    // The resource path ends in "/" and this resource begins with one: the service expects both.
    const QString path = context->resourcePath
        + QStringLiteral("/dl_blk/%1?begin=%2&end=%3")
              .arg(tabPathSegment(context->sessionId))
              .arg(begin)
              .arg(end);
    // The answer limit follows the length of this block, so a short last block also gets a smaller
    // limit.
    send({ context, path, QByteArray(), kTabJsonContentType, tabBlockAnswerCap(length),
        QStringLiteral("dl_block_error"), [end, length](Context &c, const VLServiceReply &reply) {
            const QString name = QStringLiteral("dl_block_error");
            requireTabOk(reply, name);
            const std::optional<QByteArray> block = TabSynUtils::decodeBlockData(reply.body, c.key, length);
            if (!block)
                raiseTabFailure(name, QStringLiteral("block does not decode"));
            c.downloaded.append(*block);
            c.position = end + 1;
            // The checks below need the complete document, so they run only in the handler of the
            // last block.
            if (c.position < c.fileSize)
                return;
            // Compared in upper case on both sides, so the letter case of the service's hex digest
            // does not matter. The digest is checked before parsing, so altered or misplaced
            // blocks end the run before their content is used.
            if (TabSynUtils::md5(c.downloaded).toUpper() != c.fileKey.toUpper())
                raiseTabFailure(QStringLiteral("tab_syn_md5_error"), QStringLiteral("digest differs"));
            const std::optional<QList<TabItem>> items = TabSynUtils::fromJsonToTabItems(c.downloaded);
            if (!items)
                raiseTabFailure(name, QStringLiteral("document does not parse"));
            c.resultItems = *items;
            c.resultVersion = c.serviceVersion;
        } });
}

// The tabs are already in the Context by now, but the run has not succeeded yet: if this closing
// request fails, the delegate gets a failure and no tabs.
void TabSyn::endDownload(const std::shared_ptr<Context> &context)
{
    send({ context, context->resourcePath + QStringLiteral("end_dl/") + tabPathSegment(context->sessionId),
        QByteArray(), kTabJsonContentType, VLAnswerCaps::serviceAnswer, QStringLiteral("tab_end_dl_error"),
        [](Context &, const VLServiceReply &reply) {
            requireTabOk(reply, QStringLiteral("tab_end_dl_error"));
        } });
}

void TabSyn::send(Pending pending)
{
    // Appended at the end, so two runs started together take turns request by request instead of
    // one waiting for the whole of the other.
    m_waiting.append(std::move(pending));
    pump();
}

void TabSyn::pump()
{
    if (m_inFlight || m_waiting.isEmpty())
        return;
    const Pending pending = m_waiting.takeFirst();
    auto *request
        = new VLServiceRequest(pending.context->base, pending.path, pending.body, m_requestTimeoutMs);
    request->policy().maxAnswerBytes = pending.maxAnswerBytes;
    request->setHeader("Content-Type", pending.contentType);
    request->setHeader("Connection", "close");
    // The callback may come after this object is gone. The guarded pointer then reads null and the
    // answer is dropped.
    const QPointer<TabSyn> guard(this);
    request->setFinished([guard, pending](const VLServiceReply &reply) {
        if (!guard)
            return;
        // Cleared first, because answered() usually sends the run's next request, and pump()
        // refuses to start one while m_inFlight is set. The pump() afterwards serves the other
        // runs when this one has nothing more to send.
        guard->m_inFlight = nullptr;
        guard->answered(pending, reply);
        guard->pump();
    });
    m_inFlight = request;
    request->start();
}

void TabSyn::answered(const Pending &pending, const VLServiceReply &reply)
{
    const std::shared_ptr<Context> &context = pending.context;
    if (context->finished)
        return;
    // Handlers can therefore rely on having a real answer, of whatever status. The failure name
    // comes from the request, as no handler ran to choose one.
    if (reply.outcome != VLServiceReply::Outcome::Answered) {
        fail(context, pending.failureName, QStringLiteral("no answer"));
        return;
    }
    try {
        pending.handler(*context, reply);
    } catch (const VLException &exception) {
        fail(context, exception.name(), exception.reason());
        return;
    }
    // A block step goes on until its blocks cover the document.
    const TabStep step = context->queue.first();
    if (step == TabStep::UpBlocks && context->position < context->document.size()) {
        sendUploadBlock(context);
        return;
    }
    if (step == TabStep::DlBlocks && context->position < context->fileSize) {
        fetchDownloadBlock(context);
        return;
    }
    stepDone(context);
}

// The name and the reason go to the log only; the delegate learns just which operation failed.
void TabSyn::fail(const std::shared_ptr<Context> &context, const QString &name, const QString &reason)
{
    qCInfo(lcTabSyn) << "add-on sync" << context->operating << "failed:" << name << reason;
    report(context, false);
}

void TabSyn::succeed(const std::shared_ptr<Context> &context)
{
    report(context, true);
}

void TabSyn::report(const std::shared_ptr<Context> &context, bool success)
{
    if (context->finished)
        return;
    // Set at once and not at delivery, so that nothing can report the run a second time in
    // between.
    context->finished = true;
    // Delivered on a later turn, so that a caller never hears back inside its own call.
    QMetaObject::invokeMethod(
        this,
        [this, context, success] {
            // The run leaves m_running only now, which keeps it within reach of forgetDelegate()
            // until the moment the delegate is read.
            m_running.removeOne(context);
            TabSynProtocol *delegate = context->delegate;
            if (!delegate)
                return;
            if (success)
                delegate->synDidSuccessWithNewVersionInf(
                    context->resultItems, context->resultVersion, context->operating);
            else
                delegate->synDidFail(context->operating);
        },
        Qt::QueuedConnection);
}
