// The download list driven as a person would: order, taps by status, retry, rename, delete in
// edit mode and progress shown in place.
#include "app/Base/VLContextMenu.h"
#include "app/Download/VLDownloadViewController.h"
#include "app/Download/VLDownloadingViewCell.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "core/Security/VLURLProtocol.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLAlertView.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"
#include "platform/VLStringFormat.h"
#include "tests/fakes/VLFakeDownloadOrigin.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each case writes rows straight into the download table, calls open() to show the controller on
// them, and then acts through cells, alerts and the context menu. What the screen shows is checked
// against the stored row, the manager's path and the files in the document folder, so a change
// that reaches just one of them is noticed. The cases insert their rows before open(), and cell(),
// tap() and message() need the screen that open() makes. Downloads that really run are served by
// the loopback origin, whose address row() puts into the stored request.
class DownloadListTest : public VLTestHome {
protected:
    void SetUp() override
    {
        // Singletons left from an earlier case go before the base class sets up the home, so the
        // manager and the database queues used here are created afresh afterwards.
        VLSingleton::cleanup();
        VLTestHome::SetUp();
        VLURLProtocol::registerClass();
        // The cases write files and links directly into this folder, so it has to exist before any
        // download has run.
        QDir().mkpath(AppUtils::documentPath());
        ASSERT_TRUE(origin.start());
    }
    void TearDown() override
    {
        // The screen goes first: it is a live widget over the shared managers, which the next line
        // destroys.
        screen.reset();
        VLSingleton::cleanup();
        VLURLProtocol::unregisterClass();
        VLTestHome::TearDown();
    }
    static QString doc(const QString &name) { return AppUtils::documentPath() + "/" + name; }
    // Inserts one download and returns its id. The file need not exist: the target is the name in
    // the document folder and the temporary file is the target plus ".download", so "full.bin"
    // downloads into "full.bin.download". Without a url the request points at the origin's file of
    // that name. The url goes into the JSON text unescaped, so it must hold no quote or backslash.
    // All rows share one date and an expected length of 1000, so neither can tell two rows apart.
    quint32 row(const QString &name, int status, const QString &url = QString())
    {
        qint64 id = 0;
        const QByteArray request
            = "{\"url\":\"" + (url.isEmpty() ? origin.fileUrl(name) : url).toUtf8() + "\",\"headers\":{}}";
        // The block fills id by reference and the value is returned right after, which relies on
        // inDatabase() having run the block by the time it comes back.
        VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)->inDatabase([&](VLDatabase *db) {
            id = db->insertIntoTableWithContentValues(VLDownloadTable,
                { { VLDownloadColumnDestFile, doc(name) },
                    { VLDownloadColumnTempFile, doc(name) + ".download" }, { VLDownloadColumnStatus, status },
                    { VLDownloadColumnExpectedLength, 1000 }, { VLDownloadColumnRequest, request },
                    { VLDownlodaColumnDate, "2026-12-14 10:00:00 " } });
        });
        return quint32(id);
    }
    // Reads the stored status rather than the cell's, to show that a change reached the table and
    // not just the screen.
    static int statusOf(quint32 id)
    {
        return VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)
            ->intForQuery(QStringLiteral("SELECT status FROM download WHERE id=?"), { id });
    }
    // Waits until the window is really exposed, because the cases click on child widgets and check
    // isVisible(), which is false for children of a window not shown.
    void open()
    {
        screen = std::make_unique<VLDownloadViewController>();
        screen->resize(560, 600);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    }
    // Looked up anew on each call, so a wait built on it follows whichever cell stands in the row
    // at that moment.
    VLDownloadingViewCell *cell(int i) const { return screen->cellAtRow(i); }
    // Sends a real mouse click to the cell, unlike tapRow(), which calls the screen directly.
    void tap(int i) const { QTest::mouseClick(cell(i), Qt::LeftButton, {}, QPoint(200, 25)); }
    QString message(int i) const { return cell(i)->messageLabel()->text(); }

    VLFakeDownloadOrigin origin;
    // Null until open().
    std::unique_ptr<VLDownloadViewController> screen;
};

