#include "core/Web/VLEngineDownload.h"

#include "core/Download/VLDownloadManager.h"
#include "core/Download/VLDownloadTransfer.h"
#include "core/Utils/VLFreeFileName.h"
#include "core/Web/VLWebPage.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebEngineDownloadRequest>

#include <functional>

namespace {

QString mimeTypeOf(const QWebEngineDownloadRequest *download)
{
    return download->mimeType().section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

bool hasEnded(const QWebEngineDownloadRequest *download)
{
    const QWebEngineDownloadRequest::DownloadState state = download->state();
    return download->isFinished() || state == QWebEngineDownloadRequest::DownloadCompleted
        || state == QWebEngineDownloadRequest::DownloadCancelled
        || state == QWebEngineDownloadRequest::DownloadInterrupted;
}

} // namespace

struct VLEngineDownload::State {
    enum class Phase { Held, Taken, Dropped };
    // The profile owns the request and may delete it at any time.
    QPointer<QWebEngineDownloadRequest> download;
    QString path;
    Phase phase = Phase::Held;
    bool web = false; // a GET of an http(s) address
    QUrl pageUrl;
};

QString VLEngineDownload::fileNameOf(const QWebEngineDownloadRequest *download)
{
    return download ? VLFreeFileName::lastComponent(download->suggestedFileName()) : QString();
}

QByteArray VLEngineDownload::refererOf(const QUrl &pageUrl, const QUrl &url)
{
    const QString from = pageUrl.scheme();
    if (pageUrl.isEmpty() || (from != QLatin1String("http") && from != QLatin1String("https")))
        return QByteArray();
    if (from == QLatin1String("https") && url.scheme() != QLatin1String("https"))
        return QByteArray();
    if (VLWebPage::originOf(pageUrl) == VLWebPage::originOf(url))
        return pageUrl.adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo).toEncoded();
    return VLWebPage::originOf(pageUrl).toUtf8() + '/';
}

std::shared_ptr<VLEngineDownload> VLEngineDownload::hold(
    QWebEngineDownloadRequest *download, const QByteArray &method, const QUrl &pageUrl)
{
    if (!download)
        return nullptr;
    const QString path = VLDownloadManager::newEngineTransferPath();
    const QFileInfo target(path);
    if (!QFileInfo(target.absolutePath()).isDir()) {
        download->cancel();
        return nullptr;
    }
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    download->accept();
    // Little more than the engine has at hand arrives before the person's answer.
    download->pause();
    std::shared_ptr<VLEngineDownload> held(new VLEngineDownload);
    held->m_state = std::make_shared<State>();
    held->m_state->download = download;
    held->m_state->path = path;
    const QString scheme = download->url().scheme();
    held->m_state->web
        = method == "GET" && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    held->m_state->pageUrl = pageUrl;
    return held;
}

VLEngineDownload::~VLEngineDownload()
{
    drop();
}

void VLEngineDownload::drop()
{
    if (!m_state || m_state->phase != State::Phase::Held)
        return;
    m_state->phase = State::Phase::Dropped;
    if (QWebEngineDownloadRequest *download = m_state->download) {
        download->cancel();
        // The profile would keep every ended download until it goes.
        download->deleteLater();
    }
    QFile::remove(m_state->path);
}

quint32 VLEngineDownload::take(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    if (!m_state || m_state->phase != State::Phase::Held)
        return VLDownloadManager::InvalidTaskId;
    QWebEngineDownloadRequest *download = m_state->download;
    VLDownloadManager *manager = VLDownloadManager::sharedInstance();
    if (!download || !manager) {
        drop();
        return VLDownloadManager::InvalidTaskId;
    }
    m_state->phase = State::Phase::Taken;
    const QString path = m_state->path;
    // Once the manager has stopped the task (pause, quit, removal) it has settled the row itself,
    // and what the engine reports afterwards belongs to nobody.
    struct Task {
        quint32 id = VLDownloadManager::InvalidTaskId;
        bool stopped = false;
        bool finished = false;
    };
    auto task = std::make_shared<Task>();
    const QPointer<QWebEngineDownloadRequest> guard(download);
    auto cancel = [guard, task] {
        task->stopped = true;
        if (guard)
            guard->cancel();
    };
    quint32 id = VLDownloadManager::InvalidTaskId;
    if (m_state->web) {
        QNetworkRequest request(download->url());
        const QByteArray referer = refererOf(m_state->pageUrl, download->url());
        if (!referer.isEmpty())
            request.setRawHeader("Referer", referer);
        for (const auto &header : headers)
            request.setRawHeader(header.first, header.second);
        VLDownloadManager::EngineTransferControl control;
        control.cancel = cancel;
        control.pause = [guard] {
            if (!guard || hasEnded(guard))
                return false;
            guard->pause();
            return true;
        };
        control.resume = [guard] {
            if (!guard || hasEnded(guard))
                return false;
            guard->resume();
            return true;
        };
        // The engine writes into the path with this suffix until the file is whole.
        id = manager->addEngineWebDownloadTask(request, mimeTypeOf(download), download->totalBytes(),
            fileNameOf(download), control, path, path + QStringLiteral(".download"));
    } else {
        id = manager->addEngineDownloadTask(download->url(), mimeTypeOf(download), download->totalBytes(),
            fileNameOf(download), cancel, path);
    }
    if (id == VLDownloadManager::InvalidTaskId) {
        if (guard) {
            guard->cancel();
            guard->deleteLater();
        }
        QFile::remove(path);
        return id;
    }
    // The manager's listeners may have stopped the task already; the engine may have gone.
    if (task->stopped)
        return id;
    if (!guard) {
        manager->engineDownloadFinished(id, false);
        return id;
    }
    task->id = id;

    auto finish = [task, path](bool succeeded, const QString &message, int code) {
        if (task->finished)
            return;
        task->finished = true;
        if (task->stopped) {
            // Written after the manager gave the task up: a file no row records.
            QFile::remove(path);
            return;
        }
        if (VLDownloadManager *current = VLDownloadManager::sharedInstance())
            current->engineDownloadFinished(task->id, succeeded, message, code);
    };
    auto progress = [task, download] {
        if (task->stopped || task->finished)
            return;
        if (VLDownloadManager *current = VLDownloadManager::sharedInstance())
            current->engineDownloadProgress(task->id, download->receivedBytes(), download->totalBytes());
    };
    QObject::connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, download, progress);
    QObject::connect(download, &QWebEngineDownloadRequest::totalBytesChanged, download, progress);
    auto end = [download, finish] {
        const bool hasReason = download->interruptReason() != QWebEngineDownloadRequest::NoReason;
        const bool diskFull = download->interruptReason() == QWebEngineDownloadRequest::FileNoSpace;
        finish(download->state() == QWebEngineDownloadRequest::DownloadCompleted,
            hasReason ? download->interruptReasonString() : QString(),
            diskFull ? VLDownloadTransfer::diskFullError : -1);
        // The profile would keep every ended download until it goes.
        download->deleteLater();
    };
    // The engine announces the end of a download after its last byte counts; an interruption it
    // could resume is no end to the engine, but the task cannot wait for a resumption.
    QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download, end);
    QObject::connect(download, &QWebEngineDownloadRequest::stateChanged, download,
        [end](QWebEngineDownloadRequest::DownloadState state) {
            if (state == QWebEngineDownloadRequest::DownloadInterrupted)
                end();
        });
    QObject::connect(download, &QObject::destroyed, [finish] { finish(false, QString(), -1); });
    if (hasEnded(download)) {
        // It ended while the person was being asked.
        end();
        return id;
    }
    progress();
    download->resume();
    return id;
}
