/*
 * Checks that VLPropertyList turns Qt values into XML property lists and back without losing
 * types, and that it reads and writes the files behind them. One reference document,
 * kFoundationFile, and the same content as a value, foundationValue(), anchor the read, write and
 * file tests, so the two have to change together. Tables of short bodies, put inside a minimal
 * document by wrapped(), probe the edges of what the reader takes or refuses. The tests share
 * constants and helpers but no changing state, and those that touch the disk each use their own
 * temporary folder.
 */
#include "platform/VLPropertyList.h"
#include "tests/support/VLTestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A file as Foundation writes it: sorted keys, tabs, only & < > escaped, base64 lines of
// 76 - 8 x indentation characters.
const char kFoundationFile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>big</key>
	<real>1e+20</real>
	<key>blob</key>
	<data>
	AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEy
	MzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2Rl
	ZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn8=
	</data>
	<key>created</key>
	<date>2013-05-21T08:30:00Z</date>
	<key>emptyArray</key>
	<array/>
	<key>emptyDict</key>
	<dict/>
	<key>emptyString</key>
	<string></string>
	<key>escaped</key>
	<string>Tom &amp; Jerry &lt;b&gt; "quoted" 'single'</string>
	<key>half</key>
	<real>3.5</real>
	<key>negative</key>
	<integer>-42</integer>
	<key>nested</key>
	<array>
		<dict>
			<key>icon</key>
			<data>
			iVBORw0KGgo=
			</data>
			<key>title</key>
			<string>中文标题</string>
		</dict>
		<array>
			<integer>1</integer>
			<string>two
lines</string>
		</array>
	</array>
	<key>no</key>
	<false/>
	<key>yes</key>
	<true/>
</dict>
</plist>
)";

// The bytes 0, 1, 2 and so on, which make line breaks in base64 easy to locate. With 128 of them,
// one tab deep in the reference file, a line has 76 - 8 = 68 characters and carries 51 bytes, so
// the blob splits into 51, 51 and 26 bytes.
QByteArray bytesUpTo(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(i));
    return bytes;
}

// Integers are spelled as qlonglong because that is the type the reader returns for them. The
// order of the entries here does not matter: QVariantMap keeps its keys sorted, which is also the
// order of the keys in kFoundationFile.
QVariantMap foundationValue()
{
    return {
        { "big", 1e20 },
        { "blob", bytesUpTo(128) },
        { "created", QDateTime(QDate(2013, 5, 21), QTime(8, 30), Qt::UTC) },
        { "emptyArray", QVariantList() },
        { "emptyDict", QVariantMap() },
        { "emptyString", QString("") },
        { "escaped", QString("Tom & Jerry <b> \"quoted\" 'single'") },
        { "half", 3.5 },
        { "negative", qlonglong(-42) },
        { "nested",
            QVariantList { QVariantMap { { "icon", QByteArray::fromHex("89504e470d0a1a0a") },
                               { "title", QString("中文标题") } },
                QVariantList { qlonglong(1), QString("two\nlines") } } },
        { "no", false },
        { "yes", true },
    };
}

