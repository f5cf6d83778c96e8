#include "core/Settings/VLNetworkManager.h"

#include "core/Library/Network/VLAnswerCaps.h"
#include "core/Library/Network/VLCappedReply.h"
#include "core/Library/Network/VLServiceAddress.h"
#include "core/Library/URLEncode/URLEncode.h"
#include "platform/VLDispatch.h"
#include "platform/VLNotificationCenter.h"

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcNetwork, "vl.core.network")

constexpr int kGetRetriesAfterTimeOut = 2;

const QString kUploadContentType = QStringLiteral("ContentType");
const QString kUploadContentLength = QStringLiteral("ContentLength");
const QString kUploadContentLanguage = QStringLiteral("ContentLanguage");
const QString kUploadPath = QStringLiteral("path");
const QString kUploadFile = QStringLiteral("file");

void applyUploadHeaders(QNetworkRequest &request, const QVariantMap &upload)
{
    if (upload.contains(kUploadContentType))
        request.setHeader(QNetworkRequest::ContentTypeHeader, upload.value(kUploadContentType).toString());
    if (upload.contains(kUploadContentLength))
        request.setHeader(
            QNetworkRequest::ContentLengthHeader, upload.value(kUploadContentLength).toLongLong());
    if (upload.contains(kUploadContentLanguage))
        request.setRawHeader("Accept-Language", upload.value(kUploadContentLanguage).toString().toUtf8());
}

// A timer is released later, never destroyed at once: the release may happen inside the
// timer's own time-out (an abort there finishes the attempt synchronously).
void releaseTimer(std::unique_ptr<QTimer> &timer)
{
    if (!timer)
        return;
    timer->stop();
    timer.release()->deleteLater();
}

} // namespace

const QString VLNetworkNotificationType = QStringLiteral("vl:network_notification_type");
const QString VLNetworkRequestURL = QStringLiteral("vl:network_request_url");
const QString VLNetworkRequestInfo = QStringLiteral("vl:network_request_info");
const QString VLNetworkRequestSuccess = QStringLiteral("vl:network_request_success");
const QString VLNetworkRequestIndex = QStringLiteral("vl:network_request_index");
const QString VLNetworkRequestData = QStringLiteral("vl:network_request_data");
const QString VLNetworkRequestStatusCode = QStringLiteral("vl:network_request_status_code");

// One request with what it takes to (re)send it. Owned by the queue; main thread only once queued.
struct VLNetworkManager::Job {
    Request request;
    QNetworkRequest networkRequest;
    QByteArray body;
    QString uploadPath; // streamed body, when set
    int timeOutMs = 0; // inactivity time-out of one attempt; 0: none
    int retriesLeft = 0; // attempts left after a time-out
    qint64 maxAnswerBytes = 0;
    bool refused = false; // the address may not be fetched: the job fails without being sent
    QPointer<QNetworkReply> reply;
    // Our own hearing of the reply's end. Only it is cut when a reply is let go: the reply's other
    // connections carry its abort to the network thread, which would otherwise read on.
    QMetaObject::Connection finished;
    QPointer<VLCappedReply> answer;
    std::unique_ptr<QFile> uploadFile;
    std::unique_ptr<QTimer> timer;
    bool timedOut = false;
};

VLNetworkManager::VLNetworkManager()
    : m_alive(std::make_shared<int>(0))
{ }

VLNetworkManager::~VLNetworkManager() = default;

void VLNetworkManager::singletonDealloc()
{
    // Requests still queued at termination are dropped without notifications.
    dropAll(false);
    m_alive.reset();
    VLSingleton::singletonDealloc();
}

void VLNetworkManager::setTimeOutMilliseconds(int milliseconds)
{
    m_timeOutMs = milliseconds;
}

int VLNetworkManager::createGetRequest(const QVariantMap &description)
{
    auto job = std::make_shared<Job>();
    job->request.method = "GET";
    job->timeOutMs = m_timeOutMs;
    job->retriesLeft = kGetRetriesAfterTimeOut;
    return enqueue(std::move(job), description);
}

int VLNetworkManager::createPostRequestPostdata(const QVariantMap &description, const QVariantMap &fields)
{
    auto job = std::make_shared<Job>();
    job->request.method = "POST";
    job->body = formBody(fields);
    job->networkRequest.setHeader(QNetworkRequest::ContentTypeHeader,
        QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"));
    // The network stack's own default time-out.
    job->timeOutMs = QNetworkRequest::DefaultTransferTimeoutConstant;
    return enqueue(std::move(job), description);
}

QByteArray VLNetworkManager::formBody(const QVariantMap &fields)
{
    QByteArray form;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (!form.isEmpty())
            form += '&';
        form += NSString_URLEncode::encodeForURL(it.key()).toUtf8() + '='
            + NSString_URLEncode::encodeForURL(it.value().toString()).toUtf8();
    }
    return form;
}

