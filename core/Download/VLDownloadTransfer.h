#pragma once

#include "core/Security/VLURLResponse.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// What a later transfer of the same file needs to continue it: the first answer's validator
// (its ETag, else its Last-Modified) and the total length that answer announced.
struct VLDownloadValidator {
    QByteArray etag;
    QByteArray lastModified;
    qint64 total = -1;

    QByteArray ifRange() const { return etag.isEmpty() ? lastModified : etag; }
    bool isUsable() const { return !ifRange().isEmpty() && total > 0; }
};

// The facts of one transfer that observers of the download notification read; a copy, so it may
// outlive the transfer.
struct VLDownloadTransferFacts {
    quint32 taskId = 0;
    bool complete = false;
    QString destinationPath;
    QMap<QByteArray, QByteArray> requestHeaders;
    int responseStatusCode = 0;
};

// One HTTP transfer of a download into its temporary file, on the caller's network manager.
//
// A transfer that may resume and finds bytes in its temporary file asks only for the rest
// ("Range" from the file's size, "If-Range" with the validator) and appends only to a 206 answer
// whose Content-Range starts at that size and whose total is the validator's; any other answer
// (200, 416, another range) starts the file again from zero, so bytes of two versions never mix.
// A file begun without a validator (the engine carried its first answer, whose headers it does
// not tell) is continued by overlap once allowed (setOverlapResume): the request asks from a little
// before the end of the kept bytes, without "If-Range", and only a 206 answer that starts there,
// whose total is the one known (when known), and whose first bytes equal the kept bytes they
// overlap continues the file; its validator then serves the next continuation. Anything else
// starts the file again from zero.
// An HTTP error status (>= 400) fails the transfer before a byte is written, so the temporary file
// keeps what it held; a 401 tells the realm the server named (authenticationRealm()). The time-out is a stall
// time-out: the transfer fails when no byte arrived for that long, however long the whole transfer takes.
// Redirects are followed under the rule of every door (VLServiceRequest::redirectRefusal() with a page's
// policy: at most 20 hops, never from https to plain http); a refused hop fails the transfer with
// redirectRefusedError and the reason in words for the person.
//
// The body never makes the main thread wait for the disk or copy an unbounded amount at once: the
// answer's read buffer holds at most readBufferBytes (the connection waits while it is full), one
// event reads at most that much, and the temporary file is opened, written and closed on a
// background queue shared by every download, in the order asked. When the disk falls behind by
// more than writesInFlightBytes, reading pauses until the writes catch up (that wait is not a
// stall of the network).
//
// Signals, in order: started, answerNamed (for a transfer named by its answer), sizeKnown (the head
// of the answer), progress (at most ten times a
// second, and once with the final count), then exactly one of completed (the temporary file holds
// the whole body) or failed, each once the file holds every byte read. After cancel() none comes;
// the bytes read before it still reach the file, ahead of any later transfer's use of that file.
// Main thread (the network manager's).
class VLDownloadTransfer : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultStallTimeoutMs = 30000;
    // The code of failed() when the temporary file could not be written for want of room on the
    // disk.
    static constexpr int diskFullError = -2;
    // The code of failed() when the answer sent the transfer on where the rule refuses.
    static constexpr int redirectRefusedError = -3;
    // The most the answer buffers and one event reads.
    static constexpr qint64 readBufferBytes = 1024 * 1024;
    // The most handed to the disk and not yet written before reading pauses.
    static constexpr qint64 writesInFlightBytes = 8 * 1024 * 1024;

    VLDownloadTransfer(quint32 taskId, const QNetworkRequest &request, const QString &destinationPath,
        const QString &temporaryPath, QObject *parent = nullptr);
    ~VLDownloadTransfer() override;

    // The code of failed() for a server's 401.
    static constexpr int signInRequiredError = 401;
    // The most bytes a continuation by overlap asks for again.
    static constexpr qint64 overlapBytes = 64 * 1024;

    // Allows continuing the temporary file; without it the file starts from zero.
    void setResumeValidator(const VLDownloadValidator &validator);
    // Allows continuing the temporary file by overlap when no validator allows it; total is the
    // file's whole length when known, else -1.
    void setOverlapResume(qint64 total);
    // Sent as HTTP Basic credentials with the requests of this transfer to that host and port
    // (port -1: the scheme's own), never to another a redirect leads to; never stored.
    void setCredentials(const QString &user, const QString &password, const QString &host, int port);
    void setStallTimeoutMs(int ms) { m_stallTimeoutMs = ms; }
    // The first answer with a body names the file (an address alone, whose head nobody has read
    // yet): answerNamed() comes with its head, before a byte is written, and its receiver may
    // move the file (setPaths) then.
    void setNamedByItsAnswer() { m_namedByAnswer = true; }
    void setPaths(const QString &destinationPath, const QString &temporaryPath);
    // The head of the answer that named the file (answerNamed()).
    VLURLResponse namingResponse() const { return m_namingResponse; }

    void start(QNetworkAccessManager *manager);
    // Stops without a further signal; the temporary file keeps its bytes.
    void cancel();

    quint32 taskId() const { return m_taskId; }
    QString destinationPath() const { return m_destinationPath; }
    QString temporaryPath() const { return m_temporaryPath; }
    QNetworkRequest request() const { return m_request; }
    bool isStarted() const { return m_started; }
    bool isComplete() const { return m_complete; }
    int responseStatusCode() const { return m_statusCode; }
    // Bytes kept from an earlier transfer, and this answer's own body length (-1 when not given).
    qint64 partialSize() const { return m_partial; }
    qint64 contentLength() const { return m_contentLength; }
    qint64 bytesReceived() const { return m_partial + m_received; }
    // The expected total with the kept part, or -1 while unknown.
    qint64 expectedTotal() const { return m_contentLength < 0 ? -1 : m_partial + m_contentLength; }
    // The validator of the answer that began the file (the one given when it was continued).
    VLDownloadValidator validator() const { return m_validator; }
    // Whether this transfer started the file again from zero (so the validator is new).
    bool startedFromZero() const { return m_partial == 0; }
    // Whether validator() is new: the file started again, or a continuation by overlap learned it.
    bool hasNewValidator() const { return startedFromZero() || m_learnedValidator; }
    // The realm of a 401 answer's Basic challenge (empty when it named none).
    QString authenticationRealm() const { return m_realm; }
    VLDownloadTransferFacts facts() const;

