/*
 * Builds an update document, a tile list, small pages and icons in memory and serves them over
 * HTTP. The setters change state under m_stateMutex, and handle() reads it under the same mutex on
 * the server's thread: the icon and update paths follow their scripted answers, and other paths
 * are looked up in m_files. Text keeps its "{base}" marks until it is sent, because the port is
 * known only once the server listens. The mutex is not recursive, so setFile() and
 * updateDocument(), which lock it themselves, must be called without it.
 */
#include "tests/fakes/VLFakeQuickDialService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <zlib.h>

namespace {

// Escapes the quotes, ampersands and angle brackets that would break an XML attribute. Braces pass
// unchanged, so "{base}" survives for expand().
QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// Lays out one PNG chunk: big-endian length, four-letter type, data, checksum. The length counts
// the data alone while the checksum covers type and data, so an empty IEND chunk has length 0 and
// takes 12 bytes.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk;
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    chunk.append(length, 4);
    const QByteArray body = QByteArray(type, 4) + data;
    chunk.append(body);
    char crc[4];
    qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), crc);
    chunk.append(crc, 4);
    return chunk;
}

const char *const kTileNames[]
    = { "News", "Mail", "Maps", "Video", "Music", "Weather", "Shopping", "Travel" };
// Matched to kTileNames by index; the constructor's loop runs over eight entries, so both tables
// and that bound must change together.
const quint32 kTileColours[]
    = { 0xd9534f, 0x428bca, 0x5cb85c, 0xf0ad4e, 0x9b59b6, 0x1abc9c, 0xe67e22, 0x34495e };

} // namespace

VLFakeQuickDialService::VLFakeQuickDialService()
{
    m_resources = { { QStringLiteral("quickdial"), 1, QStringLiteral("{base}/res/quickdial.xml") },
        { QStringLiteral("topsites"), 1, QStringLiteral("{base}/res/topsites.json") } };
    m_versions = {
        { QStringLiteral("browser"), 1, QStringLiteral("true"), true, QStringLiteral("{base}/site/new") },
        { QStringLiteral("message"), 1, QStringLiteral("true"), true, QStringLiteral("{base}/msg/new.txt") }
    };
    QList<Tile> tiles;
    for (int i = 0; i < 8; ++i) {
        const QString name = QString::fromLatin1(kTileNames[i]);
        const QString stem = name.toLower();
        tiles.append(
            { name, QStringLiteral("{base}/site/") + stem, QStringLiteral("{base}/icons/") + stem + ".png" });
        setFile(QStringLiteral("/icons/") + stem + ".png", solidPng(200, 150, kTileColours[i]), "image/png");
        // The padding keeps leading zeros in the colour: 0x00ff00 prints as "ff00" and becomes
        // "00ff00".
        setFile(QStringLiteral("/site/") + stem,
            "<html><head><title>" + name.toUtf8() + "</title></head><body style='background:#"
                + QByteArray::number(kTileColours[i], 16).rightJustified(6, '0') + "'><h1>" + name.toUtf8()
                + "</h1></body></html>",
            "text/html");
    }
    setTiles(tiles);
    setFile(QStringLiteral("/res/topsites.json"),
        R"({"topsites": [{"url": "{base}/site/news", "title": "News", "keywords": "news"}]})",
        "application/json");
    setFile(QStringLiteral("/msg/new.txt"), "A new version is ready.");
    setFile(QStringLiteral("/site/new"),
        "<html><head><title>New version</title></head><body>New</body></html>", "text/html");
}

void VLFakeQuickDialService::setResources(const QList<ResourceItem> &items)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_resources = items;
}

void VLFakeQuickDialService::setVersions(const QList<VersionItem> &items)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_versions = items;
}

// Takes no lock of its own, as setFile() locks when it stores the finished text; holding the mutex
// here would deadlock.
void VLFakeQuickDialService::setTiles(const QList<Tile> &tiles)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quickdial>\n";
    for (const Tile &tile : tiles)
        xml += "  <item title=\"" + escaped(tile.title) + "\" url=\"" + escaped(tile.url) + "\" iconurl=\""
            + escaped(tile.iconurl) + "\"/>\n";
    xml += "</quickdial>\n";
    setFile(QStringLiteral("/res/quickdial.xml"), xml, "text/xml");
}

