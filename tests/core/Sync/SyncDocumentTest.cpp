/*
 * Checks the XML document that carries bookmarks to and from the sync service, and the digest,
 * compression and per-user modified flag that go with it. The fixture opens a user database in a
 * fresh test home. Tests fill its bookmarks table with SQL or parseXMLDataToDB, then compare what
 * fromDBtoXML writes byte for byte or list the stored rows. applyDownload and prepareUpload are
 * tested through a queue that shares the fixture's connection. Expected documents are assembled
 * from the constants below, so a change to attribute order or spacing in the writer shows up here
 * first.
 */
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Sync/Utils/SynUtils.h"
#include "platform/VLException.h"
#include "tests/core/Bookmark/BookmarkTestDatabase.h"
#include "tests/support/VLCoreTestHome.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QXmlStreamReader>

namespace {

const QByteArray kHead(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<v2fav v=\"123\" b=\"1\" fr=\"\">\n<favorites>\n");
const QByteArray kTail("</favorites></v2fav>");
// The attributes a folder gets when its reserved column supplies nothing. The string ends in a
// blank and the expected tags add " >" after it, so two blanks before the bracket are part of the
// format.
const QByteArray kFolderDefaults("i=\"0\" sc=\"0\" ct=\"0\" ");
// Links carry m, at, ut and b on top of the folder attributes. The order matters because documents
// are compared as bytes, not as parsed XML.
const QByteArray kLinkDefaults("i=\"0\" sc=\"0\" m=\"0\" ct=\"0\" at=\"0\" ut=\"0\" b=\"\" ");

QByteArray doc(const QByteArray &body)
{
    return kHead + body + kTail;
}

// Gives each test its own bookmarks table and the helpers to fill, list and write it.
class SyncDocumentTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        std::shared_ptr<VLDatabase> database = makeUserTestDatabase();
        ASSERT_TRUE(database->isOpen());
        // A bare pointer for the helpers; it relies on the queue sharing ownership of the
        // connection after the local pointer goes out of scope.
        db = database.get();
        queue = std::make_shared<VLDatabaseQueue>(database);
    }

    // The assertion inside returns from this helper only. A failed statement is recorded as a
    // fatal failure, but the calling test runs on.
    void exec(const QString &statement, const QVariantList &arguments = {})
    {
        ASSERT_TRUE(db->executeUpdate(statement, arguments)) << qPrintable(db->lastErrorMessage());
    }

    // Every row as "id parent type title url visits", in id order.
    QStringList rows()
    {
        QStringList out;
        // The ifnull calls make a missing value visible as '<null>', so a NULL title can be told
        // from an empty one. Position is fetched as a seventh column that is checked but not
        // listed.
        auto set = db->executeQuery(QStringLiteral("select _id, parent, type, ifnull(title, '<null>'), "
                                                   "ifnull(url, '<null>'), ifnull(visits, '<null>'), "
                                                   "position from bookmarks order by _id"));
        while (set && set->next()) {
            QStringList fields;
            for (int i = 0; i < 6; ++i)
                fields << set->stringForColumnIndex(i);
            // Rows listed here must have no position. The writer then falls back to row id order,
            // which is how a downloaded document keeps its sequence.
            EXPECT_TRUE(set->columnIndexIsNull(6));
            out << fields.join(QLatin1Char(' '));
        }
        return out;
    }

    QByteArray write() { return SynUtils::fromDBtoXML(db); }

    // Text stored exactly as these bytes, valid UTF-8 or not.
    void insertRawTitle(qint64 id, const QByteArray &bytes)
    {
        // The cast turns the bound bytes into a text value without checking them, which is how
        // text that is not valid UTF-8 gets into the column.
        exec(QStringLiteral("insert into bookmarks (_id, parent, type, title, url, visits) "
                            "values (?, 0, 0, cast(? as text), 'r', 1)"),
            { id, bytes });
    }

    // Everything a writer can trip over: the five special characters, control characters,
    // characters outside the BMP and non-characters, text that is not UTF-8, values stored with
    // other types, reserved values in every shape, nested and empty folders, a long address, and
    // rows the tree never reaches.
    void insertAwkwardRows()
    {
        const QString insert = QStringLiteral("insert into bookmarks (_id, parent, type, title, url, "
                                              "visits, position, reserved) values (?, ?, ?, ?, ?, ?, ?, ?)");
        const QVariant null;
        struct StoredRow {
            qint64 id;
            qint64 parent;
            int type;
            QVariant title, url, visits, position, reserved;
        };
        // 20 characters plus 300 times 10 make an address of 3020 characters. Escaping doubles
        // each repeated group to 20 characters, so the written value grows to 6020.
        const QString longUrl
            = QStringLiteral("https://long.test/p?") + QStringLiteral("a=1&b=<2>;").repeated(300);
        // Ids 7, 8 and 19 are left free for the raw titles inserted afterwards. Rows 3, 4 and 5
        // share parent 2 with position NULL, 0 and 2, which fixes their order in the output. Row
        // 15 sits under a link, 16 and 17 are each other's parent, and row 0 is its own parent.
        const QList<StoredRow> rows {
            { 1, 0, 1, QStringLiteral("Outer & <Co> \"quoted\" 'single'"), null, null, 0, null },
            { 2, 1, 1, QString(""), null, null, 1,
                QStringLiteral("{\"i\":\"7\",\"sc\":\"1\",\"ct\":\"99\"}") },
            { 3, 2, 0, null, longUrl, Q_INT64_C(9223372036854775807), null, null },
            { 4, 2, 0,
                QStringLiteral("\U0001F600 \u00DCn\u00EFc\u00F8d\u00E9 \u2713 \U0001D11E \u4E2D\u6587 ")
                    + QStringLiteral("\U0010FFFF|\U0001FFFE|\uFDD0|\uFEFF|\uFFFD"),
                QStringLiteral("http://e/?q=\U0001F600"), -3, 0, null },
            { 5, 2, 1, null, null, null, 2, QStringLiteral("[1]") },
            { 6, 1, 0,
                QStringLiteral("\x01\x02\x08\x0B\x0C\x0E\x1F\x7F|\t|\n|\r|") + QChar(0x85) + QChar(0xFFFE)
                    + QChar(0xFFFF) + QStringLiteral("|end"),
                QStringLiteral("u"), null, null, null },
            { 9, 0, 0, QStringLiteral("escaped json"), QStringLiteral("u"), 1, null,
                QStringLiteral("{\"b\":\"<&>\\\"'\",\"i\":\"3\",\"m\":\"\\ud83d\",\"sc\":\"\\ud83d\\ude00\","
                               "\"ut\":\"\\u0001x\\u0009y\\n\",\"at\":\"\\/\"}") },
            { 10, 0, 0, QStringLiteral("other types"), QStringLiteral("u"), 1, null,
                QStringLiteral(
                    "{\"m\":5,\"ct\":null,\"at\":true,\"b\":\"raw \u00FC \U0001F600 <\",\"ut\":[\"9\"]}") },
            { 11, 0, 0, QStringLiteral("broken json"), QStringLiteral("u"), 1, null,
                QStringLiteral("{oops") },
            { 12, 0, 0, QStringLiteral("spaced json"), QStringLiteral("u"), 1, null,
                QStringLiteral(" { \"sc\" : \"2\" , \"i\":\"1\",\"i\":\"2\"} ") },
            { 13, 0, 0, QStringLiteral("nested json"), QStringLiteral("u"), 1, null,
                QStringLiteral("{\"b\":\"x\",\"zz\":{\"b\":\"nested\"},\"ct\":\"4\",\"\":\"\"}") },
            { 14, 0, 0, 12.5, 42, QStringLiteral("7abc"), null, QString("") },
            { 15, 14, 0, QStringLiteral("below a link"), QStringLiteral("u"), 1, null, null },
            { 16, 17, 1, QStringLiteral("cycle a"), null, null, null, null },
            { 17, 16, 1, QStringLiteral("cycle b"), null, null, null, null },
            { 0, 0, 0, QStringLiteral("row zero"), QStringLiteral("u"), 1, null, null },
            { 18, 0, 1, QStringLiteral("a\"b'c&d<e>f]]>g"), null, null, -5, null },
        };
        for (const StoredRow &row : rows) {
            SCOPED_TRACE(row.id);
            exec(insert,
                { row.id, row.parent, row.type, row.title, row.url, row.visits, row.position, row.reserved });
        }
        // Not UTF-8: a lone continuation byte, a cut sequence, an overlong form, an encoded
        // surrogate, bytes no UTF-8 has, a code point above U+10FFFF, a cut four-byte sequence at
        // the end; then a NUL inside the text and a byte order mark in front.
        insertRawTitle(7,
            QByteArray("a\x80"
                       "b\xE2\x82"
                       "c\xC0\xAF"
                       "d\xED\xA0\x80"
                       "e\xF5"
                       "f\xFF"
                       "g\xF4\x90\x80\x80"
                       "h\xF0\x9F\x98"));
        // The explicit length of 3 keeps the NUL and the 'b' behind it; without it the byte array
        // would end at the NUL.
        insertRawTitle(8, QByteArray("a\0b", 3));
        // The literal is split after the byte order mark because the 'b' of "bom" is a hex digit
        // and would otherwise be read as part of the \xBF escape.
        insertRawTitle(19,
            QByteArray("\xEF\xBB\xBF"
                       "bom \xF0\x9F\x98\x80"));
    }

    // Inserts count rows of random shapes: parents that make nested folders, cycles and children of
    // links; positions missing or repeated; texts made of awkward pieces or of bytes that are not
    // UTF-8; reserved values well formed or not. With safeText, texts leave out what a reader does
    // not give back unchanged: tab, line feed and carriage return in an attribute read as spaces,
    // and a byte order mark that ends up in front of a text is dropped on the next write.
    void insertRandomRows(QRandomGenerator &random, int count, bool safeText)
    {
        // Valid pieces used in both modes. "&amp;" is there as plain text: its ampersand has to be
        // escaped again, or a reader would turn it into a single character.
        static const QStringList pieces { QStringLiteral("a"), QStringLiteral("Zq"), QStringLiteral("&"),
            QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("\""), QStringLiteral("'"),
            QStringLiteral("&amp;"), QStringLiteral("]]>"), QStringLiteral(" "), QStringLiteral("\x01"),
            QStringLiteral("\x1f"), QStringLiteral("\x7f"), QString(QChar(0x85)), QStringLiteral("\u00e9"),
            QStringLiteral("\u4e2d"), QStringLiteral("\U0001F600"), QStringLiteral("\U0010FFFF"),
            QStringLiteral("\U0001FFFE"), QString(QChar(0xFFFE)), QString(QChar(0xFFFF)),
            QStringLiteral("\uFFFD"), QStringLiteral("\uFDD0"), QString(QChar(0)), QStringLiteral("\\"),
            QStringLiteral("{"), QStringLiteral(":"), QStringLiteral(",") };
        static const QStringList unsafePieces { QStringLiteral("\t"), QStringLiteral("\n"),
            QStringLiteral("\r"), QStringLiteral("\uFEFF") };
        // Mostly broken sequences, but the byte order mark and the encoded U+FFFE are well-formed
        // UTF-8 that the writer treats specially.
        static const QList<QByteArray> badBytes { "\x80", "\xC0\xAF", "\xE2\x82", "\xED\xA0\x80",
            "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF0\x9F\x98", "\xFF", "\xFE", "\xC3", "\xEF\xBB\xBF",
            "\xF0\x80\x80\x80", "\xE0\x80\x80", "\xEF\xBF\xBE" };
        // Used in both modes, since even the broken shapes must lead to output that can be read
        // back: trailing commas, text after the object, raw control characters, lone surrogates
        // and top-level values that are not objects.
        static const QStringList reservedShapes { QStringLiteral("{\"i\":5}"),
            QStringLiteral("{ \"b\" : \"x\" }"), QStringLiteral("{\"b\":\"\\ud800\"}"),
            QStringLiteral("{\"b\":\"\\udc00x\\ud800\"}"), QStringLiteral("["),
            QStringLiteral("{\"b\":\"a\",\"b\":\"c\"}"), QStringLiteral("{}"),
            QStringLiteral("{\"m\":\"1\",}"),
            QStringLiteral("{\"m\":\"a\x01"
                           "b\"}"),
            QStringLiteral("null"), QStringLiteral("\"x\""),
            QStringLiteral("{\"ct\":\"\\u0000\\u001f\\\"\\/\"}"),
            QStringLiteral("{\"ut\":\"\\uFFFE\\uD83D\\uDE00\"}"), QStringLiteral("{\"at\":\"x\"} tail"),
            QStringLiteral("{\"i\":\"1\"}{\"i\":\"2\"}"), QStringLiteral("{\"sc\":\"\uFEFFx\"}") };
        // Draws NULL one time in ten. Another tenth gives raw bytes, but only when safeText is
        // off; otherwise that draw also ends in the ordinary text of 0 to 8 pieces.
        const auto text = [&]() -> QVariant {
            const quint32 kind = random.bounded(10);
            if (kind == 0)
                return QVariant();
            if (kind == 1 && !safeText) {
                QByteArray bytes;
                // The count is drawn once, in the loop's initialiser, giving 0 to 5 pieces. Valid
                // pieces are mixed in so that bad bytes also turn up next to good text.
                for (quint32 i = random.bounded(6); i > 0; --i)
                    bytes += random.bounded(2) ? badBytes.at(random.bounded(int(badBytes.size())))
                                               : pieces.at(random.bounded(int(pieces.size()))).toUtf8();
                return bytes;
            }
            QString out;
            for (quint32 i = random.bounded(9); i > 0; --i) {
                if (!safeText && random.bounded(8) == 0)
                    out += unsafePieces.at(random.bounded(int(unsafePieces.size())));
                else
                    out += pieces.at(random.bounded(int(pieces.size())));
            }
            return out;
        };
        const QStringList names { QStringLiteral("i"), QStringLiteral("sc"), QStringLiteral("m"),
            QStringLiteral("ct"), QStringLiteral("at"), QStringLiteral("ut"), QStringLiteral("b"),
            QStringLiteral("t"), QStringLiteral("zz") };
        // Of five equal draws, one gives NULL, one a fixed shape and two a generated object. The
        // remaining one builds JSON by hand, or falls through to a generated object when safeText
        // is on.
        const auto reserved = [&]() -> QVariant {
            switch (random.bounded(5)) {
            case 0:
                return QVariant();
            case 1:
                return reservedShapes.at(random.bounded(int(reservedShapes.size())));
            case 2:
                if (!safeText) {
                    // Stored by hand in the plain shape, names repeated, values of any bytes.
                    QByteArray json("{");
                    for (quint32 i = random.bounded(5); i > 0; --i) {
                        json += "\"" + names.at(random.bounded(int(names.size()))).toUtf8() + "\":\"";
                        for (quint32 j = random.bounded(5); j > 0; --j)
                            json += random.bounded(2)
                                ? badBytes.at(random.bounded(int(badBytes.size())))
                                : pieces.at(random.bounded(int(pieces.size()))).toUtf8();
                        // i counts down, so i > 1 means another pair follows; the last pair gets
                        // no comma. With i starting at 2 the result has the form
                        // {"m":"x","b":"y"}.
                        json += i > 1 ? "\"," : "\"";
                    }
                    return json + "}";
                }
                Q_FALLTHROUGH();
            default: {
                QJsonObject object;
                // The list also holds "t" and "zz", which the writer must not take from the
                // reserved column.
                for (const QString &name : names) {
                    if (random.bounded(2))
                        object.insert(name, text().toString());
                }
                return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
            }
            }
        };
        // Title and address are cast so that raw bytes are stored as text, as in insertRawTitle.
        const QString insert = QStringLiteral("insert into bookmarks (_id, parent, type, title, url, "
                                              "visits, position, reserved) values (?, ?, ?, "
                                              "cast(? as text), cast(? as text), ?, ?, ?)");
        for (int id = 1; id <= count; ++id) {
            // A third of the rows hang under the root, the rest under an id from 1 to count. That
            // id may be the row itself, a link or a row inserted later, so cycles and unreachable
            // rows arise without special code.
            const qint64 parent = random.bounded(3) == 0 ? 0 : qint64(random.bounded(count)) + 1;
            const quint32 kind = random.bounded(10);
            // Out of ten draws, four give a folder, five a link and one the unknown type 2, which
            // is neither.
            const int type = kind < 4 ? 1 : kind < 9 ? 0 : 2;
            // Positions run from -2 to 4, so siblings often share one and the writer has to break
            // ties; a third have none.
            const QVariant position
                = random.bounded(3) == 0 ? QVariant() : QVariant(int(random.bounded(7)) - 2);
            // Shifting 64 random bits right by 0 to 63 places spreads the sizes from a single bit
            // to the full width instead of giving huge numbers nearly all the time.
            const QVariant visits
                = random.bounded(5) == 0 ? QVariant() : QVariant(random.generate64() >> random.bounded(64));
            // Elements of a braced list are evaluated left to right, so title, address and
            // reserved value take their random numbers in a fixed order.
            exec(insert, { id, parent, type, text(), text(), visits, position, reserved() });
        }
    }

    VLDatabase *db = nullptr;
    std::shared_ptr<VLDatabaseQueue> queue;
};

