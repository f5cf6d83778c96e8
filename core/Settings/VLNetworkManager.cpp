/*
 * Runs HTTP requests through a queue and posts each result as a notification. A create function
 * fills a Job, and enqueue numbers it and puts it in m_waiting; startWaitingJobs moves it to
 * m_running while a slot is free, and startAttempt sends it. The reply reaches attemptFinished,
 * which either tries again or lets finishJob free the slot and post. Both queues are touched on
 * the main thread only, and callbacks check m_alive before they use the broker.
 */
#include "core/Settings/VLNetworkManager.h"

#include "core/Library/Network/VLAnswerCaps.h"
#include "core/Library/Network/VLServiceAddress.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "core/Library/URLEncode/URLEncode.h"
#include "platform/VLDispatch.h"
#include "platform/VLNotificationCenter.h"

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcNetwork, "vl.core.network")

constexpr int kGetRetriesAfterTimeOut = 2;

const QString kUploadContentType = QStringLiteral("ContentType");
const QString kUploadContentLength = QStringLiteral("ContentLength");
const QString kUploadContentLanguage = QStringLiteral("ContentLanguage");
const QString kUploadPath = QStringLiteral("path");
const QString kUploadFile = QStringLiteral("file");

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Adds a header only for a key that is present, so an upload map without these keys adds none.
void applyUploadHeaders(Headers &headers, const QVariantMap &upload)
{
    if (upload.contains(kUploadContentType))
        headers.emplaceBack("Content-Type", upload.value(kUploadContentType).toString().toUtf8());
    if (upload.contains(kUploadContentLength))
        headers.emplaceBack(
            "Content-Length", QByteArray::number(upload.value(kUploadContentLength).toLongLong()));
    if (upload.contains(kUploadContentLanguage))
        headers.emplaceBack("Accept-Language", upload.value(kUploadContentLanguage).toString().toUtf8());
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
    Headers headers;
    QByteArray body;
    QString uploadPath; // streamed body, when set
    int timeOutMs = 0; // inactivity time-out of one attempt; 0: none
    // Only createGetRequest sets this; a POST keeps 0, so the broker does not send it a second
    // time after a time-out.
    int retriesLeft = 0; // attempts left after a time-out
    qint64 maxAnswerBytes = 0;
    // The attempt on its way; it deletes itself once it has reported.
    QPointer<VLServiceRequest> attempt;
};

// The number in m_alive means nothing; only the pointer's lifetime counts, which callbacks watch
// through weak pointers.
VLNetworkManager::VLNetworkManager()
    : m_alive(std::make_shared<int>(0))
{ }

VLNetworkManager::~VLNetworkManager() = default;

void VLNetworkManager::singletonDealloc()
{
    // Requests still queued at termination are dropped without notifications.
    dropAll(false);
    // From here on, work still waiting on the main loop finds the token expired and returns
    // without touching the queues.
    m_alive.reset();
    VLSingleton::singletonDealloc();
}

void VLNetworkManager::setTimeOutMilliseconds(int milliseconds)
{
    // Each job copies the value when it is created, so requests already queued keep their old
    // time-out.
    m_timeOutMs = milliseconds;
}

int VLNetworkManager::createGetRequest(const QVariantMap &description)
{
    auto job = std::make_shared<Job>();
    job->request.method = "GET";
    job->timeOutMs = m_timeOutMs;
    // Two retries make three attempts: with 50 s each, a server that stays silent is reported as a
    // failure after about 150 s.
    job->retriesLeft = kGetRetriesAfterTimeOut;
    return enqueue(std::move(job), description);
}