// Inserts the body as it stands, without escaping, so a case can supply markup, several values or
// broken XML. There is no DOCTYPE, so every accepted case also shows that the reader does not
// require one.
QByteArray wrapped(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

TEST(PropertyListTest, ReadsAFileFoundationWroteWithItsTypes)
{
    const QVariant value = VLPropertyList::fromXml(kFoundationFile);
    // Fatal, because toMap() on a value of another type would give an empty map and bury the real
    // cause under later failures.
    ASSERT_EQ(value.metaType().id(), QMetaType::QVariantMap);
    const QVariantMap map = value.toMap();
    EXPECT_EQ(map, foundationValue());
    // The types are checked apart from the map comparison because QVariant compares numbers of
    // different types by value: an int -42 would equal the qlonglong. The same goes for the date
    // below, since two QDateTime values are equal when they mean the same instant, whatever their
    // time spec.
    EXPECT_EQ(map["negative"].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(map["half"].metaType().id(), QMetaType::Double);
    EXPECT_EQ(map["yes"].metaType().id(), QMetaType::Bool);
    EXPECT_EQ(map["created"].toDateTime().timeSpec(), Qt::UTC);
    EXPECT_EQ(map["emptyString"].metaType().id(), QMetaType::QString);
}

TEST(PropertyListTest, WritesExactlyWhatFoundationWrites)
{
    // Starts as false, so the check below passes only if toXml() itself sets it.
    bool ok = false;
    EXPECT_EQ(VLPropertyList::toXml(foundationValue(), &ok), QByteArray(kFoundationFile));
    EXPECT_TRUE(ok);
    // And a file read and written again is unchanged.
    EXPECT_EQ(VLPropertyList::toXml(VLPropertyList::fromXml(kFoundationFile)), QByteArray(kFoundationFile));
}

TEST(PropertyListTest, RealsAreWrittenAsFoundationFormatsThem)
{
    // The texts carry up to 17 significant digits, enough to bring any finite double back exactly,
    // which is why 0.1 becomes 0.10000000000000001 while 3.5 stays short. Zero is a case of its
    // own: both signs are written as 0.0. A whole number such as 123456789 has no decimal point,
    // so the element, not the text, marks it as a real.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        { 3.5, "3.5" },
        { 1e20, "1e+20" },
        { 0.1, "0.10000000000000001" },
        { -2.25, "-2.25" },
        { 1e-5, "1.0000000000000001e-05" },
        { 123456789.0, "123456789" },
        { 0.0, "0.0" },
        { -0.0, "0.0" },
        { std::numeric_limits<double>::infinity(), "+infinity" },
        { -std::numeric_limits<double>::infinity(), "-infinity" },
        { std::numeric_limits<double>::quiet_NaN(), "nan" },
    };
    for (const auto &c : cases) {
        const QByteArray xml = VLPropertyList::toXml(c.value);
        EXPECT_TRUE(xml.contains("<real>" + QByteArray(c.text) + "</real>\n")) << c.text << "\n"
                                                                               << xml.constData();
        // The way back has to give the same double, not a near one. Negative zero passes although
        // its sign is lost in the text, because 0.0 == -0.0; NaN needs its own branch because it
        // equals nothing, itself included.
        const double back = VLPropertyList::fromXml(xml).toDouble();
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(back));
        else
            EXPECT_EQ(back, c.value) << c.text;
    }
}

TEST(PropertyListTest, TopLevelDataLinesAre76Characters)
{
    // 60 bytes make 80 base64 characters. The first line takes 76 of them, which is 57 bytes, and
    // the last three bytes, 57 to 59, become the OTo7 on the second line.
    const QByteArray xml = VLPropertyList::toXml(bytesUpTo(60));
    EXPECT_TRUE(
        xml.contains("<data>\nAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\n"
                     "OTo7\n</data>\n"))
        << xml.constData();
    // Empty data still has its opening and closing tags on separate lines with no blank line
    // between them, and it reads back as an empty byte array rather than as the null that stands
    // for failure.
    EXPECT_TRUE(VLPropertyList::toXml(QByteArray()).contains("<data>\n</data>\n"));
    EXPECT_EQ(VLPropertyList::fromXml(VLPropertyList::toXml(QByteArray())), QVariant(QByteArray()));
}

