/*
 * Makes an asynchronous GET look synchronous by running a local event loop on the calling thread
 * until the reply finishes, the time is up or the abandon callback answers true. Only an
 * error-free reply with a status from 200 to 299 yields a body, possibly an empty one; the other
 * outcomes yield std::nullopt.
 */
#include "core/Address/VLBlockingFetch.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {
constexpr int kPollMs = 10;
}

std::optional<QByteArray> VLBlockingFetch::get(
    const QUrl &url, int timeoutMs, const std::function<bool()> &abandon)
{
    if (abandon && abandon())
        return std::nullopt;
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // The transfer timeout starts again whenever data arrives; this clock limits the whole
        // request.
        if (elapsed.elapsed() >= timeoutMs || (abandon && abandon()))
            loop.quit();
    });
    poll.start(kPollMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    std::optional<QByteArray> body;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A reply without an HTTP status reads as 0 and gives no body.
        if (status >= 200 && status < 300)
            body = reply->readAll();
    } else {
        reply->abort();
    }
    delete reply;
    return body;
}