TEST_F(SyncDocumentTest, WritesTheTableInListingOrderWithSafeValues)
{
    // An empty table still gives a complete document with head and tail, not an empty string.
    EXPECT_EQ(write(), doc(""));

    // Root: folder 1 (position 1), link 2 (position 0), link 3 (no position: downloaded).
    // Folder 1: links 5 and 4 without position, in row id order; 6 has NULLs, 7 an unknown type
    // and forbidden characters; 8 is cut off from the root and never written.
    exec(QStringLiteral(
        "insert into bookmarks (_id, parent, type, title, position) values (1, 0, 1, 'F', 1)"));
    exec(QStringLiteral("insert into bookmarks (_id, parent, type, title, url, visits, position) values "
                        "(2, 0, 0, 'a&<>''\"', 'http://a/?x=1&y=2', 4, 0)"));
    // The reserved JSON may fill b and m, but its "t" must not replace the title from the column,
    // and the unknown "zz" must not appear in the output.
    exec(QStringLiteral(
        "insert into bookmarks (_id, parent, type, title, url, visits, reserved) values "
        "(3, 0, 0, 'd', 'http://d/', 2, '{\"b\":\"x\",\"m\":\"5\",\"t\":\"evil\",\"zz\":\"1\"}')"));
    // Row 5 is inserted before row 4, so the expected order of 4 then 5 shows sorting by id rather
    // than by insertion.
    exec(QStringLiteral("insert into bookmarks (_id, parent, type, title, url, visits) values "
                        "(5, 1, 0, 'five', 'http://5/', 1), (4, 1, 0, 'four', 'http://4/', 1)"));
    exec(QStringLiteral("insert into bookmarks (_id, parent, type) values (6, 1, 0)"));
    // The literal is broken up because 'b' and 'c' are hex digits that would extend the escapes
    // before them. Only the tab survives writing: the title comes out as "tabc", a tab and "x".
    exec(QStringLiteral(
             "insert into bookmarks (_id, parent, type, title, url, visits) values (7, 1, 7, ?, 'u', 1)"),
        { QStringLiteral("ta\x01"
                         "b\x1f"
                         "c\tx")
            + QChar(0xFFFE) });
    exec(QStringLiteral("insert into bookmarks (_id, parent, type, title) values (8, 8, 1, 'loop')"));

    // Rows without a position come first, then ascending positions: 3, then 2 (position 0), then
    // folder 1 (position 1). The row with unknown type 7 is written as a link, and NULL title,
    // address and visits become "", "" and 0.
    const QByteArray expected = doc(
        "<e t=\"d\" u=\"http://d/\" v=\"2\" i=\"0\" sc=\"0\" m=\"5\" ct=\"0\" at=\"0\" ut=\"0\" b=\"x\"  />"
        "<e t=\"a&amp;&lt;&gt;&apos;&quot;\" u=\"http://a/?x=1&amp;y=2\" v=\"4\" "
        + kLinkDefaults + " />" + "<f t=\"F\" " + kFolderDefaults + " >"
        + "<e t=\"four\" u=\"http://4/\" v=\"1\" " + kLinkDefaults + " />"
        + "<e t=\"five\" u=\"http://5/\" v=\"1\" " + kLinkDefaults + " />" + "<e t=\"\" u=\"\" v=\"0\" "
        + kLinkDefaults + " />" + "<e t=\"tabc\tx\" u=\"u\" v=\"1\" " + kLinkDefaults + " />" + "</f>");
    EXPECT_EQ(write(), expected);
}