void VLFakeQuickDialService::setFile(
    const QString &path, const QByteArray &bytes, const QByteArray &contentType)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Only a null array removes the entry. An empty but non-null one, such as QByteArray(""), is
    // stored and answered with 200 and no body.
    if (bytes.isNull())
        m_files.remove(path);
    else
        m_files.insert(path, { bytes, contentType });
}

void VLFakeQuickDialService::setUpdateAnswer(UpdateAnswer answer)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_answer = answer;
}

void VLFakeQuickDialService::setRisingVersions(bool rising)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_rising = rising;
}

void VLFakeQuickDialService::setFavIconAnswer(FavIconAnswer answer, quint32 rgb)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_favIconAnswer = answer;
    m_favIconColour = rgb;
}

int VLFakeQuickDialService::loadFolder(const QString &folder)
{
    int read = 0;
    // Subfolders are not entered. A file that cannot be opened is skipped and left out of the
    // count.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo &entry : entries) {
        QFile file(entry.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray type = entry.suffix() == QLatin1String("png") ? "image/png" : "text/plain";
        // A file named like a built-in resource replaces it, so a "quickdial.xml" in the folder
        // takes the place of the default tiles.
        setFile(QStringLiteral("/res/") + entry.fileName(), file.readAll(), type);
        ++read;
    }
    return read;
}

// Adds the call number to each resource version when versions rise: version 1 at call 3 is sent as
// 4. Version items keep their numbers.
QByteArray VLFakeQuickDialService::updateDocument(int call) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update>\n  <resource>\n";
    for (const ResourceItem &item : m_resources)
        xml += "    <item name=\"" + escaped(item.name) + "\" version=\""
            + QByteArray::number(item.version + (m_rising ? call : 0)) + "\" url=\"" + escaped(item.url)
            + "\"/>\n";
    xml += "  </resource>\n  <version>\n";
    for (const VersionItem &item : m_versions) {
        xml += "    <item name=\"" + escaped(item.name) + "\" version=\"" + QByteArray::number(item.version)
            + "\"";
        if (item.hasAutoupdate)
            xml += " autoupdate=\"" + escaped(item.autoupdate) + "\"";
        xml += " url=\"" + escaped(item.url) + "\"/>\n";
    }
    xml += "  </version>\n</update>\n";
    // One pass over the whole document fills in the base address for both lists. expand() takes no
    // lock, so it can run while the mutex is held.
    return expand(xml);
}

QByteArray VLFakeQuickDialService::expand(const QByteArray &bytes) const
{
    QByteArray out = bytes;
    return out.replace("{base}", baseUrl().toUtf8());
}

QByteArray VLFakeQuickDialService::solidPng(int width, int height, quint32 rgb)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    // The bytes left at zero after the two set below select deflate, the standard filters and no
    // interlacing.
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // truecolour
    // Each PNG row starts with a filter byte, left at 0 for no filter, followed by three bytes a
    // pixel. A width of 200 gives 601 bytes, and the colours start at index 1.
    QByteArray row(1 + 3 * width, '\0');
    for (int x = 0; x < width; ++x) {
        row[1 + 3 * x] = char((rgb >> 16) & 0xff);
        row[2 + 3 * x] = char((rgb >> 8) & 0xff);
        row[3 + 3 * x] = char(rgb & 0xff);
    }
    const QByteArray raw = row.repeated(height);
    // compressBound() gives the worst case for the buffer; compress() then overwrites packedSize
    // with the length really used, and the array is cut to it.
    uLongf packedSize = compressBound(uLong(raw.size()));
    QByteArray packed(int(packedSize), '\0');
    compress(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
        reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size()));
    packed.resize(int(packedSize));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", packed)
        + pngChunk("IEND", QByteArray());
}

