#pragma once

#include "core/CloudApp/VLEngineCallbacks.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

// A non-blocking request's final answer: the engine's code, and the bytes a download into memory
// brought (null unless the code is 0 and there was at least one byte).
using CloudAppReturnBlock = std::function<void(int code, const QByteArray &data)>;
// A file transfer's progress: the cloud path, bytes done and bytes in all.
using CloudAppProgressBlock = std::function<void(const QString &path, quint64 done, quint64 total)>;

class CloudTask;
// An app's pending requests by task key.
using CloudTaskTable = QHash<QString, std::shared_ptr<CloudTask>>;

// One pending non-blocking request of a cloud app; always owned by a std::shared_ptr. Main thread
// only.
class CloudTask : public std::enable_shared_from_this<CloudTask> {
public:
    // The request kinds; cloudTaskType() holds one of them.
    enum Type {
        PutData = 0,
        GetData = 1,
        PutFile = 2,
        GetFile = 3,
        DeleteFile = 4,
        DeleteDirectory = 5,
    };

    CloudTask() = default;

    // "<subject>_<kind word>": the local file for an upload of a file, the cloud path for every
    // other kind. Null when the subject is null or the kind is none of the above.
    QString cloudTaskIdentifier() const;
    // Stores this task in cache() under its key, replacing what was there; nothing without a key
    // or a cache.
    void addCloudTask();
    // Removes this task's key from cache(), unless a newer task holds it now.
    void remove();

    bool isRunning() const { return m_isRunning; }
    void setIsRunning(bool running) { m_isRunning = running; }
    const CloudAppReturnBlock &cloudAppReturnBlock() const { return m_returnBlock; }
    void setCloudAppReturnBlock(CloudAppReturnBlock block) { m_returnBlock = std::move(block); }
    const CloudAppProgressBlock &progessNotifyBlock() const { return m_progressBlock; }
    void setProgessNotifyBlock(CloudAppProgressBlock block) { m_progressBlock = std::move(block); }
    QString filePath() const { return m_filePath; }
    void setFilePath(const QString &path) { m_filePath = path; }
    int cloudTaskType() const { return m_type; }
    void setCloudTaskType(int type) { m_type = type; }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // The owning app's table; not owned.
    CloudTaskTable *cache() const { return m_cache; }
    void setCache(CloudTaskTable *cache) { m_cache = cache; }
    // The callback registry id the engine answers this task under; 0 before it was sent.
    VLEngineCallbacks::Id id() const { return m_id; }
    void setId(VLEngineCallbacks::Id id) { m_id = id; }
    // The conflict mode of an upload's first send, used again when it continues.
    int conflictMode() const { return m_conflictMode; }
    void setConflictMode(int mode) { m_conflictMode = mode; }

private:
    bool m_isRunning = true;
    CloudAppReturnBlock m_returnBlock;
    CloudAppProgressBlock m_progressBlock;
    QString m_filePath;
    int m_type = -1;
    QString m_name;
    CloudTaskTable *m_cache = nullptr;
    VLEngineCallbacks::Id m_id = 0;
    int m_conflictMode = 0;
};