// The exact bytes other devices and the sync service read. In text that is not UTF-8 each bad byte
// reads as U+FFFD, a byte order mark in front of a text is dropped, control characters and
// U+FFFE/U+FFFF are dropped while tab, line feed, carriage return and every other character
// (non-characters and U+10FFFF included) stay; a lone surrogate from a reserved value's escape is
// written as U+FFFD. Reserved values that are not strings, or JSON that does not parse, give the
// defaults; of a repeated name the last counts.
TEST_F(SyncDocumentTest, PinsTheBytesOfAwkwardValues)
{
    insertAwkwardRows();
    const QByteArray longQuery = QByteArray("a=1&amp;b=&lt;2&gt;;").repeated(300);
    // Row 14 shows the conversions: title 12.5 and address 42 come out as their text, and visits
    // '7abc' as 7. Row 13's nested "b" does not replace the outer one. Rows 0, 15, 16 and 17 are
    // absent because the walk from the root through folders never gets to them.
    const QByteArray expected = doc(QByteArray()
        // Root, rows without position in id order: 7 (not UTF-8), 8 (NUL), 9 to 14, 19 (BOM).
        + "<e t=\"a\xEF\xBF\xBD"
          "b\xEF\xBF\xBD\xEF\xBF\xBD"
          "c\xEF\xBF\xBD\xEF\xBF\xBD"
          "d\xEF\xBF\xBD\xEF\xBF\xBD"
          "\xEF\xBF\xBD"
          "e\xEF\xBF\xBD"
          "f\xEF\xBF\xBDg\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDh\xEF\xBF\xBD"
          "\xEF\xBF\xBD\xEF\xBF\xBD\" u=\"r\" v=\"1\" "
        + kLinkDefaults + " />" + "<e t=\"ab\" u=\"r\" v=\"1\" " + kLinkDefaults + " />"
        + "<e t=\"escaped json\" u=\"u\" v=\"1\" i=\"3\" sc=\"\xF0\x9F\x98\x80\" m=\"\xEF\xBF\xBD\" ct=\"0\" "
          "at=\"/\" ut=\"x\ty\n\" b=\"&lt;&amp;&gt;&quot;&apos;\"  />"
        + "<e t=\"other types\" u=\"u\" v=\"1\" i=\"0\" sc=\"0\" m=\"0\" ct=\"0\" at=\"0\" ut=\"0\" "
          "b=\"raw \xC3\xBC \xF0\x9F\x98\x80 &lt;\"  />"
        + "<e t=\"broken json\" u=\"u\" v=\"1\" " + kLinkDefaults + " />"
        + "<e t=\"spaced json\" u=\"u\" v=\"1\" i=\"2\" sc=\"2\" m=\"0\" ct=\"0\" at=\"0\" ut=\"0\" b=\"\"  "
          "/>"
        + "<e t=\"nested json\" u=\"u\" v=\"1\" i=\"0\" sc=\"0\" m=\"0\" ct=\"4\" at=\"0\" ut=\"0\" b=\"x\"  "
          "/>"
        + "<e t=\"12.5\" u=\"42\" v=\"7\" " + kLinkDefaults + " />"
        + "<e t=\"bom \xF0\x9F\x98\x80\" u=\"r\" v=\"1\" " + kLinkDefaults
        + " />"
        // Then by position: 18 (-5), 1 (0) with its nested folders.
        + "<f t=\"a&quot;b&apos;c&amp;d&lt;e&gt;f]]&gt;g\" " + kFolderDefaults + " ></f>"
        + "<f t=\"Outer &amp; &lt;Co&gt; &quot;quoted&quot; &apos;single&apos;\" " + kFolderDefaults + " >"
        + "<e t=\"\x7F|\t|\n|\r|\xC2\x85|end\" u=\"u\" v=\"0\" " + kLinkDefaults + " />"
        + "<f t=\"\" i=\"7\" sc=\"1\" ct=\"99\"  >" + "<e t=\"\" u=\"https://long.test/p?" + longQuery
        + "\" v=\"9223372036854775807\" " + kLinkDefaults + " />"
        + "<e t=\"\xF0\x9F\x98\x80 \xC3\x9Cn\xC3\xAF"
          "c\xC3\xB8"
          "d\xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E "
          "\xE4\xB8\xAD\xE6\x96\x87 "
          "\xF4\x8F\xBF\xBF|\xF0\x9F\xBF\xBE|\xEF\xB7\x90|\xEF\xBB\xBF|\xEF\xBF\xBD\" "
          "u=\"http://e/?q=\xF0\x9F\x98\x80\" v=\"-3\" "
        + kLinkDefaults + " />" + "<f t=\"\" " + kFolderDefaults + " ></f>" + "</f></f>");
    EXPECT_EQ(write(), expected);
    // Written twice from the same table: the same bytes.
    EXPECT_EQ(write(), expected);
}