int VLNetworkManager::createPostRequestPostfile(const QVariantMap &description, const QVariantMap &upload)
{
    auto job = std::make_shared<Job>();
    job->request.method = "POST";
    applyUploadHeaders(job->networkRequest, upload);
    job->uploadPath = upload.value(kUploadPath).toString();
    job->timeOutMs = m_timeOutMs;
    return enqueue(std::move(job), description);
}

int VLNetworkManager::createPostRequestPostdatafile(const QVariantMap &description, const QVariantMap &upload)
{
    auto job = std::make_shared<Job>();
    job->request.method = "POST";
    if (!upload.isEmpty()) {
        applyUploadHeaders(job->networkRequest, upload);
        job->body = upload.value(kUploadFile).toByteArray();
    }
    job->timeOutMs = m_timeOutMs;
    return enqueue(std::move(job), description);
}

int VLNetworkManager::enqueue(std::shared_ptr<Job> job, const QVariantMap &description)
{
    const int index = ++m_index;
    Request &request = job->request;
    request.index = index;
    // Tolerant parsing escapes what may not stand in an address (as UTF-8) and keeps escapes that
    // are already there.
    request.url = QUrl(description.value(VLNetworkRequestURL).toString(), QUrl::TolerantMode);
    request.userInfo.insert(
        VLNetworkNotificationType, description.value(VLNetworkNotificationType).toString());
    if (description.contains(VLNetworkRequestInfo))
        request.userInfo.insert(VLNetworkRequestInfo, description.value(VLNetworkRequestInfo));
    request.userInfo.insert(VLNetworkRequestIndex, index);

    job->networkRequest.setUrl(request.url);
    // The maker's services are reached over https only (loopback excepted) and may send whole
    // documents; what a page or a document names (a site's icon, a picture) may stay http and is
    // held to less.
    const bool service = VLServiceAddress::isServiceHost(request.url);
    job->refused = !VLServiceAddress::isWebAddress(request.url)
        || (service && !VLServiceAddress::isSecureOrLoopback(request.url));
    job->maxAnswerBytes = service ? VLAnswerCaps::serviceDocument : VLAnswerCaps::webResource;
    job->networkRequest.setRawHeader("Connection", "close");
    job->networkRequest.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    // The request starts on a later turn of the main loop, so its result never reaches the caller
    // before its number does.
    const std::weak_ptr<int> alive = m_alive;
    auto add = [this, alive, job] {
        if (alive.expired())
            return;
        m_waiting.push_back(job);
        VLDispatch::mainAsync([this, alive] {
            if (!alive.expired())
                startWaitingJobs();
        });
    };
    if (VLDispatch::isMainThread())
        add();
    else
        VLDispatch::mainAsync(add);
    return index;
}

void VLNetworkManager::startWaitingJobs()
{
    while (m_running.size() < kMaxConcurrentRequests && !m_waiting.empty()) {
        std::shared_ptr<Job> job = m_waiting.front();
        m_waiting.pop_front();
        m_running.push_back(job);
        startAttempt(job);
    }
}

void VLNetworkManager::startAttempt(const std::shared_ptr<Job> &job)
{
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    job->timedOut = false;
    if (job->refused) {
        qCWarning(lcNetwork) << "request" << job->request.index
                             << "refused: not http(s), or a service address without https";
        finishJob(job, true);
        return;
    }

    QNetworkReply *reply = nullptr;
    if (job->request.method == "GET") {
        reply = m_network->get(job->networkRequest);
    } else if (!job->uploadPath.isNull()) {
        job->uploadFile = std::make_unique<QFile>(job->uploadPath);
        if (!job->uploadFile->open(QIODevice::ReadOnly)) {
            qCWarning(lcNetwork) << "request" << job->request.index << "cannot read its upload file";
            finishJob(job, true);
            return;
        }
        reply = m_network->post(job->networkRequest, job->uploadFile.get());
    } else {
        reply = m_network->post(job->networkRequest, job->body);
    }
    job->reply = reply;
    job->answer = VLCappedReply::attach(reply, job->maxAnswerBytes);

    const std::weak_ptr<Job> weakJob = job;
    job->finished = QObject::connect(reply, &QNetworkReply::finished, reply, [this, weakJob] {
        if (std::shared_ptr<Job> finished = weakJob.lock())
            attemptFinished(finished);
    });
    if (job->timeOutMs > 0) {
        // An attempt times out after this long without any progress, as the stack's own transfer
        // time-out would; a timer of our own tells a time-out apart from other aborts.
        // The previous attempt's timer may be the one whose time-out brought us here.
        releaseTimer(job->timer);
        job->timer = std::make_unique<QTimer>();
        job->timer->setSingleShot(true);
        job->timer->setInterval(job->timeOutMs);
        QTimer *timer = job->timer.get();
        const auto restart = [timer] { timer->start(); };
        QObject::connect(reply, &QNetworkReply::downloadProgress, timer, restart);
        QObject::connect(reply, &QNetworkReply::uploadProgress, timer, restart);
        QObject::connect(timer, &QTimer::timeout, reply, [weakJob] {
            if (std::shared_ptr<Job> timedOut = weakJob.lock()) {
                timedOut->timedOut = true;
                if (timedOut->reply)
                    timedOut->reply->abort();
            }
        });
        timer->start();
    }
}

