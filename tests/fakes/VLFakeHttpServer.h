#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

// One HTTP request as a fake saw it. Header names are stored in lower case.
struct VLFakeHttpRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray path; // without the query
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    // The body read as an application/x-www-form-urlencoded form.
    QUrlQuery form() const;
};

struct VLFakeHttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // How the answer travels, for fakes that misbehave on the wire. The defaults send it whole.
    int delayMs = 0; // the answer leaves this much later
    // Set: once due, the answer waits while this returns true (asked on the server's thread every
    // few milliseconds), so a test can hold an answer until it has done what it must do first.
    std::function<bool()> holdWhile;
    qint64 dropAfterBodyBytes = -1; // >= 0: the head and that many body bytes, then the connection closes
    qint64 stallAfterBodyBytes = -1; // >= 0: the head and that many body bytes, then silence until
                                     // the client gives up or the server stops
    bool closeWithoutAnswer = false; // the connection closes and nothing is sent
    qint64 throttleBytesPerSecond = 0; // > 0: the body leaves at about this rate, in slices
    bool endlessChunked = false; // the head with "Transfer-Encoding: chunked", then the body as one
                                 // chunk sent again and again while the client reads

    static VLFakeHttpResponse text(
        int status, const QByteArray &body, const QByteArray &contentType = "text/plain");
};

// Base of the in-process fakes of the maker's services: a small HTTP/1.1 server on 127.0.0.1
// with a port chosen by the system, running on a thread of its own so that a test may block
// while a request is answered. It records every request and lets a test inject a status or a
// delay for the paths that begin with a prefix. A subclass can also cut an upload off part-way
// (requestBodyLimit, requestIncomplete) and drop, stall or delay an answer (VLFakeHttpResponse).
//
// Thread use: start(), stop() and the injection calls from the test's thread; handle() and the
// route handlers run on the server's thread. The recorded requests are guarded by a mutex.
class VLFakeHttpServer {
public:
    using Handler = std::function<VLFakeHttpResponse(const VLFakeHttpRequest &)>;

    VLFakeHttpServer();
    virtual ~VLFakeHttpServer();
    VLFakeHttpServer(const VLFakeHttpServer &) = delete;
    VLFakeHttpServer &operator=(const VLFakeHttpServer &) = delete;

    // Listens on 127.0.0.1, on the given port or (0) one the system chooses. Returns false when
    // the socket cannot be opened.
    bool start(quint16 port = 0);
    void stop();
    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>", "https://..." when serving TLS

    // Before start(): serve HTTPS with this configuration (its certificate and key) instead of
    // plain HTTP.
    void setSslConfiguration(const QSslConfiguration &configuration);
    std::optional<QSslConfiguration> sslConfiguration() const { return m_ssl; }

    // Requests whose method matches (empty: any) and whose path begins with prefix go to handler.
    // The longest matching prefix wins.
    void route(const QByteArray &method, const QByteArray &pathPrefix, Handler handler);

    // The next `times` requests below prefix (-1: all of them) are answered with status and no
    // body, before any handler runs.
    void injectStatus(const QByteArray &pathPrefix, int status, int times = -1);
    // Requests below prefix are answered only after ms milliseconds.
    void injectDelay(const QByteArray &pathPrefix, int ms);
    // Connections of requests below prefix are closed without an answer.
    void injectDrop(const QByteArray &pathPrefix, int times = -1);
    void clearFaults();

    // Whether requests() keeps what arrives (on by default; a long-running fake that moves much
    // data turns it off).
    void setRecordRequests(bool record);
    QList<VLFakeHttpRequest> requests() const;
    int requestCount(const QByteArray &pathPrefix = QByteArray()) const;
    void clearRequests();

protected:
    // Answers a request that no fault took; by default the routes, else 404.
    virtual VLFakeHttpResponse handle(const VLFakeHttpRequest &request);
    // Called on the server's thread once the head of a request has arrived: a value >= 0 makes the
    // connection close after that many body bytes (an upload cut off), before any answer.
    virtual qint64 requestBodyLimit(const VLFakeHttpRequest &head);
    // Called on the server's thread with the head and the body bytes that arrived when a request's
    // connection closed before its body was complete (by the client or by requestBodyLimit).
    virtual void requestIncomplete(const VLFakeHttpRequest &partial);
    // Called on the server's thread when a request's head has arrived, and once more when its
    // exchange is over: the answer's last byte has left, or the connection closed first.
    virtual void requestOpened(const VLFakeHttpRequest &head);
    virtual void requestClosed(const VLFakeHttpRequest &head);

private:
    friend class VLFakeHttpConnection;
    struct Fault {
        QByteArray prefix;
        int status = 0;
        int delayMs = 0;
        bool drop = false;
        int times = -1;
    };
    struct Decision {
        bool drop = false;
        int delayMs = 0;
        bool answered = false;
        VLFakeHttpResponse response;
    };
    Decision decide(const VLFakeHttpRequest &request);

    struct Route {
        QByteArray method;
        QByteArray prefix;
        Handler handler;
    };

    mutable std::mutex m_mutex;
    QList<VLFakeHttpRequest> m_requests;
    QList<Route> m_routes;
    QList<Fault> m_faults;
    std::unique_ptr<QThread> m_thread;
    quint16 m_port = 0;
    bool m_record = true;
    std::optional<QSslConfiguration> m_ssl;
};
