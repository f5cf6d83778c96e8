#include "core/Utils/VLPdfPages.h"

#include "core/Utils/VLPdfLexer.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace {

// Bytes one object's text may take; a longer one is no object of an ordinary file.
constexpr qsizetype kMaximumObjectBytes = 4 * 1024 * 1024;
// Digits of an object's number; a longer one names no object.
constexpr qsizetype kMaximumNumberDigits = 10;
// Steps of following references, all pages together.
constexpr qint64 kMaximumSteps = 4 * 1000 * 1000;

// The keys that decide what is followed.
enum class ObjectKey : quint8 {
    None, // no dictionary, or no key read yet
    Other,
    Type,
    Parent,
    Annots,
    Resources,
    Kids,
    Count,
    Pages,
    Appearance, // /AP and /MK: what an annotation shows
    Link, // a page's links elsewhere: beads, actions, presentation steps, separations
    N,
    First,
    W,
    Index,
    DecodeParms,
    Predictor,
    Columns,
};

ObjectKey objectKeyOf(const QByteArray &name)
{
    static const std::map<QByteArray, ObjectKey> keys {
        { "Type", ObjectKey::Type },
        { "Parent", ObjectKey::Parent },
        { "Annots", ObjectKey::Annots },
        { "Resources", ObjectKey::Resources },
        { "Kids", ObjectKey::Kids },
        { "Count", ObjectKey::Count },
        { "Pages", ObjectKey::Pages },
        { "AP", ObjectKey::Appearance },
        { "MK", ObjectKey::Appearance },
        { "B", ObjectKey::Link },
        { "AA", ObjectKey::Link },
        { "PresSteps", ObjectKey::Link },
        { "SeparationInfo", ObjectKey::Link },
        { "N", ObjectKey::N },
        { "First", ObjectKey::First },
        { "W", ObjectKey::W },
        { "Index", ObjectKey::Index },
        { "DecodeParms", ObjectKey::DecodeParms },
        { "Predictor", ObjectKey::Predictor },
        { "Columns", ObjectKey::Columns },
    };
    const auto found = keys.find(name);
    return found == keys.end() ? ObjectKey::Other : found->second;
}

// A reference ("12 0 R") and the keys of the dictionaries it stands in, the object's own first
// (arrays between them do not count).
struct Reference {
    int number = 0;
    std::array<ObjectKey, 3> path { ObjectKey::None, ObjectKey::None, ObjectKey::None };
};

// What one definition of an object says.
struct Definition {
    enum class Shape : quint8 { Other, Dictionary, Array };
    Shape shape = Shape::Other;
    QByteArray type; // its /Type
    bool kids = false;
    bool count = false;
    qint64 objectCount = -1; // an object stream's /N, when given directly
    qint64 first = -1; // an object stream's /First, when given directly
    std::vector<qint64> widths; // a cross-reference stream's /W
    std::vector<qint64> index; // a cross-reference stream's /Index
    qint64 predictor = 1; // its /DecodeParms' /Predictor
    qint64 columns = 1; // its /DecodeParms' /Columns
    bool indirectNumbers = false; // a reference where one of those numbers belongs
    qsizetype stream = -1; // where its "stream" keyword begins
    std::vector<Reference> references;

    bool isNode() const { return type == "Pages" || (kids && count); }
};

