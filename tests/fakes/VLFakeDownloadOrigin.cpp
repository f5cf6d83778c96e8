/*
 * Serves files for download tests, each with its own access rules and scripted faults, and a page
 * that links to each file. For a file request, requestOpened() raises the file's open count,
 * serve() decides the answer, and requestClosed() lowers the count. serve() applies the access
 * rules first, then scripted statuses, then the range, and last the drop or stall. m_filesMutex
 * guards the file table, whose counters are used up as requests are answered.
 */
#include "tests/fakes/VLFakeDownloadOrigin.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLocale>
#include <QUrl>

VLFakeDownloadOrigin::VLFakeDownloadOrigin()
{
    route("GET", "/files/", [this](const VLFakeHttpRequest &request) { return serve(request); });
    route("GET", "/page/", [this](const VLFakeHttpRequest &request) { return page(request); });
}

QString VLFakeDownloadOrigin::nameOf(const VLFakeHttpRequest &request)
{
    // Takes what follows the second slash and decodes it: "/files/a%20b.zip" and "/page/a%20b.zip"
    // both give "a b.zip".
    return QString::fromUtf8(
        QByteArray::fromPercentEncoding(request.path.mid(request.path.indexOf('/', 1) + 1)));
}

void VLFakeDownloadOrigin::setRules(const QString &name, const Rules &rules)
{
    std::lock_guard<std::mutex> lock(m_filesMutex);
    // Creates the entry if there is none, so rules can be set before the content; serve() then
    // knows the name and sends an empty body until setFile().
    m_files[name].rules = rules;
}

int VLFakeDownloadOrigin::fileRequestCount(const QString &name) const
{
    // Encoded as in the link that page() writes, so "a b.zip" is counted under "/files/a%20b.zip".
    return requestCount("/files/" + QUrl::toPercentEncoding(name));
}

void VLFakeDownloadOrigin::requestOpened(const VLFakeHttpRequest &head)
{
    if (!head.path.startsWith("/files/"))
        return;
    std::lock_guard<std::mutex> lock(m_filesMutex);
    auto it = m_files.find(nameOf(head));
    if (it != m_files.end())
        ++it->open;
}

void VLFakeDownloadOrigin::requestClosed(const VLFakeHttpRequest &head)
{
    if (!head.path.startsWith("/files/"))
        return;
    std::lock_guard<std::mutex> lock(m_filesMutex);
    auto it = m_files.find(nameOf(head));
    // Has to mirror requestOpened(), with the same path test and name, or the count that
    // oneConnection relies on would drift.
    if (it != m_files.end())
        --it->open;
}

VLFakeHttpResponse VLFakeDownloadOrigin::page(const VLFakeHttpRequest &request)
{
    const QString name = nameOf(request);
    Rules rules;
    {
        std::lock_guard<std::mutex> lock(m_filesMutex);
        // Copied so that the page is built without the lock. A name that has no entry gets default
        // rules and still a page.
        rules = m_files.value(name).rules;
    }
    if (!rules.basicCredentials.isEmpty()
        && request.header("authorization") != "Basic " + rules.basicCredentials.toBase64()) {
        VLFakeHttpResponse r = VLFakeHttpResponse::text(401, "sign in", "text/html");
        r.headers.append({ "WWW-Authenticate", QByteArray("Basic realm=\"") + realm + '"' });
        return r;
    }
    return VLFakeHttpResponse::text(200,
        "<!DOCTYPE html><html><head><title>Files</title></head><body style=\"margin:0\"><a id=\"file\" "
        "href=\"/files/"
            + QUrl::toPercentEncoding(name) + '"' + (rules.linkInNewWindow ? " target=\"_blank\"" : "")
            + " style=\"display:block;position:fixed;left:0;top:0;width:100%;height:100%\">file</a></body></"
              "html>",
        "text/html; charset=utf-8");
}

