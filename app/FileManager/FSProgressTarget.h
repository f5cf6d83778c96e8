#pragma once

#include <QString>
#include <QtGlobal>

// The state of one unfinished transfer shown in the file lists, kept per local file path by the
// list (FileListViewController) so that it survives rebuilding the rows: whether it runs or
// failed, which way it goes and how far it got. Its pause and continue act on whoever moves the
// file: the download manager, or the cloud facade for the file-sync transfers. Sizes are 64-bit
// and the ratio a double, so files above 4 GiB show their true progress. GUI thread.
class FSProgressTarget {
public:
    enum Operation { Upload = 0, Download = 1, CloudDownload = 2 };

    bool isRunning() const { return m_isRunning; }
    void setIsRunning(bool running) { m_isRunning = running; }
    bool isFailed() const { return m_isFailed; }
    void setIsFailed(bool failed) { m_isFailed = failed; }
    int progressOperation() const { return m_operation; }
    void setProgressOperation(int operation) { m_operation = operation; }
    // The local file the transfer reads or writes: the key in the list's registries.
    QString taskPath() const { return m_taskPath; }
    void setTaskPath(const QString &path) { m_taskPath = path; }
    double ratio() const { return m_ratio; }
    qint64 totalSize() const { return m_totalSize; }

    // Takes a progress report: nothing without a total, and a report of nothing done once a total
    // is known changes nothing either, so a restarting transfer never empties a running bar.
    void changeProgressWithDoneWithoutUpdateTotal(qint64 done, qint64 total);

    // Stops the transfer; the download manager keeps its task paused, the facade its row.
    void pause();
    // Goes on with the transfer; a file-sync transfer whose task is gone (after a restart, say)
    // starts again, the same way, under the same cloud path.
    void continueTask();
    void reDownload() { continueTask(); }
    // Tells the lists that the file's row changed ("local_progress_change_notification").
    void postNotification() const;

private:
    bool m_isRunning = true;
    bool m_isFailed = false;
    int m_operation = Upload;
    QString m_taskPath;
    double m_ratio = 0;
    qint64 m_totalSize = 0;
};
