#include "core/Utils/VLPdfInflation.h"

#include "core/Utils/VLPdfLexer.h"
#include "core/Utils/VLPdfPages.h"

#include <QByteArray>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using VLPdfInflation::Limits;
using VLPdfInflation::Measure;
using Byte = unsigned char;

// Levels of zlib inside zlib that are followed; a deeper one is counted as its level's output.
constexpr int kMaximumLevels = 4;
constexpr size_t kPieceBytes = 64 * 1024;
// An inline image's dictionary is short: a few keys, at most a palette of a few kilobytes.
constexpr size_t kMaximumInlineDictionaryBytes = 8 * 1024;
// Inline image dictionaries read, and inline image data measured, at the same time in one stream.
constexpr size_t kMaximumOpenInlineImages = 16;
constexpr qint64 kSaturated = qint64(1) << 62;

// Whether the two bytes start a zlib stream: deflate with a window of at most 32 KiB and a valid
// header check.
bool isZlibHeader(Byte first, Byte second)
{
    return (first & 0x0F) == 8 && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
}

// The product, 0 when a factor is not positive, kSaturated when it would be larger.
qint64 product(std::initializer_list<qint64> factors)
{
    qint64 result = 1;
    for (const qint64 factor : factors) {
        if (factor <= 0)
            return 0;
        if (result > kSaturated / factor)
            return kSaturated;
        result *= factor;
    }
    return result;
}

// a + b, kSaturated when it would be larger (both at most kSaturated).
qint64 sum(qint64 a, qint64 b)
{
    return a > kSaturated - b ? kSaturated : a + b;
}

// What one stream adds to each page that draws it; the first share holds what the bytes outside
// every stream add to every page.
struct Share {
    qint64 decoded = 0; // its decoded output, levels added up
    qint64 image = 0; // the image it is, at the largest size declared for it
    qint64 inlineImages = 0; // the images inline in it, together

    qint64 images() const { return sum(image, inlineImages); }
};

// What the measure found so far, stream by stream.
class Tally {
public:
    explicit Tally(const Limits &limits)
        : m_limits(limits)
        , m_shares(1)
    { }

    // A share for one more stream; its index.
    size_t addShare()
    {
        m_shares.emplace_back();
        return m_shares.size() - 1;
    }
    // Where what is found next counts.
    void setShare(size_t index) { m_current = index; }

    void addInflated(qint64 bytes)
    {
        m_shares[m_current].decoded = sum(m_shares[m_current].decoded, bytes);
        m_decoded = sum(m_decoded, bytes);
        check();
    }
    // The image the current stream is, as one of its declarations gives it.
    void addImage(qint64 bytes)
    {
        m_shares[m_current].image = std::max(m_shares[m_current].image, bytes);
        check();
    }
    void addInlineImage(qint64 bytes)
    {
        m_shares[m_current].inlineImages = sum(m_shares[m_current].inlineImages, bytes);
        check();
    }
    void unreadable()
    {
        m_readable = false;
        m_over = true;
    }
    // Past a limit (a share alone is past a page's, since some page, or every one, draws it), or
    // unreadable: the answer cannot change any more.
    bool over() const { return m_over; }

    const std::vector<Share> &shares() const { return m_shares; }
    qint64 decoded() const { return m_decoded; }
    bool readable() const { return m_readable; }

private:
    void check()
    {
        const Share &share = m_shares[m_current];
        m_over |= share.decoded > m_limits.inflatedBytes || share.images() > m_limits.imageBytes
            || m_decoded > m_limits.decodedBytes;
    }

    const Limits m_limits;
    std::vector<Share> m_shares;
    size_t m_current = 0;
    qint64 m_decoded = 0;
    bool m_readable = true;
    bool m_over = false;
};

// Takes bytes as they come: a stream's decoded output, an image's data, the file itself.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void feed(const Byte *data, size_t size) = 0;
    // The bytes ended.
    virtual void finish() { }
};

// One decoder of a stream's data: takes encoded bytes, counts what comes out and hands it on.
class Stage : public Sink {
public:
    // Takes bytes; returns how many were taken (fewer than size once the data ended, failed or a
    // limit was passed).
    virtual size_t take(const Byte *data, size_t size) = 0;
    // The data ended, or failed: nothing more is taken.
    virtual bool ended() const = 0;
    void feed(const Byte *data, size_t size) override { take(data, size); }
};

// One level of inflation: takes compressed bytes in pieces, counts what comes out and hands it to
// the next level when that is zlib again (unless told not to look), else to its reader (if any).
class Level : public Stage {
public:
    Level(int depth, Tally *tally, Sink *reader, bool followsZlibInside = true)
        : m_depth(depth)
        , m_tally(tally)
        , m_reader(reader)
        , m_followsZlibInside(followsZlibInside)
        , m_out(kPieceBytes)
    {
        m_ok = inflateInit(&m_stream) == Z_OK;
    }
    ~Level() override
    {
        if (m_ok)
            inflateEnd(&m_stream);
    }
    Level(const Level &) = delete;
    Level &operator=(const Level &) = delete;

    size_t take(const Byte *data, size_t size) override
    {
        if (!m_ok || m_ended)
            return 0;
        m_stream.next_in = const_cast<Byte *>(data);
        m_stream.avail_in = uInt(size);
        while (!m_tally->over()) {
            m_stream.next_out = m_out.data();
            m_stream.avail_out = uInt(m_out.size());
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            const size_t produced = m_out.size() - m_stream.avail_out;
            m_tally->addInflated(qint64(produced));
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
        if (m_stream.avail_in == 0 && !m_ended && !m_tally->over())
            return size;
        return size - m_stream.avail_in;
    }
    bool ended() const override { return !m_ok || m_ended; }

private:
    void pass(const Byte *data, size_t size)
    {
        if (!m_decided) {
            if (!m_followsZlibInside || m_depth + 1 >= kMaximumLevels) {
                m_decided = true;
            } else {
                // The first two bytes of the output decide whether it is zlib again.
                while (m_head.size() < 2 && size > 0) {
                    m_head.push_back(*data++);
                    --size;
                }
                if (m_head.size() < 2)
                    return;
                m_decided = true;
                if (isZlibHeader(m_head[0], m_head[1])) {
                    m_inner = std::make_unique<Level>(m_depth + 1, m_tally, m_reader);
                    m_inner->take(m_head.data(), m_head.size());
                } else if (m_reader) {
                    m_reader->feed(m_head.data(), m_head.size());
                }
            }
        }
        if (size == 0)
            return;
        if (m_inner)
            m_inner->take(data, size);
        else if (m_reader)
            m_reader->feed(data, size);
    }

    const int m_depth;
    Tally *const m_tally;
    Sink *const m_reader;
    const bool m_followsZlibInside;
    z_stream m_stream {};
    std::vector<Byte> m_out;
    bool m_ok = false;
    bool m_ended = false;
    bool m_decided = false;
    std::vector<Byte> m_head;
    std::unique_ptr<Level> m_inner;
};

// Run lengths ("RunLengthDecode"): decodes, counts what comes out and hands it to its reader (if
// any), up to the end-of-data byte.
class RunLength : public Stage {
public:
    RunLength(Tally *tally, Sink *reader)
        : m_tally(tally)
        , m_reader(reader)
    {
        m_out.reserve(kPieceBytes);
    }

