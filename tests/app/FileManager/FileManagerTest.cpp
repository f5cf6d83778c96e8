// The file manager in the running browser's side panel: a user signed in at the account fake,
// the cloud facade on the real engine against the file-sync fake, the download records and
// transfer rows in "common.db", and the lists driven as a person drives them (clicks, sideways
// drags, right clicks).
#include "app/Base/VLButton.h"
#include "app/FileManager/CloudFileListViewController.h"
#include "app/FileManager/FSProgressTarget.h"
#include "app/FileManager/FSSegmentedControl.h"
#include "app/FileManager/FileSyncViewController.h"
#include "app/FileManager/LocalFSTableViewCell.h"
#include "app/FileManager/LocalFileListViewController.h"
#include "app/FileManager/VLFilePreviewDialog.h"
#include "app/FileManager/VLFilePreviewPage.h"
#include "app/Utils/VLCustomStatusBarManager.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/Databases/FileDBManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLDispatch.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStringFormat.h"
#include "platform/VLUserDefaults.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/app/Support/CloudServicesFixture.h"
#include "tests/fakes/VLFakeDownloadOrigin.h"
#include "tests/fakes/VLFakeWebOrigin.h"
#include "tests/support/VLPdfFixtures.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"
#include "tests/support/core/VLFullDatabaseDisk.h"

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

namespace FileManagerTests {

using Resource = VLFakeFileSyncService::Resource;
using Fault = VLFakeFileSyncService::Fault;

const QString kEmail = QStringLiteral("files@example.com");
const QString kPassword = QStringLiteral("pw-files");
// Bound of every wait: the engine, the fakes and the databases each sync the disk, which takes
// seconds a sync while other programs write to it; a passing case does not wait for it.
constexpr int kDeadlineMs = VLWait::kEngineDeadlineMs;

class FileManagerTest : public CloudServicesTest<BrowserControllerTest> {
protected:
    FileManagerTest()
        : CloudServicesTest(kEmail, kPassword)
    { }

    void SetUp() override
    {
        CloudServicesTest::SetUp();
        ASSERT_TRUE(startCloudServices());
        ASSERT_TRUE(QDir().mkpath(downloads()));
        // The one-time swipe hints are out of the way; their own behaviour is the lists'.
        VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
        defaults.setObjectForKey(true, LocalFileListViewController::kSwipeHintKey);
        defaults.setObjectForKey(true, CloudFileListViewController::kSwipeHintKey);
        // What the application delegate does when the account changes.
        VLNotificationCenter::defaultCenter().addObserver(this, VLAccountChangedNotification,
            [](const VLNotification &) { CloudAppDelegate::sharedInstance()->accountChange(); });
    }
    void TearDown() override
    {
        VLNotificationCenter::defaultCenter().removeObserver(this);
        CloudServicesTest::TearDown();
    }

    // Opens the file manager on a single downloaded PDF and previews it; the preview once its
    // page loaded, or null (the failure reported).
    VLFilePreviewDialog *previewLoadedPdf(const QString &name, const QByteArray &pdf)
    {
        addDownload(name, VLDownloadStatusFinished, pdf.size(), 1, pdf);
        if (!openFiles())
            return nullptr;
        click(local(), 0);
        VLFilePreviewDialog *preview = local()->previewDialog();
        if (!preview || preview->kind() != VLFilePreviewDialog::Kind::Pdf) {
            ADD_FAILURE() << "no PDF preview";
            return nullptr;
        }
        std::optional<bool> loaded;
        QObject listening;
        QObject::connect(
            preview->pdfView(), &QWebEngineView::loadFinished, &listening, [&](bool ok) { loaded = ok; });
        if (!VLWait::waitFor([&] { return loaded.has_value(); }, kDeadlineMs) || !*loaded) {
            ADD_FAILURE() << "the PDF did not load";
            return nullptr;
        }
        return preview;
    }

    static QString downloads() { return AppUtils::VLDownloadFilesPath(); }
    static QString inDownloads(const QString &name) { return QDir(downloads()).filePath(name); }
    static std::shared_ptr<VLDatabaseQueue> common()
    {
        return VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase);
    }

    // The observer above has the facade follow the account.
    void signIn()
    {
        ASSERT_TRUE(signInAtAccounts(kDeadlineMs));
        ASSERT_TRUE(VLWait::waitFor(
            [] { return CloudAppDelegate::sharedInstance()->isCloudEngineStarted(); }, kDeadlineMs));
    }

    // The number of entries of the cloud folder, once the engine answered (-1 when it did not in
    // time).
    static int cloudEntries()
    {
        const auto listed = std::make_shared<int>(-1);
        CloudAppDelegate::sharedInstance()->getCloudFileListWithReturnBlock(
            [listed](const QList<VLCloudFileItem> &items) { *listed = int(items.size()); });
        VLWait::waitFor([&] { return *listed >= 0; }, kDeadlineMs);
        return *listed;
    }
    // Waits until the engine lists that many entries of the cloud folder (it learns of changes
    // made elsewhere a moment later).
    static bool waitCloudEntries(int count)
    {
        return VLWait::waitFor(
            [&] {
                CloudAppDelegate::sharedInstance()->updateCloudFolder();
                return cloudEntries() == count;
            },
            kDeadlineMs);
    }

    // A download record of the download manager: the row and the file's origin.
    void addDownload(const QString &name, int status, qint64 size, double created,
        const QByteArray &content = QByteArray())
    {
        const QString path = inDownloads(name);
        if (status == VLDownloadStatusFinished) {
            ASSERT_TRUE(
                VLTestFiles::writeFile(path, content.isNull() ? QByteArray(int(size), 'd') : content));
        }
        ASSERT_TRUE(common()->inDatabase([&](VLDatabase *db) {
            EXPECT_TRUE(db->executeUpdate(
                QStringLiteral(
                    "INSERT INTO download (url, expected_length, temp_file, dest_file, date, status, "
                    "create_time) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                { QStringLiteral("http://127.0.0.1:1/") + name, size, path + QStringLiteral(".download"),
                    path, QStringLiteral("2026-12-15 10:00:00 "), status, created }));
        }));
        FileDBManager::addFileAtPathWithSystemType(path, VLFileSystemTypeDownload);
    }
    // A transfer row of the signed-in user, as a run before this one left it.
    void addTransfer(
        const QString &name, int operation, int status, qint64 done, qint64 total, double created)
    {
        const QString path = inDownloads(name);
        FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(path, name, operation, uid);
        FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(
            path, done, total, status, uid);
        ASSERT_TRUE(common()->inDatabase([&](VLDatabase *db) {
            EXPECT_TRUE(db->executeUpdate(
                QStringLiteral("UPDATE cloudtask SET create_time=? WHERE taskpath=?"), { created, path }));
        }));
    }
    int rowsFor(const QString &path)
    {
        return common()->intForQuery(
            QStringLiteral("SELECT (SELECT COUNT(*) FROM download WHERE dest_file=?1)"
                           " + (SELECT COUNT(*) FROM cloudtask WHERE taskpath=?1)"
                           " + (SELECT COUNT(*) FROM filestatus WHERE filepath=?1)"),
            { path });
    }

    FileSyncViewController *openFiles()
    {
        if (!browser)
            startBrowser();
        browser->showRightBar(VLSidePanel::Screen::Files);
        files = qobject_cast<FileSyncViewController *>(browser->rightController());
        EXPECT_NE(files, nullptr);
        if (files) {
            // The main view slides aside first; clicks land on the panel once it has.
            EXPECT_TRUE(VLWait::waitFor(
                [&] { return files->isVisible() && browser->isPanelTapEnabled(); }, kDeadlineMs));
        }
        return files;
    }
    LocalFileListViewController *local() const { return files->localList(); }
    CloudFileListViewController *cloud() const { return files->cloudList(); }