// Whatever the table holds, the document is well-formed XML; and where the texts hold nothing a
// reader changes, reading the document into an empty table and writing again gives the same bytes.
TEST_F(SyncDocumentTest, RandomTablesGiveWellFormedDocumentsThatRoundTrip)
{
    // A fixed seed builds the same tables on each run, so the round number in the trace is enough
    // to reproduce a failure.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE(round);
        // Even rounds use safe text and go on to the round trip; odd rounds stop after the check
        // for well-formed XML.
        const bool safeText = round % 2 == 0;
        ASSERT_TRUE(BookmarkDBUtils::clearAll(db));
        insertRandomRows(random, int(random.bounded(1, 40)), safeText);
        const QByteArray first = write();
        QXmlStreamReader reader(first);
        // The reader reports an error only once it gets to the faulty token, so the whole document
        // has to be read. atEnd() also turns true on an error, which ends the loop.
        while (!reader.atEnd())
            reader.readNext();
        ASSERT_FALSE(reader.hasError()) << qPrintable(reader.errorString()) << "\n" << first.constData();
        if (!safeText)
            continue;

        ASSERT_TRUE(BookmarkDBUtils::clearAll(db));
        // Reading numbers the rows in document order and stores no positions, so the next write
        // sorts by id and gives the same sequence. Rows cut off from the root are missing from
        // both documents.
        SynUtils::parseXMLDataToDB(first, db);
        EXPECT_EQ(write().toStdString(), first.toStdString());
    }
}