    size_t take(const Byte *data, size_t size) override
    {
        size_t i = 0;
        while (i < size && !m_ended && !m_tally->over()) {
            if (m_literal > 0) {
                const size_t count = std::min(m_literal, size - i);
                append(data + i, count);
                m_literal -= count;
                i += count;
            } else if (m_repeat > 0) {
                m_out.insert(m_out.end(), m_repeat, data[i++]);
                m_repeat = 0;
            } else {
                const Byte length = data[i++];
                if (length < 128)
                    m_literal = size_t(length) + 1;
                else if (length > 128)
                    m_repeat = 257 - size_t(length);
                else
                    m_ended = true;
            }
            if (m_out.size() >= kPieceBytes)
                flush();
        }
        flush();
        return i;
    }
    bool ended() const override { return m_ended; }

private:
    void append(const Byte *data, size_t size)
    {
        while (size > 0) {
            const size_t piece = std::min(size, kPieceBytes - std::min(kPieceBytes, m_out.size()));
            if (piece == 0) {
                flush();
                continue;
            }
            m_out.insert(m_out.end(), data, data + piece);
            data += piece;
            size -= piece;
        }
    }
    void flush()
    {
        if (m_out.empty())
            return;
        m_tally->addInflated(qint64(m_out.size()));
        if (m_reader)
            m_reader->feed(m_out.data(), m_out.size());
        m_out.clear();
    }

    Tally *const m_tally;
    Sink *const m_reader;
    std::vector<Byte> m_out;
    size_t m_literal = 0; // bytes still to copy
    size_t m_repeat = 0; // times the next byte comes out
    bool m_ended = false;
};

enum class Decoder { Zlib, RunLength };

// Decoders one after the other, as a stream's filters name them: each one's output is counted and
// handed to the next, the last one's to the reader (if any). Zlib named twice in a row is one
// stage, which follows zlib inside zlib itself.
class Chain {
public:
    Chain(const std::vector<Decoder> &decoders, Tally *tally, Sink *reader)
    {
        Sink *next = reader;
        for (auto it = decoders.rbegin(); it != decoders.rend(); ++it) {
            if (*it == Decoder::Zlib && std::next(it) != decoders.rend() && *std::next(it) == Decoder::Zlib)
                continue;
            std::unique_ptr<Stage> stage;
            if (*it == Decoder::Zlib)
                stage = std::make_unique<Level>(0, tally, next, next == reader);
            else
                stage = std::make_unique<RunLength>(tally, next);
            next = stage.get();
            m_stages.insert(m_stages.begin(), std::move(stage));
        }
    }

    Stage &first() const { return *m_stages.front(); }

private:
    std::vector<std::unique_ptr<Stage>> m_stages;
};

// The size a JPEG's frame header or a JPEG 2000 code stream's SIZ marker declares, read as the
// bytes come; the decoders allocate by these, whatever the PDF's dictionary says. Once read, the
// size counts as an image; data that ends before its decoder would know the size is unreadable,
// and data its decoder refuses before that counts nothing.
class CodecHeader : public Sink {
public:
    enum class Codec { Jpeg, Jpx };

    // budget: within how many bytes the size must come, 0 for no bound; past it, unreadable.
    // inlineDeclared: for an inline image, the size its dictionary declared (counted already);
    // otherwise negative, and the size counts as the stream's own image.
    CodecHeader(Codec codec, Tally *tally, quint64 budget = 0, qint64 inlineDeclared = -1)
        : m_tally(tally)
        , m_budget(budget)
        , m_inlineDeclared(inlineDeclared)
        , m_state(codec == Codec::Jpeg ? State::JpegStart : State::JpxStart)
    { }

    void feed(const Byte *data, size_t size) override
    {
        const bool bounded = m_budget > 0;
        if (bounded) {
            size = size_t(std::min<quint64>(size, m_budget));
            m_budget -= size;
        }
        for (size_t i = 0; i < size && !done(); ++i) {
            if (m_skip > 0) {
                const size_t skipped = size_t(std::min<quint64>(m_skip, size - i));
                m_skip -= skipped;
                i += skipped - 1;
                continue;
            }
            step(data[i]);
        }
        if (bounded && m_budget == 0)
            finish();
    }
    void finish() override
    {
        if (!done())
            m_tally->unreadable();
        m_state = State::Done;
    }
    bool done() const { return m_state == State::Done; }

private:
    enum class State {
        JpegStart, // looking for the start of image (FF D8), as the decoder does
        JpegMarker, // looking for the next marker
        JpegLength, // a segment's length
        JpegFrame, // the frame header's precision, height, width and components
        JpxStart, // a code stream's start (FF 4F) or the box format's signature
        JpxBox, // a box's header
        JpxLongBox, // a box's 64-bit length
        JpxCodestream, // start of code stream, then the SIZ marker
        Done,
    };

    void found(qint64 bytes)
    {
        if (m_inlineDeclared < 0)
            m_tally->addImage(bytes);
        else if (bytes > m_inlineDeclared)
            m_tally->addInlineImage(bytes - m_inlineDeclared);
        m_state = State::Done;
    }
    // Bytes the decoder refuses before it knows a size: it shows nothing.
    void refused() { m_state = State::Done; }
    // Collects a field of need bytes; true once it is whole (in m_field).
    bool collect(Byte c, size_t need)
    {
        m_field.push_back(c);
        return m_field.size() >= need;
    }
    quint64 bigEndian(size_t from, size_t count) const
    {
        quint64 value = 0;
        for (size_t i = 0; i < count; ++i)
            value = (value << 8) | m_field[from + i];
        return value;
    }
    static bool isFrameMarker(Byte code)
    {
        return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    }