    static QStringList names(FileListViewController *list)
    {
        QStringList shown;
        for (int row = 0; row < list->table()->count(); ++row)
            shown << (list->cellAtRow(row) ? list->cellAtRow(row)->fullText() : QString());
        return shown;
    }
    static int rowOf(FileListViewController *list, const QString &name)
    {
        return int(names(list).indexOf(name));
    }
    static FSTableViewCell *cellOf(FileListViewController *list, const QString &name)
    {
        return list->cellAtRow(rowOf(list, name));
    }
    // The action of the row's transfer button ("pause", "continueTask", "reDownload"), or "".
    static QString actionOf(FileListViewController *list, const QString &name)
    {
        FSTableViewCell *cell = cellOf(list, name);
        return cell && cell->actionButton() ? cell->actionButton()->property("action").toString() : QString();
    }
    // A quick sideways drag across the row with the mouse.
    static void swipe(FileListViewController *list, int row, int dx)
    {
        QWidget *viewport = list->table()->viewport();
        const QRect rect = list->table()->visualItemRect(list->table()->item(row));
        const QPoint start(rect.center().x() - dx / 2, rect.center().y());
        QWidget *target = viewport->childAt(start) ? viewport->childAt(start) : viewport;
        QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(viewport, start));
        QTest::mouseMove(target, target->mapFrom(viewport, start + QPoint(dx / 2, 0)));
        QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFrom(viewport, start + QPoint(dx, 0)), 50);
        EXPECT_TRUE(
            VLWait::waitFor([&] { return list->flankCell() && !list->animatingFlank(); }, kDeadlineMs));
    }
    // The right click that reveals the same buttons.
    static void rightClick(FileListViewController *list, int row)
    {
        QWidget *viewport = list->table()->viewport();
        const QPoint point = list->table()->visualItemRect(list->table()->item(row)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport->mapToGlobal(point));
        QApplication::sendEvent(viewport, &event);
        EXPECT_TRUE(
            VLWait::waitFor([&] { return list->flankCell() && !list->animatingFlank(); }, kDeadlineMs));
    }
    // Waits until the row slid back over the swipe view.
    static void waitClosed(FileListViewController *list)
    {
        EXPECT_TRUE(VLWait::waitFor([&] { return !list->flankCell(); }, kDeadlineMs));
    }
    static void pressAction(FileListViewController *list, const QString &name)
    {
        waitClosed(list);
        FSTableViewCell *cell = cellOf(list, name);
        ASSERT_TRUE(cell && cell->actionButton());
        QTest::mouseClick(cell->actionButton(), Qt::LeftButton);
    }
    static void click(FileListViewController *list, int row)
    {
        QListWidget *table = list->table();
        QTest::mouseClick(
            table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row)).center());
    }
    void flipTo(int index)
    {
        FSSegmentedControl *control = files->segmentedControl();
        QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(index).center());
    }

    // The strip keeps its messages while the test looks.
    void keepStripMessages()
    {
        const VLCustomStatusBarManager::Timing timing = VLCustomStatusBarManager::timing();
        VLCustomStatusBarManager::setTiming({ 60000, 60000 });
        addCleanup([timing] { VLCustomStatusBarManager::setTiming(timing); });
    }
    // Whether the row of name and the strip along the top say why its download failed: the reason
    // in full as the row's tip and in the strip, the short note as the row's text (cut in its
    // middle where the row is narrow).
    bool toldWhy(const QString &name, const QString &reason, const QString &note) const
    {
        auto *cell = qobject_cast<LocalFSTableViewCell *>(cellOf(local(), name));
        const QString shown = cell ? cell->sizeLabel()->text() : QString();
        return cell && cell->sizeLabel()->toolTip() == reason
            && (shown == note
                || (shown.contains(QChar(0x2026)) && note.startsWith(shown.section(QChar(0x2026), 0, 0))))
            && VLCustomStatusBarManager::sharedInstance()->messageArray().contains(reason);
    }
    QString rowText(const QString &name) const
    {
        auto *cell = qobject_cast<LocalFSTableViewCell *>(cellOf(local(), name));
        return cell ? cell->sizeLabel()->text() + QStringLiteral(" (") + cell->sizeLabel()->toolTip() + ')'
                    : QStringLiteral("no row");
    }

    QPointer<FileSyncViewController> files;
};

// A progress report changes the bar only with a total, and nothing done never empties a bar once a
// total is known; sizes above 4 GiB keep their value.
TEST(FSProgressTargetTest, ProgressReportsFollowTheRule)
{
    constexpr qint64 GiB = 1024LL * 1024 * 1024;
    const struct {
        const char *name;
        QList<std::pair<qint64, qint64>> reports;
        double ratio;
        qint64 total;
    } cases[] = {
        { "no total", { { 10, 0 } }, 0, 0 },
        { "first report of nothing done", { { 0, 100 } }, 0, 100 },
        { "halfway", { { 50, 100 } }, 0.5, 100 },
        { "nothing done after a total", { { 50, 100 }, { 0, 100 } }, 0.5, 100 },
        { "a total of 0 later", { { 25, 100 }, { 30, 0 } }, 0.25, 100 },
        { "beyond 4 GiB", { { 5 * GiB, 10 * GiB } }, 0.5, 10 * GiB },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FSProgressTarget target;
        EXPECT_TRUE(target.isRunning());
        for (const auto &[done, total] : c.reports)
            target.changeProgressWithDoneWithoutUpdateTotal(done, total);
        EXPECT_DOUBLE_EQ(target.ratio(), c.ratio);
        EXPECT_EQ(target.totalSize(), c.total);
    }
}

// Cloud paths map into the downloads folder and never out of it.
TEST(CloudFileListPathsTest, LocalPathsStayUnderTheDownloadsFolder)
{
    const QString root = QDir::cleanPath(AppUtils::VLDownloadFilesPath());
    const struct {
        const char *cloud;
        QString local;
    } cases[] = {
        { "a.txt", root + "/a.txt" },
        { "dir/b.txt", root + "/dir/b.txt" },
        { "dir/../c.txt", root + "/c.txt" },
        { "../x", QString() },
        { "a/../../y", QString() },
        { ".", QString() },
        { "", QString() },
    };
    for (const auto &c : cases)
        EXPECT_EQ(CloudFileListViewController::toLocalPath(QString::fromUtf8(c.cloud)), c.local) << c.cloud;
}

// Every kind of local row, newest first, shows what its state calls for; continuing an upload
// whose engine task is gone starts it anew, and the row ends finished.
TEST_F(FileManagerTest, LocalRowsShowTheirStateAndContinueStartsAGoneUploadAnew)
{
    signIn();
    addDownload("done.bin", VLDownloadStatusFinished, 2048, 100);
    addDownload("failed.bin", VLDownloadStatusFailed, 4096, 200);
    addDownload("paused.bin", VLDownloadStatusPaused, 1000, 300);
    addTransfer("up.bin", VLCloudTaskOperationUpload, VLCloudTaskStatusPaused, 250, 1000, 400);
    addTransfer("upfail.bin", VLCloudTaskOperationUpload, VLCloudTaskStatusFailed, 0, 1000, 500);
    addTransfer("fetched.bin", VLCloudTaskOperationDownload, VLCloudTaskStatusFinished, 10, 10, 600);
    ASSERT_TRUE(VLTestFiles::writeFile(inDownloads("up.bin"), QByteArray(1000, 'u')));
    ASSERT_TRUE(openFiles());

    EXPECT_EQ(names(local()),
        (QStringList { "fetched.bin", "upfail.bin", "up.bin", "paused.bin", "failed.bin", "done.bin" }));
    const struct {
        const char *name;
        const char *size;
        bool red;
        const char *state; // the small state icon; "" none
        const char *action; // the transfer button; "" none
        bool done;
    } rows[] = {
        { "fetched.bin", "10B", false, "", "", true },
        { "upfail.bin", "0B / 1000B", true, "", "reDownload", false },
        { "up.bin", "250B / 1000B", false, "SideBar_Download_State_Icon_Pause", "continueTask", false },
        { "paused.bin", "0B / 1000B", false, "SideBar_Download_State_Icon_Pause", "continueTask", false },
        { "failed.bin", "0B / 4.00KB", true, "", "reDownload", false },
        { "done.bin", "2.0KB", false, "", "", true },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto *cell = qobject_cast<LocalFSTableViewCell *>(cellOf(local(), row.name));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->sizeLabel()->text(), row.size);
        EXPECT_EQ(cell->nameLabel()->styleSheet().contains("#ff5a4e"), row.red);
        EXPECT_EQ(cell->stateIcon() ? cell->stateIcon()->property("image").toString() : QString(), row.state);
        EXPECT_EQ(actionOf(local(), row.name), row.action);
        EXPECT_EQ(cell->doneMark() != nullptr, row.done);
        EXPECT_EQ(cell->progressBar() != nullptr, *row.action != 0);
    }
    // A quarter done: the bar covers a quarter of the row.
    FSTableViewCell *up = cellOf(local(), "up.bin");
    EXPECT_NEAR(up->progressBar()->width(), local()->table()->viewport()->width() / 4, 1);

    // The upload's task went with the last run: continue starts it again under the same name.
    pressAction(local(), "up.bin");
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return fileSync.fileContent(uid, "disk", "up.bin") == QByteArray(1000, 'u'); }, kDeadlineMs));
    ASSERT_TRUE(VLWait::waitFor(
        [&] {
            auto *cell = qobject_cast<LocalFSTableViewCell *>(cellOf(local(), "up.bin"));
            return cell && cell->doneMark() && !cell->progressBar();
        },
        kDeadlineMs));
}

