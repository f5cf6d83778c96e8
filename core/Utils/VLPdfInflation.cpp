#include "core/Utils/VLPdfInflation.h"

#include <QByteArray>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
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
// Names and numbers longer than this are never the ones the measure reads.
constexpr size_t kMaximumTokenBytes = 64;
constexpr qint64 kSaturated = qint64(1) << 62;

bool isPdfWhiteSpace(Byte c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

bool isPdfDelimiter(Byte c)
{
    switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
        return true;
    default:
        return isPdfWhiteSpace(c);
    }
}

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

// What the measure found so far.
class Tally {
public:
    explicit Tally(const Limits &limits)
        : m_limits(limits)
    { }

    void addInflated(qint64 bytes) { m_measure.inflatedBytes += bytes; }
    void addImage(qint64 bytes)
    {
        m_measure.largestImageBytes = std::max(m_measure.largestImageBytes, bytes);
    }
    void unreadable() { m_measure.readable = false; }
    // Past a limit, or unreadable: the answer cannot change any more.
    bool over() const { return !m_measure.fits(m_limits); }
    const Measure &measure() const { return m_measure; }

private:
    const Limits m_limits;
    Measure m_measure;
};

// Takes bytes as they come: a stream's decoded output, an image's data, the file itself.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void feed(const Byte *data, size_t size) = 0;
    // The bytes ended.
    virtual void finish() { }
};

// One level of inflation: takes compressed bytes in pieces, counts what comes out and hands it to
// the next level when that is zlib again, else to its reader (if any).
class Level {
public:
    Level(int depth, Tally *tally, Sink *reader)
        : m_depth(depth)
        , m_tally(tally)
        , m_reader(reader)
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

    // Feeds bytes; returns how many were taken (fewer than size once the stream ended, failed or a
    // limit was passed).
    size_t feed(const Byte *data, size_t size)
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
    bool ended() const { return !m_ok || m_ended; }

private:
    void pass(const Byte *data, size_t size)
    {
        if (!m_decided) {
            if (m_depth + 1 >= kMaximumLevels) {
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
                    m_inner->feed(m_head.data(), m_head.size());
                } else if (m_reader) {
                    m_reader->feed(m_head.data(), m_head.size());
                }
            }
        }
        if (size == 0)
            return;
        if (m_inner)
            m_inner->feed(data, size);
        else if (m_reader)
            m_reader->feed(data, size);
    }

    const int m_depth;
    Tally *const m_tally;
    Sink *const m_reader;
    z_stream m_stream {};
    std::vector<Byte> m_out;
    bool m_ok = false;
    bool m_ended = false;
    bool m_decided = false;
    std::vector<Byte> m_head;
    std::unique_ptr<Level> m_inner;
};

// The size a JPEG's frame header or a JPEG 2000 code stream's SIZ marker declares, read as the
// bytes come; the decoders allocate by these, whatever the PDF's dictionary says. Once read, the
// size counts as an image; data that ends before its decoder would know the size is unreadable,
// and data its decoder refuses before that counts nothing.
class CodecHeader : public Sink {
public:
    enum class Codec { Jpeg, Jpx };

    // budget: within how many bytes the size must come, 0 for no bound; past it, unreadable.
    CodecHeader(Codec codec, Tally *tally, quint64 budget = 0)
        : m_tally(tally)
        , m_budget(budget)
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
        m_tally->addImage(bytes);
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
    State m_state;
    std::vector<Byte> m_field;
    quint64 m_skip = 0;
    bool m_sawFF = false;
    bool m_frame = false;
    bool m_boxIsCodestream = false;
};

// Splits PDF syntax into tokens as the bytes come. A name or a word (a number, a keyword) ends at
// the byte after it, which is reported with it.
class Lexer {
public:
    enum class Kind { Name, Word, String, ArrayOpen, ArrayClose, DictOpen, DictClose, Other };