signals:
    void started();
    // Before sizeKnown, once, for a transfer named by its answer.
    void answerNamed();
    void sizeKnown();
    void progress(qint64 bytesReceived, qint64 expectedTotal);
    void completed();
    void failed(int code, const QString &message);

private:
    // The temporary file of one answer, used only on the file queue.
    struct Sink;
    // What a file operation on the queue found.
    struct Outcome {
        bool ok = true;
        int code = 0; // failed()'s code when !ok
        QString message;
        qint64 bytes = 0; // written, or the file's size
    };
    using Answer = std::function<void(const Outcome &)>;

    // Asks from `from`, or with overlap > 0 from overlap bytes before it (a continuation by overlap).
    void send(qint64 from, qint64 overlap = 0);
    void onMetaData();
    void onFinished();
    // Reads at most readBufferBytes of the body and hands them to the file; once the answer has
    // ended and every byte was read, closes the file and ends the transfer.
    void readBody();
    void scheduleRead();
    void finishBody();
    void checkStall();
    void restartFromZero();
    // Sends the transfer on to `to`, or fails it when the rule refuses the hop.
    void followRedirect(const QUrl &from, const QUrl &to);
    // Stops the transfer; failed() follows once the file holds what was read.
    void fail(int code, const QString &message);
    void signalFailed(int code, const QString &message);
    void dropReply();
    void emitProgress(bool force);
    // Runs work with the sink on the file queue; answer (may be empty) on the main thread, while
    // this transfer lives and the sink is still its own.
    void onFile(const std::shared_ptr<Sink> &sink, std::function<Outcome(Sink &)> work, Answer answer);
    void closeFile(const std::shared_ptr<Sink> &sink, Answer answer);

    quint32 m_taskId;
    QNetworkRequest m_request;
    QString m_destinationPath;
    QString m_temporaryPath;
    VLDownloadValidator m_validator;
    bool m_mayResume = false;
    bool m_mayOverlap = false;
    bool m_learnedValidator = false;
    bool m_namedByAnswer = false;
    VLURLResponse m_namingResponse;
    qint64 m_overlap = 0; // of the current request
    QByteArray m_authorization;
    QString m_authorizationHost;
    int m_authorizationPort = -1;
    QString m_realm;
    int m_stallTimeoutMs = defaultStallTimeoutMs;

    QPointer<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<Sink> m_sink; // the file of the current answer; null before its head
    qint64 m_inFlight = 0; // handed to the file queue, not yet written
    bool m_readScheduled = false;
    bool m_replyFinished = false; // the answer ended; its rest may still wait to be read
    QTimer m_stallTimer;
    QElapsedTimer m_sinceLastByte;
    QElapsedTimer m_sinceProgress;
    qint64 m_partial = 0;
    qint64 m_askedFrom = 0;
    QUrl m_hop; // where the redirects followed lead; empty before the first
    int m_hops = 0; // redirects followed
    qint64 m_received = 0;
    qint64 m_contentLength = -1;
    int m_statusCode = 0;
    bool m_started = false;
    bool m_headSeen = false;
    bool m_restarted = false;
    bool m_complete = false;
    bool m_ended = false; // takes no more from the network
    bool m_ending = false; // the end (completed or failed) is on its way or told
    bool m_signalled = false; // completed or failed was emitted, or cancel() came
};
