#include "core/Library/Network/VLBlockingFetch.h"

#include "core/Library/Network/VLCappedReply.h"
#include "core/Library/Network/VLServiceAddress.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

Q_LOGGING_CATEGORY(lcBlockingFetch, "vl.core.network.fetch")

constexpr int kPollMs = 10;

} // namespace

std::optional<QByteArray> VLBlockingFetch::get(
    const QUrl &url, int timeoutMs, const std::function<bool()> &abandon, qint64 maxBytes)
{
    if (abandon && abandon())
        return std::nullopt;
    if (!VLServiceAddress::isWebAddress(url)) {
        qCWarning(lcBlockingFetch) << "refused to fetch an address that is not http or https";
        return std::nullopt;
    }
    if (VLServiceAddress::isServiceHost(url) && !VLServiceAddress::isSecureOrLoopback(url)) {
        qCWarning(lcBlockingFetch) << "refused to fetch from a service host without https";
        return std::nullopt;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = manager.get(request);
    VLCappedReply *answer = VLCappedReply::attach(reply, maxBytes);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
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
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    std::optional<QByteArray> body;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 200 && status < 300)
            body = answer->takeBody();
    } else {
        reply->abort();
    }
    delete reply;
    return body;
}