TEST(PropertyListTest, AcceptsWhatFoundationAccepts)
{
    // The integer rows fix the result type as well as the value: whatever fits is a qlonglong,
    // down to its minimum, while 18446744073709551615 is above the signed maximum and comes back
    // as qulonglong. Other rows fix that white space inside base64 is skipped, that comments may
    // stand between a key and its value, and that the later value wins when a key repeats.
    const struct {
        const char *body;
        QVariant expected;
    } cases[] = {
        { "<integer>0x1F</integer>", qlonglong(31) },
        { "<integer> -0x10</integer>", qlonglong(-16) },
        { "<integer>+7</integer>", qlonglong(7) },
        { "<integer>-9223372036854775808</integer>", std::numeric_limits<qlonglong>::min() },
        { "<integer>18446744073709551615</integer>", std::numeric_limits<qulonglong>::max() },
        { "<real>-1.5E3</real>", -1500.0 },
        { "<real>-infinity</real>", -std::numeric_limits<double>::infinity() },
        { "<real>INF</real>", std::numeric_limits<double>::infinity() },
        { "<string/>", QString("") },
        { "<string><![CDATA[a<b]]></string>", QString("a<b") },
        { "<string>a&#13;b&#x41;</string>", QString("a\rbA") },
        { "<true></true>", true },
        { "<date>-0044-03-15T12:00:00Z</date>", QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC) },
        { "<data>AQID\n\tBA==</data>", QByteArray("\x01\x02\x03\x04") },
        { "<!-- a comment --><dict><key>k</key><!-- here too --><string>v</string></dict>",
            QVariantMap { { "k", QString("v") } } },
        { "<dict><key>k</key><string>1</string><key>k</key><string>2</string></dict>",
            QVariantMap { { "k", QString("2") } } },
    };
    for (const auto &c : cases) {
        const QVariant value = VLPropertyList::fromXml(wrapped(c.body));
        EXPECT_EQ(value, c.expected) << c.body;
        // Needed beside the value check, since a number of the wrong type could still compare
        // equal.
        EXPECT_EQ(value.metaType(), c.expected.metaType()) << c.body;
    }
    // A document without the <plist> wrapper holds its value directly.
    EXPECT_EQ(VLPropertyList::fromXml("<array><true/></array>"), QVariant(QVariantList { true }));
}

TEST(PropertyListTest, AnyFailureGivesNull)
{
    // Each body breaks one rule, and a single broken element spoils the whole document: no partial
    // dictionary or array comes back. The two long integers lie just outside the accepted range,
    // one above the unsigned 64-bit maximum and one below the signed minimum. Dates need the T,
    // the Z and a real month and day, and a plist holds exactly one value.
    const char *const bodies[] = {
        "",
        "<dict><key>k</key></dict>",
        "<dict><string>v</string></dict>",
        "<dict>text<key>k</key><string>v</string></dict>",
        "<array><unknown/></array>",
        "<key>k</key>",
        "<integer></integer>",
        "<integer>12abc</integer>",
        "<integer>0x</integer>",
        "<integer>--1</integer>",
        "<integer>18446744073709551616</integer>",
        "<integer>-9223372036854775809</integer>",
        "<real></real>",
        "<real>abc</real>",
        "<date>2013-05-21 08:30:00</date>",
        "<date>2013-05-21T08:30:00</date>",
        "<date>2013-13-40T08:30:00Z</date>",
        "<data>!!!!</data>",
        "<true>yes</true>",
        "<string>a<b/></string>",
        "<string>a</string><string>b</string>",
        "<dict><key>k</key><string>v</string>",
    };
    for (const char *body : bodies)
        EXPECT_TRUE(VLPropertyList::fromXml(wrapped(body)).isNull()) << body;
    // These go in without wrapped(): here the document itself is empty, not XML, without a value,
    // or followed by a second root element.
    EXPECT_TRUE(VLPropertyList::fromXml("").isNull());
    EXPECT_TRUE(VLPropertyList::fromXml("not xml at all").isNull());
    EXPECT_TRUE(VLPropertyList::fromXml("<plist version=\"1.0\"/>").isNull());
    EXPECT_TRUE(VLPropertyList::fromXml("<plist><true/></plist><plist/>").isNull());
    // The closing plist tag and its newline are 9 characters, so cutting 12 also breaks the
    // closing dict tag. Every entry is still complete at that point, yet the truncated file has to
    // give null.
    EXPECT_TRUE(VLPropertyList::fromXml(QByteArray(kFoundationFile).chopped(12)).isNull());

    // The reader has to come back from 2000 nested arrays with null instead of running out of
    // stack. None of them is closed, so null is the right answer at whatever depth it gives up.
    QByteArray deep;
    for (int i = 0; i < 2000; ++i)
        deep += "<array>";
    EXPECT_TRUE(VLPropertyList::fromXml(wrapped(deep)).isNull());
}

