#pragma once

#include "tests/fakes/VLFakeHttpServer.h"

#include <QByteArray>

#include <atomic>
#include <mutex>

// The feedback service: "/feedback/feedback.php" with the query keys deviceid, lang and action.
// "check" answers {"messages": n} with the count a test sets; "get" answers a small page titled
// "Feedback" whose form has the hidden fields the browser fills, all but "sdk"; any other action
// 400. A test may replace the check's body (for example with text
// that is not JSON); statuses and delays are injected as on every fake. Requests are recorded.
class VLFakeFeedbackService : public VLFakeHttpServer {
public:
    static constexpr const char *path = "/feedback/feedback.php";

    VLFakeFeedbackService();

    void setUnreadMessages(int count) { m_messages = count; }
    // The check's body as sent; empty restores the JSON answer.
    void setCheckBody(const QByteArray &body);

private:
    std::atomic<int> m_messages { 0 };
    mutable std::mutex m_mutex;
    QByteArray m_checkBody;
};