    // Feeds one byte; calls onToken(kind, endByte) for each token it completes.
    template <typename OnToken> void step(Byte c, OnToken &&onToken)
    {
        switch (m_state) {
        case State::Name:
        case State::Word:
            if (!isPdfDelimiter(c)) {
                if (m_text.size() < kMaximumTokenBytes)
                    m_text.push_back(char(c));
                else
                    m_long = true;
                return;
            }
            m_state = State::Idle;
            onToken(m_kind, c);
            break; // c begins what follows
        case State::Comment:
            if (c == '\r' || c == '\n')
                m_state = State::Idle;
            return;
        case State::Literal:
            if (m_escape)
                m_escape = false;
            else if (c == '\\')
                m_escape = true;
            else if (c == '(')
                ++m_parens;
            else if (c == ')' && --m_parens == 0) {
                m_state = State::Idle;
                onToken(Kind::String, c);
            }
            return;
        case State::Hex:
            if (c == '>') {
                m_state = State::Idle;
                onToken(Kind::String, c);
            }
            return;
        case State::AfterLess:
            if (c == '<') {
                m_state = State::Idle;
                onToken(Kind::DictOpen, c);
            } else if (c == '>') {
                m_state = State::Idle;
                onToken(Kind::String, c);
            } else {
                m_state = State::Hex;
            }
            return;
        case State::AfterGreater:
            m_state = State::Idle;
            if (c == '>') {
                onToken(Kind::DictClose, c);
                return;
            }
            onToken(Kind::Other, c);
            break; // c begins what follows
        case State::Idle:
            break;
        }
        switch (c) {
        case '%':
            m_state = State::Comment;
            return;
        case '/':
            begin(State::Name, Kind::Name);
            return;
        case '(':
            m_state = State::Literal;
            m_parens = 1;
            m_escape = false;
            return;
        case '<':
            m_state = State::AfterLess;
            return;
        case '>':
            m_state = State::AfterGreater;
            return;
        case '[':
            onToken(Kind::ArrayOpen, c);
            return;
        case ']':
            onToken(Kind::ArrayClose, c);
            return;
        case ')':
        case '{':
        case '}':
            onToken(Kind::Other, c);
            return;
        default:
            if (isPdfWhiteSpace(c))
                return;
            begin(State::Word, Kind::Word);
            m_text.push_back(char(c));
            return;
        }
    }

    bool idle() const { return m_state == State::Idle; }

    // The last name (its #xx escapes decoded) or word; empty when it was too long to be one the
    // measure reads.
    QByteArray text() const
    {
        if (m_long)
            return QByteArray();
        if (m_kind == Kind::Word)
            return QByteArray(m_text.data(), qsizetype(m_text.size()));
        QByteArray name;
        for (size_t i = 0; i < m_text.size(); ++i) {
            if (m_text[i] == '#' && i + 2 < m_text.size() && isHex(m_text[i + 1]) && isHex(m_text[i + 2])) {
                name.push_back(char(hexValue(m_text[i + 1]) * 16 + hexValue(m_text[i + 2])));
                i += 2;
            } else {
                name.push_back(m_text[i]);
            }
        }
        return name;
    }

private:
    enum class State { Idle, Name, Word, Comment, Literal, Hex, AfterLess, AfterGreater };