TEST_F(SyncDocumentTest, ReadsElementsInDocumentOrderUnderTheirFolders)
{
    // Covers elements a strict reader might refuse: a link without v, one without a title, an
    // unknown element around a link, and a folder without attributes.
    SynUtils::parseXMLDataToDB(doc("<f t=\"A\" ><e t=\"x\" u=\"y\" v=\"3\" /></f><e t=\"z\" u=\"w\" />"
                                   "<other><e t=\"in other\" u=\"o\" /></other><e u=\"no title\" /><f />"),
        db);
    // The unknown element makes no row and is no parent, so the link inside it lands under the
    // root. A link's missing v is stored as 0, while a missing title stays NULL.
    EXPECT_EQ(rows(),
        (QStringList { "1 0 1 A <null> <null>", "2 1 0 x y 3", "3 0 0 z w 0", "4 0 0 in other o 0",
            "5 0 0 <null> no title 0", "6 0 1 <null> <null> <null>" }));
    // The rows without title or address go out again as empty texts, so the next upload works.
    EXPECT_TRUE(write().contains("<e t=\"\" u=\"no title\" v=\"0\" "));
}

TEST_F(SyncDocumentTest, KeepsReservedValuesAndSiblingOrderOverRoundTrips)
{
    // "z" stands before "a" so that sorting siblings by title would break the comparison.
    const QByteArray downloaded = doc(
        "<f t=\"&amp; &lt; &gt; &apos; &quot;\" i=\"7\" sc=\"0\" ct=\"0\"  >"
        "<e t=\"z\" u=\"http://z/\" v=\"1\" i=\"0\" sc=\"0\" m=\"0\" ct=\"0\" at=\"0\" ut=\"0\" b=\"x\"  />"
        "<e t=\"a\" u=\"http://a/\" v=\"9\" "
        + kLinkDefaults + " />" + "</f>" + "<e t=\"m\" u=\"http://m/\" v=\"2\" " + kLinkDefaults + " />");
    SynUtils::parseXMLDataToDB(downloaded, db);
    // Row 1 is the folder, so id 2 is its first link, the one with b="x".
    auto set = db->executeQuery(QStringLiteral("select reserved from bookmarks where _id = 2"));
    ASSERT_TRUE(set && set->next());
    const QJsonObject link = QJsonDocument::fromJson(set->stringForColumnIndex(0).toUtf8()).object();
    // Lets go of the result set so that no half-read select stays open while the table is written
    // out, cleared and refilled.
    set.reset();
    EXPECT_EQ(link.value(QStringLiteral("b")).toString(), QStringLiteral("x"));
    EXPECT_EQ(link.value(QStringLiteral("m")).toString(), QStringLiteral("0"));
    // The seven are i, sc, m, ct, at, ut and b. Title, address and visits have their own columns
    // and are not stored a second time here.
    EXPECT_EQ(link.keys().size(), 7);

    // Upload what was downloaded, download that again: same bytes, same order.
    const QByteArray uploaded = write();
    EXPECT_EQ(uploaded, downloaded);
    ASSERT_TRUE(BookmarkDBUtils::clearAll(db));
    SynUtils::parseXMLDataToDB(uploaded, db);
    EXPECT_EQ(write(), downloaded);

    // A link added on the device goes out with every default.
    Bookmark added(QStringLiteral("new"), QStringLiteral("http://n/"));
    // The new link gets position 0 while the downloaded rows have none, so it sorts behind them
    // and ends the document.
    ASSERT_NE(BookmarkDBUtils::insertBookmarkInDBParentPositionDb(added, 0, 0, db), VLDatabaseBuilderFailed);
    EXPECT_TRUE(write().endsWith("<e t=\"new\" u=\"http://n/\" v=\"1\" " + kLinkDefaults + " />" + kTail));
}

