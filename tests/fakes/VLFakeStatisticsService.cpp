/*
 * Receives usage uploads and online pings, checks their form and records both, so that a test can
 * read back what a client sent. An upload passes through a chain of steps: multipart body, zip
 * archive, entry name, JSON lines; the first problem found stops the chain and is stored with the
 * record. A ping is parsed from its raw target, and its digest and key order are noted without
 * affecting the answer. The handlers add their record before they choose the answer, so requests
 * answered with a failure show up in uploads() and pings() as well.
 */
#include "tests/fakes/VLFakeStatisticsService.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUrl>

#include <unzip.h>

namespace {

// Compared as a whole list, so a missing, extra, repeated or misplaced key makes keysInOrder
// false. kLineKeys below is a plain set of allowed names, with no order.
const QStringList kPingKeys { "d", "cv", "l", "lc", "pn", "sv", "vrf" };
const QStringList kLineKeys { "dateRange", "m", "n", "o", "p", "q", "r", "u", "num", "v" };

// Takes the text after "boundary=", with or without quotes, up to a quote or semicolon: both
// boundary=abc and boundary="abc" give abc. With no match the result is empty, which
// multipartParts() reports as an error.
QByteArray boundaryOf(const QByteArray &contentType)
{
    static const QRegularExpression pattern(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(contentType));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

// A parameter of a Content-Disposition header ("name", "filename"); null when absent.
QString dispositionParameter(const QByteArray &headers, const QString &name)
{
    // The name must follow the start, a semicolon or white space; otherwise looking for name="..."
    // would also match the tail of filename="...".
    const QRegularExpression pattern(QStringLiteral("(?:^|[;\\s])%1=\"([^\"]*)\"").arg(name));
    for (const QByteArray &line : headers.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.toLower().startsWith("content-disposition:"))
            continue;
        // 20 is the length of "content-disposition:", so the pattern sees only what follows the
        // colon.
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(trimmed.mid(20)));
        if (match.hasMatch())
            return match.captured(1);
    }
    return QString();
}

// Reads the archive's JSON lines; a problem text when one is not a well-formed line.
QString readLines(const QByteArray &text, QList<QJsonObject> *lines)
{
    // An empty text is accepted and yields no lines.
    if (!text.isEmpty() && !text.endsWith('\n'))
        return QStringLiteral("the last line has no line end");
    QList<QByteArray> rows = text.split('\n');
    // Because the text ends in a line end, split() leaves an empty last element: "a\nb\n" gives
    // "a", "b" and "". An empty row elsewhere is kept and fails as no JSON object.
    rows.removeLast();
    for (const QByteArray &row : rows) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(row, &error);
        if (!document.isObject())
            return QStringLiteral("a line is no JSON object: ") + QString::fromUtf8(row);
        const QJsonObject line = document.object();
        for (const QString &key : line.keys()) {
            if (!kLineKeys.contains(key))
                return QStringLiteral("unknown key ") + key;
        }
        // Lines read before a bad one stay in the list, so a rejected upload can still show its
        // first lines.
        lines->append(line);
    }
    return QString();
}

} // namespace

// Returns the first match when a key is repeated, and a null string when it is absent.
QString VLFakeStatisticsService::Ping::value(const QString &key) const
{
    for (const auto &item : query) {
        if (item.first == key)
            return item.second;
    }
    return QString();
}

VLFakeStatisticsService::VLFakeStatisticsService()
{
    route("POST", "/ios/ueip/", [this](const VLFakeHttpRequest &request) { return upload(request); });
    for (const char *path : { "/ios/ipad_browser/online", "/ios/iphone_browser/online" })
        route("GET", path, [this](const VLFakeHttpRequest &request) { return ping(request); });
}

void VLFakeStatisticsService::setVerificationText(const QString &text)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_verificationText = text;
}

void VLFakeStatisticsService::setUploadAnswer(Answer answer)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_uploadAnswer = answer;
}

void VLFakeStatisticsService::setPingAnswer(Answer answer)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_pingAnswer = answer;
}

