#pragma once

#include "core/Utils/VLSingleton.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <deque>
#include <memory>

struct VLServiceReply;

// Keys of a request description (given by the caller).
extern const QString VLNetworkNotificationType; // "vl:network_notification_type": the name to post
extern const QString VLNetworkRequestURL; // "vl:network_request_url": the address, unescaped
extern const QString VLNetworkRequestInfo; // "vl:network_request_info": the caller's value

// Keys of a result (the user info of the posted notification), besides the two above.
extern const QString VLNetworkRequestSuccess; // "vl:network_request_success": bool
extern const QString VLNetworkRequestIndex; // "vl:network_request_index": the request's number
extern const QString VLNetworkRequestData; // "vl:network_request_data": the body (success only)
extern const QString VLNetworkRequestStatusCode; // "vl:network_request_status_code": the HTTP status,
                                                 // when an answer came

// A fire-and-notify HTTP broker. A caller describes a request in a dictionary that names the
// notification to post with the result, gets the request's number back, and later hears that
// notification (object: none) with the result:
//   success:  {success true, index, type, info (when given), data (when there is a body), status}
//   failure:  {success false, index, type, status (when an HTTP answer came)}
// Only 2xx answers count as success; any other status, a transport error, an answer whose body
// breaks off or the time-out after the retries is a failure. Upload descriptions use the keys
// "ContentType", "ContentLength", "ContentLanguage" and "path" (a file) or "file" (bytes).
//
// Each attempt is a VLServiceRequest with the web policy (VLServiceRequest::webPolicy), which
// holds the address rule, the TLS check, the cap, the time-out and redirects for every request of
// the program: only http and https addresses are fetched, and an address on a host of the maker's
// services (VLServiceAddress) only over https, loopback excepted; any other request fails without
// being sent. Redirects are followed, each hop under the same rule and never from https to plain
// http. Answers are capped: a service's document may have VLAnswerCaps::serviceDocument bytes,
// anything else (a site's icon, what a document names) VLAnswerCaps::webResource; a longer answer
// is a failure, with no more than about that much read. What the broker adds is the queue, the
// numbers, the retries and the notifications.
//
// At most four requests run at once; the others wait in order of creation. Requests run on the
// main thread's network stack (which every service request made there shares) and every result
// is posted on the main thread. The create functions may be called from any thread (numbers are
// taken atomically, the request starts on the main thread); getRequest, cancelRequest and
// deinitNetwork belong to the main thread.
class VLNetworkManager : public VLSingleton {
    VL_SINGLETON(VLNetworkManager)

public:
    // A request of the queue, waiting or running.
    struct Request {
        int index = 0;
        QByteArray method;
        QUrl url;
        QVariantMap userInfo; // {type, info (when given), index}
    };

    // A GET: time-out 50 s, retried at most twice after a time-out, no persistent connection.
    int createGetRequest(const QVariantMap &description);
    // A URL-encoded form POST of every entry of fields; no time-out of its own, no retries.
    int createPostRequestPostdata(const QVariantMap &description, const QVariantMap &fields);
    // A POST streaming the file at upload "path" with the upload's three headers; time-out 50 s.
    int createPostRequestPostfile(const QVariantMap &description, const QVariantMap &upload);
    // A POST of the bytes of upload "file" with the upload's three headers, or an empty POST when
    // upload is empty; time-out 50 s.
    int createPostRequestPostdatafile(const QVariantMap &description, const QVariantMap &upload);

    // The request with that number while it is queued or running; null otherwise. The pointer is
    // valid until control returns to the event loop.
    const Request *getRequest(int index) const;
    // Cancels the request with that number, if it is queued or running; nothing is posted for it.
    void cancelRequest(int index);
    // Cancels every request; each reports a failure. New requests start a new queue.
    void deinitNetwork();

    // The fields as an application/x-www-form-urlencoded body (UTF-8, every character but letters,
    // digits and - . _ ~ escaped).
    static QByteArray formBody(const QVariantMap &fields);

    // The time-out of the requests that have one (50 s); changes the requests created afterwards.
    // For tests, which cannot wait 50 s.
    void setTimeOutMilliseconds(int milliseconds);

private:
    struct Job;

    VLNetworkManager();
    ~VLNetworkManager() override;
    void singletonDealloc() override;

    int enqueue(std::shared_ptr<Job> job, const QVariantMap &description);
    void startWaitingJobs();
    void startAttempt(const std::shared_ptr<Job> &job);
    void attemptFinished(const std::shared_ptr<Job> &job, const VLServiceReply &reply);
    void dropAttempt(const std::shared_ptr<Job> &job);
    void finishJob(const std::shared_ptr<Job> &job, bool post);
    void dropAll(bool post);

    static constexpr int kMaxConcurrentRequests = 4;

    // Expires with the broker, so that work it queued on the main loop does not outlive it.
    std::shared_ptr<int> m_alive;
    std::atomic<int> m_index { 0 };
    std::atomic<int> m_timeOutMs { 50000 };
    // The queue: owned by the main thread.
    std::deque<std::shared_ptr<Job>> m_waiting;
    std::deque<std::shared_ptr<Job>> m_running;
};