    void step(Byte c)
    {
        switch (m_state) {
        case State::JpegStart:
            if (m_sawFF && c == 0xD8)
                m_state = State::JpegMarker;
            m_sawFF = c == 0xFF;
            return;
        case State::JpegMarker:
            // Bytes before a marker are skipped, fill bytes too, as the decoder does.
            if (!m_sawFF) {
                m_sawFF = c == 0xFF;
                return;
            }
            if (c == 0xFF)
                return;
            m_sawFF = false;
            if (c == 0x00 || c == 0x01 || c == 0xD8 || (c >= 0xD0 && c <= 0xD7))
                return; // no segment follows
            if (c == 0xD9 || c == 0xDA) {
                refused(); // the image ends, or its data begins, without a frame
                return;
            }
            m_frame = isFrameMarker(c);
            m_field.clear();
            m_state = State::JpegLength;
            return;
        case State::JpegLength: {
            if (!collect(c, 2))
                return;
            const quint64 length = bigEndian(0, 2);
            m_field.clear();
            if (length < 2 || (m_frame && length < 8)) {
                refused();
            } else if (m_frame) {
                m_state = State::JpegFrame;
            } else {
                m_skip = length - 2;
                m_state = State::JpegMarker;
            }
            return;
        }
        case State::JpegFrame:
            if (collect(c, 6)) {
                const qint64 bitsFactor = m_field[0] > 8 ? 2 : 1;
                found(product(
                    { qint64(bigEndian(1, 2)), qint64(bigEndian(3, 2)), qint64(m_field[5]), bitsFactor }));
            }
            return;
        case State::JpxStart: {
            static const std::array<Byte, 12> signature
                = { 0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A };
            m_field.push_back(c);
            if (m_field.size() == 1 && c == 0xFF)
                return; // a code stream's start, perhaps
            if (m_field.size() == 2 && m_field[0] == 0xFF && m_field[1] == 0x4F) {
                m_field.clear();
                m_field.push_back(0xFF);
                m_field.push_back(0x4F);
                m_state = State::JpxCodestream;
                return;
            }
            if (!std::equal(m_field.begin(), m_field.end(), signature.begin())) {
                refused();
                return;
            }
            if (m_field.size() == signature.size()) {
                m_field.clear();
                m_state = State::JpxBox;
            }
            return;
        }
        case State::JpxBox: {
            if (!collect(c, 8))
                return;
            const quint64 length = bigEndian(0, 4);
            m_boxIsCodestream
                = m_field[4] == 'j' && m_field[5] == 'p' && m_field[6] == '2' && m_field[7] == 'c';
            m_field.clear();
            if (length == 1) {
                m_state = State::JpxLongBox;
            } else if (m_boxIsCodestream) {
                m_state = State::JpxCodestream;
            } else if (length < 8) {
                refused(); // a box without end (0) holds no code stream; others are malformed
            } else {
                m_skip = length - 8;
            }
            return;
        }
        case State::JpxLongBox: {
            if (!collect(c, 8))
                return;
            const quint64 length = bigEndian(0, 8);
            m_field.clear();
            if (m_boxIsCodestream) {
                m_state = State::JpxCodestream;
            } else if (length < 16) {
                refused();
            } else {
                m_skip = length - 16;
                m_state = State::JpxBox;
            }
            return;
        }
        case State::JpxCodestream:
            // SOC (FF 4F), SIZ (FF 51), Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz,
            // YTOsiz, Csiz: the decoder takes nothing else first.
            m_field.push_back(c);
            if ((m_field.size() == 2 && (m_field[0] != 0xFF || m_field[1] != 0x4F))
                || (m_field.size() == 4 && (m_field[2] != 0xFF || m_field[3] != 0x51))) {
                refused();
                return;
            }
            if (m_field.size() == 4 + 38) {
                const quint64 x = bigEndian(8, 4);
                const quint64 y = bigEndian(12, 4);
                const quint64 xOffset = bigEndian(16, 4);
                const quint64 yOffset = bigEndian(20, 4);
                const quint64 components = bigEndian(40, 2);
                if (x <= xOffset || y <= yOffset) {
                    refused();
                    return;
                }
                found(product({ qint64(x - xOffset), qint64(y - yOffset), qint64(components) }));
            }
            return;
        case State::Done:
            return;
        }
    }

    Tally *const m_tally;
    quint64 m_budget;
    const qint64 m_inlineDeclared;
    State m_state;
    std::vector<Byte> m_field;
    quint64 m_skip = 0;
    bool m_sawFF = false;
    bool m_frame = false;
    bool m_boxIsCodestream = false;
};

// A filter by its name, abbreviations included: of the names the renderer decodes, those the
// measure reads, and Unknown for the others.
enum class Filter { Zlib, RunLength, Jpeg, Jpx, Fax, Jbig2, Unknown };

Filter filterOf(const QByteArray &name)
{
    if (name == "FlateDecode" || name == "Fl")
        return Filter::Zlib;
    if (name == "RunLengthDecode" || name == "RL")
        return Filter::RunLength;
    if (name == "DCTDecode" || name == "DCT")
        return Filter::Jpeg;
    if (name == "JPXDecode")
        return Filter::Jpx;
    if (name == "CCITTFaxDecode" || name == "CCF")
        return Filter::Fax;
    if (name == "JBIG2Decode")
        return Filter::Jbig2;
    return Filter::Unknown;
}

// An image codec: only the last of a stream's filters can be one.
bool isCodec(Filter filter)
{
    return filter == Filter::Jpeg || filter == Filter::Jpx || filter == Filter::Fax
        || filter == Filter::Jbig2;
}

// Fax and JBIG2 images have one bit a pixel; their decoders make a bitmap of the size the image's
// dictionary declares.
bool isBilevel(Filter filter)
{
    return filter == Filter::Fax || filter == Filter::Jbig2;
}

// What a dictionary says about the image it describes.
struct ImageFacts {
    bool isImage = false; // "/Subtype /Image" (an inline image always is one)
    qint64 width = 0; // the largest given
    qint64 height = 0;
    int components = 0; // of its colour space, the largest given; 0 when none is given
    int bitsPerComponent = 0;
    bool imageMask = false;
    bool unreadable = false; // a size given indirectly
    std::vector<QByteArray> filters; // the filters, in order

