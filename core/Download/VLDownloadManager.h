#pragma once

#include "core/Download/VLDownloadFileMsg.h"
#include "core/Download/VLDownloadTransfer.h"
#include "core/Security/VLURLProtocolDelegate.h"
#include "core/Utils/VLSingleton.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class VLDownloadDelegate;

// "vl:downloadManagerAllStage": posted on every start, progress step (at most ten a second per
// task), completion, failure, pause, resume and removal. Its object is a VLDownloadTransferFacts
// after progress, completion and failure, and nothing otherwise.
extern const QString VLDownloadedNotification;
// "vl:download_disk_full": a task stopped because the disk has no room left for its file. Its
// user info: "taskId" (quint32), "folder" (where the file was being written) and "reason" (the
// sentence that says so, as failureReason() gives it). Main thread.
extern const QString VLDownloadDiskFullNotification;

// The "status" column of a download row.
enum VLDownloadStatus {
    VLDownloadStatusFailed = -1,
    VLDownloadStatusFinished = 0,
    VLDownloadStatusResumed = 1, // resumed and waiting for a transfer slot
    VLDownloadStatusStarted = 2, // added and waiting, or transferring
    VLDownloadStatusPaused = 3,
};

// Turns a web response the browser cannot show into a persistent download task and carries the
// task to its end. A task is a row of the "download" table of "common.db" (the task id is the row
// id), a "filestatus" entry, a destination in the Documents folder with a temporary file beside
// it ("<destination>.download"), and a transfer, at most two running at once, the others waiting
// in the order they were added or resumed.
//
// Names: a suggested name is cleaned (no folder, no control, format or Windows-illegal characters,
// no leading dot, a run of blanks as one, never "", "." or "..", short enough for a counter and
// ".download" within 255 bytes; one rule on every way a file comes in) and then made
// free: a name is taken when a row holds it as destination or temporary file, or a file of that
// name (or its temporary name) exists; "name(n).ext" with the first free n wins.
//
// Pausing keeps the temporary file, and every later transfer of the task continues it when the
// server confirms (see VLDownloadTransfer) that the file is the same. An HTTP error status fails
// the task. Quitting pauses running and waiting tasks and remembers them (user defaults), and the
// first activation of the next run resumes them, with the rows a run that died left running.
//
// Main thread only; the database work goes through the "common.db" queue, synchronously.
class VLDownloadManager : public VLSingleton, public VLURLProtocolDelegate {
    VL_SINGLETON(VLDownloadManager)
public:
    // The id given when the task's row could not be written.
    static constexpr quint32 InvalidTaskId = 0x7FFFFFFF;
    static constexpr int maximumConcurrentTransfers = 2;

    // Adds a task for request (its "download" mark already removed) and starts it when a transfer
    // slot is free. mimeType and textEncoding may be null; suggestedFileName is only a wish: the
    // manager cleans it and picks a free name. Returns the task id, or InvalidTaskId (then
    // nothing else happened).
    quint32 addDownloadTaskWithRequest(const QNetworkRequest &request, const QString &mimeType,
        const QString &textEncoding, qint64 expectedLength, const QString &suggestedFileName);
    // Fetches address as a download without asking anyone, in one request (with referer as its
    // Referer when given, and the shared cookies): the task is added at once, named after the
    // address, and takes the name, type and length its answer gives (Content-Disposition read by
    // VLContentDisposition) before a byte is written. The task's request keeps identifier
    // ("x-vo-request-identifier"), which its notifications carry in their request headers.
    void downloadResourceAtURLWithIdentifier(
        const QString &address, const QString &identifier, const QByteArray &referer = QByteArray());

    // A download only the web engine can fetch (blob:, data:, the answer to a POST): the engine
    // writes into temporaryPath (a path newEngineTransferPath() gave) and reports through the two
    // calls below; cancel stops it. Such a task cannot be fetched again: pausing or quitting fails
    // it, and resuming does nothing. The web view brings such downloads here once the person said
    // yes to them (VLEngineDownload).
    quint32 addEngineDownloadTask(const QUrl &url, const QString &mimeType, qint64 expectedLength,
        const QString &suggestedFileName, std::function<void()> cancel, const QString &temporaryPath);

