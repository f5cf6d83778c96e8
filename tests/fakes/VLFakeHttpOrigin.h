#pragma once

#include "tests/fakes/VLFakeHttpServer.h"

#include <QByteArray>
#include <QMap>

#include <mutex>

// A plain web origin: answers GET with the files a test put in place (404 for any other path)
// and every POST with 200 and the body it received, so a test sees what was uploaded.
// put() may be called from the test's thread while the server runs.
class VLFakeHttpOrigin : public VLFakeHttpServer {
public:
    void put(const QByteArray &path, const QByteArray &body, const QByteArray &contentType = "text/plain");

protected:
    VLFakeHttpResponse handle(const VLFakeHttpRequest &request) override;

private:
    std::mutex m_filesMutex;
    QMap<QByteArray, VLFakeHttpResponse> m_files; // guarded by m_filesMutex
};
