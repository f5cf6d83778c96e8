#pragma once

#include <QString>

#include <memory>

class QTcpServer;

// A web origin whose every answer never ends: it reads the request (head and body), answers 200
// with a chunked body and then sends one more chunk every few milliseconds, for as long as the
// connection stays open; what the client does not read is not piled up behind it. The pace is
// that of a fast server across a network (about 8 MB/s), steady rather than a flood, so what a
// test measures is what the client chose to keep. setAnnouncedLength() adds a Content-Length to
// the head as well (one far beyond what will ever come).
//
// It listens on 127.0.0.1 on a port the system chooses and runs on the thread that starts it (the
// test's, whose event loop turns while the test waits for a client, or a client waits itself).
class VLFakeEndlessOrigin {
public:
    VLFakeEndlessOrigin();
    ~VLFakeEndlessOrigin();
    VLFakeEndlessOrigin(const VLFakeEndlessOrigin &) = delete;
    VLFakeEndlessOrigin &operator=(const VLFakeEndlessOrigin &) = delete;

    bool start();
    void stop();
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    // -1: no Content-Length (the default).
    void setAnnouncedLength(qint64 length) { m_announcedLength = length; }

    int requestCount() const { return m_requests; }
    void clearRequests() { m_requests = 0; }

private:
    friend class VLFakeEndlessConnection;

    std::unique_ptr<QTcpServer> m_server;
    qint64 m_announcedLength = -1;
    int m_requests = 0;
};