// Upload a download, pause and continue it, take it back from Cloud, delete it in both lists;
// the Local/Cloud switch swaps the same two lists.
TEST_F(FileManagerTest, UploadPauseContinueDownloadBackAndDeleteInBothLists)
{
    signIn();
    const QByteArray content = QByteArray(300000, 'x') + QByteArray("end");
    addDownload("report.bin", VLDownloadStatusFinished, content.size(), 100, content);
    ASSERT_TRUE(openFiles());
    LocalFileListViewController *localList = local();
    CloudFileListViewController *cloudList = cloud();
    ASSERT_EQ(names(localList), QStringList { "report.bin" });

    // Upload, held at the service until the test lets it go.
    Fault hold;
    hold.delayMs = 3000;
    fileSync.injectFault(Resource::RevisionCommit, hold);
    swipe(localList, 0, 100);
    ASSERT_NE(localList->swipeButton(LocalFileListViewController::UploadLeftTag), nullptr);
    EXPECT_TRUE(localList->swipeButton(LocalFileListViewController::UploadLeftTag)->isEnabled());
    QTest::mouseClick(localList->swipeButton(LocalFileListViewController::UploadLeftTag), Qt::LeftButton);
    ASSERT_TRUE(VLWait::waitFor([&] { return actionOf(localList, "report.bin") == "pause"; }, kDeadlineMs));
    pressAction(localList, "report.bin");
    ASSERT_TRUE(
        VLWait::waitFor([&] { return actionOf(localList, "report.bin") == "continueTask"; }, kDeadlineMs));
    EXPECT_EQ(FileDBManager::getCloudTaskDBItemAtPathForUser(inDownloads("report.bin"), uid)->cloudTaskStatus,
        VLCloudTaskStatusPaused);
    // A row in transfer offers no second upload.
    rightClick(localList, 0);
    EXPECT_FALSE(localList->swipeButton(LocalFileListViewController::UploadRightTag)->isEnabled());
    localList->removeFlankView(false);
    fileSync.clearFaults();
    pressAction(localList, "report.bin");
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return fileSync.fileContent(uid, "disk", "report.bin") == content; }, kDeadlineMs));
    ASSERT_TRUE(VLWait::waitFor(
        [&] {
            auto *cell = qobject_cast<LocalFSTableViewCell *>(cellOf(localList, "report.bin"));
            return cell && cell->doneMark();
        },
        kDeadlineMs));

    // Cloud: the same list object each time; its row downloads back under a free name.
    flipTo(1);
    EXPECT_EQ(files->currentStackIndex(), 1);
    EXPECT_EQ(files->topControllerOfStack(1), cloudList);
    ASSERT_TRUE(
        VLWait::waitFor([&] { return names(cloudList) == QStringList { "report.bin" }; }, kDeadlineMs));
    swipe(cloudList, 0, -100);
    QTest::mouseClick(cloudList->swipeButton(3), Qt::LeftButton);
    ASSERT_TRUE(VLWait::waitFor([&] { return files->currentStackIndex() == 0; }, kDeadlineMs));
    EXPECT_EQ(files->segmentedControl()->selectedIndex(), 0);
    EXPECT_EQ(files->localList(), localList);
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return VLTestFiles::readFile(inDownloads("report(1).bin")) == content; }, kDeadlineMs));
    ASSERT_TRUE(VLWait::waitFor([&] { return rowOf(localList, "report(1).bin") >= 0; }, kDeadlineMs));

    // Delete in the cloud: the entry goes from the service and the row half a second later.
    flipTo(1);
    ASSERT_TRUE(
        VLWait::waitFor([&] { return names(cloudList) == QStringList { "report.bin" }; }, kDeadlineMs));
    swipe(cloudList, 0, 100);
    QTest::mouseClick(cloudList->swipeButton(1), Qt::LeftButton);
    ASSERT_TRUE(VLWait::waitFor([&] { return cloudList->table()->count() == 0; }, kDeadlineMs));
    EXPECT_FALSE(fileSync.tree(uid, "disk").contains("report.bin"));
    // The records of the file of that name are forgotten: Local no longer lists it.
    EXPECT_EQ(rowsFor(inDownloads("report.bin")), 0);

    // Delete locally: the file and its rows in the three tables go; the row goes 0.5 s later.
    flipTo(0);
    ASSERT_EQ(names(localList), QStringList { "report(1).bin" });
    const QString path = inDownloads("report(1).bin");
    ASSERT_GT(rowsFor(path), 0);
    const int row = rowOf(localList, "report(1).bin");
    swipe(localList, row, 100);
    QTest::mouseClick(localList->swipeButton(LocalFileListViewController::DeleteLeftTag), Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(rowsFor(path), 0);
    EXPECT_EQ(rowOf(localList, "report(1).bin"), row) << "the row stays for half a second";
    ASSERT_TRUE(VLWait::waitFor([&] { return rowOf(localList, "report(1).bin") < 0; }, kDeadlineMs));
    EXPECT_TRUE(names(localList).isEmpty());
}