TEST_F(SyncDocumentTest, DownloadReplacesTheTableOnlyWhenEverythingChecks)
{
    exec(QStringLiteral("insert into bookmarks (_id, parent, type, title, url, visits) values (1, 0, 0, "
                        "'old', 'http://old/', 1)"));
    const QByteArray good = doc("<e t=\"new\" u=\"http://new/\" v=\"1\" />");
    const QByteArray packed = SynUtils::compress(good);
    const QString digest = SynUtils::md5(good);
    // Longer than the limit even before the head is added. A run of blanks packs very small, so
    // the packed size says little about the length that comes out.
    QByteArray bomb(int(SynUtils::kMaximumDocumentLength) + 1, ' ');
    bomb.prepend(kHead);
    // The link before the unclosed folder is complete, so a reader that stores rows as it goes has
    // one to undo when the error turns up.
    const QByteArray malformed = doc("<e t=\"x\" u=\"y\" /><f>");
    // Well-formed XML whose document type declares an external and an internal entity. Its case
    // carries the matching digest, so the refusal has to come from the declaration.
    const QByteArray withEntities
        = "<?xml version=\"1.0\"?><!DOCTYPE v2fav [<!ENTITY x SYSTEM \"file:///etc/passwd\">"
          "<!ENTITY y \"yy\">]><v2fav><favorites><e t=\"&y;\" u=\"&x;\" /></favorites></v2fav>";
    struct Case {
        const char *name;
        QByteArray packed;
        QString digest;
    };
    // Apart from "wrong digest", each case passes the digest of the document it stands for, so the
    // digest alone does not explain the refusal. Cutting 5 bytes removes zlib's four-byte checksum
    // and reaches into the compressed data.
    const QList<Case> refused {
        { "wrong digest", packed, SynUtils::md5("other") },
        { "truncated stream", packed.left(packed.size() - 5), digest },
        { "not a zlib stream", good, digest },
        { "malformed", SynUtils::compress(malformed), SynUtils::md5(malformed) },
        { "type declaration", SynUtils::compress(withEntities), SynUtils::md5(withEntities) },
        { "bomb", SynUtils::compress(bomb), SynUtils::md5(bomb) },
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(SynUtils::applyDownload(queue, c.packed, c.digest));
        // The old row must survive each refusal with its id and values. It is read inside the
        // queue's block, since rows() uses the same connection directly.
        queue->inDatabase(
            [&](VLDatabase *) { EXPECT_EQ(rows(), QStringList { "1 0 0 old http://old/ 1" }); });
    }
    // The digest is compared without regard to case; prepareUpload itself gives lower case, as
    // checked at the end.
    EXPECT_TRUE(SynUtils::applyDownload(queue, packed, digest.toUpper()));
    queue->inDatabase([&](VLDatabase *) { EXPECT_EQ(rows(), QStringList { "1 0 0 new http://new/ 1" }); });

    const auto upload = SynUtils::prepareUpload(queue);
    ASSERT_TRUE(upload.has_value());
    EXPECT_EQ(SynUtils::decompress(upload->packed),
        std::optional<QByteArray>(doc("<e t=\"new\" u=\"http://new/\" v=\"1\" " + kLinkDefaults + " />")));
    // The digest and length describe the unpacked document, and only packedLength counts the
    // compressed bytes. Mixing them up would describe a different byte sequence from the one
    // digested.
    EXPECT_EQ(upload->md5, SynUtils::md5(*SynUtils::decompress(upload->packed)));
    EXPECT_EQ(upload->length, SynUtils::decompress(upload->packed)->size());
    EXPECT_EQ(upload->packedLength, upload->packed.size());
    EXPECT_EQ(upload->md5, upload->md5.toLower());
}