    qint64 bytes() const
    {
        if (!filters.empty() && isBilevel(filterOf(filters.back())))
            return product({ (width + 7) / 8, height });
        const int samples = imageMask ? 1 : std::max(components, 1);
        return product({ width, height, samples, bitsPerComponent > 8 ? 2 : 1 });
    }
};

// Components of a colour space by its family's name; a colour space named by the page's resources,
// or one whose count is in another object (ICC based), counts as four.
int componentsOf(const QByteArray &family)
{
    static const char *const one[] = { "G", "DeviceGray", "CalGray", "I", "Indexed", "Separation" };
    static const char *const three[] = { "RGB", "DeviceRGB", "CalRGB", "Lab" };
    const auto named = [&](const auto &names) {
        return std::any_of(
            std::begin(names), std::end(names), [&](const char *name) { return family == name; });
    };
    if (named(one))
        return 1;
    if (named(three))
        return 3;
    return 4;
}

// Reads an image's dictionary as its bytes come: the dictionary of a stream (from its "<<"), or an
// inline image's (from after "BI" to "ID", where a reader of content ends it; a name where a key
// belongs goes on, a keyword other than "ID" means it was no image, anything else ends it as well).
class DictionaryReader {
public:
    enum class Mode { Stream, Inline };
    enum class Outcome { Reading, Image, NotAnImage, Unreadable };

    // continuing: an inline dictionary that content may begin with, going on from another
    // content stream; unless it ends at "ID", it was none.
    explicit DictionaryReader(Mode mode, bool continuing = false)
        : m_mode(mode)
        , m_keyDepth(mode == Mode::Stream ? 1 : 0)
        , m_continuing(continuing)
    {
        if (mode == Mode::Inline)
            m_facts.isImage = true;
    }

    Outcome step(Byte c)
    {
        if (m_outcome != Outcome::Reading)
            return m_outcome;
        // Blanks are not counted: a reader skips any number of them.
        // Content that may go on from another stream is no dictionary's rest unless a key comes
        // before that length: an image's pixels (a white margin is a long word) are not.
        if (m_mode == Mode::Inline && !VLPdfLexer::isWhiteSpace(c)
            && ++m_length > kMaximumInlineDictionaryBytes)
            return m_outcome = m_continuing && !m_sawKey ? Outcome::NotAnImage : Outcome::Unreadable;
        m_lexer.step(c, [this](VLPdfLexer::Kind kind, Byte end) { token(kind, end); });
        return m_outcome;
    }

    // The text ended.
    void end()
    {
        step(' ');
        if (m_outcome == Outcome::Reading && m_pendingNumbers > 0)
            endValue(false);
    }

    const ImageFacts &facts() const { return m_facts; }
    // An inline image: whether the byte after "ID" is the first of its data (else it is the one
    // blank between them).
    bool endByteIsData() const { return m_endByteIsData; }
    // Whether a key was read: a dictionary cut short without one was never an image's.
    bool sawKey() const { return m_sawKey; }
    // Nothing but blanks read so far: a reader that begins now would read the same.
    bool fresh() const { return m_tokens == 0 && m_lexer.idle(); }

private:
    enum class Key { Other, Subtype, Width, Height, BitsPerComponent, ColorSpace, ImageMask, Filter };

    static Key keyOf(const QByteArray &name)
    {
        if (name == "Subtype")
            return Key::Subtype;
        if (name == "Width" || name == "W")
            return Key::Width;
        if (name == "Height" || name == "H")
            return Key::Height;
        if (name == "BitsPerComponent" || name == "BPC")
            return Key::BitsPerComponent;
        if (name == "ColorSpace" || name == "CS")
            return Key::ColorSpace;
        if (name == "ImageMask" || name == "IM")
            return Key::ImageMask;
        if (name == "Filter" || name == "F")
            return Key::Filter;
        return Key::Other;
    }

    void token(VLPdfLexer::Kind kind, Byte end)
    {
        if (m_outcome != Outcome::Reading)
            return;
        ++m_tokens;
        if (m_mode == Mode::Inline && kind == VLPdfLexer::Kind::Word && m_lexer.text() == "endstream") {
            // The stream ended in the middle of the dictionary: the rest may be in the next
            // content stream.
            m_outcome = m_continuing && !m_sawKey ? Outcome::NotAnImage : Outcome::Unreadable;
            return;
        }
        if (m_depth == m_keyDepth && m_pendingNumbers > 0) {
            // A number after a key may be the start of a reference "n g R" (in a stream's
            // dictionary; content has none).
            if (kind == VLPdfLexer::Kind::Word && m_pendingNumbers == 1
                && VLPdfLexer::isNumber(m_lexer.text())) {
                m_pendingNumbers = 2;
                return;
            }
            const bool reference
                = kind == VLPdfLexer::Kind::Word && m_pendingNumbers == 2 && m_lexer.text() == "R";
            endValue(reference);
            if (reference)
                return;
        }
        if (m_depth == m_keyDepth && m_expectKey) {
            keyToken(kind, end);
            return;
        }
        switch (kind) {
        case VLPdfLexer::Kind::ArrayOpen:
        case VLPdfLexer::Kind::DictOpen:
            ++m_depth;
            return;
        case VLPdfLexer::Kind::ArrayClose:
        case VLPdfLexer::Kind::DictClose:
            if (m_depth > 0)
                --m_depth;
            if (m_depth < m_keyDepth) {
                m_outcome = Outcome::NotAnImage; // the stream's dictionary is over
                return;
            }
            if (m_depth == m_keyDepth)
                endValue(false);
            return;
        case VLPdfLexer::Kind::Name:
            if (m_depth <= m_keyDepth + 1)
                m_valueNames.push_back(m_lexer.text());
            if (m_depth == m_keyDepth)
                endValue(false);
            return;
        case VLPdfLexer::Kind::Word:
            if (m_depth == m_keyDepth) {
                m_valueWord = m_lexer.text();
                // Content that may go on from another stream: an operator where a value belongs
                // ("/Im0 Do") says it was no dictionary's rest.
                if (m_continuing && !VLPdfLexer::isNumber(m_valueWord) && m_valueWord != "true"
                    && m_valueWord != "false" && m_valueWord != "null") {
                    m_outcome = Outcome::NotAnImage;
                    return;
                }
                if (m_mode == Mode::Stream && VLPdfLexer::isNumber(m_valueWord))
                    m_pendingNumbers = 1;
                else
                    endValue(false);
            }
            return;
        case VLPdfLexer::Kind::String:
        case VLPdfLexer::Kind::Other:
            if (m_depth == m_keyDepth)
                endValue(false);
            return;
        }
    }

