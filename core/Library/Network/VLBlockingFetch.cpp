#include "core/Library/Network/VLBlockingFetch.h"

#include "core/Library/Network/VLServiceRequest.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int kPollMs = 10;

} // namespace

std::optional<QByteArray> VLBlockingFetch::get(
    const QUrl &url, int timeoutMs, const std::function<bool()> &abandon, qint64 maxBytes)
{
    if (abandon && abandon())
        return std::nullopt;
    // The thread's own service request, as every request of the program is sent: the same
    // address rule, cap, time-out and redirects; the wait here only adds the deadline of the whole
    // fetch and the way out.
    QEventLoop loop;
    std::optional<VLServiceReply> answer;
    QPointer<VLServiceRequest> request = new VLServiceRequest(url, QByteArray(), timeoutMs);
    request->policy() = VLServiceRequest::webPolicy(maxBytes, timeoutMs);
    request->setGet();
    request->setFinished([&](const VLServiceReply &reply) {
        answer = reply;
        loop.quit();
    });
    request->start();

    QElapsedTimer elapsed;
    elapsed.start();
    auto check = [&] {
        if (elapsed.elapsed() >= timeoutMs || (abandon && abandon()))
            loop.quit();
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(kPollMs);
    // Asked again whenever the thread wakes, so a caller that wakes the thread's event dispatcher
    // after abandon() turned true does not wait for the next poll.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &loop, check);
    // The report always comes on a later turn, so the loop is there to hear it.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Ends the transfer if it still runs, and drops a report still on its way (it would reach
    // the locals above once they are gone).
    delete request.data();
    if (answer && answer->outcome == VLServiceReply::Outcome::Answered && answer->status >= 200
        && answer->status < 300)
        return answer->body;
    return std::nullopt;
}
