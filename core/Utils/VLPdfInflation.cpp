#include "core/Utils/VLPdfInflation.h"

#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// Levels of zlib inside zlib that are followed; a deeper one is counted as its level's output.
constexpr int kMaximumLevels = 4;
constexpr size_t kPieceBytes = 64 * 1024;

// Whether the two bytes start a zlib stream: deflate with a window of at most 32 KiB and a valid
// header check.
bool isZlibHeader(unsigned char first, unsigned char second)
{
    return (first & 0x0F) == 8 && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
}

// One level of inflation: takes compressed bytes in pieces, counts what comes out and hands it to
// the next level when that is zlib again.
class Level {
public:
    Level(int depth, qint64 *total, qint64 limit)
        : m_depth(depth)
        , m_total(total)
        , m_limit(limit)
        , m_out(kPieceBytes)
    {
        m_ok = inflateInit(&m_stream) == Z_OK;
    }
    ~Level()
    {
        if (m_ok)
            inflateEnd(&m_stream);
    }
    Level(const Level &) = delete;
    Level &operator=(const Level &) = delete;

    // Feeds bytes; returns how many were taken (fewer than size once the stream ended, failed or
    // the limit was passed).
    size_t feed(const unsigned char *data, size_t size)
    {
        if (!m_ok || m_ended)
            return 0;
        m_stream.next_in = const_cast<unsigned char *>(data);
        m_stream.avail_in = uInt(size);
        while (*m_total <= m_limit) {
            m_stream.next_out = m_out.data();
            m_stream.avail_out = uInt(m_out.size());
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            const size_t produced = m_out.size() - m_stream.avail_out;
            *m_total += qint64(produced);
            if (produced > 0)
                pass(m_out.data(), produced);
            if (m_stream.avail_in == 0
                && (result == Z_BUF_ERROR || (result == Z_OK && m_stream.avail_out != 0)))
                break; // more input is needed
            if (result != Z_OK) {
                // The end of the stream, or bytes that are no deflate data after all.
                m_ended = true;
                break;
            }
        }
        if (m_stream.avail_in == 0 && !m_ended && *m_total <= m_limit)
            return size;
        return size - m_stream.avail_in;
    }

private:
    void pass(const unsigned char *data, size_t size)
    {
        if (m_depth + 1 >= kMaximumLevels)
            return;
        if (!m_decided) {
            // The first two bytes of the output decide whether it is zlib again.
            while (m_head.size() < 2 && size > 0) {
                m_head.push_back(*data++);
                --size;
            }
            if (m_head.size() < 2)
                return;
            m_decided = true;
            if (isZlibHeader(m_head[0], m_head[1])) {
                m_inner = std::make_unique<Level>(m_depth + 1, m_total, m_limit);
                m_inner->feed(m_head.data(), m_head.size());
            }
        }
        if (m_inner && size > 0)
            m_inner->feed(data, size);
    }

    const int m_depth;
    qint64 *const m_total;
    const qint64 m_limit;
    z_stream m_stream {};
    std::vector<unsigned char> m_out;
    bool m_ok = false;
    bool m_ended = false;
    bool m_decided = false;
    std::vector<unsigned char> m_head;
    std::unique_ptr<Level> m_inner;
};

bool isPdfWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

bool isPdfDelimiter(char c)
{
    return isPdfWhiteSpace(c) || QByteArrayView("()<>[]{}/%").contains(c);
}

// What the filters of a stream's dictionary (the text of its object before the "stream" keyword)
// mean for the count.
enum class Filters {
    None, // no filter (or a zlib stream found by its header): counted as it is
    Counted, // zlib, and image codecs whose output the image's own size bounds
    Unknown, // a filter the count does not decode (an ASCII wrapper, LZW, run lengths, ...)
};

Filters filtersOf(QByteArrayView dictionary)
{
    const qsizetype key = dictionary.lastIndexOf(QByteArrayView("/Filter"));
    if (key < 0)
        return Filters::None;
    qsizetype i = key + 7;
    if (i < dictionary.size() && !isPdfDelimiter(dictionary[i]))
        return Filters::None; // another key that begins so
    while (i < dictionary.size() && isPdfWhiteSpace(dictionary[i]))
        ++i;
    const bool array = i < dictionary.size() && dictionary[i] == '[';
    if (array)
        ++i;
    int names = 0;
    for (;;) {
        while (i < dictionary.size() && isPdfWhiteSpace(dictionary[i]))
            ++i;
        if (i >= dictionary.size() || dictionary[i] != '/')
            break;
        qsizetype end = i + 1;
        while (end < dictionary.size() && !isPdfDelimiter(dictionary[end]))
            ++end;
        const QByteArrayView name = dictionary.sliced(i + 1, end - i - 1);
        // The names the renderer decodes, abbreviations included: only these are known.
        static const QByteArrayView known[] = { "FlateDecode", "Fl", "DCTDecode", "DCT", "JPXDecode" };
        if (std::find(std::begin(known), std::end(known), name) == std::end(known))
            return Filters::Unknown;
        ++names;
        i = end;
        if (!array)
            break;
    }
    // Anything but names (an indirect reference, say) names filters the count cannot see.
    if (names == 0 || (array && (i >= dictionary.size() || dictionary[i] != ']')))
        return Filters::Unknown;
    return Filters::Counted;
}

} // namespace

qint64 VLPdfInflation::inflatedSize(QByteArrayView data, qint64 limit)
{
    qint64 total = 0;
    const QByteArrayView keyword("stream");
    qsizetype at = 0;
    qsizetype objectsFrom = 0; // where the text not yet read for a stream's dictionary begins
    while (total <= limit) {
        at = data.indexOf(keyword, at);
        if (at < 0)
            break;
        qsizetype start = at + keyword.size();
        at = start;
        // "endstream" ends a stream; a stream's bytes begin after the end of the keyword's line.
        if (start - keyword.size() >= 3 && data.sliced(start - keyword.size() - 3, 3) == "end")
            continue;
        const QByteArrayView before = data.sliced(objectsFrom, start - keyword.size() - objectsFrom);
        const qsizetype object = before.lastIndexOf(QByteArrayView("obj"));
        objectsFrom = start;
        if (filtersOf(object < 0 ? before : before.sliced(object)) == Filters::Unknown)
            return limit + 1;
        // Readers take blanks after the keyword as well as the line end.
        while (start < data.size() && isPdfWhiteSpace(data[start]))
            ++start;
        if (data.size() - start < 2
            || !isZlibHeader(
                static_cast<unsigned char>(data[start]), static_cast<unsigned char>(data[start + 1])))
            continue;
        Level level(0, &total, limit);
        const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
        qsizetype taken = 0;
        // zlib takes its input in pieces of less than 4 GiB.
        while (start + taken < data.size() && total <= limit) {
            const size_t piece = size_t(qMin<qsizetype>(data.size() - start - taken, 1 << 30));
            const size_t used = level.feed(bytes + start + taken, piece);
            taken += qsizetype(used);
            if (used < piece)
                break;
        }
        at = start + qMax<qsizetype>(taken, 1);
    }
    return total;
}