    void keyToken(VLPdfLexer::Kind kind, Byte end)
    {
        if (m_mode == Mode::Stream) {
            // Keys of a stream's dictionary: anything else is skipped.
            if (kind == VLPdfLexer::Kind::Name) {
                m_key = keyOf(m_lexer.text());
                m_expectKey = false;
            } else if (kind == VLPdfLexer::Kind::DictClose) {
                m_outcome = Outcome::NotAnImage;
            } else if (kind == VLPdfLexer::Kind::ArrayOpen || kind == VLPdfLexer::Kind::DictOpen) {
                ++m_depth;
            }
            return;
        }
        if (kind == VLPdfLexer::Kind::Name) {
            m_key = keyOf(m_lexer.text());
            m_expectKey = false;
            m_sawKey = true;
            return;
        }
        const QByteArray word = kind == VLPdfLexer::Kind::Word ? m_lexer.text() : QByteArray();
        if (word == "ID") {
            m_endByteIsData = !VLPdfLexer::isWhiteSpace(end);
            m_outcome = imageOutcome();
            return;
        }
        const bool keyword = kind == VLPdfLexer::Kind::Word && !VLPdfLexer::isNumber(word) && word != "true"
            && word != "false" && word != "null";
        if (keyword || !m_sawKey || m_continuing) {
            m_outcome = Outcome::NotAnImage;
            return;
        }
        // A reader of content takes the image's data to begin here; a real image says "ID".
        m_outcome = Outcome::Unreadable;
    }

    void endValue(bool reference)
    {
        const qint64 number = reference ? 0 : VLPdfLexer::numberOf(m_valueWord);
        switch (m_key) {
        case Key::Subtype:
            if (!m_valueNames.empty() && m_valueNames.front() == "Image")
                m_facts.isImage = true;
            break;
        case Key::Width:
            m_facts.unreadable |= reference;
            m_facts.width = std::max(m_facts.width, number);
            break;
        case Key::Height:
            m_facts.unreadable |= reference;
            m_facts.height = std::max(m_facts.height, number);
            break;
        case Key::BitsPerComponent:
            m_facts.bitsPerComponent = std::max<int>(m_facts.bitsPerComponent, int(number));
            break;
        case Key::ColorSpace:
            m_facts.components
                = std::max(m_facts.components, m_valueNames.empty() ? 4 : componentsOf(m_valueNames.front()));
            break;
        case Key::ImageMask:
            m_facts.imageMask |= m_valueWord == "true";
            break;
        case Key::Filter:
            m_facts.filters = m_valueNames;
            m_allFilters.insert(m_allFilters.end(), m_valueNames.begin(), m_valueNames.end());
            break;
        case Key::Other:
            break;
        }
        m_key = Key::Other;
        m_valueNames.clear();
        m_valueWord.clear();
        m_pendingNumbers = 0;
        m_expectKey = true;
    }

    // An inline image's filters: zlib and run lengths (any number of times, in any order), then
    // JPEG, fax or nothing. Anything else (given once and then again, too) is not measured.
    Outcome imageOutcome() const
    {
        for (const QByteArray &name : m_allFilters) {
            const Filter filter = filterOf(name);
            if (filter == Filter::Unknown || filter == Filter::Jpx || filter == Filter::Jbig2)
                return Outcome::Unreadable;
        }
        for (size_t i = 0; i + 1 < m_facts.filters.size(); ++i) {
            if (isCodec(filterOf(m_facts.filters[i])))
                return Outcome::Unreadable;
        }
        return Outcome::Image;
    }

    const Mode m_mode;
    const int m_keyDepth;
    const bool m_continuing;
    VLPdfLexer m_lexer;
    Outcome m_outcome = Outcome::Reading;
    size_t m_length = 0;
    size_t m_tokens = 0;
    int m_depth = 0;
    bool m_expectKey = true;
    Key m_key = Key::Other;
    std::vector<QByteArray> m_valueNames;
    QByteArray m_valueWord;
    int m_pendingNumbers = 0;
    std::vector<QByteArray> m_allFilters;
    ImageFacts m_facts;
    bool m_endByteIsData = false;
    bool m_sawKey = false;
};

ImageFacts imageFactsOf(QByteArrayView dictionary)
{
    const qsizetype open = dictionary.indexOf(QByteArrayView("<<"));
    if (open < 0)
        return ImageFacts();
    DictionaryReader reader(DictionaryReader::Mode::Stream);
    for (qsizetype i = open; i < dictionary.size(); ++i) {
        if (reader.step(Byte(dictionary[i])) != DictionaryReader::Outcome::Reading)
            break;
    }
    reader.end();
    return reader.facts();
}

// Looks for inline images in content as its bytes come (the file itself, a stream's decoded
// output): counts each by its dictionary, and measures its data (zlib inflated, JPEG's frame
// header read) from where a reader of content takes it to begin. Nothing is skipped: image data
// is searched as well, so whatever a reader takes for content is searched at least.
class ContentScanner : public Sink {
public:
    enum class Scope {
        Everything, // every "BI" begins an inline image's dictionary
        Continuation, // only the dictionary the bytes may begin in the middle of
    };

    // continuesAnother: the bytes may go on from where another content stream ended, in the
    // middle of a dictionary.
    ContentScanner(Tally *tally, Scope scope, bool continuesAnother)
        : m_tally(tally)
        , m_scope(scope)
    {
        if (continuesAnother)
            m_dictionaries.push_back(
                std::make_unique<DictionaryReader>(DictionaryReader::Mode::Inline, true));
    }