// Reads the object whose value begins at from, as a viewer reads what a header or an object
// stream's list places there: its value, references in it at any depth, up to the keyword after it
// (its "stream" noted), or in an object stream (oneValue), where the next object follows without
// one, up to the value's end. Takes the bytes read from *budget; false when the object is longer
// than any an ordinary file holds or the budget is spent.
bool readObject(
    QByteArrayView text, qsizetype from, Definition *definition, qint64 *budget, bool oneValue = false)
{
    struct Level {
        bool dictionary = false;
        ObjectKey key = ObjectKey::None;
        bool expectKey = true;
    };
    std::vector<Level> levels;
    VLPdfLexer lexer;
    QByteArray before[2]; // the two words before the last, for "n g R"
    bool done = false;
    bool valueEnds = false; // at the top, the value is whole: what follows is the next object's
    int numbersAtTop = 0; // a number, or the start of a reference
    qsizetype at = from;
    const auto valueEnded = [&] {
        if (!levels.empty() && levels.back().dictionary)
            levels.back().expectKey = true;
    };
    const auto onToken = [&](VLPdfLexer::Kind kind, VLPdfLexer::Byte) {
        if (done
            || (oneValue && levels.empty()
                && (valueEnds || (numbersAtTop > 0 && kind != VLPdfLexer::Kind::Word)))) {
            done = true;
            return;
        }
        const bool topLevel = levels.size() == 1 && levels.front().dictionary;
        switch (kind) {
        case VLPdfLexer::Kind::DictOpen:
        case VLPdfLexer::Kind::ArrayOpen: {
            const bool dictionary = kind == VLPdfLexer::Kind::DictOpen;
            if (levels.empty() && definition->shape == Definition::Shape::Other)
                definition->shape = dictionary ? Definition::Shape::Dictionary : Definition::Shape::Array;
            levels.push_back({ dictionary, ObjectKey::None, true });
            break;
        }
        case VLPdfLexer::Kind::DictClose:
        case VLPdfLexer::Kind::ArrayClose:
            if (!levels.empty())
                levels.pop_back();
            valueEnds = levels.empty();
            valueEnded();
            break;
        case VLPdfLexer::Kind::Name:
            if (!levels.empty() && levels.back().dictionary && levels.back().expectKey) {
                levels.back().key = objectKeyOf(lexer.text());
                levels.back().expectKey = false;
                if (topLevel) {
                    definition->kids |= levels.back().key == ObjectKey::Kids;
                    definition->count |= levels.back().key == ObjectKey::Count;
                }
            } else {
                if (topLevel && levels.back().key == ObjectKey::Type)
                    definition->type = lexer.text();
                valueEnds = levels.empty();
                valueEnded();
            }
            break;
        case VLPdfLexer::Kind::Word: {
            const QByteArray word = lexer.text();
            if (word == "R" && VLPdfLexer::isNumber(before[0]) && VLPdfLexer::isNumber(before[1])) {
                Reference reference;
                reference.number = int(VLPdfLexer::numberOf(before[0]));
                size_t depth = 0;
                for (const Level &level : levels) {
                    if (level.dictionary && depth < reference.path.size())
                        reference.path[depth++] = level.key;
                }
                definition->references.push_back(reference);
                const ObjectKey key
                    = !levels.empty() && levels.front().dictionary ? levels.front().key : ObjectKey::None;
                definition->indirectNumbers |= key == ObjectKey::N || key == ObjectKey::First
                    || key == ObjectKey::W || key == ObjectKey::Index || key == ObjectKey::DecodeParms;
            }
            before[0] = before[1];
            before[1] = word;
            if (levels.empty()) {
                if (VLPdfLexer::isNumber(word))
                    done = oneValue && ++numbersAtTop > 2;
                else
                    valueEnds = true;
                if (!VLPdfLexer::isNumber(word) && word != "R" && word != "true" && word != "false"
                    && word != "null") {
                    // The keyword after the value: "endobj", "stream", or a next object's "obj".
                    if (word == "stream")
                        definition->stream = at - word.size();
                    done = true;
                }
                break;
            }
            if (topLevel && !levels.back().expectKey && VLPdfLexer::isNumber(word)) {
                if (levels.back().key == ObjectKey::N)
                    definition->objectCount = VLPdfLexer::numberOf(word);
                else if (levels.back().key == ObjectKey::First)
                    definition->first = VLPdfLexer::numberOf(word);
            }
            if (levels.size() >= 2 && levels.front().dictionary
                && levels.front().key == ObjectKey::DecodeParms && levels.back().dictionary
                && !levels.back().expectKey && VLPdfLexer::isNumber(word)) {
                if (levels.back().key == ObjectKey::Predictor)
                    definition->predictor = VLPdfLexer::numberOf(word);
                else if (levels.back().key == ObjectKey::Columns)
                    definition->columns = VLPdfLexer::numberOf(word);
            }
            if (levels.size() == 2 && levels.front().dictionary && !levels.back().dictionary
                && VLPdfLexer::isNumber(word)) {
                if (levels.front().key == ObjectKey::W)
                    definition->widths.push_back(VLPdfLexer::numberOf(word));
                else if (levels.front().key == ObjectKey::Index)
                    definition->index.push_back(VLPdfLexer::numberOf(word));
            }
            valueEnded();
            break;
        }
        case VLPdfLexer::Kind::String:
        case VLPdfLexer::Kind::Other:
            valueEnds = levels.empty();
            valueEnded();
            break;
        }
    };
    for (; !done; ++at) {
        if (at - from > kMaximumObjectBytes || --*budget < 0)
            return false;
        if (at >= text.size()) {
            lexer.step(' ', onToken); // the text ended: so did its last word
            break;
        }
        lexer.step(VLPdfLexer::Byte(text[at]), onToken);
    }
    return true;
}

