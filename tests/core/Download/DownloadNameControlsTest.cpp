// Names that would read as another name: direction controls, hidden files, invisible characters and
// runs of blanks.
#include "tests/core/Download/DownloadFixture.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLTestPrinters.h"

#include <gtest/gtest.h>

namespace {

// Adds nothing to the fixture and only gives these tests a suite name of their own.
class DownloadNameControlsTest : public DownloadFixture { };

// One row of the table: the files to create first, the name offered and the whole name that must
// come back, counter included.
struct DownloadNameControlsCase {
    const char *what;
    QStringList filesOnDisk;
    QString suggested;
    QString expected;
};

// Takes the mark as a number so that an invisible character can be read in the table. A char16_t
// holds one UTF-16 unit, so a mark above U+FFFF cannot be passed this way.
QString withMark(const char *before, char16_t mark, const char *after)
{
    return QString::fromUtf8(before) + QChar(mark) + QString::fromUtf8(after);
}

// Cleaning has to come before the search for a free name. With invoicefdp.sh on disk, "invoice",
// U+202E, "fdp.sh" first becomes invoicefdp.sh, is then found taken and ends as invoicefdp(1).sh.
// Searching with the raw name would find it free. A name with nothing left after cleaning falls
// back to "download".
TEST_F(DownloadNameControlsTest, NamesShowAsTheyOpen)
{
    const QList<DownloadNameControlsCase> cases {
        { "right-to-left override", {}, withMark("invoice", 0x202E, "fdp.sh"), "invoicefdp.sh" },
        { "left-to-right embedding", {}, withMark("a", 0x202A, "b.txt"), "ab.txt" },
        { "right-to-left embedding", {}, withMark("a", 0x202B, "b.txt"), "ab.txt" },
        { "pop directional formatting", {}, withMark("a", 0x202C, "b.txt"), "ab.txt" },
        { "left-to-right override", {}, withMark("a", 0x202D, "b.txt"), "ab.txt" },
        { "left-to-right isolate", {}, withMark("a", 0x2066, "b.txt"), "ab.txt" },
        { "right-to-left isolate", {}, withMark("a", 0x2067, "b.txt"), "ab.txt" },
        { "first strong isolate", {}, withMark("a", 0x2068, "b.txt"), "ab.txt" },
        { "pop directional isolate", {}, withMark("a", 0x2069, "b.txt"), "ab.txt" },
        { "only controls", {}, QString(QChar(0x202E)) + QChar(0x2066), "download" },
        { "override in a taken name", { "invoicefdp.sh" }, withMark("invoice", 0x202E, "fdp.sh"),
            "invoicefdp(1).sh" },
        // A hidden file would not show in the folder the person looks in.
        { "dot file", {}, ".bashrc", "bashrc" },
        { "dot file's visible name taken", { "bashrc" }, ".bashrc", "bashrc(1)" },
        { "dot file with an extension", { "config.json" }, ".config.json", "config(1).json" },
        { "three leading dots", {}, "...hidden", "hidden" },
        { "only dots", {}, "...", "download" },
        // What cannot be seen cannot tell two names apart.
        { "zero-width space", {}, withMark("in", 0x200B, "voice.pdf"), "invoice.pdf" },
        { "zero-width joiner in a taken name", { "invoice.pdf" }, withMark("in", 0x200D, "voice.pdf"),
            "invoice(1).pdf" },
        { "runs of blanks", {}, "a  \t  b.pdf", "a b.pdf" },
        { "ideographic blanks", {}, QString("a") + QChar(0x3000) + QChar(0x3000) + "b.pdf",
            QString("a") + QChar(0x3000) + "b.pdf" },
    };
    for (const DownloadNameControlsCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the folder so that a file of one case cannot take a name in another, whatever
        // their order. The folder itself goes too, so it must be made again before writeFile.
        QDir(documents()).removeRecursively();
        QDir().mkpath(documents());
        for (const QString &file : c.filesOnDisk)
            ASSERT_TRUE(VLTestFiles::writeFile(inDocuments(file), "x"));
        EXPECT_EQ(manager()->suggestingFileName(c.suggested), c.expected);
    }
}

} // namespace