// The rows carry equal dates, so the expected order is the reverse of insertion: the third row
// inserted is shown at index 0.
TEST_F(DownloadListTest, NewestFirst)
{
    row("one.pdf", VLDownloadStatusFinished);
    row("two.zip", VLDownloadStatusFailed);
    row("three.mp4", VLDownloadStatusPaused);
    open();
    ASSERT_EQ(screen->tableView()->count(), 3);
    EXPECT_EQ(cell(0)->loadFileName(), "three.mp4");
    EXPECT_EQ(cell(1)->loadFileName(), "two.zip");
    EXPECT_EQ(cell(2)->loadFileName(), "one.pdf");
    // The size is the expected length stored in the row, as no file was written, and the blank
    // that ends the stored date is not shown.
    EXPECT_EQ(message(2), "1000, 2026-12-14 10:00:00");
    EXPECT_EQ(message(1), VLLocalizedString("download_manager_msg_connection_failed"));
}

TEST_F(DownloadListTest, TapsPauseResumeAndRetry)
{
    origin.setFile("big.bin", QByteArray(400 * 1024, 'b'));
    // Held still after a quarter: the transfer is still running when the tap pauses it.
    VLFakeDownloadOrigin::Faults slow;
    // At 100 KiB a second the 400 KiB file reaches the stall after about one second, at 25
    // percent.
    slow.throttleBytesPerSecond = 100 * 1024;
    slow.stallAfterBytes = 100 * 1024;
    slow.stallTimes = 1;
    origin.setFaults("big.bin", slow);
    origin.setFile("bad.bin", QByteArray(100, 'x'));
    const quint32 bad = row("bad.bin", VLDownloadStatusFailed);
    // Inserted last, so "big.bin" is row 0 and "bad.bin" row 1 in the taps below.
    const quint32 big = row("big.bin", VLDownloadStatusPaused);
    open();
    // Paused: a tap resumes, the row waits until the transfer starts (on a later turn of the event
    // loop, which a simulated click would already run), then runs.
    screen->tapRow(0);
    EXPECT_EQ(cell(0)->downlodaStatus(), VLDownloadStatusResumed);
    EXPECT_EQ(message(0), VLLocalizedString("download_manager_msg_waiting"));
    ASSERT_TRUE(VLWait::waitFor([&] { return cell(0)->downlodaStatus() == VLDownloadStatusStarted; }));
    // Progress arrives in place: the same cell, its message and bar change.
    VLDownloadingViewCell *running = cell(0);
    // Five percent is 20 KiB, well before the stall at 100 KiB, so the held transfer still gets
    // there.
    ASSERT_TRUE(VLWait::waitFor([&] { return running->percentComplete() > 0.05f; }));
    EXPECT_EQ(cell(0), running);
    // The received amount varies, so just the end is compared. The total is the 400 KiB of the
    // transfer and not the 1000 stored in the row.
    EXPECT_TRUE(message(0).endsWith("B / 400.00KB"));
    // Running: a tap pauses.
    tap(0);
    EXPECT_EQ(message(0), VLLocalizedString("download_manager_msg_pause"));
    EXPECT_EQ(cell(0)->rightStatusName(), "Download_Button_Start");
    // Read without waiting: the pause must be stored by the time the click returns.
    EXPECT_EQ(statusOf(big), VLDownloadStatusPaused);
    // Failed: a tap asks, OK restarts.
    tap(1);
    ASSERT_TRUE(screen->openAlert());
    EXPECT_EQ(screen->openAlert()->tag(), VLDownloadViewController::retryAlertTag);
    screen->openAlert()->dismissWithClickedButtonIndex(1);
    ASSERT_TRUE(VLWait::waitFor([&] { return statusOf(bad) == VLDownloadStatusFinished; }));
    // The table and the cell are waited for separately, since the stored status may change before
    // the row shows it.
    ASSERT_TRUE(VLWait::waitFor([&] { return cell(1)->downlodaStatus() == VLDownloadStatusFinished; }));
    EXPECT_EQ(VLTestFiles::readFile(doc("bad.bin")), QByteArray(100, 'x'));
}