    // What the manager may ask of a download the engine carries over http(s).
    struct EngineTransferControl {
        std::function<void()> cancel; // stops it for good; what it wrote stays in the row's file
        std::function<bool()> pause; // false when the engine cannot pause it now
        std::function<bool()> resume; // false when the engine cannot go on with it
    };
    // A page's download of an http(s) address that the engine carries: the engine's answer is the
    // download, so the server is not asked again. request holds the address and what the engine
    // sent that the row may keep (the Referer). The engine writes into partPath while it runs
    // (beside temporaryPath, which it names the file once whole, both from
    // newEngineTransferPath()); the row's temporary file in the downloads folder is the same file
    // (a second name for it, where the disk allows), so the row shows its bytes while it loads and
    // keeps them when the engine stops. Pausing and resuming go to the engine while it can; a
    // task it can no longer carry (a quit, a kill, an interruption, a pause it could not hold) is
    // continued by the manager's own transfer from the bytes kept, as any other row.
    quint32 addEngineWebDownloadTask(const QNetworkRequest &request, const QString &mimeType,
        qint64 expectedLength, const QString &suggestedFileName, EngineTransferControl control,
        const QString &temporaryPath, const QString &partPath);

    // A path nobody uses, for the engine to write a download into: in a folder of the home only the
    // user may enter (mode 0700), where every file is made private to the user as it is created
    // (mode 0600, whatever the process's umask; where the disk keeps no such rule, the folder's
    // mode still closes it). What a run that ended left there is removed when the manager is made,
    // or when the first path is asked for, whichever comes first.
    static QString newEngineTransferPath();
    void engineDownloadProgress(quint32 taskId, qint64 bytes, qint64 expectedLength);
    // code is VLDownloadTransfer::diskFullError when the engine found no room left on the disk:
    // the person hears why, as for any download (failureReason()).
    void engineDownloadFinished(
        quint32 taskId, bool succeeded, const QString &message = QString(), int code = -1);

    void cancelTask(quint32 taskId); // pause
    void resumeTask(quint32 taskId);
    void removeTask(quint32 taskId);
    // Quit: pauses running and waiting tasks and remembers them for the next activation.
    void cancelAllTask();
    // Activation: resumes what cancelAllTask remembered (in this run or the last one) and rows a
    // run that died left running or waiting.
    void resumeAllDownloadingTask();
    bool taskIsRunningAtPath(const QString &path) const;
    // Why the task last failed, in words for the person, when that is something they can act on
    // (no room left on the disk, with the folder; a sign-in the server asks for); empty otherwise,
    // and once it runs again. Kept for this run only.
    QString failureReason(quint32 taskId) const { return m_failureReasons.value(taskId).reason; }
    // The same for the task whose file is at path, and the short note of it for a list's row
    // ("Disk full: <folder>", "Sign-in needed").
    QString failureReasonAtPath(const QString &path) const;
    QString failureNoteAtPath(const QString &path) const;

    enum class RenameResult { Renamed, Unchanged, InvalidName, NameTaken, NoSuchTask, MoveFailed };
    // Renames a task's file in the Documents folder: the name (blanks trimmed) must not be empty,
    // ".", "..", hold "/", "\" or NUL, nor be taken. The file moves first; only when that worked
    // do the row and the file's origin record follow. newPath receives the path it has after.
    RenameResult renameTaskFile(quint32 taskId, const QString &newName, QString *newPath = nullptr);

    VLDownloadDelegate *delegate() const { return m_delegate; }
    void setDelegate(VLDownloadDelegate *delegate) { m_delegate = delegate; }