// The bytes a stream's predictor made of its data, undone as a viewer does (PNG's per row, TIFF's
// horizontal differences, one byte a sample); nothing when the predictor is none of those.
std::optional<QByteArray> unpredicted(QByteArrayView data, qint64 predictor, qint64 columns)
{
    if (predictor == 1)
        return data.toByteArray();
    if (columns < 1 || columns > 1 << 20)
        return std::nullopt;
    const qsizetype width = qsizetype(columns);
    QByteArray out;
    if (predictor == 2) {
        out = data.toByteArray();
        for (qsizetype i = 0; i < out.size(); ++i) {
            if (i % width != 0)
                out[i] = char(out[i] + out[i - 1]);
        }
        return out;
    }
    if (predictor < 10)
        return std::nullopt;
    QByteArray previous(width, '\0');
    for (qsizetype at = 0; at < data.size(); at += width + 1) {
        const quint8 type = quint8(data[at]);
        QByteArray row = data.sliced(at + 1, std::min(width, data.size() - at - 1)).toByteArray();
        for (qsizetype i = 0; i < row.size(); ++i) {
            const int left = i > 0 ? quint8(row[i - 1]) : 0;
            const int up = quint8(previous[i]);
            const int upLeft = i > 0 ? quint8(previous[i - 1]) : 0;
            int add = 0;
            switch (type) {
            case 1:
                add = left;
                break;
            case 2:
                add = up;
                break;
            case 3:
                add = (left + up) / 2;
                break;
            case 4: {
                const int estimate = left + up - upLeft;
                const int toLeft = std::abs(estimate - left);
                const int toUp = std::abs(estimate - up);
                const int toUpLeft = std::abs(estimate - upLeft);
                add = toLeft <= toUp && toLeft <= toUpLeft ? left : toUp <= toUpLeft ? up : upLeft;
                break;
            }
            default:
                break;
            }
            row[i] = char(quint8(row[i]) + add);
        }
        out += row;
        previous = row.leftJustified(width, '\0');
    }
    return out;
}

} // namespace

struct VLPdfPages::Objects {
    explicit Objects(QByteArrayView file)
        : file(file)
    { }

    const QByteArrayView file;
    std::unordered_map<int, std::vector<Definition>> definitions;
    std::set<qsizetype> streams; // keywords of objects' streams
    std::map<qsizetype, Definition> wanted; // keyword: an object or cross-reference stream's object
    std::set<qsizetype> read; // keywords of those handed over
    qint64 budget = 0;
    bool unreadable = false;

    void add(int number, const Definition &definition)
    {
        if (definition.stream >= 0) {
            streams.insert(definition.stream);
            if (definition.type == "ObjStm" || definition.type == "XRef") {
                // The list's length or place, or the table's layout, in another object: unread.
                unreadable |= definition.indirectNumbers;
                wanted[definition.stream] = definition;
            }
        }
        definitions[number].push_back(definition);
    }

    // A viewer's table places an object at offset: a header that begins in the middle of a word (a
    // number whose last digits name another object) hides from this reader which object it is.
    void placed(qint64 offset)
    {
        if (offset > 0 && offset < file.size() && !VLPdfLexer::isDelimiter(VLPdfLexer::Byte(file[offset - 1]))
            && !VLPdfLexer::isDelimiter(VLPdfLexer::Byte(file[offset])))
            unreadable = true;
    }

