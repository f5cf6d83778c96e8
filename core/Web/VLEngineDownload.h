#pragma once

#include <QtGlobal>

#include <memory>

class QWebEngineDownloadRequest;

// A download only the web engine can carry (what nobody could fetch again: a blob: or data:
// address, the answer to a POST), held until the person has answered for it. The engine writes
// it, paused, into a path of the download manager's private folder
// (VLDownloadManager::newEngineTransferPath); take() makes it a task of the download manager and
// lets the engine go on; drop(), or the last reference going, stops the engine and removes what it
// wrote. Nothing of it reaches the downloads folder unless it was taken.
//
// Main thread only.
class VLEngineDownload {
public:
    // Holds download; only inside the profile's downloadRequested, where the engine needs its
    // answer. Null when it could not be held (it is cancelled then).
    static std::shared_ptr<VLEngineDownload> hold(QWebEngineDownloadRequest *download);
    ~VLEngineDownload();
    VLEngineDownload(const VLEngineDownload &) = delete;
    VLEngineDownload &operator=(const VLEngineDownload &) = delete;

    // Hands it to the download manager and lets the engine go on (an end the engine reached
    // meanwhile becomes the task's end at once): the task id, or VLDownloadManager::InvalidTaskId
    // when the manager could not take it (it is dropped then). Once; later calls, and calls after
    // drop(), do nothing and answer InvalidTaskId.
    quint32 take();
    // Stops it and removes what the engine wrote. Once.
    void drop();

private:
    VLEngineDownload() = default;
    struct State;
    std::shared_ptr<State> m_state;
};