int VLNetworkManager::createPostRequestPostdata(const QVariantMap &description, const QVariantMap &fields)
{
    auto job = std::make_shared<Job>();
    job->request.method = "POST";
    job->body = formBody(fields);
    job->headers.emplaceBack("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    // The network stack's own default time-out.
    job->timeOutMs = QNetworkRequest::DefaultTransferTimeoutConstant;
    return enqueue(std::move(job), description);
}

QByteArray VLNetworkManager::formBody(const QVariantMap &fields)
{
    QByteArray form;
    // The map iterates in key order, whatever the order of insertion: b = "x y" and a = "1&2"
    // become "a=1%262&b=x%20y".
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        // Even an empty key with an empty value adds "=", so the form is empty only before the
        // first field.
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
    applyUploadHeaders(job->headers, upload);
    // Without a "path" the string is null; startAttempt then opens no file and the POST has an
    // empty body.
    job->uploadPath = upload.value(kUploadPath).toString();
    job->timeOutMs = m_timeOutMs;
    return enqueue(std::move(job), description);
}

int VLNetworkManager::createPostRequestPostdatafile(const QVariantMap &description, const QVariantMap &upload)
{
    auto job = std::make_shared<Job>();
    job->request.method = "POST";
    if (!upload.isEmpty()) {
        applyUploadHeaders(job->headers, upload);
        job->body = upload.value(kUploadFile).toByteArray();
    }
    job->timeOutMs = m_timeOutMs;
    return enqueue(std::move(job), description);
}

int VLNetworkManager::enqueue(std::shared_ptr<Job> job, const QVariantMap &description)
{
    // The first number is 1. The atomic increment gives callers on different threads different
    // numbers.
    const int index = ++m_index;
    Request &request = job->request;
    request.index = index;
    // Tolerant parsing escapes what may not stand in an address (as UTF-8) and keeps escapes that
    // are already there.
    request.url = QUrl(description.value(VLNetworkRequestURL).toString(), QUrl::TolerantMode);
    // The user info doubles as the start of the result: finishJob reads the name of the
    // notification to post from it.
    request.userInfo.insert(
        VLNetworkNotificationType, description.value(VLNetworkNotificationType).toString());
    if (description.contains(VLNetworkRequestInfo))
        request.userInfo.insert(VLNetworkRequestInfo, description.value(VLNetworkRequestInfo));
    request.userInfo.insert(VLNetworkRequestIndex, index);

    // The maker's services may send whole documents; what a page or a document names (a site's
    // icon, a picture) is held to less. (Which addresses may be fetched at all is the service
    // request's web policy.)
    job->maxAnswerBytes = VLServiceAddress::isServiceHost(request.url) ? VLAnswerCaps::serviceDocument
                                                                       : VLAnswerCaps::webResource;
    job->headers.emplaceBack("Connection", "close");

    // The request starts on a later turn of the main loop, so its result never reaches the caller
    // before its number does.
    const std::weak_ptr<int> alive = m_alive;
    // The closure shares ownership of the job, which keeps it alive until it stands in m_waiting.
    auto add = [this, alive, job] {
        if (alive.expired())
            return;
        m_waiting.push_back(job);
        VLDispatch::mainAsync([this, alive] {
            if (!alive.expired())
                startWaitingJobs();
        });
    };
    // On the main thread the job is queued at once, so getRequest and cancelRequest find it as
    // soon as the create function returns. From another thread it is found only after the main
    // loop has run add.
    if (VLDispatch::isMainThread())
        add();
    else
        VLDispatch::mainAsync(add);
    return index;
}

void VLNetworkManager::startWaitingJobs()
{
    // Both sizes are read again on each round, because startAttempt can fail at once and re-enter
    // this function through finishJob.
    while (m_running.size() < kMaxConcurrentRequests && !m_waiting.empty()) {
        std::shared_ptr<Job> job = m_waiting.front();
        m_waiting.pop_front();
        // The job has to be in m_running before it starts, since finishJob takes it out of there
        // even when the upload file cannot be opened.
        m_running.push_back(job);
        startAttempt(job);
    }
}

void VLNetworkManager::startAttempt(const std::shared_ptr<Job> &job)
{
    std::unique_ptr<QFile> uploadFile;
    // Tests for null, not for empty: a null path means the body is in memory. The file is opened
    // here, for the attempt, not when the request is created.
    if (job->request.method != "GET" && !job->uploadPath.isNull()) {
        uploadFile = std::make_unique<QFile>(job->uploadPath);
        if (!uploadFile->open(QIODevice::ReadOnly)) {
            qCWarning(lcNetwork) << "request" << job->request.index << "cannot read its upload file";
            // No success entry exists yet, so finishJob adds the false one itself.
            finishJob(job, true);
            return;
        }
    }
    auto *attempt = new VLServiceRequest(job->request.url, job->body, job->timeOutMs);
    attempt->policy() = VLServiceRequest::webPolicy(job->maxAnswerBytes, job->timeOutMs);
    if (job->request.method == "GET")
        attempt->setGet();
    else if (uploadFile)
        attempt->setBodyDevice(uploadFile.release());
    for (const auto &header : std::as_const(job->headers))
        attempt->setHeader(header.first, header.second);
    const std::weak_ptr<int> alive = m_alive;
    // A weak pointer leaves ownership with the queue: once the job is dropped, lock() yields null
    // and a late reply is ignored.
    const std::weak_ptr<Job> weakJob = job;
    attempt->setFinished([this, alive, weakJob](const VLServiceReply &reply) {
        std::shared_ptr<Job> finished = weakJob.lock();
        if (!alive.expired() && finished)
            attemptFinished(finished, reply);
    });
    // Recorded before start(), so that a reply arriving during that call would not have its
    // clearing of this pointer undone.
    job->attempt = attempt;
    attempt->start();
}

void VLNetworkManager::attemptFinished(const std::shared_ptr<Job> &job, const VLServiceReply &reply)
{
    job->attempt = nullptr;
    // Only a time-out is retried; a 500 answer or a refused connection fails at once. The job
    // stays in m_running meanwhile and keeps its slot.
    if (reply.timedOut && job->retriesLeft > 0) {
        --job->retriesLeft;
        qCInfo(lcNetwork) << "request" << job->request.index << "timed out; trying again";
        startAttempt(job);
        return;
    }

    const bool answered = reply.outcome == VLServiceReply::Outcome::Answered;
    // Only a 2xx answer is a success: an error page must not be taken for the resource.
    const bool success = answered && reply.status >= 200 && reply.status < 300;
    QVariantMap result = job->request.userInfo;
    if (answered)
        result.insert(VLNetworkRequestStatusCode, reply.status);
    if (success) {
        // A success without a body, such as a 204, carries no data entry, so receivers must allow
        // for its absence.
        if (!reply.body.isEmpty())
            result.insert(VLNetworkRequestData, reply.body);
    } else {
        // The caller's value comes back only with a success; after a failure the index is what
        // identifies the request. A 404 gives success false, status 404, index and type.
        result.remove(VLNetworkRequestInfo);
        qCInfo(lcNetwork) << "request" << job->request.index << "failed:" << reply.errorCode << reply.status;
    }
    result.insert(VLNetworkRequestSuccess, success);
    job->request.userInfo = result;
    finishJob(job, true);
}

// Ends the attempt on its way without hearing of it again.
void VLNetworkManager::dropAttempt(const std::shared_ptr<Job> &job)
{
    if (VLServiceRequest *attempt = job->attempt) {
        // The handler is cleared before cancel(), so a report caused by the cancelling reaches
        // nobody.
        attempt->setFinished({});
        attempt->cancel();
    }
    job->attempt = nullptr;
}

void VLNetworkManager::finishJob(const std::shared_ptr<Job> &job, bool post)
{
    // The caller must hold its own shared pointer: a reference to the element inside m_running
    // would change or dangle during this erase.
    m_running.erase(std::remove(m_running.begin(), m_running.end(), job), m_running.end());
    // The free slot is filled before the notification goes out, so a handler that creates or
    // cancels requests finds the queues already settled.
    startWaitingJobs();
    if (!post)
        return;
    QVariantMap result = job->request.userInfo;
    // The entry is missing when the job ended without a reply; one set by attemptFinished is left
    // as it is.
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
        // This copy keeps the job alive after the erase, as dropAttempt still needs it.
        const std::shared_ptr<Job> job = *found;
        queue->erase(found);
        dropAttempt(job);
        // Cancelling a running request frees a slot, which the next waiting one takes here.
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
    // Both queues are emptied before anything is posted, so a request created by a handler below
    // enters a fresh queue and is not dropped with the old ones. Running jobs come first, then
    // waiting ones, and failures are posted in that order.
    dropped.swap(m_running);
    dropped.insert(dropped.end(), m_waiting.begin(), m_waiting.end());
    m_waiting.clear();
    // All attempts are ended before the first post, so no handler runs while an old one is still
    // on its way.
    for (const auto &job : dropped)
        dropAttempt(job);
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
