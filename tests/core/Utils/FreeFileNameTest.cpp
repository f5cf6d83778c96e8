/*
 * Checks how an untrusted or arbitrary name becomes the path of a new file. A name is first
 * reduced to one folder component under a set of rules, then split into base and extension, and
 * then given the first counter that no existing entry uses. The first two groups of cases work on
 * text alone, with rules or a list of taken names; the last runs the whole path against a real
 * temporary folder. Throughout, a name must never lead out of its folder nor land on something
 * already there.
 */
#include "core/Utils/VLFreeFileName.h"
#include "tests/support/VLTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Puts a character that is invisible in an editor into a name by its number. One char16_t holds
// only characters of the first plane, so the cases beyond it spell out UTF-8 bytes instead.
QString withMark(const char *before, char16_t mark, const char *after)
{
    return QString::fromUtf8(before) + QChar(mark) + QString::fromUtf8(after);
}

// Builds the rules from the switches that the cases vary; the fallback name and the size limit are
// the same for all of them.
VLFreeFileName::Rules rulesWith(bool keepLeadingDots, bool reserved, bool format, bool blanks = false)
{
    VLFreeFileName::Rules rules;
    rules.fallback = QStringLiteral("file");
    // The limit counts UTF-8 bytes, not characters. It is small enough that names of 50 letters
    // have to be cut.
    rules.maximumBytes = 40;
    rules.keepLeadingDots = keepLeadingDots;
    rules.replaceReservedCharacters = reserved;
    rules.dropFormatCharacters = format;
    rules.collapseBlanks = blanks;
    return rules;
}