    // The number of the header whose "obj" begins at at; -1 when no header stands there, and
    // unreadable set when "obj" follows a blank but not two numbers.
    int headerNumber(qsizetype at)
    {
        const auto isDigit = [&](qsizetype i) { return file[i] >= '0' && file[i] <= '9'; };
        const auto isBlank = [&](qsizetype i) { return VLPdfLexer::isWhiteSpace(VLPdfLexer::Byte(file[i])); };
        if (at == 0 || !isBlank(at - 1))
            return -1; // "endobj", a name, ...: a viewer reads no header here
        qsizetype i = at - 1;
        const auto skip = [&](const auto &is) {
            const qsizetype end = i;
            while (i >= 0 && is(i))
                --i;
            return end - i;
        };
        skip(isBlank);
        const bool generation = i >= 0 && skip(isDigit) > 0;
        const bool blank = i >= 0 && skip(isBlank) > 0;
        const qsizetype digits = i >= 0 ? skip(isDigit) : 0;
        if (!generation || !blank || digits == 0) {
            unreadable = true;
            return -1;
        }
        const qint64 number = digits > kMaximumNumberDigits
            ? -1
            : VLPdfLexer::numberOf(file.sliced(i + 1, digits).toByteArray());
        return number > std::numeric_limits<int>::max() ? -1 : int(number);
    }

    // The classic cross-reference table after the "xref" at at: the places it gives.
    void readTable(qsizetype at)
    {
        VLPdfLexer lexer;
        std::vector<qint64> numbers; // the current section's start and count, then each entry's numbers
        qint64 entries = 0;
        bool done = false;
        const auto onToken = [&](VLPdfLexer::Kind kind, VLPdfLexer::Byte) {
            const QByteArray word = lexer.text();
            if (kind != VLPdfLexer::Kind::Word) {
                done = true;
            } else if (VLPdfLexer::isNumber(word)) {
                numbers.push_back(VLPdfLexer::numberOf(word));
                if (numbers.size() == 2)
                    entries = numbers[1];
            } else if (numbers.size() == 4 && entries > 0) {
                if (word == "n")
                    placed(numbers[2]);
                numbers.resize(2);
                if (--entries == 0)
                    numbers.clear();
            } else {
                done = true; // "trailer", or what no table holds
            }
        };
        for (qsizetype i = at + 4; i < file.size() && !done; ++i) {
            if (--budget < 0) {
                unreadable = true;
                return;
            }
            lexer.step(VLPdfLexer::Byte(file[i]), onToken);
        }
    }

    // A cross-reference stream's entries, decoded: the places they give.
    void readStreamTable(const Definition &definition, QByteArrayView decoded)
    {
        const std::vector<qint64> &widths = definition.widths;
        if (widths.size() != 3 || std::any_of(widths.begin(), widths.end(), [](qint64 width) {
                return width < 0 || width > 8;
            })) {
            unreadable = true;
            return;
        }
        const qsizetype entryBytes = qsizetype(widths[0] + widths[1] + widths[2]);
        if (entryBytes == 0)
            return;
        for (qsizetype at = 0; at + entryBytes <= decoded.size(); at += entryBytes) {
            const auto field = [&](qsizetype from, qint64 width) {
                quint64 value = 0;
                for (qint64 i = 0; i < width; ++i)
                    value = (value << 8) | quint8(decoded[from + i]);
                return value;
            };
            const quint64 type = widths[0] == 0 ? 1 : field(at, widths[0]);
            if (type == 1)
                placed(qint64(std::min<quint64>(field(at + widths[0], widths[1]), quint64(file.size()))));
        }
    }