// A saved link opens in a new tab only when it is a web address; the file stays in its folder
// otherwise untouched, and nothing opens for anything else.
TEST_F(FileManagerTest, SavedLinksOpenOnlyWebAddresses)
{
    const struct {
        const char *name;
        QByteArray json;
        const char *opened; // "" nothing
    } cases[] = {
        { "web.vurl", R"j({"url":"https://example.test/a?b=1"})j", "https://example.test/a?b=1" },
        { "script.vurl", R"j({"url":"javascript:alert(1)"})j", "" },
        { "local.vurl", R"j({"url":"file:///etc/passwd"})j", "" },
        { "nourl.vurl", R"j({"title":"x"})j", "" },
        { "broken.vurl", "not json", "" },
    };
    double created = 1;
    for (const auto &c : cases)
        addDownload(c.name, VLDownloadStatusFinished, c.json.size(), created++, c.json);
    int quits = 0;
    VLNotificationCenter::defaultCenter().addObserver(this,
        FileListViewController::kQuitFromDownloadNotification, [&](const VLNotification &) { ++quits; });
    ASSERT_TRUE(openFiles());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = tabUrls();
        if (!browser->isShowingRightView())
            openFiles();
        click(local(), rowOf(local(), c.name));
        if (*c.opened) {
            ASSERT_TRUE(VLWait::waitFor([&] { return tabUrls().contains(c.opened); }, kDeadlineMs));
            // The panel closes so that the page shows; the window says it went, once.
            ASSERT_TRUE(VLWait::waitFor([&] { return !browser->isShowingRightView(); }, kDeadlineMs));
            EXPECT_EQ(quits, 1);
        } else {
            EXPECT_EQ(tabUrls(), before);
            EXPECT_EQ(local()->previewDialog(), nullptr) << "a saved link is not previewed";
        }
    }
}

// Texts in a legacy encoding, pictures and PDFs preview inside the browser; nothing is written
// beside the files; anything else shows its name and size.
TEST_F(FileManagerTest, PreviewShowsTextPicturesAndPdfInTheWindow)
{
    const QString chinese = QString::fromUtf8(
        "下载的文件会显示在这里。这是一个用国标码写成的文本文件，用来检查预览能否认出它的编码。");
    QStringEncoder toGbk("GB18030");
    const QByteArray gbk = toGbk(chinese.repeated(4));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    picture.save(&buffer, "PNG");
    addDownload("gbk.txt", VLDownloadStatusFinished, gbk.size(), 1, gbk);
    addDownload("red.png", VLDownloadStatusFinished, png.size(), 2, png);
    QByteArray binary(2048, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 7);
    addDownload("data.bin", VLDownloadStatusFinished, 2048, 3, binary);
    ASSERT_TRUE(openFiles());

    click(local(), rowOf(local(), "gbk.txt"));
    ASSERT_NE(local()->previewDialog(), nullptr);
    EXPECT_TRUE(local()->previewDialog()->isModal());
    EXPECT_EQ(local()->previewDialog()->kind(), VLFilePreviewDialog::Kind::Text);
    EXPECT_EQ(local()->previewDialog()->fileTitle(), "gbk.txt");
    EXPECT_EQ(local()->previewDialog()->textView()->toPlainText(), chinese.repeated(4));
    local()->previewDialog()->reject();

    click(local(), rowOf(local(), "red.png"));
    ASSERT_EQ(local()->previewDialog()->kind(), VLFilePreviewDialog::Kind::Image);
    EXPECT_EQ(local()->previewDialog()->imageView()->pixmap().toImage().pixelColor(5, 5), QColor(Qt::red));
    local()->previewDialog()->reject();

    click(local(), rowOf(local(), "data.bin"));
    ASSERT_EQ(local()->previewDialog()->kind(), VLFilePreviewDialog::Kind::Other);
    EXPECT_EQ(local()->previewDialog()->infoLabel()->text(), "data.bin\n2.0KB");
    local()->previewDialog()->reject();

    // Nothing was written beside the files.
    EXPECT_EQ(QDir(downloads()).entryList(QDir::Files | QDir::Hidden),
        (QStringList { "data.bin", "gbk.txt", "red.png" }));
}

// A text previews as a bounded amount of laid-out text, however it is made: one line of megabytes
// is broken into short lines, a file of very many lines or of more than the read limit shows its
// beginning with a notice, and a long line of a small file is broken without losing anything.
TEST_F(FileManagerTest, PreviewOfALongTextLaysOutABoundedPart)
{
    QByteArray manyLines;
    for (int i = 0; manyLines.size() < 2 * 1024 * 1024; ++i)
        manyLines += "line " + QByteArray::number(i) + "\n";
    QByteArray wide(5000, 'w');
    for (int i = 0; i < wide.size(); i += 7)
        wide[i] = char('a' + i % 26);
    const QByteArray wideFile = "before\n" + wide + "\nafter\n";
    const struct {
        const char *name;
        QByteArray content;
        bool beginningOnly;
    } cases[] = {
        { "oneline.txt", QByteArray(8 * 1024 * 1024, 'x'), true },
        { "lines.txt", manyLines, true },
        { "wide.txt", wideFile, false },
        // Every line end the text view breaks at counts as one.
        { "returns.txt", QByteArray(1024 * 1024, 'x').replace("xx", "x\r"), true },
        { "crlf.txt", QByteArray(1024 * 1024, 'x').replace("xxx", "x\r\n"), true },
        { "separators.txt", QByteArray(1024 * 1024, 'x').replace("xxxx", "x\u2028x\u2029"), true },
    };
    // The text without its line ends, of whatever kind.
    const auto unbroken = [](QString text) {
        for (const QChar end :
            { QChar('\n'), QChar('\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator) })
            text.remove(end);
        return text;
    };
    double created = 1;
    for (const auto &c : cases)
        addDownload(c.name, VLDownloadStatusFinished, c.content.size(), created++, c.content);
    ASSERT_TRUE(openFiles());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        click(local(), rowOf(local(), c.name));
        VLFilePreviewDialog *preview = local()->previewDialog();
        ASSERT_NE(preview, nullptr);
        ASSERT_EQ(preview->kind(), VLFilePreviewDialog::Kind::Text);
        const QTextDocument *document = preview->textView()->document();
        ASSERT_LE(document->blockCount(), VLFilePreviewDialog::kTextMaximumLines);
        int longest = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            longest = qMax(longest, block.length() - 1);
        ASSERT_LE(longest, VLFilePreviewDialog::kTextLineMaximumChars);
        const QString shown = preview->textView()->toPlainText();
        EXPECT_EQ(unbroken(shown).size() + shown.count('\n'), shown.size()) << "every line ends with \\n";
        EXPECT_LE(
            shown.size(), VLFilePreviewDialog::kTextMaximumBytes + VLFilePreviewDialog::kTextMaximumLines);
        if (c.beginningOnly) {
            ASSERT_NE(preview->noticeLabel(), nullptr);
            EXPECT_TRUE(preview->noticeLabel()->isVisible());
            EXPECT_EQ(preview->noticeLabel()->text(), VLLocalizedString("file_preview_text_truncated"));
            EXPECT_TRUE(unbroken(QString::fromUtf8(c.content)).startsWith(unbroken(shown)));
        } else {
            EXPECT_EQ(preview->noticeLabel(), nullptr);
            EXPECT_EQ(unbroken(shown), unbroken(QString::fromUtf8(c.content)));
            EXPECT_TRUE(shown.startsWith("before\n" + QString::fromLatin1(wide.left(1000)) + "\n"));
        }
        // The window answers: the preview closes at once.
        preview->reject();
        EXPECT_FALSE(preview->isVisible());
    }
}

// A zlib stream ("FlateDecode") of bytes.
QByteArray flate(const QByteArray &bytes)
{
    return qCompress(bytes).mid(4);
}

// A PDF of one page of 600 x 800 points drawn by the given content streams, each compressed with
// filters ("/FlateDecode" or "[/FlateDecode/FlateDecode]"), with a link to linkTo over the whole
// page when given.
QByteArray pdfOf(const QList<QByteArray> &streams, const QByteArray &filters = "/FlateDecode",
    const QByteArray &linkTo = QByteArray())
{
    QByteArray contents;
    for (int i = 0; i < streams.size(); ++i)
        contents += QByteArray::number(5 + i) + " 0 R ";
    QByteArray pdf = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                     "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                     "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]/Contents["
        + contents + "]" + (linkTo.isEmpty() ? QByteArray() : QByteArray("/Annots[4 0 R]")) + ">>endobj\n";
    if (!linkTo.isEmpty())
        pdf += "4 0 obj<</Type/Annot/Subtype/Link/Rect[0 0 600 800]/Border[0 0 0]/A<</S/URI/URI(" + linkTo
            + ")>>>>endobj\n";
    for (int i = 0; i < streams.size(); ++i) {
        pdf += QByteArray::number(5 + i) + " 0 obj<</Length " + QByteArray::number(streams[i].size())
            + "/Filter" + filters + ">>stream\n" + streams[i] + "\nendstream endobj\n";
    }
    return pdf + "trailer<</Root 1 0 R>>\n%%EOF\n";
}

// A PDF shows in the web engine's viewer inside the preview.
TEST_F(FileManagerTest, PreviewShowsPdfInTheWebView)
{
    const QByteArray pdf = pdfOf({ flate("0 0 1 rg 50 50 500 700 re f") });
    VLFilePreviewDialog *preview = previewLoadedPdf("doc.pdf", pdf);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->pdfView()->url(), QUrl::fromLocalFile(inDownloads("doc.pdf")));
    preview->reject();
}

// The previewed PDF is all its page shows: a link in it, or any other address, loads nothing.
TEST_F(FileManagerTest, APreviewedPdfGoesNowhereElse)
{
    VLFakeWebOrigin origin;
    ASSERT_TRUE(origin.start());
    const QString linked = origin.url("/page.html?from-pdf");
    const QByteArray pdf = pdfOf({ flate("0 1 0 rg 0 0 600 800 re f") }, "/FlateDecode", linked.toUtf8());
    VLFilePreviewDialog *preview = previewLoadedPdf("linked.pdf", pdf);
    ASSERT_NE(preview, nullptr);
    const QUrl file = QUrl::fromLocalFile(inDownloads("linked.pdf"));
    const auto refused
        = [&](const QString &url) { return preview->pdfPage()->refusedNavigations().contains(QUrl(url)); };

    // Once the page shows (all green), the person clicks the link that covers it. A grab draws the
    // whole view on this thread, which also hands the viewer its frames: looked at every 10 ms on a
    // busy machine, the grabs alone kept the page from showing for over a minute.
    ASSERT_TRUE(VLDispatch::waitUntil(
        [&] {
            const QImage shot = preview->pdfView()->grab().toImage();
            return shot.pixelColor(shot.width() * 3 / 4, shot.height() / 2) == QColor(0, 255, 0);
        },
        QDeadlineTimer(150000), 250));
    QWidget *input = preview->pdfView()->focusProxy();
    ASSERT_NE(input, nullptr);
    const QPoint point(input->width() * 3 / 4, input->height() / 2);
    bool decided = false;
    for (int attempt = 0; attempt < 5 && !decided; ++attempt) {
        QTest::mouseMove(input, point);
        QTest::mousePress(input, Qt::LeftButton, {}, point);
        QTest::mouseRelease(input, Qt::LeftButton, {}, point, 20);
        decided
            = VLWait::waitFor([&] { return refused(linked) || origin.requestCount("/page.html") > 0; }, 3000);
    }
    ASSERT_TRUE(decided) << "the click on the link was never seen";
    EXPECT_TRUE(refused(linked));
    // An address given to the view directly is refused too.
    const QString typed = origin.url("/page.html?typed");
    preview->pdfView()->load(QUrl(typed));
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return refused(typed) || origin.requestCount("/page.html") > 0; }, kDeadlineMs));
    EXPECT_EQ(origin.requestCount("/page.html"), 0);
    EXPECT_EQ(preview->pdfView()->url(), file);
    preview->reject();
}