TEST(PropertyListTest, RefusesValuesAPropertyListCannotCarry)
{
    // Besides types with no property list counterpart, the table holds characters that XML 1.0
    // cannot carry even as references: control characters, in a value or in a key, and half of a
    // surrogate pair. One bad entry inside a list or map makes the whole value fail.
    const QVariant values[] = {
        QVariant(),
        QVariant(QUrl("https://example.com")),
        QVariant(QVariantList { QString("ok"), QVariant() }),
        QVariant(QVariantMap { { "k", QVariant(QPoint(1, 2)) } }),
        QVariant(QString("bell\a")),
        QVariant(QVariantMap { { QString("key\x01"), QString("v") } }),
        QVariant(QString(QChar(0xD800))),
        QVariant(QDateTime()),
    };
    for (const QVariant &value : values) {
        // Starts as true, so the test shows that a failing toXml() clears it. normalized() has to
        // refuse the same values, with an invalid variant as its answer.
        bool ok = true;
        EXPECT_TRUE(VLPropertyList::toXml(value, &ok).isEmpty()) << value.typeName();
        EXPECT_FALSE(ok) << value.typeName();
        EXPECT_FALSE(VLPropertyList::normalized(value).isValid()) << value.typeName();
    }
}

TEST(PropertyListTest, OtherQtTypesAreWrittenAsTheirPropertyListTypes)
{
    // Types wider than the format's own come back as the nearest one the reader knows: the hash as
    // a map, the string list as a plain list, the int as qlonglong. The uint 4000000000 is beyond
    // a signed 32-bit int but fits qlonglong, and 1.5 is exact in a float, so neither changes its
    // value.
    QVariantHash hash { { "b", 2 }, { "a", QStringList { "x", "y" } } };
    const QVariant back = VLPropertyList::fromXml(VLPropertyList::toXml(hash));
    EXPECT_EQ(back, QVariant(QVariantMap { { "a", QVariantList { "x", "y" } }, { "b", qlonglong(2) } }));
    EXPECT_EQ(VLPropertyList::fromXml(VLPropertyList::toXml(QVariant(uint(4000000000u)))),
        QVariant(qlonglong(4000000000)));
    EXPECT_EQ(VLPropertyList::fromXml(VLPropertyList::toXml(QVariant(1.5f))), QVariant(1.5));
    // A carriage return survives (as a character reference), unlike a raw one.
    EXPECT_EQ(VLPropertyList::fromXml(VLPropertyList::toXml(QString("a\r\nb"))), QVariant(QString("a\r\nb")));
}

TEST(PropertyListTest, NormalizedGivesWhatReadingBackGives)
{
    // The one-hour offset turns 23:59:58.750 into 22:59:58 UTC. The 750 milliseconds are dropped,
    // not rounded, or the expected second at the end would be 59.
    const QDateTime local = QDateTime(QDate(2020, 2, 29), QTime(23, 59, 58, 750), Qt::OffsetFromUTC, 3600);
    const QVariant values[] = {
        QVariant(7),
        QVariant(uint(7)),
        QVariant(QStringList { "a" }),
        QVariant(local),
        QVariant(2.5f),
        QVariant(QVariantHash { { "k", QVariant::fromValue(short(3)) } }),
        QVariant(QByteArray("\0x", 2)),
    };
    for (const QVariant &value : values) {
        // normalized() has to agree with a real trip through the XML in value and in type, so
        // callers can compare a value in memory with one read from a file.
        const QVariant normalized = VLPropertyList::normalized(value);
        const QVariant readBack = VLPropertyList::fromXml(VLPropertyList::toXml(value));
        EXPECT_EQ(normalized, readBack) << value.typeName();
        EXPECT_EQ(normalized.metaType(), readBack.metaType()) << value.typeName();
    }
    EXPECT_EQ(VLPropertyList::normalized(local).toDateTime(),
        QDateTime(QDate(2020, 2, 29), QTime(22, 59, 58), Qt::UTC));
}