    // The objects an object stream lists, decoded.
    void readObjectStream(const Definition &definition, QByteArrayView decoded)
    {
        const qint64 count = definition.objectCount;
        const qint64 first = definition.first;
        if (count < 0 || first < 0 || first > decoded.size()) {
            unreadable = true;
            return;
        }
        // The list: pairs of an object's number and where it begins after the list.
        std::vector<qint64> list;
        VLPdfLexer lexer;
        bool listReadable = true;
        const auto onToken = [&](VLPdfLexer::Kind kind, VLPdfLexer::Byte) {
            if (kind == VLPdfLexer::Kind::Word && VLPdfLexer::isNumber(lexer.text()))
                list.push_back(VLPdfLexer::numberOf(lexer.text()));
            else
                listReadable = false;
        };
        for (qsizetype i = 0; i < first && listReadable && qint64(list.size()) < 2 * count; ++i)
            lexer.step(VLPdfLexer::Byte(decoded[i]), onToken);
        lexer.step(' ', onToken);
        if (!listReadable || qint64(list.size()) < 2 * count) {
            unreadable = true;
            return;
        }
        for (qint64 i = 0; i < count; ++i) {
            const qint64 number = list[size_t(2 * i)];
            const qint64 offset = list[size_t(2 * i + 1)];
            Definition object;
            if (number < 0 || number > std::numeric_limits<int>::max() || offset < 0
                || first + offset >= decoded.size()
                || !readObject(decoded, qsizetype(first + offset), &object, &budget, true)) {
                unreadable = true;
                return;
            }
            object.stream = -1; // an object in an object stream has no stream of its own
            add(int(number), object);
        }
    }

    // The pages: the leaves of the page trees, and what says it is a page.
    std::vector<int> pages() const
    {
        std::set<int> pages;
        std::set<int> nodes;
        std::vector<int> pending;
        const auto node = [&](int number) {
            if (nodes.insert(number).second)
                pending.push_back(number);
        };
        for (const auto &[number, definitions] : definitions) {
            for (const Definition &definition : definitions) {
                if (definition.type == "Page" && !definition.kids)
                    pages.insert(number);
                if (definition.isNode())
                    node(number);
                for (const Reference &reference : definition.references) {
                    if (reference.path[0] == ObjectKey::Pages)
                        node(reference.number);
                }
            }
        }
        while (!pending.empty()) {
            const int number = pending.back();
            pending.pop_back();
            const auto found = definitions.find(number);
            if (found == definitions.end())
                continue;
            for (const Definition &definition : found->second) {
                for (const Reference &reference : definition.references) {
                    if (reference.path[0] != ObjectKey::Kids)
                        continue;
                    const auto kid = definitions.find(reference.number);
                    const bool isNode = kid != definitions.end()
                        && std::any_of(kid->second.begin(), kid->second.end(),
                            [](const Definition &d) { return d.isNode() || d.kids; });
                    if (isNode)
                        node(reference.number);
                    else
                        pages.insert(reference.number);
                }
            }
        }
        return std::vector<int>(pages.begin(), pages.end());
    }
};

VLPdfPages::VLPdfPages(QByteArrayView file)
    : m_objects(std::make_unique<Objects>(file))
{
    Objects &objects = *m_objects;
    // An ordinary file's objects are read once; headers inside strings read some twice.
    objects.budget = 4 * qint64(file.size()) + kMaximumObjectBytes;
    const QByteArrayView keyword("obj");
    for (qsizetype at = file.indexOf(keyword); at >= 0 && !objects.unreadable;
         at = file.indexOf(keyword, at + keyword.size())) {
        const qsizetype after = at + keyword.size();
        if (after < file.size() && !VLPdfLexer::isDelimiter(VLPdfLexer::Byte(file[after])))
            continue; // a longer word
        const int number = objects.headerNumber(at);
        if (number < 0)
            continue;
        Definition definition;
        if (!readObject(file, after, &definition, &objects.budget)) {
            objects.unreadable = true;
            break;
        }
        objects.add(number, definition);
    }
    const QByteArrayView table("xref");
    for (qsizetype at = file.indexOf(table); at >= 0 && !objects.unreadable;
         at = file.indexOf(table, at + table.size())) {
        const qsizetype after = at + table.size();
        if ((at == 0 || VLPdfLexer::isDelimiter(VLPdfLexer::Byte(file[at - 1]))) && after < file.size()
            && VLPdfLexer::isWhiteSpace(VLPdfLexer::Byte(file[after])))
            objects.readTable(at);
    }
}