    void feed(const Byte *data, size_t size) override
    {
        // Image data that began before goes on here.
        for (auto it = m_data.begin(); it != m_data.end();)
            it = take(**it, data, size) ? m_data.erase(it) : std::next(it);
        for (size_t i = 0; i < size && !m_tally->over(); ++i) {
            if (m_scope == Scope::Everything && m_dictionaries.empty() && !m_sawB && !m_sawBI) {
                i = skipToBI(data, size, i);
                if (i >= size)
                    break;
            }
            const auto fresh = [](const auto &reader) { return reader->fresh(); };
            // Blanks change nothing for readers that read nothing but blanks yet (black pixels are
            // zeros, blanks to a reader of PDF): a run of them is passed at once.
            if (VLPdfLexer::isWhiteSpace(data[i]) && !m_dictionaries.empty()
                && std::all_of(m_dictionaries.begin(), m_dictionaries.end(), fresh)) {
                while (i + 1 < size && VLPdfLexer::isWhiteSpace(data[i + 1]))
                    ++i;
                m_sawB = false;
                m_sawBI = false;
                m_afterDelimiter = true;
                continue;
            }
            const Byte c = data[i];
            if (m_scope == Scope::Everything) {
                if (m_sawBI && VLPdfLexer::isDelimiter(c)
                    && std::none_of(m_dictionaries.begin(), m_dictionaries.end(), fresh)) {
                    if (m_dictionaries.size() >= kMaximumOpenInlineImages) {
                        m_tally->unreadable();
                        return;
                    }
                    m_dictionaries.push_back(
                        std::make_unique<DictionaryReader>(DictionaryReader::Mode::Inline));
                }
                m_sawBI = m_sawB && c == 'I';
                m_sawB = m_afterDelimiter && c == 'B';
                m_afterDelimiter = VLPdfLexer::isDelimiter(c);
            }
            for (auto it = m_dictionaries.begin(); it != m_dictionaries.end();) {
                DictionaryReader &reader = **it;
                switch (reader.step(c)) {
                case DictionaryReader::Outcome::Reading:
                    ++it;
                    continue;
                case DictionaryReader::Outcome::Image: {
                    const size_t from = reader.endByteIsData() ? i : i + 1;
                    startData(reader.facts(), data + from, size - from);
                    break;
                }
                case DictionaryReader::Outcome::NotAnImage:
                    break;
                case DictionaryReader::Outcome::Unreadable:
                    m_tally->unreadable();
                    break;
                }
                it = m_dictionaries.erase(it);
            }
        }
        // Data still going on after these bytes: few in real content, one image after the other.
        if (m_data.size() > kMaximumOpenInlineImages)
            m_tally->unreadable();
    }

    void finish() override
    {
        for (const auto &reader : m_dictionaries) {
            if (reader->sawKey())
                m_tally->unreadable(); // cut short: the rest may be in the next content stream
        }
        m_dictionaries.clear();
        for (const auto &image : m_data) {
            if (image->header)
                image->header->finish();
        }
        m_data.clear();
    }

    // Nothing is being read: no dictionary, no image's data.
    bool idle() const { return m_dictionaries.empty() && m_data.empty(); }

private:
    // With no dictionary open, the bytes up to a "BI" after a delimiter change nothing but the
    // state of the search for one: returns where to go on byte by byte (the byte after such a "BI",
    // or size), with that state as the bytes before it leave it.
    size_t skipToBI(const Byte *data, size_t size, size_t from)
    {
        while (from < size) {
            const auto *found = static_cast<const Byte *>(std::memchr(data + from, 'B', size - from));
            if (!found)
                break;
            const size_t at = size_t(found - data);
            const bool afterDelimiter = at > 0 ? VLPdfLexer::isDelimiter(data[at - 1]) : m_afterDelimiter;
            if (at + 1 == size) {
                m_sawB = afterDelimiter;
                m_sawBI = false;
                m_afterDelimiter = false;
                return size;
            }
            if (afterDelimiter && data[at + 1] == 'I') {
                m_sawB = false;
                m_sawBI = true;
                m_afterDelimiter = false;
                return at + 2;
            }
            from = at + 1;
        }
        if (size > 0)
            m_afterDelimiter = VLPdfLexer::isDelimiter(data[size - 1]);
        return size;
    }

    // Inline JPEG data is a small picture: its frame header comes within this many bytes.
    static constexpr quint64 kInlineHeaderBudget = 64 * 1024;

    struct ImageData {
        std::unique_ptr<CodecHeader> header; // JPEG data: its frame header
        std::unique_ptr<Chain> decoders; // zlib and run-length data, decoded into the header (if any)
    };

    // Feeds bytes to an image's data; true once it needs no more.
    bool take(ImageData &image, const Byte *data, size_t size)
    {
        if (size > 0 && !m_tally->over()) {
            if (image.decoders)
                image.decoders->first().take(data, size);
            else
                image.header->feed(data, size);
        }
        const bool finished = image.decoders ? image.decoders->first().ended() : image.header->done();
        if (finished && image.header)
            image.header->finish();
        return finished;
    }

    // An inline image's dictionary ended at data: counts the image, and reads its data from there.
    void startData(const ImageFacts &facts, const Byte *data, size_t size)
    {
        const qint64 declared = facts.bytes();
        m_tally->addInlineImage(declared);
        std::vector<Decoder> decoders;
        for (const QByteArray &name : facts.filters) {
            const Filter filter = filterOf(name);
            if (filter == Filter::Zlib || filter == Filter::RunLength)
                decoders.push_back(filter == Filter::Zlib ? Decoder::Zlib : Decoder::RunLength);
        }
        const bool jpeg = !facts.filters.empty() && filterOf(facts.filters.back()) == Filter::Jpeg;
        if (decoders.empty() && !jpeg)
            return; // the data is the content's own bytes (fax data too), searched already
        auto image = std::make_unique<ImageData>();
        if (jpeg)
            image->header = std::make_unique<CodecHeader>(
                CodecHeader::Codec::Jpeg, m_tally, kInlineHeaderBudget, declared);
        if (!decoders.empty())
            image->decoders = std::make_unique<Chain>(decoders, m_tally, image->header.get());
        if (!take(*image, data, size))
            m_data.push_back(std::move(image));
    }