// A download follows redirects under the rule of every door: a server that sends it on without
// end gets the first request and 20 hops, and the row says why the download stopped.
TEST_F(DownloadListTest, ARedirectLoopStopsAfterTwentyHopsAndTheRowSaysWhy)
{
    // "/loop/<n>" sends on to "/loop/<n + 1>" without end.
    origin.route("GET", "/loop/", [](const VLFakeHttpRequest &request) {
        VLFakeHttpResponse r = VLFakeHttpResponse::text(302, "moved");
        // Dropping the six characters of "/loop/" leaves the number: "/loop/0" answers with
        // "/loop/1".
        r.headers.append({ "Location", "/loop/" + QByteArray::number(request.path.mid(6).toInt() + 1) });
        return r;
    });
    origin.setRecordRequests(true);
    // Stored as failed, so that the tap brings up the retry alert and its OK starts the transfer.
    const quint32 looping = row("looping.bin", VLDownloadStatusFailed, origin.url("/loop/0"));
    open();
    tap(0);
    ASSERT_TRUE(screen->openAlert());
    screen->openAlert()->dismissWithClickedButtonIndex(1);
    const QString why = VLStringWithFormat(
        VLLocalizedString("redirect_refused_too_many"), { QString::number(VLServiceRequest::maxRedirects) });
    EXPECT_TRUE(VLWait::waitFor([&] { return message(0) == why; })) << message(0).toStdString();
    EXPECT_EQ(cell(0)->downlodaStatus(), VLDownloadStatusFailed);
    EXPECT_EQ(statusOf(looping), VLDownloadStatusFailed);
    // With a limit of 20 this is 21 requests, "/loop/0" to "/loop/20"; the answer to the last one
    // names "/loop/21", which must not be asked for.
    EXPECT_EQ(origin.requestCount("/loop/"), 1 + VLServiceRequest::maxRedirects);
}

// A download the full disk stops says so in its row (the file's write reported no reason of its
// own: the row said the connection failed, the log "Unknown error"). The temporary file leads to
// the system's "full" device.
TEST_F(DownloadListTest, ADownloadTheFullDiskStoppedSaysTheDiskIsFull)
{
    // The device exists on Linux, where every write to it fails with "no space left"; elsewhere
    // the case is skipped.
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        GTEST_SKIP() << "no full device here";
    origin.setFile("full.bin", QByteArray(64 * 1024, 'f'));
    row("full.bin", VLDownloadStatusFailed);
    // The link has to bear the exact temporary name that row() stored, and to be there before the
    // download opens that file.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), doc("full.bin.download")));
    open();
    tap(0);
    ASSERT_TRUE(screen->openAlert());
    screen->openAlert()->dismissWithClickedButtonIndex(1);
    const QString why = VLStringWithFormat(
        VLLocalizedString("download_disk_full_row"), { QDir::toNativeSeparators(AppUtils::documentPath()) });
    EXPECT_TRUE(VLWait::waitFor([&] { return message(0) == why; })) << message(0).toStdString();
    EXPECT_EQ(cell(0)->downlodaStatus(), VLDownloadStatusFailed);
}