void VLNetworkManager::attemptFinished(const std::shared_ptr<Job> &job)
{
    QNetworkReply *reply = job->reply;
    if (!reply)
        return;
    if (job->timer)
        job->timer->stop();
    QObject::disconnect(job->finished);
    reply->deleteLater();
    job->reply = nullptr;

    const bool tooLarge = job->answer && job->answer->isTooLarge();
    if (job->timedOut && !tooLarge && job->retriesLeft > 0) {
        --job->retriesLeft;
        qCInfo(lcNetwork) << "request" << job->request.index << "timed out; trying again";
        startAttempt(job);
        return;
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.toInt();
    // Only a 2xx answer is a success: an error page must not be taken for the resource.
    const bool success = !tooLarge && reply->error() == QNetworkReply::NoError && status.isValid()
        && code >= 200 && code < 300;
    QVariantMap result = job->request.userInfo;
    if (status.isValid())
        result.insert(VLNetworkRequestStatusCode, code);
    if (success) {
        const QByteArray data = job->answer->takeBody();
        if (!data.isEmpty())
            result.insert(VLNetworkRequestData, data);
    } else {
        result.remove(VLNetworkRequestInfo);
        if (tooLarge)
            qCInfo(lcNetwork) << "request" << job->request.index << "failed: the answer is too large";
        else
            qCInfo(lcNetwork) << "request" << job->request.index << "failed:" << reply->error() << code;
    }
    result.insert(VLNetworkRequestSuccess, success);
    job->request.userInfo = result;
    finishJob(job, true);
}

void VLNetworkManager::finishJob(const std::shared_ptr<Job> &job, bool post)
{
    m_running.erase(std::remove(m_running.begin(), m_running.end(), job), m_running.end());
    releaseTimer(job->timer);
    job->uploadFile.reset();
    startWaitingJobs();
    if (!post)
        return;
    QVariantMap result = job->request.userInfo;
    if (!result.contains(VLNetworkRequestSuccess)) {
        result.remove(VLNetworkRequestInfo);
        result.insert(VLNetworkRequestSuccess, false);
    }
    VLNotificationCenter::defaultCenter().post(
        result.value(VLNetworkNotificationType).toString(), {}, result);
}

const VLNetworkManager::Request *VLNetworkManager::getRequest(int index) const
{
    for (const auto *queue : { &m_running, &m_waiting }) {
        for (const auto &job : *queue) {
            if (job->request.index == index)
                return &job->request;
        }
    }
    return nullptr;
}

void VLNetworkManager::cancelRequest(int index)
{
    for (auto *queue : { &m_running, &m_waiting }) {
        const auto found = std::find_if(queue->begin(), queue->end(),
            [index](const std::shared_ptr<Job> &job) { return job->request.index == index; });
        if (found == queue->end())
            continue;
        const std::shared_ptr<Job> job = *found;
        queue->erase(found);
        if (job->reply) {
            QObject::disconnect(job->finished);
            job->reply->abort();
            job->reply->deleteLater();
        }
        releaseTimer(job->timer);
        startWaitingJobs();
        return;
    }
}

void VLNetworkManager::deinitNetwork()
{
    dropAll(true);
}

void VLNetworkManager::dropAll(bool post)
{
    std::deque<std::shared_ptr<Job>> dropped;
    dropped.swap(m_running);
    dropped.insert(dropped.end(), m_waiting.begin(), m_waiting.end());
    m_waiting.clear();
    for (const auto &job : dropped) {
        releaseTimer(job->timer);
        if (job->reply) {
            QObject::disconnect(job->finished);
            job->reply->abort();
        }
    }
    // Lets the queue go; the aborted replies go with it. Deferred when this may run inside one of
    // its replies' signals (a result observer that winds the broker down).
    if (post && m_network)
        m_network.release()->deleteLater();
    else
        m_network.reset();
    if (!post)
        return;
    for (const auto &job : dropped) {
        QVariantMap result = job->request.userInfo;
        result.remove(VLNetworkRequestInfo);
        result.insert(VLNetworkRequestSuccess, false);
        VLNotificationCenter::defaultCenter().post(
            result.value(VLNetworkNotificationType).toString(), {}, result);
    }
}