    Tally *const m_tally;
    const Scope m_scope;
    std::vector<std::unique_ptr<DictionaryReader>> m_dictionaries;
    std::vector<std::unique_ptr<ImageData>> m_data;
    bool m_afterDelimiter = true;
    bool m_sawB = false;
    bool m_sawBI = false;
};

// Hands the same bytes to each of its readers (null ones left out).
class Fan : public Sink {
public:
    explicit Fan(std::initializer_list<Sink *> readers)
    {
        std::copy_if(readers.begin(), readers.end(), std::back_inserter(m_readers),
            [](const Sink *reader) { return reader != nullptr; });
    }
    void feed(const Byte *data, size_t size) override
    {
        for (Sink *reader : m_readers)
            reader->feed(data, size);
    }
    void finish() override
    {
        for (Sink *reader : m_readers)
            reader->finish();
    }

private:
    std::vector<Sink *> m_readers;
};

// Keeps the bytes it is given, up to a bound.
class Keep : public Sink {
public:
    explicit Keep(qsizetype maximumBytes)
        : m_maximumBytes(maximumBytes)
    { }
    void feed(const Byte *data, size_t size) override
    {
        if (m_bytes.size() + qsizetype(size) > m_maximumBytes)
            m_cut = true;
        else
            m_bytes.append(reinterpret_cast<const char *>(data), qsizetype(size));
    }
    // All of them, or nothing when they passed the bound.
    std::optional<QByteArray> bytes() const { return m_cut ? std::nullopt : std::optional(m_bytes); }

private:
    const qsizetype m_maximumBytes;
    QByteArray m_bytes;
    bool m_cut = false;
};

// What the filters of a stream's dictionary (the text of its object before the "stream" keyword)
// mean for the measure.
struct StreamFilters {
    enum class Kind {
        None, // no filter (or a zlib stream found by its header): counted as it is
        Counted, // decoders, and image codecs whose output the image's declared size bounds
        Unknown, // a filter the measure does not decode (an ASCII wrapper, LZW, ...)
    };
    Kind kind = Kind::None;
    std::vector<Decoder> decoders; // in the order they decode
    Filter codec = Filter::Unknown; // the last filter, when it is an image codec
};

StreamFilters filtersOf(QByteArrayView dictionary)
{
    const StreamFilters unknown { StreamFilters::Kind::Unknown, {}, Filter::Unknown };
    StreamFilters filters;
    const qsizetype key = dictionary.lastIndexOf(QByteArrayView("/Filter"));
    if (key < 0)
        return filters;
    qsizetype i = key + 7;
    if (i < dictionary.size() && !VLPdfLexer::isDelimiter(Byte(dictionary[i])))
        return filters; // another key that begins so
    while (i < dictionary.size() && VLPdfLexer::isWhiteSpace(Byte(dictionary[i])))
        ++i;
    const bool array = i < dictionary.size() && dictionary[i] == '[';
    if (array)
        ++i;
    int names = 0;
    for (;;) {
        while (i < dictionary.size() && VLPdfLexer::isWhiteSpace(Byte(dictionary[i])))
            ++i;
        if (i >= dictionary.size() || dictionary[i] != '/')
            break;
        qsizetype end = i + 1;
        while (end < dictionary.size() && !VLPdfLexer::isDelimiter(Byte(dictionary[end])))
            ++end;
        // Only the names filterOf() knows, and an image codec only as the last.
        const Filter filter = filterOf(dictionary.sliced(i + 1, end - i - 1).toByteArray());
        if (filter == Filter::Unknown || isCodec(filters.codec))
            return unknown;
        if (isCodec(filter))
            filters.codec = filter;
        else
            filters.decoders.push_back(filter == Filter::Zlib ? Decoder::Zlib : Decoder::RunLength);
        ++names;
        i = end;
        if (!array)
            break;
    }
    // Anything but names (an indirect reference, say) names filters the measure cannot see.
    if (names == 0 || (array && (i >= dictionary.size() || dictionary[i] != ']')))
        return unknown;
    filters.kind = StreamFilters::Kind::Counted;
    return filters;
}

// Where the next "endstream" begins at or after from (the data's end when there is none). Asked
// with positions that only grow, it searches each part of the data once.
class EndOfStreams {
public:
    explicit EndOfStreams(QByteArrayView data)
        : m_data(data)
    { }
    qsizetype after(qsizetype from)
    {
        if (m_next < from && m_next < m_data.size()) {
            const qsizetype found = m_data.indexOf(QByteArrayView("endstream"), from);
            m_next = found < 0 ? m_data.size() : found;
        }
        return std::max(m_next, from);
    }

private:
    const QByteArrayView m_data;
    qsizetype m_next = -1;
};

// Feeds data to a decoder in pieces zlib takes (less than 4 GiB); returns how many bytes it took.
qsizetype decodeFrom(Stage &stage, const Byte *data, qsizetype size, const Tally &tally)
{
    qsizetype taken = 0;
    while (taken < size && !tally.over()) {
        const size_t piece = size_t(std::min<qsizetype>(size - taken, 1 << 30));
        const size_t used = stage.take(data + taken, piece);
        taken += qsizetype(used);
        if (used < piece)
            break;
    }
    return taken;
}

// Where each stream's bytes begin: after the keyword's line, and after any blanks, as some readers
// take them (the same place when the line ends at once).
struct StreamStarts {
    qsizetype afterLine = 0;
    qsizetype afterBlanks = 0;
};

StreamStarts startsAfter(QByteArrayView data, qsizetype afterKeyword)
{
    const qsizetype size = data.size();
    StreamStarts starts { afterKeyword, afterKeyword };
    while (starts.afterBlanks < size && VLPdfLexer::isWhiteSpace(Byte(data[starts.afterBlanks])))
        ++starts.afterBlanks;
    while (starts.afterLine < size && data[starts.afterLine] != '\n' && data[starts.afterLine] != '\r')
        ++starts.afterLine;
    if (starts.afterLine < size) {
        const bool carriageReturn = data[starts.afterLine] == '\r';
        ++starts.afterLine;
        if (carriageReturn && starts.afterLine < size && data[starts.afterLine] == '\n')
            ++starts.afterLine;
    }
    return starts;
}

// The offsets of the "stream" keywords, "endstream" left out.
std::vector<qsizetype> streamKeywords(QByteArrayView data)
{
    std::vector<qsizetype> keywords;
    const QByteArrayView keyword("stream");
    for (qsizetype at = data.indexOf(keyword); at >= 0; at = data.indexOf(keyword, at + keyword.size())) {
        if (at < 3 || data.sliced(at - 3, 3) != "end")
            keywords.push_back(at);
    }
    return keywords;
}

// The figures of a page, or of the whole file, from the shares it draws.
void addShare(const Share &share, qint64 *decoded, qint64 *images)
{
    *decoded = sum(*decoded, share.decoded);
    *images = sum(*images, share.images());
}

// Object and cross-reference streams are small; a larger one is not read.
constexpr qsizetype kMaximumKeptStreamBytes = 16 * 1024 * 1024;

} // namespace