// Renames one finished download again and again through the prompt. The refused names come first
// and must leave "a.pdf" in place; the one accepted name stands last because it changes the name
// that the other entries expect.
TEST_F(DownloadListTest, RenameCases)
{
    const quint32 id = row("a.pdf", VLDownloadStatusFinished);
    ASSERT_TRUE(VLTestFiles::writeFile(doc("a.pdf"), "pdf"));
    ASSERT_TRUE(VLTestFiles::writeFile(doc("taken.txt"), "other"));
    open();
    struct Case {
        QString typed;
        QString expectedName;
    };
    // Refused are a slash, a backslash, "..", blanks alone and the name of an existing file.
    // Blanks around a usable name are cut off, so " b.pdf " becomes "b.pdf".
    const QList<Case> cases { { "a/b", "a.pdf" }, { "..", "a.pdf" }, { "  ", "a.pdf" }, { "x\\y", "a.pdf" },
        { "taken.txt", "a.pdf" }, { " b.pdf ", "b.pdf" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.typed));
        // The tap on a finished row opens the menu and settles which row renameFile() works on;
        // the menu itself is then closed and the rename called directly.
        screen->tapRow(0);
        ASSERT_TRUE(screen->contextMenu());
        screen->contextMenu()->dismissMenuAnimated(false);
        screen->renameFile();
        ASSERT_TRUE(screen->openAlert());
        QLineEdit *field = screen->openAlert()->textField();
        ASSERT_TRUE(field);
        field->clear();
        QTest::keyClicks(field, c.typed);
        screen->openAlert()->dismissWithClickedButtonIndex(1);
        // Lets an alert that follows a refused name come up. One with tag 0 is closed, so that the
        // next round finds its own prompt in openAlert().
        QCoreApplication::processEvents();
        if (screen->openAlert() && screen->openAlert()->tag() == 0)
            screen->openAlert()->dismissWithClickedButtonIndex(0);
        EXPECT_EQ(cell(0)->loadFileName(), c.expectedName);
        EXPECT_TRUE(QFile::exists(doc(c.expectedName)));
        // The row, the disk and the manager must agree on the name after every attempt, refused or
        // not.
        EXPECT_EQ(VLDownloadManager::sharedInstance()->getDownldPathFromDownldID(id), doc(c.expectedName));
    }
    EXPECT_EQ(screen->downloadingArray().first().downloadFileTypePng, "FileType_Icon_PDF");
    // The existing file kept its content, so the refused rename did not overwrite it.
    EXPECT_EQ(VLTestFiles::readFile(doc("taken.txt")), "other");
    // A move that cannot happen (the file went away) changes nothing.
    QFile::remove(doc("b.pdf"));
    // Called on the manager directly to see the result code; the stored path must stay at "b.pdf"
    // although that file is gone.
    EXPECT_EQ(VLDownloadManager::sharedInstance()->renameTaskFile(id, "c.pdf"),
        VLDownloadManager::RenameResult::MoveFailed);
    EXPECT_EQ(VLDownloadManager::sharedInstance()->getDownldPathFromDownldID(id), doc("b.pdf"));
}

TEST_F(DownloadListTest, DeleteInEditMode)
{
    row("keep.pdf", VLDownloadStatusFinished);
    // Newest, so it is the row at index 0 whose delete button is clicked.
    const quint32 gone = row("gone.pdf", VLDownloadStatusFinished);
    ASSERT_TRUE(VLTestFiles::writeFile(doc("gone.pdf"), "x"));
    open();
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    ASSERT_TRUE(screen->isEditing());
    // Edit mode swaps the status picture for the delete button; leaving it at the end brings the
    // picture back.
    EXPECT_FALSE(cell(0)->rightStatusImage()->isVisible());
    ASSERT_TRUE(cell(0)->deleteButton()->isVisible());
    QTest::mouseClick(cell(0)->deleteButton(), Qt::LeftButton);
    ASSERT_EQ(screen->tableView()->count(), 1);
    EXPECT_EQ(cell(0)->loadFileName(), "keep.pdf");
    // Deleting takes the row, the file on disk and the manager's record together.
    EXPECT_FALSE(QFile::exists(doc("gone.pdf")));
    EXPECT_EQ(VLDownloadManager::sharedInstance()->getDownldPathFromDownldID(gone), QString());
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    EXPECT_TRUE(cell(0)->rightStatusImage()->isVisible());
}