TEST(PropertyListTest, WriteIsAtomicAndCreatesTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Neither a nor b exists yet, so the first read meets a missing file, which gives null, and
    // the first write has to create both folders.
    const QString path = dir.path() + "/a/b/settings.plist";
    EXPECT_TRUE(VLPropertyList::read(path).isNull());

    ASSERT_TRUE(VLPropertyList::write(foundationValue(), path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(kFoundationFile));
    EXPECT_EQ(VLPropertyList::read(path), QVariant(foundationValue()));

    // A refused value leaves the file as it was, and no temporary file behind.
    EXPECT_FALSE(VLPropertyList::write(QVariantMap { { "bad", QUrl("x:y") } }, path));
    EXPECT_EQ(VLPropertyList::read(path), QVariant(foundationValue()));
    // Hidden files are listed too, so that a leftover temporary file whose name starts with a dot
    // would show up.
    EXPECT_EQ(
        QDir(dir.path() + "/a/b").entryList(QDir::Files | QDir::Hidden), QStringList { "settings.plist" });

    // An empty list is a valid value and replaces the dictionary; the top-level type of a file may
    // change from one write to the next.
    ASSERT_TRUE(VLPropertyList::write(QVariantList {}, path));
    EXPECT_EQ(VLPropertyList::read(path), QVariant(QVariantList {}));
    // A folder where the file should be makes the write fail.
    EXPECT_FALSE(VLPropertyList::write(true, dir.path() + "/a"));
}

TEST(PropertyListTest, WrittenAndKeptFilesArePrivateToTheUser)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/settings.plist";
    ASSERT_TRUE(VLPropertyList::write(QVariantMap { { "a", 1 } }, path));
    EXPECT_EQ(VLTestFiles::unixMode(path), 0600);
    // A rewrite does not take over the wider mode an older release left.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ASSERT_TRUE(VLPropertyList::write(QVariantMap { { "a", 2 } }, path));
    EXPECT_EQ(VLTestFiles::unixMode(path), 0600);
    // Reading a kept file tightens it before any write.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    // The mode has to be widened again just before this, because the rewrite above has already set
    // it to 0600. The value 2 shows that the content of the second write is still returned after
    // the mode changes.
    EXPECT_EQ(VLPropertyList::readKeptDictionary(path), (QVariantMap { { "a", qlonglong(2) } }));
    EXPECT_EQ(VLTestFiles::unixMode(path), 0600);
    // A folder the write makes is private too.
    ASSERT_TRUE(VLPropertyList::write(QVariantMap { { "a", 3 } }, dir.path() + "/made/settings.plist"));
    EXPECT_EQ(VLTestFiles::unixMode(dir.path() + "/made"), 0700);
}

TEST(PropertyListTest, AKeptFileThatDoesNotReadIsMovedAsideNeverOverwritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/settings.plist";
    EXPECT_TRUE(VLPropertyList::readKeptDictionary(path).isEmpty()); // missing: nothing moved
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());

    // Three ways to hold no dictionary: broken XML, a well-formed list, and no bytes at all.
    // Unlike the missing file above, each of them has content or at least a file to keep, so each
    // is moved.
    const QByteArray cases[] = {
        "<plist><dict><key>broken", // a typo
        VLPropertyList::toXml(QVariantList { "a" }), // no dictionary
        "", // emptied
    };
    // Names already accounted for. Each round must add exactly one file, so in the third round
    // three files stand against two known names. Rounds often fall within the same second, which
    // is when the counter in the name keeps an earlier copy from being replaced.
    QStringList asides;
    for (const QByteArray &content : cases) {
        SCOPED_TRACE(content.left(30).toStdString());
        ASSERT_TRUE(VLTestFiles::writeFile(path, content));
        EXPECT_TRUE(VLPropertyList::readKeptDictionary(path).isEmpty());
        EXPECT_FALSE(QFile::exists(path));
        const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        ASSERT_EQ(files.size(), asides.size() + 1);
        for (const QString &name : files) {
            if (asides.contains(name))
                continue;
            // "settings.plist.unreadable-<yyyyMMdd-hhmmss>", a counter added when the second repeats.
            EXPECT_TRUE(QRegularExpression("^settings\\.plist\\.unreadable-\\d{8}-\\d{6}(-\\d+)?$")
                            .match(name)
                            .hasMatch())
                << name.toStdString();
            // The moved file keeps its bytes unchanged, so whatever the user had in it can still
            // be recovered by hand.
            EXPECT_EQ(VLTestFiles::readFile(dir.path() + "/" + name), content);
            asides.append(name);
        }
    }
}

} // namespace