// A PDF longer than the limit, or small but with streams that inflate past the limit (also when a
// stream is compressed twice, or begins after a blank), or with a filter the count does not
// decode, or with an image that declares more pixels than the limit (a JPEG 2000 stream by its SIZ
// marker, whatever its dictionary says; an image inline in the page's content by its dictionary),
// or with images on one page that declare more than the limit together, is not given to the
// viewer: the preview says it is too large.
TEST_F(FileManagerTest, PreviewRefusesPdfsTooLargeToShow)
{
    const QByteArray zeros(64 * 1024 * 1024, '\0');
    const QByteArray bomb = flate(zeros);
    const int bombs = int(VLFilePreviewDialog::kPdfMaximumInflatedBytes / zeros.size()) + 1;
    const QByteArray small = pdfOf({ flate("0 0 1 rg 50 50 500 700 re f") });
    const struct {
        const char *name;
        QByteArray content;
    } cases[] = {
        { "long.pdf",
            small + "%" + QByteArray(int(VLFilePreviewDialog::kPdfMaximumBytes) - small.size(), 'p') },
        { "inflating.pdf", pdfOf(QList<QByteArray>(bombs, bomb)) },
        { "twice.pdf", pdfOf(QList<QByteArray>(bombs, flate(bomb)), "[/FlateDecode/FlateDecode]") },
        // Filters the count does not decode refuse the file, however little they hold.
        { "hex.pdf", pdfOf(QList<QByteArray>(bombs, bomb.toHex() + ">"), "[/ASCIIHexDecode/FlateDecode]") },
        { "ascii85.pdf", pdfOf({ QByteArray("z~>") }, "[/A85/Fl]") },
        { "lzw.pdf", pdfOf({ QByteArray("\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01") }, " /LZWDecode") },
        { "indirect.pdf", pdfOf({ flate("0 0 1 rg") }, " 9 0 R") },
        // A blank between the keyword and its line end hides no stream.
        { "blank.pdf", pdfOf(QList<QByteArray>(bombs, bomb)).replace(">>stream\n", ">>stream \n") },
        // Fifty bytes that a decoder takes for 20000 x 20000 pixels of three components.
        { "hugejpx.pdf",
            VLPdfFixtures::pdfOfPage({ { "", "q 600 0 0 800 0 0 cm /Im0 Do Q" } },
                { { "/Type/XObject/Subtype/Image/Width 100/Height 100/BitsPerComponent 8/ColorSpace/DeviceRGB"
                    "/Filter/JPXDecode",
                    VLPdfFixtures::jpxCodestream(20000, 20000, 3) } }) },
        { "inlinebomb.pdf",
            VLPdfFixtures::pdfOfPage({ { "",
                "q 600 0 0 800 0 0 cm BI /W 30000 /H 30000 /CS /G /BPC 8 /F /Fl ID\n"
                    + VLPdfFixtures::flate(QByteArray(1000, '\0')) + "\nEI Q" } }) },
        // Eight JPEG 2000 images on one page, each declaring just under 256 MiB.
        { "eightjpx.pdf",
            VLPdfFixtures::pdfOfPage({ { "", "q 600 0 0 800 0 0 cm /Im0 Do Q" } },
                QList<VLPdfFixtures::Stream>(8,
                    { "/Type/XObject/Subtype/Image/Width 9459/Height 9459/BitsPerComponent 8"
                      "/ColorSpace/DeviceRGB/Filter/JPXDecode",
                        VLPdfFixtures::jpxCodestream(9459, 9459, 3) })) },
    };
    double created = 1;
    for (const auto &c : cases)
        addDownload(c.name, VLDownloadStatusFinished, c.content.size(), created++, c.content);
    ASSERT_TRUE(openFiles());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        click(local(), rowOf(local(), c.name));
        VLFilePreviewDialog *preview = local()->previewDialog();
        ASSERT_NE(preview, nullptr);
        ASSERT_TRUE(VLWait::waitFor(
            [&] { return preview->kind() == VLFilePreviewDialog::Kind::Other; }, kDeadlineMs));
        EXPECT_EQ(preview->pdfView(), nullptr);
        ASSERT_NE(preview->infoLabel(), nullptr);
        EXPECT_TRUE(preview->infoLabel()->isVisible());
        EXPECT_EQ(preview->infoLabel()->text(),
            QStringLiteral("%1\n%2\n%3")
                .arg(c.name, AppUtils::toFormationUnit(c.content.size()),
                    VLLocalizedString("file_preview_too_large")));
        preview->reject();
    }
}

// Ghostscript's programs for the ordinary PDFs below. A letter of one page, printed at 300 dots an
// inch and scanned again in black and white (pbmraw), then drawn as a picture filling an A4 page.
const char *const kLetter = R"(%!PS
<< /PageSize [595 842] >> setpagedevice
/Times-Roman findfont 11 scalefont setfont
1 1 60 { /i exch def 60 800 i 12 mul sub moveto (Line ) show i 3 string cvs show
  ( of an ordinary letter, printed and scanned again at three hundred dots an inch.) show } for
showpage
)";
const char *const kScanPage = R"(%!PS
/f SCAN (r) file def
/pnmline { { f 256 string readline pop dup length 0 gt { dup 0 get 35 ne { exit } if } if pop } loop } def
pnmline pop pnmline token pop /W exch def token pop /H exch def pop
<< /PageSize [595 842] >> setpagedevice
595 842 scale /DeviceGray setcolorspace
<< /ImageType 1 /Width W /Height H /BitsPerComponent 1 /Decode [1 0] /ImageMatrix [W 0 0 H neg 0 H]
   /DataSource f >> image