TEST_F(SyncDocumentTest, DigestPackingAndModifiedFlag)
{
    // Well-known MD5 values, so the digest is checked against the standard rather than against
    // another call of the same function.
    EXPECT_EQ(SynUtils::md5(QByteArray()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(SynUtils::md5("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // Empty input gives empty output, although zlib itself would produce a short stream for it.
    EXPECT_TRUE(SynUtils::compress(QByteArray()).isEmpty());
    const QByteArray packed = SynUtils::compress("hello");
    EXPECT_EQ(packed.left(2), QByteArray("\x78\x9c", 2)); // zlib header: 32 KiB window, default level

    EXPECT_FALSE(SynUtils::isBMModifiedForUser(QStringLiteral("7")));
    SynUtils::setBMModifiedForUser(QStringLiteral("7"));
    // An empty user marks nobody: the checks below find neither user 8 nor the empty user flagged.
    SynUtils::setBMModifiedForUser(QString());
    EXPECT_TRUE(SynUtils::isBMModifiedForUser(QStringLiteral("7")));
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(QStringLiteral("8")));
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(QString()));
    SynUtils::clearBMModifiedForUser(QStringLiteral("7"));
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(QStringLiteral("7")));
}

TEST_F(SyncDocumentTest, UpdateHookSetsTheFlagOfTheConnectionsUser)
{
    // Three connections: db belongs to user 7, other to user 8, and guest gets no hook at all.
    auto other = makeUserTestDatabase();
    auto guest = makeUserTestDatabase();
    SynUtils::installModifiedHookForUser(db, QStringLiteral("7"));
    SynUtils::installModifiedHookForUser(other.get(), QStringLiteral("8"));
    // A change to another table on the hooked connection must not count as a bookmark change.
    exec(QStringLiteral("insert into history (url) values ('http://h/')"));
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(QStringLiteral("7")));
    ASSERT_TRUE(guest->executeUpdate(QStringLiteral("insert into bookmarks (title, type) values ('g', 1)")));
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(QStringLiteral("7")));

    // The statements build on each other: the update and the delete need the row that the insert
    // creates, so their order must stay.
    const char *changes[] = { "insert into bookmarks (_id, title, type) values (1, 'a', 1)",
        "update bookmarks set title = 'b' where _id = 1", "delete from bookmarks where _id = 1" };
    for (const char *change : changes) {
        SCOPED_TRACE(change);
        // Cleared before each statement, so that insert, update and delete each have to set the
        // flag on their own.
        SynUtils::clearBMModifiedForUser(QStringLiteral("7"));
        exec(QString::fromLatin1(change));
        EXPECT_TRUE(SynUtils::isBMModifiedForUser(QStringLiteral("7")));
        EXPECT_FALSE(SynUtils::isBMModifiedForUser(QStringLiteral("8")));
    }
}

} // namespace
