// Names, records, icons and size texts of downloads.
#include "tests/core/Download/DownloadFixture.h"
#include "tests/support/VLTestFiles.h"

#include <gtest/gtest.h>

namespace {

class DownloadNamesTest : public DownloadFixture { };

// A case can make a name taken in two ways, by a row of the download table or by a file on disk,
// and the two are set up separately so that each is shown to count alone.
struct NameCase {
    const char *what;
    QStringList rowsHolding; // destinations held by rows
    QStringList filesOnDisk;
    QString suggested;
    QString expected;
};

// A name is free only if neither a row nor a file holds it, and the same goes for the name with
// .download added. The lowest free counter wins: with report.pdf and report(2).pdf held,
// report(1).pdf is chosen.
TEST_F(DownloadNamesTest, ChoosesTheFirstFreeName)
{
    // In "../../etc/passwd" the slashes become underscores, giving ".._.._etc_passwd", and the
    // leading dots go, which leaves "_.._etc_passwd". The control character literal is split after
    // \x01 because a hex escape takes every hex digit that follows, and "b" is one. The NUL is
    // added as a QChar because fromUtf8 stops at the first NUL of a C string.
    const QList<NameCase> cases {
        { "free name used as given", {}, {}, "report.pdf", "report.pdf" },
        { "taken once", { "report.pdf" }, {}, "report.pdf", "report(1).pdf" },
        { "taken twice", { "report.pdf", "report(1).pdf" }, {}, "report.pdf", "report(2).pdf" },
        { "first free counter", { "report.pdf", "report(2).pdf" }, {}, "report.pdf", "report(1).pdf" },
        { "no extension", { "readme" }, {}, "readme", "readme(1)" },
        { "counter before the last extension", { "a.tar.gz" }, {}, "a.tar.gz", "a.tar(1).gz" },
        { "trailing dot kept", { "x." }, {}, "x.", "x(1)." },
        { "a file no row names is not overwritten", {}, { "report.pdf" }, "report.pdf", "report(1).pdf" },
        { "a temporary file on disk", {}, { "report.pdf.download" }, "report.pdf", "report(1).pdf" },
        { "a row's temporary name", { "report.pdf.download" }, {}, "report.pdf", "report(1).pdf" },
        { "wildcards are plain text", { "a_c.txt" }, {}, "abc.txt", "abc.txt" },
        { "folders cannot be named", {}, {}, "../../etc/passwd", "_.._etc_passwd" },
        { "backslashes too", {}, {}, "..\\..\\x.exe", "_.._x.exe" },
        { "dot", {}, {}, ".", "download" },
        { "dot dot", {}, {}, "..", "download" },
        { "empty", {}, {}, "", "download" },
        { "blanks", {}, {}, "   ", "download" },
        { "control characters and NUL", {}, {},
            QString::fromUtf8("a\x01"
                              "b\x7f")
                + QChar(0) + "c\n.txt",
            "abc.txt" },
        { "windows-illegal characters", {}, {}, "a:b*c?\"<>|.txt", "a_b_c_____.txt" },
        { "fallback taken", { "download" }, {}, "..", "download(1)" },
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Rows outlive a case just as files do, so both are cleared. Otherwise the report(1).pdf
        // row of "taken twice" would still be there in "first free counter", which expects that
        // very name.
        common()->inDatabase(
            [](VLDatabase *db) { db->executeUpdate(QStringLiteral("DELETE FROM download")); });
        QDir(documents()).removeRecursively();
        QDir().mkpath(documents());
        for (const QString &row : c.rowsHolding) {
            common()->inDatabase([&](VLDatabase *db) {
                // A name ending in .download goes into the temporary column and any other into the
                // destination column. The column not under test gets "other" or "other.download",
                // which no case suggests, so only the intended column can make a name taken.
                db->insertIntoTableWithContentValues(VLDownloadTable,
                    { { VLDownloadColumnDestFile, inDocuments(row.endsWith(".download") ? "other" : row) },
                        { VLDownloadColumnTempFile,
                            inDocuments(row.endsWith(".download") ? row : "other.download") },
                        { VLDownloadColumnStatus, 0 } });
            });
        }
        for (const QString &file : c.filesOnDisk)
            ASSERT_TRUE(VLTestFiles::writeFile(inDocuments(file), "x"));
        EXPECT_EQ(manager()->suggestingFileName(c.suggested), c.expected);
    }
}

// The limit is counted in bytes, not characters: this name has 304 characters but 904 bytes in
// UTF-8.
TEST_F(DownloadNamesTest, LongNamesLeaveRoomForACounterAndTheTemporarySuffix)
{
    const QString longName = QString(300, QChar(0x4e2d)) + ".pdf"; // 3 bytes each in UTF-8
    const QString clean = VLDownloadManager::cleanFileName(longName);
    EXPECT_TRUE(clean.endsWith(".pdf"));
    // 255 bytes is the usual limit for one file name on Linux file systems. "(999999).download"
    // takes 17 of them, so the cleaned name may have at most 238: 4 for ".pdf" and 234 for the
    // rest, or 78 characters of 3 bytes.
    EXPECT_LE(clean.toUtf8().size() + QByteArray("(999999).download").size(), 255);
    ASSERT_TRUE(VLTestFiles::writeFile(inDocuments(clean), "x"));
    const QString next = manager()->suggestingFileName(longName);
    // Dropping the 4 characters of ".pdf" gives the stem. The counter must fit into the room
    // already left for it, without the stem being cut again.
    EXPECT_EQ(next, clean.chopped(4) + "(1).pdf");
    // The file system has the last word: it must accept the name with both the counter and the
    // temporary suffix.
    EXPECT_TRUE(VLTestFiles::writeFile(inDocuments(next + ".download"), "x"));
}

// Suffixes and types are matched without regard to case, and an empty or unknown one gets
// FileType_Icon_Other. The two lookups do not share all their icons: a .jpeg name gives
// Download_Icon_Image, but an image type gives FileType_Icon_Image.
TEST_F(DownloadNamesTest, IconsByNameAndByType)
{
    const QList<QPair<QString, QString>> byName { { "a.TXT", "Download_Icon_Text" },
        { "a.epub", "Download_Icon_Text" }, { "b.vurl", "Download_Icon_vurl" },
        { "c.7z", "FileType_Icon_Package" }, { "d.pdf", "FileType_Icon_PDF" },
        { "e.xhtml", "FileType_Icon_Document" }, { "f.acc", "Download_Icon_Audio" },
        { "f.aac", "Download_Icon_Audio" }, { "g.jpeg", "Download_Icon_Image" },
        { "MOVIE.MKV", "Download_Icon_Video" }, { "x.", "FileType_Icon_Other" },
        { "x", "FileType_Icon_Other" }, { "x.unknown", "FileType_Icon_Other" } };
    for (const auto &c : byName)
        EXPECT_EQ(VLDownloadManager::getFileIconByFileNameSuffix(c.first), c.second) << qPrintable(c.first);
    const QList<QPair<QString, QString>> byType { { QString(), "FileType_Icon_Other" },
        { "IMAGE/PNG", "FileType_Icon_Image" }, { "video/mp4", "FileType_Icon_Video" },
        { "audio/ogg", "FileType_Icon_Audio" }, { "text/plain", "FileType_Icon_Document" },
        { "font/woff", "FileType_Icon_Other" }, { "application/zip", "FileType_Icon_Package" },
        { "application/msword", "FileType_Icon_Package" }, { "application/pdf", "FileType_Icon_PDF" },
        { "application/json", "FileType_Icon_Other" } };
    for (const auto &c : byType)
        EXPECT_EQ(VLDownloadManager::getFileIconByMimeType(c.first), c.second) << qPrintable(c.first);
}

// Below 1024 the number stands alone; above, it is divided by 1024 per unit and shown with two
// decimals. The unit is chosen before rounding, so 1048575, one byte short of 1M, is 1023.999K and
// shows as "1024.00K".
TEST_F(DownloadNamesTest, SizeTexts)
{
    const QList<QPair<qint64, QString>> cases { { 0, "0" }, { 1023, "1023" }, { 1024, "1.00K" },
        { 1536, "1.50K" }, { 1048575, "1024.00K" }, { 1048576, "1.00M" }, { 1073741824, "1.00G" } };
    for (const auto &c : cases)
        EXPECT_EQ(VLDownloadManager::changeNumberToCorrectString(c.first), c.second) << c.first;
}

// The id and name come from the row, while the progress of an unfinished download comes from the
// size of its temporary file.
TEST_F(DownloadNamesTest, RecordsReadFromTheRows)
{
    const quint32 finished = insertRow("done.pdf", VLDownloadStatusFinished, 4000);
    const quint32 paused = insertRow("half.zip", VLDownloadStatusPaused, 4000);
    const quint32 unknown = insertRow("open.bin", VLDownloadStatusPaused, -1);
    // 1000 bytes on disk out of the row's 4000 must give 0.25 below. The same 1000 bytes with a
    // length of -1 must give 0.
    ASSERT_TRUE(VLTestFiles::writeFile(inDocuments("half.zip.download"), QByteArray(1000, 'x')));
    ASSERT_TRUE(VLTestFiles::writeFile(inDocuments("open.bin.download"), QByteArray(1000, 'x')));

    // The finished file was deleted meanwhile: still complete.
    const auto done = manager()->getDownloadFileMsgAtPath(inDocuments("done.pdf"));
    // Stops the test here, since the lines below dereference the record.
    ASSERT_TRUE(done);
    EXPECT_EQ(done->downloadFileId, finished);
    EXPECT_EQ(done->downloadFileName, "done.pdf");
    EXPECT_EQ(done->downloadFileTypePng, "FileType_Icon_PDF");
    EXPECT_FLOAT_EQ(done->downloadProgress, 1.0f);

    const auto half = manager()->getDownloadFileMsgAtPath(inDocuments("half.zip"));
    ASSERT_TRUE(half);
    EXPECT_EQ(half->downloadFileId, paused);
    EXPECT_FLOAT_EQ(half->downloadProgress, 0.25f);
    // Without a known length there is no fraction to show.
    EXPECT_FLOAT_EQ(manager()->getDownloadFileMsgAtPath(inDocuments("open.bin"))->downloadProgress, 0.0f);

    EXPECT_FALSE(manager()->getDownloadFileMsgAtPath(inDocuments("nothing.pdf")));
    EXPECT_EQ(manager()->getDownldPathFromDownldID(unknown), inDocuments("open.bin"));
    // An id without a row gives a null string, which isNull tells apart from one that is merely
    // empty.
    EXPECT_TRUE(manager()->getDownldPathFromDownldID(9999).isNull());
    // Counted after the lookups that found nothing, so it also shows that they add no row.
    EXPECT_EQ(manager()->allDownloadFileMsgs().size(), 3);
}

} // namespace