showpage
)";
// PAGES pages of a letter scanned in colour at 300 dots an inch, a picture filling each A4 page:
// a coloured letterhead of a shade of its own, lines of dark marks on white paper.
const char *const kColourScan = R"(%!PS
/W 2480 def /H 3508 def
/row { W 3 mul string } def
/white row def 0 1 W 3 mul 1 sub { white exch 255 put } for
/text row def 0 1 W 1 sub { /x exch def /v x 7 idiv 3 mod 0 eq x 200 gt and x 2280 lt and { 40 } { 255 } ifelse def
  0 1 2 { text exch x 3 mul add v put } for } for
1 1 PAGES { /n exch def
  /band row def 0 1 W 1 sub { /x exch def band x 3 mul 200 n 5 mul sub put
    band x 3 mul 1 add 220 put band x 3 mul 2 add 255 put } for
  /y 0 def
  << /PageSize [595 842] >> setpagedevice
  gsave 595 842 scale /DeviceRGB setcolorspace
  << /ImageType 1 /Width W /Height H /BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [W 0 0 H neg 0 H]
     /DataSource { /y y 1 add def
       y 300 lt { band } { y 50 mod 30 lt y 400 gt and y 3300 lt and { text } { white } ifelse } ifelse } >> image
  grestore showpage
} for
)";
// A poster of A0 (2384 x 3370 points) whose picture has 300 dots an inch: bands of gradients.
const char *const kPoster = R"(%!PS
/W 9934 def /H 14044 def
/rows [ 0 1 15 { /k exch def
  W 3 mul string
  0 1 W 1 sub { /x exch def
    dup x 3 mul x 255 mul W idiv put
    dup x 3 mul 1 add k 16 mul put
    dup x 3 mul 2 add 255 x 255 mul W idiv sub k 8 mul add 255 and put
  } for
} for ] def
/row 0 def
<< /PageSize [2384 3370] >> setpagedevice
2384 3370 scale /DeviceRGB setcolorspace
<< /ImageType 1 /Width W /Height H /BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [W 0 0 H neg 0 H]
   /DataSource { rows row 900 idiv 16 mod get /row row 1 add def } >> image
showpage
)";

// Runs Ghostscript (scripts/setup installs it) on the program given, with the arguments before it;
// true once it wrote its output. Reports why not.
bool runGhostscript(const QDir &dir, const QByteArray &program, const QStringList &arguments)
{
    const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    if (gs.isEmpty()) {
        ADD_FAILURE() << "Ghostscript (gs) is missing: scripts/setup installs it";
        return false;
    }
    const QString source = dir.filePath(QStringLiteral("program.ps"));
    if (!VLTestFiles::writeFile(source, program))
        return false;
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(gs,
        QStringList { "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "--permit-file-read=" + dir.path() + "/" }
            + arguments + QStringList { source });
    // A busy machine takes its time: the poster is 140 million pixels.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        ADD_FAILURE() << "gs " << arguments.join(' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// Files a person opens every day, made here by Ghostscript as it makes them: the preview shows
// each (the viewer is given the file). A monochrome scan (which Ghostscript writes with the fax
// filter, or asked, in run lengths), a twelve-page lossless colour scan whose pages decode to more
// than 256 MiB together, and a poster of A0 at 300 dots an inch, lossless and as a JPEG.
TEST_F(FileManagerTest, PreviewShowsOrdinaryPdfsMadeByGhostscript)
{
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    const QDir dir(made.path());
    ASSERT_TRUE(
        runGhostscript(dir, kLetter, { "-sDEVICE=pbmraw", "-r300", "-o", dir.filePath("letter.pbm") }));
    const QString scan = "-sSCAN=" + dir.filePath("letter.pbm");
    const QStringList lossless { "-dAutoFilterColorImages=false", "-dColorImageFilter=/FlateEncode" };
    const struct {
        const char *name;
        const char *program;
        QStringList arguments;
    } files[] = {
        { "scan.pdf", kScanPage, { scan } },
        { "scan-runlength.pdf", kScanPage, { scan, "-dMonoImageFilter=/RunLengthEncode" } },
        { "scan-colour-12.pdf", kColourScan, QStringList { "-dPAGES=12" } + lossless },
        { "poster-a0.pdf", kPoster, lossless },
        { "poster-a0-jpeg.pdf", kPoster,
            { "-dAutoFilterColorImages=false", "-dColorImageFilter=/DCTEncode" } },
    };
    double created = 1;
    for (const auto &file : files) {
        SCOPED_TRACE(file.name);
        const QString pdf = dir.filePath(file.name);
        ASSERT_TRUE(runGhostscript(
            dir, file.program, QStringList { "-sDEVICE=pdfwrite", "-o", pdf } + file.arguments));
        QFile made(pdf);
        ASSERT_TRUE(made.open(QIODevice::ReadOnly));
        const QByteArray content = made.readAll();
        addDownload(file.name, VLDownloadStatusFinished, content.size(), created++, content);
    }
    ASSERT_TRUE(openFiles());
    for (const auto &file : files) {
        SCOPED_TRACE(file.name);
        click(local(), rowOf(local(), file.name));
        VLFilePreviewDialog *preview = local()->previewDialog();
        ASSERT_NE(preview, nullptr);
        // Measured, the file is given to the viewer; a file too large would leave the kind Other.
        const QUrl shown = QUrl::fromLocalFile(inDownloads(file.name));
        ASSERT_TRUE(VLWait::waitFor(
            [&] {
                return preview->kind() != VLFilePreviewDialog::Kind::Pdf
                    || (preview->pdfView() && preview->pdfView()->url() == shown);
            },
            kDeadlineMs));
        EXPECT_EQ(preview->kind(), VLFilePreviewDialog::Kind::Pdf);
        preview->reject();
    }
}

// The guest sees the sign-in prompt on Cloud; its button opens the sign-in screen, and signing in
// fills the list without leaving the window. A notice without a path refreshes both lists.
TEST_F(FileManagerTest, TheGuestPromptFillsAfterSignInAndAPathlessNoticeRefreshesBoth)
{
    fileSync.putFile(uid, "disk", "older.txt", "1", 1700000000);
    fileSync.putFile(uid, "disk", "newer.txt", "2", 1700000500);
    ASSERT_TRUE(openFiles());
    flipTo(1);
    ASSERT_NE(cloud()->loginPrompt(), nullptr);
    EXPECT_TRUE(cloud()->loginPrompt()->isVisible());
    EXPECT_FALSE(cloud()->table()->isVisible());
    auto *button = cloud()->loginPrompt()->findChild<QPushButton *>("loginButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), VLLocalizedString("vl4_signin_now"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_NE(browser->accountSheet(), nullptr) << "the sign-in screen is up";

    signIn();
    ASSERT_TRUE(VLWait::waitFor(
        [&] {
            return names(cloud()) == QStringList({ "newer.txt", "older.txt" });
        },
        kDeadlineMs));
    EXPECT_EQ(cloud()->loginPrompt(), nullptr);
    EXPECT_TRUE(cloud()->table()->isVisible());

    // Records added behind the lists' backs show after a notice without a path.
    fileSync.putFile(uid, "disk", "newest.txt", "3", 1700000900);
    CloudAppDelegate::sharedInstance()->updateCloudFolder();
    addDownload("late.bin", VLDownloadStatusFinished, 10, 5);
    VLNotificationCenter::defaultCenter().post(CloudAppDelegate::kLocalProgressNotification, QString());
    EXPECT_EQ(names(local()), QStringList { "late.bin" });
    ASSERT_TRUE(VLWait::waitFor([&] { return rowOf(cloud(), "newest.txt") == 0; }, kDeadlineMs));
}

// A cloud deletion the service refuses keeps the row and says so.
TEST_F(FileManagerTest, AFailedCloudDeleteKeepsTheRow)
{
    signIn();
    fileSync.putFile(uid, "disk", "keep.txt", "k");
    ASSERT_TRUE(waitCloudEntries(1));
    ASSERT_TRUE(openFiles());
    flipTo(1);
    ASSERT_TRUE(VLWait::waitFor([&] { return names(cloud()) == QStringList { "keep.txt" }; }, kDeadlineMs));
    Fault refuse;
    refuse.status = 400;
    fileSync.injectFault(Resource::RevisionCommit, refuse);
    rightClick(cloud(), 0);
    QTest::mouseClick(cloud()->swipeButton(1), Qt::LeftButton);
    const QString failed = VLLocalizedString("download_tip_cloud_delete_failed");
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return VLCustomStatusBarManager::sharedInstance()->messageArray().contains(failed); },
        kDeadlineMs));
    EXPECT_EQ(names(cloud()), QStringList { "keep.txt" });
    EXPECT_TRUE(fileSync.tree(uid, "disk").contains("keep.txt"));
}