TEST(FreeFileName, NamesBecomeOneSafeComponent)
{
    // The two sets sit at opposite ends: plain leaves all optional clean-ups off and keeps leading
    // dots, strict does the reverse. What both drop or replace, such as slashes and control
    // characters, does not depend on the switches.
    const VLFreeFileName::Rules plain = rulesWith(true, false, false);
    const VLFreeFileName::Rules strict = rulesWith(false, true, true, true);
    struct Case {
        const char *what;
        QString name;
        VLFreeFileName::Rules rules;
        QString expected;
    };
    // The long names show how the cut is worked out. With ".pdf" 40 - 4 = 36 letters remain; of
    // characters with 3 bytes 13 fit, as 14 would need 42; of those with 4 bytes exactly 10 fit.
    // Dropping comes before collapsing, so two blanks around a removed character still become one.
    // Literals are split before a "b" or "c" that follows a \x escape, since the escape would
    // otherwise take the letter as another digit.
    const QList<Case> cases {
        { "kept as given", "report.pdf", plain, "report.pdf" },
        { "folders cannot be named", "../../etc/passwd", plain, ".._.._etc_passwd" },
        { "nor with backslashes", "..\\x.exe", plain, ".._x.exe" },
        { "NUL and controls dropped", QString("a") + QChar(0) + "b\x01\x7f\n.txt", plain, "ab.txt" },
        { "C1 controls dropped", QString("a") + QChar(0x85) + "b", plain, "ab" },
        { "direction controls dropped", withMark("invoice", 0x202E, "fdp.sh"), plain, "invoicefdp.sh" },
        { "isolates dropped", withMark("a", 0x2067, "b.txt"), plain, "ab.txt" },
        { "other format characters stay unless asked", withMark("a", 0x200B, "b"), plain,
            withMark("a", 0x200B, "b") },
        { "other format characters go when asked", withMark("a", 0x200B, "b"), strict, "ab" },
        { "byte order mark and soft hyphen", withMark("a", 0xFEFF, "b") + QChar(0xAD) + "c", strict, "abc" },
        { "format characters beyond the first plane",
            QString::fromUtf8("a\xF3\xA0\x80\x81"
                              "b\xF0\x9D\x85\xB3"
                              "c"),
            strict, "abc" },
        { "characters beyond the first plane kept", QString::fromUtf8("a\xF0\x9F\x98\x80"), strict,
            QString::fromUtf8("a\xF0\x9F\x98\x80") },
        { "runs of blanks kept unless asked", "a  b", plain, "a  b" },
        { "runs of blanks become their first",
            QString("a  b") + QChar(0x3000) + QChar(0x3000) + "c" + QChar(0x3000) + " d", strict,
            QString("a b") + QChar(0x3000) + "c" + QChar(0x3000) + "d" },
        { "blanks around a dropped character", withMark("a ", 0x200B, " b"), strict, "a b" },
        { "blanks around trimmed", "  a b  ", plain, "a b" },
        { "empty", "", plain, "file" },
        { "only blanks", "   ", plain, "file" },
        { "dot", ".", plain, "file" },
        { "dot dot", "..", plain, "file" },
        { "only direction controls", withMark("", 0x202E, ""), plain, "file" },
        { "dot files kept", ".bashrc", plain, ".bashrc" },
        { "dot files made visible", ".bashrc", strict, "bashrc" },
        { "only dots, made visible", "...", strict, "file" },
        { "dots and blanks, made visible", ". . .hidden", strict, "hidden" },
        { "reserved characters kept", "a:b*c?.txt", plain, "a:b*c?.txt" },
        { "reserved characters replaced", "a:b*c?\"<>|.txt", strict, "a_b_c_____.txt" },
        { "long: cut keeping the extension", QString(50, 'x') + ".pdf", plain, QString(36, 'x') + ".pdf" },
        { "long without an extension", QString(50, 'x'), plain, QString(40, 'x') },
        { "never inside a character", QString(20, QChar(0x4e2d)), plain, QString(13, QChar(0x4e2d)) },
        { "never inside a surrogate pair", QString::fromUtf8("\xF0\x9F\x98\x80").repeated(11), plain,
            QString::fromUtf8("\xF0\x9F\x98\x80").repeated(10) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString safe = VLFreeFileName::safeComponent(c.name, c.rules);
        EXPECT_EQ(safe, c.expected);
        // Holds for every case, also those that fall back or are not cut. Measuring the QString
        // would count UTF-16 units and miss names that are too long on disk.
        EXPECT_LE(safe.toUtf8().size(), c.rules.maximumBytes);
        // Neither separator may survive even where reserved characters are kept, because one left
        // in the name would point into another folder.
        EXPECT_FALSE(safe.contains('/') || safe.contains('\\') || safe.contains(QChar(0)));
    }
}

// The counter starts at 1 and the first gap is used: with "a.txt" and "a(2).txt" taken the answer
// is "a(1).txt". Only the last dot starts an extension, and leading dots belong to the base, so
// ".bashrc" has no extension and ".config.json" has ".json".
TEST(FreeFileName, TheFirstFreeCounterGoesBeforeTheExtension)
{
    struct Case {
        const char *what;
        QString name;
        QStringList taken;
        // When set, the bare name is not offered even if it is free, so the search begins with
        // "(1)".
        bool counterOnly;
        QString expected;
    };
    const QList<Case> cases {
        { "free", "a.txt", {}, false, "a.txt" },
        { "taken once", "a.txt", { "a.txt" }, false, "a(1).txt" },
        { "first free counter", "a.txt", { "a.txt", "a(2).txt" }, false, "a(1).txt" },
        { "counter only", "a.txt", {}, true, "a(1).txt" },
        { "no extension", "readme", { "readme" }, false, "readme(1)" },
        { "last extension", "a.tar.gz", { "a.tar.gz" }, false, "a.tar(1).gz" },
        { "trailing dot", "x.", { "x." }, false, "x(1)." },
        { "a dot file's counter follows the whole name", ".bashrc", { ".bashrc" }, false, ".bashrc(1)" },
        { "two leading dots", "..hidden", { "..hidden" }, false, "..hidden(1)" },
        { "a dot file with an extension", ".config.json", { ".config.json" }, false, ".config(1).json" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString base;
        QString extension;
        VLFreeFileName::splitName(c.name, &base, &extension);
        // Splitting must lose nothing. For "x." the dot has to survive in one of the two parts, or
        // the joined name would differ from the given one.
        EXPECT_EQ(VLFreeFileName::joinName(base, extension), c.name);
        EXPECT_EQ(
            VLFreeFileName::firstFreeName(
                base, extension, [&](const QString &name) { return c.taken.contains(name); }, c.counterOnly),
            c.expected);
    }
}

TEST(FreeFileName, ANewFileLiesDirectlyInTheFolderAndReplacesNothing)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    // A folder below the temporary one, so that a name such as "../sub/notes.txt" would have a
    // real parent to escape to.
    const QString folder = temporary.path() + "/docs";
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    ASSERT_TRUE(VLTestFiles::writeFile(folder + "/notes.txt", "mine"));
    // A link without a target does not count as existing for QFileInfo::exists, which follows it,
    // yet a file created under that name would be written through the link. Its name must
    // therefore be treated as taken.
    ASSERT_TRUE(QFile::link(folder + "/nowhere", folder + "/broken.txt")); // a dangling link
    // Leading dots are not kept here, so "../sub/notes.txt" first turns into ".._sub_notes.txt"
    // and then into "_sub_notes.txt", and ".." has nothing left and becomes the fallback.
    const VLFreeFileName::Rules rules = rulesWith(false, false, true);
    struct Case {
        const char *what;
        QString name;
        QString expected;
    };
    const QList<Case> cases {
        { "free", "new.txt", "new.txt" },
        { "a file there", "notes.txt", "notes(1).txt" },
        { "a folder there", "sub", "sub(1)" },
        { "a broken link there", "broken.txt", "broken(1).txt" },
        { "a path", "../sub/notes.txt", "_sub_notes.txt" },
        { "the folder itself", "..", "file" },
        { "refused by the caller", "held.txt", "held(1).txt" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The caller's test comes on top of the look into the folder: "held.txt" does not exist on
        // disk, but it is refused and the counter moves on.
        const QString path = VLFreeFileName::freePathInFolder(
            folder, c.name, rules, [](const QString &name) { return name == QLatin1String("held.txt"); });
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
        EXPECT_EQ(QFileInfo(path).fileName(), c.expected);
        // Only a path is returned and no file is made, so the cases do not influence one another.
        // The separate link check is needed because exists() alone would also accept the broken
        // link.
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
    }
}

} // namespace