VLPdfPages::~VLPdfPages() = default;

bool VLPdfPages::isStreamOfAnObject(qsizetype keyword) const
{
    return m_objects->streams.count(keyword) > 0;
}

bool VLPdfPages::wantsDecoded(qsizetype keyword) const
{
    return m_objects->wanted.count(keyword) > 0;
}

void VLPdfPages::addDecoded(qsizetype keyword, QByteArrayView decoded)
{
    Objects &objects = *m_objects;
    const auto found = objects.wanted.find(keyword);
    if (found == objects.wanted.end() || objects.unreadable)
        return;
    const std::optional<QByteArray> bytes
        = unpredicted(decoded, found->second.predictor, found->second.columns);
    if (!bytes)
        objects.unreadable = true;
    else if (found->second.type == "XRef")
        objects.readStreamTable(found->second, *bytes);
    else
        objects.readObjectStream(found->second, *bytes);
    objects.read.insert(keyword);
}

std::optional<std::vector<std::vector<qsizetype>>> VLPdfPages::streamsOfPages() const
{
    const Objects &objects = *m_objects;
    if (objects.unreadable || objects.read.size() != objects.wanted.size())
        return std::nullopt;
    const std::vector<int> pages = objects.pages();
    if (pages.empty())
        return std::nullopt;

    // How an object is reached from a page, which decides what of it is followed.
    enum class Mode : quint8 {
        Page, // the page itself
        Inherited, // a node above it: its resources
        Annotations, // an annotation, or an array of them: their appearances
        Drawn, // what the page draws: everything
    };
    qint64 steps = 0;
    std::vector<std::vector<qsizetype>> result;
    result.reserve(pages.size());
    for (const int page : pages) {
        std::unordered_set<quint64> seen;
        std::vector<std::pair<int, Mode>> pending;
        std::set<qsizetype> streams;
        const auto visit = [&](int number, Mode mode) {
            ++steps;
            if (seen.insert((quint64(quint32(number)) << 2) | quint64(mode)).second)
                pending.emplace_back(number, mode);
        };
        const auto appearance = [&](const Reference &reference, ObjectKey key) {
            if (key == ObjectKey::Appearance)
                visit(reference.number, Mode::Drawn);
        };
        visit(page, Mode::Page);
        while (!pending.empty()) {
            if (steps > kMaximumSteps)
                return std::nullopt;
            const auto [number, mode] = pending.back();
            pending.pop_back();
            const auto found = objects.definitions.find(number);
            if (found == objects.definitions.end())
                return std::nullopt; // drawn, and defined nowhere this reader sees
            for (const Definition &definition : found->second) {
                if (definition.stream >= 0)
                    streams.insert(definition.stream);
                for (const Reference &reference : definition.references) {
                    const ObjectKey key = reference.path[0];
                    switch (mode) {
                    case Mode::Page:
                        if (key == ObjectKey::Parent)
                            visit(reference.number, Mode::Inherited);
                        else if (key == ObjectKey::Annots && reference.path[1] == ObjectKey::None)
                            visit(reference.number, Mode::Annotations);
                        else if (key == ObjectKey::Annots)
                            appearance(reference, reference.path[1]);
                        else if (key != ObjectKey::Link)
                            visit(reference.number, Mode::Drawn);
                        break;
                    case Mode::Inherited:
                        if (key == ObjectKey::Resources)
                            visit(reference.number, Mode::Drawn);
                        else if (key == ObjectKey::Parent)
                            visit(reference.number, Mode::Inherited);
                        break;
                    case Mode::Annotations:
                        if (key == ObjectKey::None)
                            visit(reference.number,
                                definition.shape == Definition::Shape::Dictionary ? Mode::Drawn
                                                                                  : Mode::Annotations);
                        else
                            appearance(reference, key);
                        break;
                    case Mode::Drawn:
                        visit(reference.number, Mode::Drawn);
                        break;
                    }
                }
            }
        }
        result.emplace_back(streams.begin(), streams.end());
    }
    return result;
}