// Cloud names that try to leave the folder download into it under safe names, and a file already
// there is kept.
TEST_F(FileManagerTest, HostileCloudNamesDownloadIntoTheFolder)
{
    signIn();
    ASSERT_TRUE(VLTestFiles::writeFile(inDownloads("x"), "mine"));
    const QStringList hostile { "../x", "sub/../../escape.txt", ".hidden" };
    for (const QString &name : hostile)
        fileSync.putFile(uid, "disk", name, name.toUtf8());
    ASSERT_TRUE(VLWait::waitFor(
        [&] {
            CloudAppDelegate::sharedInstance()->updateCloudFolder();
            return cloudEntries() > 0;
        },
        kDeadlineMs));
    ASSERT_TRUE(openFiles());
    flipTo(1);
    ASSERT_TRUE(VLWait::waitFor([&] { return cloud()->table()->count() > 0; }, kDeadlineMs));
    const QStringList listed = names(cloud());
    for (const QString &name : listed) {
        SCOPED_TRACE(name.toStdString());
        if (files->currentStackIndex() != 1) {
            flipTo(1);
        }
        ASSERT_TRUE(VLWait::waitFor([&] { return rowOf(cloud(), name) >= 0; }, kDeadlineMs));
        rightClick(cloud(), rowOf(cloud(), name));
        QTest::mouseClick(cloud()->swipeButton(0), Qt::LeftButton);
        ASSERT_TRUE(VLWait::waitFor([&] { return files->currentStackIndex() == 0; }, kDeadlineMs));
    }
    // Every download ends, each inside the folder; the file that was there stays as it was.
    ASSERT_TRUE(VLWait::waitFor(
        [&] {
            const QVariantList rows = FileDBManager::getFilesForUser(uid);
            int finished = 0;
            for (const QVariant &row : rows)
                finished += row.value<CloudTaskDBItem>().cloudTaskStatus == VLCloudTaskStatusFinished;
            return finished == listed.size();
        },
        kDeadlineMs));
    EXPECT_EQ(VLTestFiles::readFile(inDownloads("x")), "mine");
    EXPECT_FALSE(QFileInfo::exists(QDir(downloads()).filePath("../x")));
    EXPECT_FALSE(QFileInfo::exists(QDir(downloads()).filePath("../escape.txt")));
    for (const QVariant &row : FileDBManager::getFilesForUser(uid)) {
        const QString path = row.value<CloudTaskDBItem>().taskPath;
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir::cleanPath(downloads())) << path.toStdString();
        EXPECT_FALSE(QFileInfo(path).fileName().startsWith('.')) << path.toStdString();
    }
}

// A download that runs out of room on the disk: the row and the message strip say why, with the
// folder, each time it is tried while the disk is full; once there is room, continuing it asks for
// the rest of what the disk kept and brings the whole file. The temporary file leads to the
// system's "full" device, which refuses every write as a full disk does. When the disk also holds
// the data folder, its database refuses the record of the failure as well (from the first progress
// on, once the row holds what a later transfer needs): the row and the strip say why all the same,
// and the row stays as the next start needs it to continue the file.
struct DiskFullCase {
    const char *name;
    bool databaseOnTheFullDevice;
};

// The case's name, so the test's name stays the same from run to run.
void PrintTo(const DiskFullCase &row, std::ostream *out)
{
    *out << row.name;
}

class FileManagerDiskFullTest : public FileManagerTest,
                                public ::testing::WithParamInterface<DiskFullCase> { };

// Made the process's file system for the databases before any of them opens.
const bool kFullDatabaseDiskInstalled = VLFullDatabaseDisk::install();

TEST_P(FileManagerDiskFullTest, ADownloadThatFillsTheDiskSaysWhyAndContinuesOnceThereIsRoom)
{
    const DiskFullCase &row = GetParam();
    ASSERT_TRUE(kFullDatabaseDiskInstalled);
    VLFakeDownloadOrigin origin;
    ASSERT_TRUE(origin.start());
    // Bytes that differ along the file, so a part continued at the wrong place shows.
    QByteArray body(256 * 1024, Qt::Uninitialized);
    for (int i = 0; i < body.size(); ++i)
        body[i] = char((i * 31 + i / 251) % 256);
    origin.setFile(QStringLiteral("report.pdf"), body);
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        GTEST_SKIP() << "no full device here";
    keepStripMessages();
    signIn();
    startBrowser();
    VLDownloadManager *manager = VLDownloadManager::sharedInstance();
    addCleanup([] { VLFullDatabaseDisk::setFull(QString()); });
    const QString database = common()->path();
    ASSERT_FALSE(database.isEmpty());
    // The disk fills once the transfer is under way: its first progress comes after the row took
    // the answer's validator, and before the first byte is written.
    std::optional<quint32> watched;
    const VLNotificationCenter::Token filling = VLNotificationCenter::defaultCenter().addObserver(
        this, VLDownloadedNotification, [&](const VLNotification &notification) {
            if (row.databaseOnTheFullDevice && watched && notification.object.has_value()
                && notification.objectAs<VLDownloadTransferFacts>().taskId == *watched)
                VLFullDatabaseDisk::setFull(database);
        });
    const quint32 id = manager->addDownloadTaskWithRequest(
        QNetworkRequest(QUrl(origin.fileUrl(QStringLiteral("report.pdf")))), "application/pdf", QString(), -1,
        "report.pdf");
    ASSERT_NE(id, VLDownloadManager::InvalidTaskId);
    watched = id;
    const QString dest = manager->getDownldPathFromDownldID(id);
    const QString temporary = dest + QStringLiteral(".download");
    // Before the answer comes (on a later turn of the loop).
    QFile::remove(temporary);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), temporary));

    const QString name = QFileInfo(dest).fileName();
    const QString folder = QDir::toNativeSeparators(QFileInfo(dest).absolutePath());
    const QString reason
        = VLStringWithFormat(VLLocalizedString(QStringLiteral("download_disk_full")), { folder });
    VLCustomStatusBarManager *strip = VLCustomStatusBarManager::sharedInstance();
    const QString note
        = VLStringWithFormat(VLLocalizedString(QStringLiteral("download_disk_full_row")), { folder });
    auto toldWhyToContinue = [&] {
        return actionOf(local(), name) == QLatin1String("reDownload") && toldWhy(name, reason, note);
    };
    // Told at once along the top of the window; the list the person opens then says it too.
    ASSERT_TRUE(VLWait::waitFor([&] { return strip->messageArray().contains(reason); }, kDeadlineMs))
        << strip->messageArray().join('|').toStdString();
    EXPECT_EQ(manager->failureReason(id), reason);
    const int recorded
        = common()->intForQuery(QStringLiteral("SELECT status FROM download WHERE id=?"), { id });
    if (row.databaseOnTheFullDevice)
        EXPECT_EQ(recorded, VLDownloadStatusStarted) << "the database took the failure";
    else
        EXPECT_EQ(recorded, VLDownloadStatusFailed);
    ASSERT_TRUE(openFiles());
    ASSERT_TRUE(VLWait::waitFor(toldWhyToContinue, kDeadlineMs))
        << rowText(name).toStdString() << " / " << strip->messageArray().join('|').toStdString();

    // Continued while the disk is still full: it fails again, and says so again.
    while (!strip->messageArray().isEmpty())
        strip->handleTimer();
    pressAction(local(), name);
    ASSERT_TRUE(VLWait::waitFor(toldWhyToContinue, kDeadlineMs))
        << rowText(name).toStdString() << " / " << strip->messageArray().join('|').toStdString();
    VLNotificationCenter::defaultCenter().removeObserver(filling);

    // What the next start continues from: the row with the answer's validator, and the part the
    // disk kept before it filled (the full device keeps nothing: the part stands in for it).
    EXPECT_EQ(
        common()->intForQuery(QStringLiteral("SELECT COUNT(*) FROM download WHERE id=? AND request LIKE "
                                             "'%validator%'"),
            { id }),
        1);
    VLFullDatabaseDisk::setFull(QString());
    ASSERT_TRUE(QFile::remove(temporary));
    const qint64 kept = 100 * 1024;
    ASSERT_TRUE(VLTestFiles::writeFile(temporary, body.left(kept)));

    // Room again: continuing asks for the rest, brings the whole file, and the reason is gone.
    pressAction(local(), name);
    ASSERT_TRUE(VLWait::waitFor([&] { return QFileInfo(dest).size() == body.size(); }, kDeadlineMs));
    EXPECT_EQ(VLTestFiles::readFile(dest), body);
    EXPECT_EQ(origin.requests().last().header("range"), "bytes=" + QByteArray::number(kept) + '-');
    EXPECT_TRUE(manager->failureReason(id).isEmpty());
    ASSERT_TRUE(VLWait::waitFor(
        [&] {
            auto *cell = qobject_cast<LocalFSTableViewCell *>(cellOf(local(), name));
            return cell && cell->doneMark() && !cell->progressBar();
        },
        kDeadlineMs));
}