    // A server that asks the manager's own transfer for a sign-in (HTTP 401: a download continued
    // after a restart, where the page's sign-in is gone): the task fails with the reason in words
    // (failureReason()), and the handler, when set, is asked for the credentials of that
    // protection space (the address's host and port, the realm the server named). The answer,
    // given once (also later, from a dialog), continues the task with them; nobody keeps them
    // beyond this run, nor sends them elsewhere. tries counts the answers this task already got
    // for the space in this run (a kept credential that failed is not given again).
    using SignInAnswer = std::function<void(const QString &user, const QString &password)>;
    using SignInHandler = std::function<void(
        quint32 taskId, const QUrl &url, const QString &realm, int tries, SignInAnswer answer)>;
    void setSignInHandler(SignInHandler handler) { m_signInHandler = std::move(handler); }

    // Names, records and icons.
    static QString defaultDownloadPath();
    // The suggested name made safe for the Documents folder (never empty, never a path).
    static QString cleanFileName(const QString &suggestedFileName);
    QString suggestingFileName(const QString &suggestedFileName) const;
    // Whether name is taken (see above).
    bool checkResourceIsInTheDatabase(const QString &name) const;
    // The base with the first free counter ("base(n)"), or the base unchanged when nothing
    // in the folder starts with it. extension may be null.
    QString getPreStrLastStr(const QString &base, const QString &extension) const;
    std::optional<VLDownloadFileMsg> getDownloadFileMsgAtPath(const QString &path) const;
    QString getDownldPathFromDownldID(quint32 taskId) const; // null without a row
    // Every task, in table order (oldest first).
    QList<VLDownloadFileMsg> allDownloadFileMsgs() const;
    static QString getFileIconByFileNameSuffix(const QString &fileName);
    static QString getFileIconByMimeType(const QString &mimeType);
    static QString changeNumberToCorrectString(qint64 bytes);
    // The local time text of the rows: "yyyy-MM-dd HH:mm:ss " (one trailing blank).
    static QString dateText();

    // The stall time-out of transfers started from now on.
    void setStallTimeoutMs(int ms) { m_stallTimeoutMs = ms; }
    // The transfers queued or running, for the list and tests.
    int runningTransferCount() const;
    int waitingTransferCount() const;

    // VLURLProtocolDelegate
    void urlProtocolWillSendRequestForAuthenticationChallenge(
        VLURLProtocol *protocol, const VLAuthenticationChallengePtr &challenge) override;
    void urlProtocolDidReceiveDownloadForRequestResponse(
        VLURLProtocol *protocol, const QNetworkRequest &request, const VLURLResponse &response) override;

private:
    VLDownloadManager();
    ~VLDownloadManager() override;
    void singletonDealloc() override;

    struct Row;
    // The row with the status this run knows (see m_unsavedStatus).
    std::optional<Row> rowWithId(quint32 taskId) const;
    // The status this run knows for a row that says status.
    int knownStatus(quint32 taskId, int status) const { return m_unsavedStatus.value(taskId, status); }
    bool updateRow(quint32 taskId, const QVariantMap &values);
    void enqueueTask(VLDownloadTransfer *transfer);
    void startWaiting();
    VLDownloadTransfer *transferWithId(quint32 taskId) const;
    VLDownloadTransfer *makeTransfer(quint32 taskId, const QNetworkRequest &request, const QString &dest,
        const QString &temp, const std::optional<VLDownloadValidator> &validator, bool namedByAnswer = false);
    quint32 addTask(const QNetworkRequest &request, const QString &mimeType, const QString &textEncoding,
        qint64 expectedLength, const QString &suggestedFileName, bool namedByAnswer);
    // The answer of a task added by address names its file: the row, its file record and the
    // transfer move to that name.
    void onAnswerNamed(VLDownloadTransfer *transfer);
    void forgetTransfer(VLDownloadTransfer *transfer);
    void onStarted(VLDownloadTransfer *transfer);
    void onSizeKnown(VLDownloadTransfer *transfer);
    void onProgress(VLDownloadTransfer *transfer, qint64 bytes, qint64 total);
    void onCompleted(VLDownloadTransfer *transfer);
    void onFailed(VLDownloadTransfer *transfer, int code, const QString &message);
    void failTask(VLDownloadTransfer *transfer, int code, const QString &message);
    // Keeps (and announces) why the task whose file goes to destinationPath failed, or forgets an
    // earlier reason when code names nothing the person can act on. reasonKey is the sentence to
    // use: whether the task can be continued or must be offered again changes what they can do.
    void noteFailure(quint32 taskId, const QString &destinationPath, int code, const QString &reasonKey);
    // What a failure says to the person: on a full disk, that the disk is full (after noteFailure()).
    QString shownFailure(const QString &destinationPath, int code, const QString &message) const;
    // Moves a finished temporary file into place, private to the user (mode 0600 before it gets
    // there), and marks the row finished: the final path, or null when the move failed (the row
    // is left as it was).
    QString completeRow(const Row &row, const QString &temporaryPath);
    void stopEngineTask(quint32 taskId);
    VLDownloadTransferFacts engineFacts(quint32 taskId, bool complete, int status) const;
    void postDownloadNotificationWithRequest(const VLDownloadTransfer *transfer);
    bool isTaken(const QString &name, quint32 exceptTaskId) const;
    QString freeName(const QString &cleanName, quint32 exceptTaskId) const;
    QString freeCounterName(const QString &base, const QString &extension, quint32 exceptTaskId) const;
    QNetworkAccessManager *network();