// The picture a file-type tile should show, as the cell sizes it.
QImage downloadTilePicture(const QString &name)
{
    // Must scale just as the cell does, with the same side, aspect rule and smoothing, because the
    // cases compare the images pixel by pixel.
    const int side = VLDownloadingViewCell::iconSide;
    return VLImage::named(name)
        .pixmap()
        .scaled(QSize(side, side), Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .toImage();
}

TEST_F(DownloadListTest, EachFileShowsItsTypesPictureAndAnUnknownTypeTheFilePicture)
{
    const struct {
        const char *name;
        const char *picture;
    } files[] = {
        { "report.pdf", "FileType_Icon_PDF" },
        { "notes.txt", "Download_Icon_Text" },
        { "mystery.xyz", "FileType_Icon_Other" },
        { "README", "FileType_Icon_Other" },
    };
    for (const auto &file : files)
        row(file.name, VLDownloadStatusFinished);
    open();
    ASSERT_EQ(screen->tableView()->count(), 4);
    for (int i = 0; i < 4; ++i) {
        // Row 0 is files[3], "README", and row 3 is files[0], "report.pdf".
        const auto &file = files[3 - i]; // newest first
        SCOPED_TRACE(file.name);
        EXPECT_EQ(cell(i)->loadFileName(), file.name);
        const QImage expected = downloadTilePicture(file.picture);
        // A picture that cannot be loaded would give a null image, and two null images compare
        // equal.
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(cell(i)->iconImage()->pixmap().toImage(), expected);
        EXPECT_TRUE(cell(i)->fileTypeMark().isEmpty());
    }
}

// The mark is the last extension in capitals: "dump.tar.zst" gives "ZST". Four letters still fit,
// as in "EPUB", while "parquet" with seven falls back to the general picture, as do an empty
// extension, one with a hyphen and a name without any.
TEST_F(DownloadListTest, ATypeWithoutAPictureShowsItsShortExtensionOrTheFilePicture)
{
    // A type whose picture does not ship: never a cut-off word of the picture's name.
    const struct {
        const char *name;
        const char *mark; // empty: the picture of a file of any type
    } files[] = {
        { "budget.ods", "ODS" },
        { "book.epub", "EPUB" },
        { "table.parquet", "" },
        { "dump.tar.zst", "ZST" },
        { "archive.", "" },
        { ".hidden", "" },
        { "odd.a-b", "" },
        { "nothing", "" },
    };
    const QImage anyFile = downloadTilePicture(QStringLiteral("FileType_Icon_Other"));
    for (const auto &file : files) {
        SCOPED_TRACE(file.name);
        // A cell on its own, without list or database, and a new one per file so that nothing
        // carries over from the name before.
        VLDownloadingViewCell cell;
        cell.setIconName(QStringLiteral("FileType_Icon_Spreadsheet"));
        cell.setLoadFileName(QString::fromUtf8(file.name));
        EXPECT_EQ(cell.fileTypeMark(), QString::fromUtf8(file.mark));
        const QImage shown = cell.iconImage()->pixmap().toImage();
        // A drawn mark takes the same space as a picture, so rows of both kinds line up.
        EXPECT_EQ(shown.size(), anyFile.size());
        // True when the mark has a first character, that is, when it is not empty.
        if (*file.mark)
            EXPECT_NE(shown, anyFile);
        else
            EXPECT_EQ(shown, anyFile);
    }
}

// The browser check goes by the path alone, as nothing exists under "/d", and ignores the case of
// the extension. The desktop check is given real files, because permissions count too.
TEST_F(DownloadListTest, WhatOpensWhere)
{
    EXPECT_TRUE(VLDownloadViewController::canOpenByVorlaneBrowser("/d/page.HTML"));
    EXPECT_TRUE(VLDownloadViewController::canOpenByVorlaneBrowser("/d/a.pdf"));
    EXPECT_FALSE(VLDownloadViewController::canOpenByVorlaneBrowser("/d/a.doc"));
    ASSERT_TRUE(VLTestFiles::writeFile(doc("run.desktop"), "[Desktop Entry]\nExec=x\n"));
    ASSERT_TRUE(VLTestFiles::writeFile(doc("tool"), "#!/bin/sh\n"));
    // "tool" has no extension to judge by, so the owner's execute permission is what sets it apart
    // from an ordinary file.
    QFile::setPermissions(doc("tool"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(VLTestFiles::writeFile(doc("notes.txt"), "hello"));
    EXPECT_FALSE(VLDownloadViewController::canHandToDesktop(doc("run.desktop")));
    EXPECT_FALSE(VLDownloadViewController::canHandToDesktop(doc("tool")));
    EXPECT_TRUE(VLDownloadViewController::canHandToDesktop(doc("notes.txt")));
}

} // namespace
