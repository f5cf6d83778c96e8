#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <memory>

class QWebEngineDownloadRequest;

// A download of a page, carried by the web engine's own transfer (the answer the engine already
// has: the server is not asked again), held until the person has answered for it. The engine
// writes it, paused, into a path of the download manager's private folder
// (VLDownloadManager::newEngineTransferPath); take() makes it a task of the download manager and
// lets the engine go on; drop(), or the last reference going, stops the engine and removes what it
// wrote. Nothing of it reaches the downloads folder unless it was taken.
//
// What nobody could fetch again (a blob: or data: address, the answer to a POST) stays the
// engine's to its end. A GET of an http(s) address becomes a task the manager can continue itself
// when the engine cannot (VLDownloadManager::addEngineWebDownloadTask), sent as the engine sent it:
// with the Referer the page gave (the engine's default policy: the page's address on its own
// origin, its origin elsewhere, nothing from https to http).
//
// Main thread only.
class VLEngineDownload {
public:
    // Holds download; only inside the profile's downloadRequested, where the engine needs its
    // answer. Null when it could not be held (it is cancelled then). method is the request's,
    // pageUrl the address of the page that asked (empty for the browser's own load).
    static std::shared_ptr<VLEngineDownload> hold(
        QWebEngineDownloadRequest *download, const QByteArray &method = "GET", const QUrl &pageUrl = QUrl());
    // The name the engine gives the file, without the folders it may hold: the engine passes on
    // a server's name as sent ("/foo.html", "..\foo.html"), where the browser keeps only the last
    // component, as for the names it reads itself (VLContentDisposition).
    static QString fileNameOf(const QWebEngineDownloadRequest *download);
    // The Referer the engine sends from the page to the address (empty: none).
    static QByteArray refererOf(const QUrl &pageUrl, const QUrl &url);
    ~VLEngineDownload();
    VLEngineDownload(const VLEngineDownload &) = delete;
    VLEngineDownload &operator=(const VLEngineDownload &) = delete;

    // Hands it to the download manager and lets the engine go on (an end the engine reached
    // meanwhile becomes the task's end at once): the task id, or VLDownloadManager::InvalidTaskId
    // when the manager could not take it (it is dropped then). Once; later calls, and calls after
    // drop(), do nothing and answer InvalidTaskId. headers go into the task's request (an http(s)
    // download's), which its notifications carry; the engine has sent its own request already.
    quint32 take(const QList<QPair<QByteArray, QByteArray>> &headers = {});
    // Stops it and removes what the engine wrote. Once.
    void drop();

private:
    VLEngineDownload() = default;
    struct State;
    std::shared_ptr<State> m_state;
};