QByteArray VLFakeQuickDialService::solidIco(int size, quint32 rgb)
{
    const auto le16 = [](QByteArray &out, quint16 value) {
        char bytes[2];
        qToLittleEndian<quint16>(value, bytes);
        out.append(bytes, 2);
    };
    const auto le32 = [](QByteArray &out, quint32 value) {
        char bytes[4];
        qToLittleEndian<quint32>(value, bytes);
        out.append(bytes, 4);
    };
    // The picture: a bitmap header (twice the height, picture and mask), rows bottom-up in BGRA,
    // then the transparency mask (all clear bits: opaque), each row padded to four bytes.
    QByteArray picture;
    le32(picture, 40);
    le32(picture, quint32(size));
    // The doubled height counts the colour rows and the mask rows together, so a 16-pixel icon
    // states 32 here.
    le32(picture, quint32(2 * size));
    le16(picture, 1); // planes
    le16(picture, 32); // bits per pixel
    // These six fields complete the 40 bytes announced at the start of the header.
    for (int i = 0; i < 6; ++i)
        le32(picture, 0); // no compression, sizes and palette left to the reader
    const char pixel[4] = { char(rgb & 0xff), char((rgb >> 8) & 0xff), char((rgb >> 16) & 0xff), char(0xff) };
    for (int i = 0; i < size * size; ++i)
        picture.append(pixel, 4);
    // The mask has one bit a pixel, rounded up to whole 32-bit words. For size 16 that is (47 /
    // 32) * 4 = 4 bytes a row, 64 in all.
    const int maskRow = ((size + 31) / 32) * 4;
    picture.append(QByteArray(maskRow * size, '\0'));

    QByteArray ico;
    le16(ico, 0); // reserved
    le16(ico, 1); // an icon
    le16(ico, 1); // one picture
    // Width and height have one byte each, so sizes run from 1 to 256; 256 wraps to 0, which the
    // format reads as 256.
    ico.append(char(size)).append(char(size)).append(char(0)).append(char(0));
    le16(ico, 1); // planes
    le16(ico, 32); // bits per pixel
    le32(ico, quint32(picture.size()));
    // The picture follows the 6-byte file header and the single 16-byte directory entry, at offset
    // 22.
    le32(ico, 6 + 16); // where the picture starts
    return ico + picture;
}

// Replaces the base's handler without calling it, so handlers added with route() are not consulted
// here.
VLFakeHttpResponse VLFakeQuickDialService::handle(const VLFakeHttpRequest &request)
{
    const QString path = QString::fromUtf8(request.path);
    if (path == favIconPath()) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        switch (m_favIconAnswer) {
        case FavIconAnswer::Icon:
            return VLFakeHttpResponse::text(200, solidIco(16, m_favIconColour), "image/x-icon");
        case FavIconAnswer::NotAnImage:
            return VLFakeHttpResponse::text(
                200, "<html><body>This site has no icon</body></html>", "image/x-icon");
        case FavIconAnswer::NotFoundHtml:
            return VLFakeHttpResponse::text(404, "<html><body>Not found</body></html>", "text/html");
        case FavIconAnswer::ServerErrorIcon:
            return VLFakeHttpResponse::text(500, solidIco(16, m_favIconColour), "image/x-icon");
        }
    }
    if (path == updatePath()) {
        UpdateAnswer answer;
        int call;
        {
            // The lock ends with this block because updateDocument() takes the same mutex. Failed
            // answers use up a call number too: after one 404, the next rising document adds 2.
            std::lock_guard<std::mutex> lock(m_stateMutex);
            answer = m_answer;
            call = ++m_calls;
        }
        switch (answer) {
        case UpdateAnswer::Document:
            return VLFakeHttpResponse::text(200, updateDocument(call), "text/xml");
        case UpdateAnswer::NotFoundHtml:
            return VLFakeHttpResponse::text(404, "<html><body>Not found</body></html>", "text/html");
        case UpdateAnswer::ServerErrorHtml:
            return VLFakeHttpResponse::text(500, "<html><body>Server error</body></html>", "text/html");
        case UpdateAnswer::Empty:
            return VLFakeHttpResponse::text(200, QByteArray(), "text/xml");
        case UpdateAnswer::Malformed:
            return VLFakeHttpResponse::text(200, "<update><resource><item name=", "text/xml");
        }
    }
    // Held until the return, since found points into m_files, which a setter on the test's thread
    // could change meanwhile.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const auto found = m_files.constFind(path);
    if (found == m_files.constEnd())
        return VLFakeHttpResponse::text(404, "<html><body>Not found</body></html>", "text/html");
    // Pictures go out byte for byte; only other types have "{base}" replaced, so binary data must
    // be stored with an "image/" type to stay untouched.
    const QByteArray body = found->second.startsWith("image/") ? found->first : expand(found->first);
    return VLFakeHttpResponse::text(200, body, found->second);
}
