/*
 * Serves a map from path to ready-made response: put replaces the answer for a path, and handle
 * copies it out under the same mutex, because the test's thread and the server's thread both reach
 * the map.
 */
#include "tests/fakes/VLFakeHttpOrigin.h"

void VLFakeHttpOrigin::put(const QByteArray &path, const QByteArray &body, const QByteArray &contentType)
{
    std::lock_guard<std::mutex> lock(m_filesMutex);
    m_files.insert(path, VLFakeHttpResponse::text(200, body, contentType));
}

VLFakeHttpResponse VLFakeHttpOrigin::handle(const VLFakeHttpRequest &request)
{
    if (request.method == "POST")
        return VLFakeHttpResponse::text(200, request.body, "application/octet-stream");
    std::lock_guard<std::mutex> lock(m_filesMutex);
    const auto file = m_files.constFind(request.path);
    if (file == m_files.cend())
        return VLFakeHttpResponse::text(404, "not found");
    return *file;
}