INSTANTIATE_TEST_SUITE_P(Devices, FileManagerDiskFullTest,
    ::testing::Values(DiskFullCase { "DownloadsFolderOnTheFullDevice", false },
        DiskFullCase { "DatabaseOnTheFullDevice", true }),
    [](const ::testing::TestParamInfo<DiskFullCase> &info) { return std::string(info.param.name); });

// A file the page makes itself (a blob: or data: address), which the web engine writes, runs out
// of room on the disk: the row and the strip say why, with the folder, as for any download; only
// the page can offer such a file again, and the words say so. The engine writes into a temporary
// file of its own choosing before the task's, and gives way to any name already taken, so no
// link to the "full" device can stand in its way: the task hears of the end as the web view
// passes it on, with the engine's own words.
TEST_F(FileManagerTest, AFileThePageMakesThatFillsTheDiskSaysWhy)
{
    keepStripMessages();
    startBrowser();
    VLDownloadManager *manager = VLDownloadManager::sharedInstance();
    bool cancelled = false;
    const QString temporary = VLDownloadManager::newEngineTransferPath();
    const quint32 id = manager->addEngineDownloadTask(
        QUrl(QStringLiteral("blob:http://127.0.0.1/made")), QStringLiteral("application/octet-stream"),
        1 << 20, QStringLiteral("made.bin"), [&cancelled] { cancelled = true; }, temporary);
    ASSERT_NE(id, VLDownloadManager::InvalidTaskId);
    const QString dest = manager->getDownldPathFromDownldID(id);
    ASSERT_TRUE(VLTestFiles::writeFile(temporary, QByteArray(4096, 'm')));
    manager->engineDownloadProgress(id, 4096, 1 << 20);
    manager->engineDownloadFinished(
        id, false, QStringLiteral("Insufficient free space"), VLDownloadTransfer::diskFullError);

    const QString folder = QDir::toNativeSeparators(QFileInfo(dest).absolutePath());
    const QString reason
        = VLStringWithFormat(VLLocalizedString(QStringLiteral("download_disk_full_offer_again")), { folder });
    const QString note
        = VLStringWithFormat(VLLocalizedString(QStringLiteral("download_disk_full_row")), { folder });
    VLCustomStatusBarManager *strip = VLCustomStatusBarManager::sharedInstance();
    ASSERT_TRUE(VLWait::waitFor([&] { return strip->messageArray().contains(reason); }, kDeadlineMs))
        << strip->messageArray().join('|').toStdString();
    EXPECT_EQ(manager->failureReason(id), reason);
    ASSERT_TRUE(openFiles());
    const QString name = QFileInfo(dest).fileName();
    ASSERT_TRUE(VLWait::waitFor([&] { return toldWhy(name, reason, note); }, kDeadlineMs))
        << rowText(name).toStdString() << " / " << strip->messageArray().join('|').toStdString();
    // Nothing of the file is left, and the engine was not asked to stop what it had ended.
    EXPECT_FALSE(QFileInfo::exists(temporary));
    EXPECT_FALSE(QFileInfo::exists(dest));
    EXPECT_FALSE(cancelled);
}

// A download that starts while the list is open shows in it as it starts, running, and ends there.
TEST_F(FileManagerTest, ADownloadStartedWhileTheListIsOpenShowsAsItStarts)
{
    VLFakeWebOrigin origin;
    ASSERT_TRUE(origin.start());
    ASSERT_TRUE(openFiles());
    ASSERT_EQ(names(local()), QStringList());
    // What the list shows once the word that the download started has gone round (this observer
    // comes after the list's).
    std::optional<QStringList> shownAtStart;
    QString actionAtStart;
    const VLNotificationCenter::Token watching = VLNotificationCenter::defaultCenter().addObserver(
        this, VLDownloadedNotification, [&](const VLNotification &) {
            if (shownAtStart)
                return;
            shownAtStart = names(local());
            actionAtStart = actionOf(local(), shownAtStart->value(0));
        });
    VLDownloadManager *manager = VLDownloadManager::sharedInstance();
    const quint32 id
        = manager->addDownloadTaskWithRequest(QNetworkRequest(QUrl(origin.url("/download/report.pdf"))),
            "application/pdf", QString(), -1, "report.pdf");
    ASSERT_NE(id, VLDownloadManager::InvalidTaskId);
    const QString name = QFileInfo(manager->getDownldPathFromDownldID(id)).fileName();
    ASSERT_TRUE(VLWait::waitFor([&] { return shownAtStart.has_value(); }, kDeadlineMs));
    VLNotificationCenter::defaultCenter().removeObserver(watching);
    EXPECT_EQ(*shownAtStart, QStringList { name });
    EXPECT_EQ(actionAtStart, QStringLiteral("pause"));
    EXPECT_TRUE(VLWait::waitFor(
        [&] {
            auto *cell = qobject_cast<LocalFSTableViewCell *>(cellOf(local(), name));
            return cell && cell->doneMark() && !cell->progressBar();
        },
        kDeadlineMs));
}

// The first showing of the list hints once that a row slides aside: the newest row opens for a
// moment and closes by itself, and the list never stays opened on a row nobody touched.
TEST_F(FileManagerTest, TheSwipeHintOpensTheNewestRowForAMomentOnly)
{
    VLUserDefaults::standardUserDefaults().setObjectForKey(
        QVariant(), LocalFileListViewController::kSwipeHintKey);
    signIn();
    addDownload("older.bin", VLDownloadStatusFinished, 10, 100);
    addDownload("newest.bin", VLDownloadStatusFinished, 10, 200);
    ASSERT_TRUE(openFiles());
    ASSERT_EQ(names(local()).value(0), QStringLiteral("newest.bin"));
    EXPECT_TRUE(
        VLWait::waitFor([&] { return local()->flankCell() == cellOf(local(), "newest.bin"); }, kDeadlineMs));
    EXPECT_TRUE(VLWait::waitFor([&] { return !local()->flankCell() && !local()->animatingFlank(); }, 5000));
    EXPECT_TRUE(VLUserDefaults::standardUserDefaults()
                    .objectForKey(LocalFileListViewController::kSwipeHintKey)
                    .toBool());
}

} // namespace FileManagerTests