QList<VLFakeStatisticsService::Upload> VLFakeStatisticsService::uploads() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_uploads;
}

QList<VLFakeStatisticsService::Ping> VLFakeStatisticsService::pings() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_pings;
}

VLFakeHttpResponse VLFakeStatisticsService::answer(Answer answer)
{
    VLFakeHttpResponse response = VLFakeHttpResponse::text(answer == Answer::Ok ? 200 : 500, "OK");
    // NoAnswer also gets status 500 above; this flag is what sets it apart from ServerError.
    response.closeWithoutAnswer = answer == Answer::NoAnswer;
    return response;
}

// Walks the body from delimiter to delimiter and cuts each part at its first blank line. Any break
// in the structure returns an empty list with *error set, dropping the parts already found.
QList<QPair<QByteArray, QByteArray>> VLFakeStatisticsService::multipartParts(
    const QByteArray &body, const QByteArray &boundary, QString *error)
{
    QList<QPair<QByteArray, QByteArray>> parts;
    const QByteArray delimiter = "--" + boundary;
    if (boundary.isEmpty() || !body.startsWith(delimiter + "\r\n")) {
        *error = QStringLiteral("the body does not open with the boundary");
        return {};
    }
    // Skips the opening delimiter and its line end: boundary "B" gives "--B", so the first part's
    // headers start at 5.
    qsizetype pos = delimiter.size() + 2;
    for (;;) {
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        // The line end before a delimiter belongs to the delimiter, not to the part's bytes.
        // Searching from headEnd + 4 lets an empty part match at once, with length 0.
        const qsizetype next = headEnd < 0 ? -1 : body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (next < 0) {
            *error = QStringLiteral("a part does not end");
            return {};
        }
        parts.append({ body.mid(pos, headEnd - pos), body.mid(headEnd + 4, next - headEnd - 4) });
        pos = next + 2 + delimiter.size();
        // The closing "--" and line end must be the very last bytes; text after them is an error.
        if (body.mid(pos) == "--\r\n")
            return parts;
        if (body.mid(pos, 2) != "\r\n") {
            *error = QStringLiteral("the body does not close with the boundary");
            return {};
        }
        pos += 2;
    }
}