    QSet<QString> m_currentRunningTaskPaths;
    VLDownloadDelegate *m_delegate = nullptr;
    QList<QPointer<VLDownloadTransfer>> m_running;
    QList<QPointer<VLDownloadTransfer>> m_waiting;
    std::optional<QList<quint32>> m_downloadingArray;
    struct EngineTask {
        QString dest;
        QString temp;
        QUrl url;
        std::function<void()> cancel;
        QElapsedTimer sinceProgress;
        // A web download (addEngineWebDownloadTask): the row can be continued without the engine.
        bool web = false;
        EngineTransferControl control;
        QString part; // the engine's file while it writes
        QString rowTemp; // the row's temporary file, a second name of part once linked
        bool linked = false;
        bool linkLooking = false; // a look for the engine's part is due
        bool paused = false;
        bool totalKnown = false;
        QMap<QByteArray, QByteArray> requestHeaders; // of a web download's request, for its notices
    };
    // Records the row of a download the engine carries (request encoded) and its task, to which
    // the destination (and for a web download the row's temporary file) is given.
    quint32 recordEngineTask(const QByteArray &request, const QString &suggestedFileName,
        const QString &mimeType, qint64 expectedLength, EngineTask task);
    // Gives the engine's part its second name in the downloads folder, once it exists; true once
    // there is nothing more to look for (linked, or a name it can never have).
    bool linkEnginePart(EngineTask &task);
    // Looks again for the part of the running task until it has its second name.
    void lookForEnginePart(quint32 taskId, int delayMs);
    // The task, out of the records of running ones; null when there is none.
    std::optional<EngineTask> takeEngineTask(quint32 taskId);
    // Lets the engine go (a quit, a pause it could not hold): the row keeps the bytes written, to be
    // continued by the manager's own transfer.
    void releaseWebEngineTask(quint32 taskId);
    // The sign-in a server asked the task's transfer for (see setSignInHandler).
    void askForSignIn(quint32 taskId, const QUrl &url, const QString &realm);
    // Given for one protection space: the realm on the host and port.
    struct Credential {
        QString user;
        QString password;
        QString realm;
        QString host;
        int port = -1;
        int tries = 0;
    };

    QHash<quint32, Credential> m_credentials; // this run only
    SignInHandler m_signInHandler;
    QMap<quint32, EngineTask> m_engineTasks;
    struct FailureReason {
        QString path;
        QString folder;
        QString reason;
        QString note; // failureNoteAtPath()
    };
    QHash<quint32, FailureReason> m_failureReasons;
    // The status of a task whose row could not take it (the disk under the database full): the
    // rows read as this run knows them, so a task that failed says so while its row still says
    // it runs; a later write that succeeds forgets it. The row keeps what the next run needs to
    // continue the file (a task it left running is resumed with a range request).
    QHash<quint32, int> m_unsavedStatus;
    QObject m_context; // parent of the transfers and the address probes
    int m_stallTimeoutMs = VLDownloadTransfer::defaultStallTimeoutMs;
};