void VLFakeDownloadOrigin::setFile(const QString &name, const QByteArray &content)
{
    std::lock_guard<std::mutex> lock(m_filesMutex);
    File &file = m_files[name];
    file.content = content;
    // Raised by every call for any file, so setting the same content again still gives a new ETag
    // and a Last-Modified one minute later. At version 3 the tag ends in "-3" and the time is
    // 00:03:00.
    ++m_version;
    file.etag = '"' + QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().left(16) + '-'
        + QByteArray::number(m_version) + '"';
    const QDateTime when = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(m_version * 60);
    // HTTP dates need English day and month names, which the C locale gives whatever the system's
    // language is.
    file.lastModified
        = QLocale::c().toString(when, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

void VLFakeDownloadOrigin::setFaults(const QString &name, const Faults &faults)
{
    std::lock_guard<std::mutex> lock(m_filesMutex);
    m_files[name].faults = faults;
}

QByteArray VLFakeDownloadOrigin::etagOf(const QString &name) const
{
    std::lock_guard<std::mutex> lock(m_filesMutex);
    return m_files.value(name).etag;
}

VLFakeHttpResponse VLFakeDownloadOrigin::serve(const VLFakeHttpRequest &request)
{
    const QString name = nameOf(request);
    std::lock_guard<std::mutex> lock(m_filesMutex);
    auto it = m_files.find(name);
    if (it == m_files.end())
        return VLFakeHttpResponse::text(404, "no such file");
    File &file = *it;
    Faults &faults = file.faults;
    const Rules &rules = file.rules;
    const auto refused = [&rules](VLFakeHttpResponse r) {
        r.delayMs = rules.headDelayMs;
        return r;
    };
    if (!rules.basicCredentials.isEmpty()
        && request.header("authorization") != "Basic " + rules.basicCredentials.toBase64()) {
        VLFakeHttpResponse r = VLFakeHttpResponse::text(401, "sign in");
        r.headers.append({ "WWW-Authenticate", QByteArray("Basic realm=\"") + realm + '"' });
        return refused(r);
    }
    if (!rules.refererPrefix.isEmpty() && !request.header("referer").startsWith(rules.refererPrefix))
        return refused(VLFakeHttpResponse::text(403, "only from our pages"));
    // The request being answered is already in the count, so more than 1 means that another one is
    // open.
    if (rules.oneConnection && file.open > 1)
        return refused(VLFakeHttpResponse::text(503, "one at a time"));
    // served grows only at the end of this method, so refusals, scripted statuses and 416 answers
    // do not use up the link.
    if (rules.once && file.served > 0)
        return refused(VLFakeHttpResponse::text(410, "this link was used"));
    if (!faults.nextStatuses.isEmpty()) {
        // Each request that passes the rules takes one status off the list; normal answers resume
        // when it is empty.
        const int status = faults.nextStatuses.takeFirst();
        VLFakeHttpResponse r = VLFakeHttpResponse::text(status, "error page " + QByteArray::number(status));
        if (status == 416)
            r.headers.append(QPair<QByteArray, QByteArray>(
                "Content-Range", "bytes */" + QByteArray::number(file.content.size())));
        return r;
    }
    VLFakeHttpResponse r;
    r.headers.append(QPair<QByteArray, QByteArray>("Content-Type", "application/octet-stream"));
    r.headers.append(QPair<QByteArray, QByteArray>(
        "Content-Disposition", "attachment; filename=\"" + name.toUtf8() + '"'));
    r.headers.append(QPair<QByteArray, QByteArray>("Accept-Ranges", "bytes"));
    if (faults.sendValidators) {
        r.headers.append(QPair<QByteArray, QByteArray>("ETag", file.etag));
        r.headers.append(QPair<QByteArray, QByteArray>("Last-Modified", file.lastModified));
    }
    const qint64 size = file.content.size();
    qint64 from = 0;
    const QByteArray range = request.header("range").trimmed();
    // Only the open-ended form is honoured: "bytes=100-" gives 100, while "bytes=0-99" gets the
    // whole file.
    if (!faults.ignoreRange && range.startsWith("bytes=") && range.endsWith('-')) {
        const QByteArray ifRange = request.header("if-range");
        // If the client's validator no longer matches, from stays 0 and the whole file is sent, so
        // that old and new bytes are not joined.
        const bool same = ifRange.isEmpty() || ifRange == file.etag || ifRange == file.lastModified;
        bool ok = false;
        const qint64 first = range.mid(6, range.size() - 7).toLongLong(&ok);
        if (ok && same) {
            // An empty file also ends here, since even "bytes=0-" starts at its size.
            if (first >= size) {
                r.status = 416;
                r.headers.append(
                    QPair<QByteArray, QByteArray>("Content-Range", "bytes */" + QByteArray::number(size)));
                return r;
            }
            from = first;
        }
    }
    // With 1000 bytes and "bytes=400-" the header reads "bytes 400-999/1000" and the body has 600
    // bytes. "bytes=0-" is answered like a request without a range.
    if (from > 0) {
        r.status = 206;
        r.headers.append(QPair<QByteArray, QByteArray>("Content-Range",
            "bytes " + QByteArray::number(from) + '-' + QByteArray::number(size - 1) + '/'
                + QByteArray::number(size)));
    }
    r.body = file.content.mid(from);
    // Drops are used up before stalls: with dropTimes 2 and stallTimes 1, two answers are dropped
    // and the third stalls.
    if (faults.dropTimes > 0) {
        --faults.dropTimes;
        r.dropAfterBodyBytes = faults.dropAfterBytes;
    } else if (faults.stallTimes > 0) {
        --faults.stallTimes;
        r.stallAfterBodyBytes = faults.stallAfterBytes;
    }
    r.throttleBytesPerSecond = faults.throttleBytesPerSecond;
    r.delayMs = rules.headDelayMs;
    ++file.served;
    return r;
}