// Stores the bytes in a temporary file, since unzOpen64 opens an archive by path, then reads every
// entry in turn. *error must be empty on entry, because the end of the method uses it to tell
// success from failure.
QList<QPair<QString, QByteArray>> VLFakeStatisticsService::unzip(const QByteArray &zip, QString *error)
{
    QTemporaryFile file;
    if (!file.open() || file.write(zip) != zip.size() || !file.flush()) {
        *error = QStringLiteral("the archive could not be stored");
        return {};
    }
    unzFile archive = unzOpen64(QFile::encodeName(file.fileName()).constData());
    if (!archive) {
        *error = QStringLiteral("no zip archive");
        return {};
    }
    QList<QPair<QString, QByteArray>> entries;
    int rc = unzGoToFirstFile(archive);
    while (rc == UNZ_OK) {
        // Zero-filled and passed with one byte less than its size, so the name is always
        // terminated, even when it is cut short.
        char name[512] = {};
        unz_file_info64 info {};
        if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK
            || info.compression_method != Z_DEFLATED || unzOpenCurrentFile(archive) != UNZ_OK) {
            *error = QStringLiteral("an entry that is not deflated or cannot be read");
            break;
        }
        QByteArray bytes;
        char buffer[4096];
        int read = 0;
        // A result of 0 ends the entry and a negative one is a read error. The error is examined
        // only after the close below, so the entry is closed in either case.
        while ((read = unzReadCurrentFile(archive, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, read);
        // Closing checks the entry's CRC.
        if (unzCloseCurrentFile(archive) != UNZ_OK || read < 0) {
            *error = QStringLiteral("an entry is damaged");
            break;
        }
        entries.append({ QString::fromUtf8(name), bytes });
        rc = unzGoToNextFile(archive);
    }
    unzClose(archive);
    // Leaving the loop early keeps rc at UNZ_OK but has already set an error, and that first
    // message is kept. Without one, the walk must have stopped at the end of the list.
    if (error->isEmpty() && rc != UNZ_END_OF_LIST_OF_FILE)
        *error = QStringLiteral("the archive's directory is damaged");
    return error->isEmpty() ? entries : QList<QPair<QString, QByteArray>>();
}

// Each step runs only while problem is empty, so the recorded text names the earliest failure. A
// file name that does not match the pattern is merely noted in fileNameMatches and does not cause
// a 400.
VLFakeHttpResponse VLFakeStatisticsService::upload(const VLFakeHttpRequest &request)
{
    // Device and version must not be empty, while the three fields after the 0 may be. Single
    // underscores inside these fields do not match, and the 36-character field is checked for its
    // characters, not for where the hyphens stand.
    static const QRegularExpression namePattern(
        QStringLiteral("^[^_]+__[^_]+__0__[^_]*__[^_]*__[^_]*__[0-9A-Fa-f-]{36}__\\d{8}\\.zip$"));
    Upload upload;
    upload.path = request.path;
    QString problem;
    const QList<QPair<QByteArray, QByteArray>> parts
        = multipartParts(request.body, boundaryOf(request.header("Content-Type")), &problem);
    if (problem.isEmpty()
        && (parts.size() != 1 || dispositionParameter(parts.first().first, "name") != "file"))
        problem = QStringLiteral("not exactly one part named \"file\"");
    if (problem.isEmpty()) {
        upload.fileName = dispositionParameter(parts.first().first, "filename");
        upload.fileNameMatches = namePattern.match(upload.fileName).hasMatch();
        const QList<QPair<QString, QByteArray>> entries = unzip(parts.first().second, &problem);
        for (const auto &entry : entries)
            upload.entryNames << entry.first;
        if (problem.isEmpty() && upload.entryNames != QStringList { QStringLiteral("uistatistics.txt") })
            problem = QStringLiteral("the archive does not hold exactly \"uistatistics.txt\"");
        // The entry name check above ensures that there is exactly one entry, so first() has
        // something to return.
        if (problem.isEmpty())
            problem = readLines(entries.first().second, &upload.lines);
    }
    upload.problem = problem;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_uploads.append(upload);
    // A malformed upload gets 400 whatever setUploadAnswer() chose; the chosen answer applies to
    // well-formed ones.
    if (!problem.isEmpty())
        return VLFakeHttpResponse::text(400, problem.toUtf8());
    return answer(m_uploadAnswer);
}

VLFakeHttpResponse VLFakeStatisticsService::ping(const VLFakeHttpRequest &request)
{
    Ping ping;
    ping.path = request.path;
    ping.target = request.target;
    QStringList keys;
    // Splits the raw target instead of using the parsed query, which keeps the keys in the order
    // sent. Percent decoding comes after the split, so an encoded "&" or "=" stays inside its
    // value; a "+" is left as it is.
    const QByteArray query = request.target.mid(request.target.indexOf('?') + 1);
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QString key = QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(equals)));
        ping.query.append({ key, QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(equals + 1))) });
        keys << key;
    }
    ping.keysInOrder = keys == kPingKeys;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // For "/ios/ipad_browser/online?d=1&cv=2&vrf=X" the signed part ends after "cv=2". Without
    // "&vrf=" digestMatches stays false.
    const qsizetype signedEnd = request.target.indexOf("&vrf=");
    if (signedEnd >= 0) {
        // The target carries no scheme, so it is taken from baseUrl(); the host is the one the
        // client named in its header. Decoding any of this first would change the digest.
        const QByteArray signedText = (baseUrl().startsWith(QStringLiteral("https")) ? "https://" : "http://")
            + request.header("Host") + request.target.left(signedEnd) + m_verificationText.toUtf8();
        ping.digestMatches = QCryptographicHash::hash(signedText, QCryptographicHash::Md5).toHex().toUpper()
            == ping.value("vrf");
    }
    m_pings.append(ping);
    return answer(m_pingAnswer);
}