    void begin(State state, Kind kind)
    {
        m_state = state;
        m_kind = kind;
        m_text.clear();
        m_long = false;
    }
    static bool isHex(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    static int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

    State m_state = State::Idle;
    Kind m_kind = Kind::Word;
    std::string m_text;
    bool m_long = false;
    int m_parens = 0;
    bool m_escape = false;
};

// Whether the word is a number to a reader of PDF.
bool isNumber(const QByteArray &word)
{
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

// A number as a reader of PDF takes it (sign, digits, a fraction dropped), bounded; 0 when the word
// is not a number.
qint64 numberOf(const QByteArray &word)
{
    if (!isNumber(word))
        return 0;
    qsizetype i = 0;
    const bool negative = word[0] == '-';
    if (word[0] == '+' || word[0] == '-')
        ++i;
    qint64 value = 0;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i)
        value = std::min<qint64>(value * 10 + (word[i] - '0'), qint64(1) << 31);
    return negative ? -value : value;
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
    std::vector<QByteArray> filters; // inline images: the filters, in order

    qint64 bytes() const
    {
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
        if (m_mode == Mode::Inline && !isPdfWhiteSpace(c) && ++m_length > kMaximumInlineDictionaryBytes)
            return m_outcome = Outcome::Unreadable;
        m_lexer.step(c, [this](Lexer::Kind kind, Byte end) { token(kind, end); });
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

    void token(Lexer::Kind kind, Byte end)
    {
        if (m_outcome != Outcome::Reading)
            return;
        ++m_tokens;
        if (m_mode == Mode::Inline && kind == Lexer::Kind::Word && m_lexer.text() == "endstream") {
            // The stream ended in the middle of the dictionary: the rest may be in the next
            // content stream.
            m_outcome = m_continuing && !m_sawKey ? Outcome::NotAnImage : Outcome::Unreadable;
            return;
        }
        if (m_depth == m_keyDepth && m_pendingNumbers > 0) {
            // A number after a key may be the start of a reference "n g R" (in a stream's
            // dictionary; content has none).
            if (kind == Lexer::Kind::Word && m_pendingNumbers == 1 && isNumber(m_lexer.text())) {
                m_pendingNumbers = 2;
                return;
            }
            const bool reference
                = kind == Lexer::Kind::Word && m_pendingNumbers == 2 && m_lexer.text() == "R";
            endValue(reference);
            if (reference)
                return;
        }
        if (m_depth == m_keyDepth && m_expectKey) {
            keyToken(kind, end);
            return;
        }
        switch (kind) {
        case Lexer::Kind::ArrayOpen:
        case Lexer::Kind::DictOpen:
            ++m_depth;
            return;
        case Lexer::Kind::ArrayClose:
        case Lexer::Kind::DictClose:
            if (m_depth > 0)
                --m_depth;
            if (m_depth < m_keyDepth) {
                m_outcome = Outcome::NotAnImage; // the stream's dictionary is over
                return;
            }
            if (m_depth == m_keyDepth)
                endValue(false);
            return;
        case Lexer::Kind::Name:
            if (m_depth <= m_keyDepth + 1)
                m_valueNames.push_back(m_lexer.text());
            if (m_depth == m_keyDepth)
                endValue(false);
            return;
        case Lexer::Kind::Word:
            if (m_depth == m_keyDepth) {
                m_valueWord = m_lexer.text();
                if (m_mode == Mode::Stream && isNumber(m_valueWord))
                    m_pendingNumbers = 1;
                else
                    endValue(false);
            }
            return;
        case Lexer::Kind::String:
        case Lexer::Kind::Other:
            if (m_depth == m_keyDepth)
                endValue(false);
            return;
        }
    }

    void keyToken(Lexer::Kind kind, Byte end)
    {
        if (m_mode == Mode::Stream) {
            // Keys of a stream's dictionary: anything else is skipped.
            if (kind == Lexer::Kind::Name) {
                m_key = keyOf(m_lexer.text());
                m_expectKey = false;
            } else if (kind == Lexer::Kind::DictClose) {
                m_outcome = Outcome::NotAnImage;
            } else if (kind == Lexer::Kind::ArrayOpen || kind == Lexer::Kind::DictOpen) {
                ++m_depth;
            }
            return;
        }
        if (kind == Lexer::Kind::Name) {
            m_key = keyOf(m_lexer.text());
            m_expectKey = false;
            m_sawKey = true;
            return;
        }
        const QByteArray word = kind == Lexer::Kind::Word ? m_lexer.text() : QByteArray();
        if (word == "ID") {
            m_endByteIsData = !isPdfWhiteSpace(end);
            m_outcome = imageOutcome();
            return;
        }
        const bool keyword = kind == Lexer::Kind::Word && !isNumber(word) && word != "true" && word != "false"
            && word != "null";
        if (keyword || !m_sawKey || m_continuing) {
            m_outcome = Outcome::NotAnImage;
            return;
        }
        // A reader of content takes the image's data to begin here; a real image says "ID".
        m_outcome = Outcome::Unreadable;
    }

    void endValue(bool reference)
    {
        const qint64 number = reference ? 0 : numberOf(m_valueWord);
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

    // An inline image's filters: zlib (any number of times), then JPEG or nothing. Anything else
    // (given once and then again, too) is not measured.
    Outcome imageOutcome() const
    {
        const auto flate = [](const QByteArray &name) { return name == "Fl" || name == "FlateDecode"; };
        const auto jpeg = [](const QByteArray &name) { return name == "DCT" || name == "DCTDecode"; };
        for (const QByteArray &name : m_allFilters) {
            if (!flate(name) && !jpeg(name))
                return Outcome::Unreadable;
        }
        for (size_t i = 0; i < m_facts.filters.size(); ++i) {
            if (jpeg(m_facts.filters[i]) && i + 1 != m_facts.filters.size())
                return Outcome::Unreadable;
        }
        return Outcome::Image;
    }

    const Mode m_mode;
    const int m_keyDepth;
    const bool m_continuing;
    Lexer m_lexer;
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
            const Byte c = data[i];
            if (m_scope == Scope::Everything) {
                const auto fresh = [](const auto &reader) { return reader->fresh(); };
                if (m_sawBI && isPdfDelimiter(c)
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
                m_afterDelimiter = isPdfDelimiter(c);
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
            const bool afterDelimiter = at > 0 ? isPdfDelimiter(data[at - 1]) : m_afterDelimiter;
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
            m_afterDelimiter = isPdfDelimiter(data[size - 1]);
        return size;
    }

    // Inline JPEG data is a small picture: its frame header comes within this many bytes.
    static constexpr quint64 kInlineHeaderBudget = 64 * 1024;

    struct ImageData {
        std::unique_ptr<CodecHeader> header; // JPEG data: its frame header
        std::unique_ptr<Level> level; // zlib data, inflated into the header (if any)
    };

    // Feeds bytes to an image's data; true once it needs no more.
    bool take(ImageData &image, const Byte *data, size_t size)
    {
        if (size > 0 && !m_tally->over()) {
            if (image.level)
                image.level->feed(data, size);
            else
                image.header->feed(data, size);
        }
        const bool finished = image.level ? image.level->ended() : image.header->done();
        if (finished && image.header)
            image.header->finish();
        return finished;
    }

    // An inline image's dictionary ended at data: counts the image, and reads its data from there.
    void startData(const ImageFacts &facts, const Byte *data, size_t size)
    {
        m_tally->addImage(facts.bytes());
        if (facts.filters.empty())
            return; // the data is the content's own bytes, searched already
        auto image = std::make_unique<ImageData>();
        const QByteArray &last = facts.filters.back();
        if (last == "DCT" || last == "DCTDecode")
            image->header
                = std::make_unique<CodecHeader>(CodecHeader::Codec::Jpeg, m_tally, kInlineHeaderBudget);
        if (facts.filters.size() > 1 || !image->header)
            image->level = std::make_unique<Level>(0, m_tally, image->header.get());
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

// Hands the same bytes to two readers.
class Both : public Sink {
public:
    Both(Sink *first, Sink *second)
        : m_first(first)
        , m_second(second)
    { }
    void feed(const Byte *data, size_t size) override
    {
        m_first->feed(data, size);
        if (m_second)
            m_second->feed(data, size);
    }
    void finish() override
    {
        m_first->finish();
        if (m_second)
            m_second->finish();
    }

private:
    Sink *const m_first;
    Sink *const m_second;
};

// What the filters of a stream's dictionary (the text of its object before the "stream" keyword)
// mean for the measure.
struct StreamFilters {
    enum class Kind {
        None, // no filter (or a zlib stream found by its header): counted as it is
        Counted, // zlib, and image codecs whose output the image's declared size bounds
        Unknown, // a filter the measure does not decode (an ASCII wrapper, LZW, run lengths, ...)
    };
    Kind kind = Kind::None;
    std::optional<CodecHeader::Codec> codec; // the last filter, when it is an image codec
    bool codecAfterFlate = false; // the codec decodes what zlib inflated
};

StreamFilters filtersOf(QByteArrayView dictionary)
{
    StreamFilters filters;
    const qsizetype key = dictionary.lastIndexOf(QByteArrayView("/Filter"));
    if (key < 0)
        return filters;
    qsizetype i = key + 7;
    if (i < dictionary.size() && !isPdfDelimiter(Byte(dictionary[i])))
        return filters; // another key that begins so
    while (i < dictionary.size() && isPdfWhiteSpace(Byte(dictionary[i])))
        ++i;
    const bool array = i < dictionary.size() && dictionary[i] == '[';
    if (array)
        ++i;
    int names = 0;
    bool flate = false;
    for (;;) {
        while (i < dictionary.size() && isPdfWhiteSpace(Byte(dictionary[i])))
            ++i;
        if (i >= dictionary.size() || dictionary[i] != '/')
            break;
        qsizetype end = i + 1;
        while (end < dictionary.size() && !isPdfDelimiter(Byte(dictionary[end])))
            ++end;
        const QByteArrayView name = dictionary.sliced(i + 1, end - i - 1);
        // The names the renderer decodes, abbreviations included: only these are known, and an
        // image codec only as the last.
        if (filters.codec)
            return { StreamFilters::Kind::Unknown, std::nullopt, false };
        if (name == "FlateDecode" || name == "Fl") {
            flate = true;
        } else if (name == "DCTDecode" || name == "DCT") {
            filters.codec = CodecHeader::Codec::Jpeg;
        } else if (name == "JPXDecode") {
            filters.codec = CodecHeader::Codec::Jpx;
        } else {
            return { StreamFilters::Kind::Unknown, std::nullopt, false };
        }
        ++names;
        i = end;
        if (!array)
            break;
    }
    // Anything but names (an indirect reference, say) names filters the measure cannot see.
    if (names == 0 || (array && (i >= dictionary.size() || dictionary[i] != ']')))
        return { StreamFilters::Kind::Unknown, std::nullopt, false };
    filters.kind = StreamFilters::Kind::Counted;
    filters.codecAfterFlate = filters.codec && flate;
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

// Feeds data to a level in pieces zlib takes (less than 4 GiB); returns how many bytes it took.
qsizetype inflateFrom(Level &level, const Byte *data, qsizetype size, const Tally &tally)
{
    qsizetype taken = 0;
    while (taken < size && !tally.over()) {
        const size_t piece = size_t(std::min<qsizetype>(size - taken, 1 << 30));
        const size_t used = level.feed(data + taken, piece);
        taken += qsizetype(used);
        if (used < piece)
            break;
    }
    return taken;
}

} // namespace

Measure VLPdfInflation::measure(QByteArrayView data, const Limits &limits)
{
    Tally tally(limits);
    const auto *bytes = reinterpret_cast<const Byte *>(data.data());
    const qsizetype size = data.size();
    {
        // Content stored without a filter is in the file as it is.
        ContentScanner content(&tally, ContentScanner::Scope::Everything, false);
        content.feed(bytes, size_t(size));
        content.finish();
    }
    EndOfStreams endOfStreams(data);
    const QByteArrayView keyword("stream");
    qsizetype at = 0;
    qsizetype objectsFrom = 0; // where the text not yet read for a stream's dictionary begins
    while (!tally.over()) {
        at = data.indexOf(keyword, at);
        if (at < 0)
            break;
        const qsizetype afterKeyword = at + keyword.size();
        at = afterKeyword;
        // "endstream" ends a stream.
        if (afterKeyword - keyword.size() >= 3 && data.sliced(afterKeyword - keyword.size() - 3, 3) == "end")
            continue;
        const QByteArrayView before = data.sliced(objectsFrom, afterKeyword - keyword.size() - objectsFrom);
        const qsizetype object = before.lastIndexOf(QByteArrayView("obj"));
        objectsFrom = afterKeyword;
        const QByteArrayView dictionary = object < 0 ? before : before.sliced(object);
        const StreamFilters filters = filtersOf(dictionary);
        const ImageFacts image = imageFactsOf(dictionary);
        if (filters.kind == StreamFilters::Kind::Unknown || image.unreadable) {
            tally.unreadable();
            break;
        }
        if (image.isImage)
            tally.addImage(image.bytes());

        // A stream's bytes begin after the end of the keyword's line; some readers take them after
        // any blanks as well. Both are measured.
        qsizetype afterBlanks = afterKeyword;
        while (afterBlanks < size && isPdfWhiteSpace(Byte(data[afterBlanks])))
            ++afterBlanks;
        qsizetype afterLine = afterKeyword;
        while (afterLine < size && data[afterLine] != '\n' && data[afterLine] != '\r')
            ++afterLine;
        if (afterLine < size) {
            const bool carriageReturn = data[afterLine] == '\r';
            ++afterLine;
            if (carriageReturn && afterLine < size && data[afterLine] == '\n')
                ++afterLine;
        }
        const qsizetype starts[] = { afterBlanks, afterLine };
        bool inflated = false;
        for (const qsizetype &start : starts) {
            if (tally.over() || (&start != &starts[0] && afterLine == afterBlanks) || size - start < 2
                || !isZlibHeader(bytes[start], bytes[start + 1]))
                continue;
            inflated = true;
            ContentScanner content(&tally, ContentScanner::Scope::Everything, true);
            std::unique_ptr<CodecHeader> header;
            if (filters.codecAfterFlate)
                header = std::make_unique<CodecHeader>(*filters.codec, &tally);
            Both output(&content, header.get());
            Level level(0, &tally, &output);
            const qsizetype taken = inflateFrom(level, bytes + start, size - start, tally);
            output.finish();
            at = std::max(at, start + std::max<qsizetype>(taken, 1));
        }
        if (tally.over())
            break;
        if (filters.codec && !filters.codecAfterFlate) {
            // The decoder reads the stream's own bytes.
            CodecHeader header(*filters.codec, &tally);
            header.feed(bytes + afterLine, size_t(endOfStreams.after(afterLine) - afterLine));
            header.finish();
        }
        if (!inflated) {
            // Content stored as it is may go on from another content stream, mid-dictionary.
            ContentScanner content(&tally, ContentScanner::Scope::Continuation, true);
            for (qsizetype from = afterLine; from < size && !content.idle() && !tally.over();
                 from += qsizetype(kPieceBytes))
                content.feed(bytes + from, size_t(std::min<qsizetype>(size - from, kPieceBytes)));
            content.finish();
        }
    }
    return tally.measure();
}