Measure VLPdfInflation::measure(QByteArrayView data, const Limits &limits)
{
    Tally tally(limits);
    VLPdfPages pages(data);
    const auto *bytes = reinterpret_cast<const Byte *>(data.data());
    const qsizetype size = data.size();
    const std::vector<qsizetype> keywords = streamKeywords(data);
    std::map<qsizetype, size_t> shareOf; // a keyword's share
    for (const qsizetype keyword : keywords)
        shareOf[keyword] = tally.addShare();
    {
        // Content stored without a filter is in the file as it is. What is found between a keyword
        // and the next "endstream" counts for that stream, the rest for every page.
        ContentScanner content(&tally, ContentScanner::Scope::Everything, false);
        EndOfStreams endOfStreams(data);
        qsizetype from = 0;
        for (const qsizetype keyword : keywords) {
            if (keyword < from || tally.over())
                continue; // a keyword inside the stream before
            tally.setShare(0);
            content.feed(bytes + from, size_t(keyword - from));
            from = endOfStreams.after(keyword);
            tally.setShare(shareOf[keyword]);
            content.feed(bytes + keyword, size_t(from - keyword));
        }
        tally.setShare(0);
        content.feed(bytes + from, size_t(size - from));
        content.finish();
    }
    EndOfStreams endOfStreams(data);
    qsizetype decodedUpTo = 0; // a keyword before this lies in data decoded already
    qsizetype objectsFrom = 0; // where the text not yet read for a stream's dictionary begins
    for (const qsizetype at : keywords) {
        if (tally.over())
            break;
        // A keyword inside compressed data is none, unless an object's header says it is.
        if (at < decodedUpTo && !pages.isStreamOfAnObject(at))
            continue;
        tally.setShare(shareOf[at]);
        const qsizetype afterKeyword = at + 6;
        const QByteArrayView before = data.sliced(objectsFrom, at - objectsFrom);
        const qsizetype object = before.lastIndexOf(QByteArrayView("obj"));
        objectsFrom = afterKeyword;
        const QByteArrayView dictionary = object < 0 ? before : before.sliced(object);
        const StreamFilters filters = filtersOf(dictionary);
        const ImageFacts image = imageFactsOf(dictionary);
        if (filters.kind == StreamFilters::Kind::Unknown || image.unreadable
            || (isBilevel(filters.codec) && !image.isImage)) {
            tally.unreadable();
            break;
        }
        if (image.isImage)
            tally.addImage(image.bytes());

        // Both starts are measured.
        const StreamStarts starts = startsAfter(data, afterKeyword);
        const qsizetype startList[] = { starts.afterBlanks, starts.afterLine };
        const bool zlibFirst = filters.decoders.empty() || filters.decoders.front() == Decoder::Zlib;
        const std::vector<Decoder> decoders
            = filters.decoders.empty() ? std::vector<Decoder> { Decoder::Zlib } : filters.decoders;
        const bool kept = pages.wantsDecoded(at);
        bool decoded = false;
        for (const qsizetype &start : startList) {
            if (tally.over() || (&start != &startList[0] && starts.afterLine == starts.afterBlanks)
                || (zlibFirst && (size - start < 2 || !isZlibHeader(bytes[start], bytes[start + 1]))))
                continue;
            decoded = true;
            ContentScanner content(&tally, ContentScanner::Scope::Everything, true);
            std::unique_ptr<CodecHeader> header;
            if (filters.codec == Filter::Jpeg || filters.codec == Filter::Jpx) {
                if (!filters.decoders.empty())
                    header = std::make_unique<CodecHeader>(
                        filters.codec == Filter::Jpeg ? CodecHeader::Codec::Jpeg : CodecHeader::Codec::Jpx,
                        &tally);
            }
            std::unique_ptr<Keep> objects;
            if (kept)
                objects = std::make_unique<Keep>(kMaximumKeptStreamBytes);
            Fan output { &content, header.get(), objects.get() };
            Chain chain(decoders, &tally, &output);
            const qsizetype taken = decodeFrom(chain.first(), bytes + start, size - start, tally);
            output.finish();
            // Run lengths without their end byte would run on over what follows: the stream ends
            // at the next "endstream" as far as skipping goes.
            if (zlibFirst || chain.first().ended())
                decodedUpTo = std::max(decodedUpTo, start + std::max<qsizetype>(taken, 1));
            if (objects && objects->bytes())
                pages.addDecoded(at, *objects->bytes());
        }
        if (tally.over())
            break;
        if ((filters.codec == Filter::Jpeg || filters.codec == Filter::Jpx) && filters.decoders.empty()) {
            // The decoder reads the stream's own bytes.
            CodecHeader header(
                filters.codec == Filter::Jpeg ? CodecHeader::Codec::Jpeg : CodecHeader::Codec::Jpx, &tally);
            header.feed(
                bytes + starts.afterLine, size_t(endOfStreams.after(starts.afterLine) - starts.afterLine));
            header.finish();
        }
        if (!decoded) {
            if (kept && filters.decoders.empty())
                pages.addDecoded(at,
                    data.sliced(starts.afterLine, endOfStreams.after(starts.afterLine) - starts.afterLine));
            // Content stored as it is may go on from another content stream, mid-dictionary.
            ContentScanner content(&tally, ContentScanner::Scope::Continuation, true);
            for (qsizetype from = starts.afterLine; from < size && !content.idle() && !tally.over();
                 from += qsizetype(kPieceBytes))
                content.feed(bytes + from, size_t(std::min<qsizetype>(size - from, kPieceBytes)));
            content.finish();
        }
    }

    Measure measure;
    measure.readable = tally.readable();
    measure.decodedBytes = tally.decoded();
    const std::vector<Share> &shares = tally.shares();
    const std::optional<std::vector<std::vector<qsizetype>>> streamsOfPages = pages.streamsOfPages();
    if (!streamsOfPages) {
        for (const Share &share : shares)
            addShare(share, &measure.inflatedBytes, &measure.imageBytes);
        return measure;
    }
    // What no page draws counts on every page.
    std::vector<bool> drawn(shares.size(), false);
    std::vector<std::vector<size_t>> sharesOfPages;
    for (const std::vector<qsizetype> &streams : *streamsOfPages) {
        std::vector<size_t> indexes;
        for (const qsizetype keyword : streams) {
            const auto found = shareOf.find(keyword);
            if (found != shareOf.end()) {
                indexes.push_back(found->second);
                drawn[found->second] = true;
            }
        }
        sharesOfPages.push_back(std::move(indexes));
    }
    qint64 commonDecoded = 0;
    qint64 commonImages = 0;
    for (size_t i = 0; i < shares.size(); ++i) {
        if (!drawn[i])
            addShare(shares[i], &commonDecoded, &commonImages);
    }
    for (const std::vector<size_t> &indexes : sharesOfPages) {
        qint64 decoded = commonDecoded;
        qint64 images = commonImages;
        for (const size_t index : indexes)
            addShare(shares[index], &decoded, &images);
        measure.inflatedBytes = std::max(measure.inflatedBytes, decoded);
        measure.imageBytes = std::max(measure.imageBytes, images);
    }
    measure.pages = int(sharesOfPages.size());
    return measure;
}
