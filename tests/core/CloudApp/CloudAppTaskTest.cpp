// The cloud host's task tables against a scripted engine: keys, duplicates, the answers that run
// no completion, pause and continue, refusals, sign-out, and no service configured.
#include "core/CloudApp/CloudApp.h"
#include "core/CloudApp/CloudAppManager.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/CloudApp/FileSyncCloudApp.h"
#include "core/CloudApp/TabSyncCloudApp.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLWorker.h"
#include "tests/core/CloudApp/VLScriptedEngine.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLLogCapture.h"
#include "tests/support/VLWaitFor.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

namespace {

using OnDuplicate = CloudApp::OnDuplicate;

// What a completion heard.
struct Answers {
    // The two lists grow together, so index i in both belongs to one run, and their length tells
    // how often the completion ran.
    QList<int> codes;
    QList<QByteArray> data;
};

// The block holds a shared reference, so an answer that arrives after the test let go of its own
// still has somewhere to write.
CloudAppReturnBlock recordInto(const std::shared_ptr<Answers> &answers)
{
    return [answers](int code, const QByteArray &data) {
        answers->codes.append(code);
        answers->data.append(data);
    };
}

// Lets every call the host queued for the engine and every answer queued so far run.
void settle()
{
    // The worker is drained first, for at most 20 seconds, because its calls may queue answers for
    // this thread. Delivering events before that would miss them.
    CloudAppManager::engineWorker().drain(QDeadlineTimer(20000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Gives each test a scripted engine, a manager for user "u1" and, on request, a started app. The
// engine is declared before the manager and the app, so it is destroyed after both.
class CloudAppTaskTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(m_root.isValid());
        // The .invalid domain is reserved and never resolves, so the address can serve only as a
        // value to be passed along.
        VLServiceSettings::setOverride(
            QStringLiteral("fileSyncHost"), QStringLiteral("https://files.invalid"));
        manager = std::make_unique<CloudAppManager>(QStringLiteral("u1"), QStringLiteral("key-1"),
            QStringLiteral("device-1"), QStringLiteral("browser"), m_root.path());
    }
    void TearDown() override
    {
        // The app was built with a plain pointer to the manager, so it is released first, and both
        // go before the base class cleans up.
        app.reset();
        manager.reset();
        VLCoreTestHome::TearDown();
    }

    // A started "disk" app.
    CloudApp *startedApp()
    {
        // A new app on each call, so a test that calls this per row doesn't meet tasks left
        // pending by the row before.
        app = std::make_shared<FileSyncCloudApp>(manager.get(), m_root.path());
        app->startApp();
        // Forgets the calls made while opening, so that tests count only their own.
        engine.clearCalls();
        return app.get();
    }

    // The one transfer call of the engine so far.
    VLScriptedEngine::Call onlyCall(const QString &function) const
    {
        const QList<VLScriptedEngine::Call> calls = engine.callsOf(function);
        // A fatal assertion can't be used in a function that returns a value. With no call
        // recorded, value(0) below gives a default one, so the test reports a failure where an
        // index would go out of range.
        EXPECT_EQ(calls.size(), 1) << function.toStdString();
        return calls.value(0);
    }

    VLScriptedEngine engine;
    std::unique_ptr<CloudAppManager> manager;
    std::shared_ptr<FileSyncCloudApp> app;

private:
    QTemporaryDir m_root;
};

// The start-up pass and the app's opening: what the engine is told, and the document that
// signs the user in.
TEST_F(CloudAppTaskTest, StartSignsInAndOpensTheAppInPatchMode)
{
    app = std::make_shared<FileSyncCloudApp>(manager.get(), QStringLiteral("/downloads"));
    app->startApp();
    // The order matters: the engine is started and has its log file before the user signs in, and
    // the app is opened for a signed-in user.
    EXPECT_EQ(engine.functions(), (QStringList { "start", "set_log_file", "user_login", "app_init" }));
    EXPECT_EQ(engine.calls()[0].path, QStringLiteral("https://files.invalid"));
    EXPECT_EQ(engine.calls()[1].localPath, manager->rootPath() + QStringLiteral("/log"));
    const VLScriptedEngine::Call login = engine.calls()[2];
    EXPECT_EQ(login.user, QStringLiteral("u1"));
    EXPECT_EQ(login.platform, 5);
    EXPECT_EQ(login.workFolder, manager->rootPath());
    const QJsonObject document = QJsonDocument::fromJson(login.authDocument).object();
    // Compares the whole object, so an extra or missing field fails too. The device id goes
    // through the same helper the code uses, so this checks that the formatting is applied, not
    // what it looks like.
    EXPECT_EQ(document,
        (QJsonObject { { "app", "browser" }, { "user_id", "u1" },
            { "device", CloudServicesUtils::formateDeviceID(QStringLiteral("device-1")) },
            { "key", "key-1" } }));
    const VLScriptedEngine::Call init = engine.calls()[3];
    EXPECT_EQ(init.app, QStringLiteral("disk"));
    EXPECT_EQ(init.attributeRoot, QStringLiteral("/downloads"));
    EXPECT_EQ(init.attribute.notify_mode, VL_CS_NOTIFY_PATCH);
    EXPECT_TRUE(init.attribute.ur);
    EXPECT_FALSE(init.attribute.ir);
    ASSERT_EQ(manager->apps().size(), 1);
    EXPECT_EQ(manager->apps()[0].app, app);
    EXPECT_EQ(manager->apps()[0].name, QStringLiteral("disk"));

    int patches = 0;
    app->setPatchNotifyBlock([&] { ++patches; });
    VLScriptedEngine::notifyPatch(init);
    // Waits, because the block need not have run by the time notifyPatch returns.
    EXPECT_TRUE(VLWait::waitFor([&] { return patches == 1; }));
}

TEST_F(CloudAppTaskTest, NotifyModesMapToTheEngines)
{
    EXPECT_EQ(CloudApp::engineNotifyMode(3), VL_CS_NOTIFY_PATCH);
    EXPECT_EQ(CloudApp::engineNotifyMode(2), VL_CS_NOTIFY_NONE);
    EXPECT_EQ(CloudApp::engineNotifyMode(1), VL_CS_NOTIFY_AUTO_PULL);
    EXPECT_EQ(CloudApp::engineNotifyMode(0), VL_CS_NOTIFY_CHANGE);
    // A value outside the known modes falls back to the same engine mode as 0.
    EXPECT_EQ(CloudApp::engineNotifyMode(7), VL_CS_NOTIFY_CHANGE);
}

enum class Kind { PutData, GetData, PutFile, GetFile, DeleteFile, DeleteDirectory };

// The key the app returned, paired with the engine function the request is expected to reach. The
// name is the expectation, not something observed.
struct Sent {
    QString key;
    QString function;
};

// One request of kind for cloud path and local file.
Sent send(CloudApp *app, Kind kind, const QString &path, const QString &local, CloudAppReturnBlock block,
    OnDuplicate onDuplicate = OnDuplicate::Silent, CloudAppProgressBlock progress = {})
{
    // Arguments a kind has no use for are dropped: the data kinds ignore local and progress, and
    // the deletes also ignore onDuplicate, since their calls take no such choice.
    switch (kind) {
    case Kind::PutData:
        return { app->putDataNonBlockWithPathDataOnReturnBlock(path, "bytes", block, onDuplicate),
            "app_put_data_nonblock" };
    case Kind::GetData:
        return { app->getDataNonBlockWithPathOnReturnBlock(path, block, onDuplicate),
            "app_get_data_nonblock" };
    case Kind::PutFile:
        return { app->putFileNonBlockWithPathAtFilePathOnReturnBlockOnProgressBlock(
                     path, local, block, progress, onDuplicate),
            "app_put_file_nonblock" };
    case Kind::GetFile:
        return { app->getFileNonBlockWithPathAtFilePathOnReturnBlockOnProgressBlock(
                     path, local, block, progress, onDuplicate),
            "app_get_file_nonblock" };
    case Kind::DeleteFile:
        return { app->deleteNonBlockAtPathOnReturnBlock(path, block), "app_delete_file_nonblock" };
    case Kind::DeleteDirectory:
        return { app->deleteDirNonBlockAtPathOnReturnBlock(path, block), "app_delete_directory_nonblock" };
    }
    // Reached only if kind holds none of the listed values.
    return {};
}

// Each kind's key and engine call; an upload is keyed by its local file.
TEST_F(CloudAppTaskTest, EachKindHasItsKeyAndEngineCall)
{
    const struct {
        Kind kind;
        const char *key;
        // Storing data uses mode 0 and uploading a file mode 1. The rows with -1 are the kinds
        // whose recorded call carries no conflict mode.
        int conflictMode;
    } rows[] = {
        { Kind::PutData, "docs/a.txt_cloud_task_put_data", 0 },
        { Kind::GetData, "docs/a.txt_cloud_task_get_data", -1 },
        { Kind::PutFile, "/local/a.txt_cloud_task_put_file", 1 },
        { Kind::GetFile, "docs/a.txt_cloud_task_get_file", -1 },
        { Kind::DeleteFile, "docs/a.txt_cloud_task_del_file", -1 },
        { Kind::DeleteDirectory, "docs/a.txt_cloud_task_del_dir", -1 },
    };
    CloudApp *disk = startedApp();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        // The six requests stay pending together on one app, which works because their keys differ
        // by suffix. Clearing the recorded calls lets onlyCall expect exactly one per row.
        engine.clearCalls();
        const Sent sent = send(disk, row.kind, "docs/a.txt", "/local/a.txt", {});
        EXPECT_EQ(sent.key, QString::fromLatin1(row.key));
        const VLScriptedEngine::Call call = onlyCall(sent.function);
        EXPECT_EQ(call.user, QStringLiteral("u1"));
        EXPECT_EQ(call.app, QStringLiteral("disk"));
        EXPECT_EQ(call.path, QStringLiteral("docs/a.txt"));
        EXPECT_EQ(call.conflictMode, row.conflictMode);
        EXPECT_EQ(call.progress, nullptr) << "no progress asked for";
        // Only the folder delete is sent with force set.
        EXPECT_EQ(call.force, row.kind == Kind::DeleteDirectory);
        EXPECT_TRUE(disk->cloudTaskIsRunning(sent.key));
    }
}

// A second request under a pending key: transfers for the file lists come back silently, waiting
// callers hear -39 on a later turn, deletes are sent again; the first request is untouched.
TEST_F(CloudAppTaskTest, DuplicateKeysAreHeldBackOrSentByKind)
{
    // Uploads are keyed by local file, so /local/a.txt sent to a.txt and to b.txt shares one key.
    // Downloads are keyed by cloud path, so a.txt fetched into two files does as well.
    const struct {
        const char *name;
        Kind kind;
        OnDuplicate onDuplicate;
        const char *secondPath;
        const char *secondLocal;
        bool secondSent;
        std::optional<int> secondAnswer; // none: its completion never runs
    } rows[] = {
        { "one local file to two cloud paths", Kind::PutFile, OnDuplicate::Silent, "b.txt", "/local/a.txt",
            false, std::nullopt },
        { "one cloud path into two files", Kind::GetFile, OnDuplicate::Silent, "a.txt", "/local/b.txt", false,
            std::nullopt },
        { "a store waiting for its answer", Kind::PutData, OnDuplicate::AnswerTaskExists, "a.txt", "", false,
            VL_CS_ERROR_CODE_TASK_EXISTS },
        { "a read waiting for its answer", Kind::GetData, OnDuplicate::AnswerTaskExists, "a.txt", "", false,
            VL_CS_ERROR_CODE_TASK_EXISTS },
        { "an upload waiting for its answer", Kind::PutFile, OnDuplicate::AnswerTaskExists, "b.txt",
            "/local/a.txt", false, VL_CS_ERROR_CODE_TASK_EXISTS },
        { "a delete", Kind::DeleteFile, OnDuplicate::Silent, "a.txt", "", true, 0 },
        { "a folder delete", Kind::DeleteDirectory, OnDuplicate::Silent, "a.txt", "", true, 0 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Some rows use the same key, for example the two uploads of /local/a.txt, so each row
        // needs an app with no tasks.
        CloudApp *disk = startedApp();
        const auto first = std::make_shared<Answers>();
        const auto second = std::make_shared<Answers>();
        const Sent sentFirst = send(disk, row.kind, "a.txt", "/local/a.txt", recordInto(first));
        const Sent sentSecond
            = send(disk, row.kind, row.secondPath, row.secondLocal, recordInto(second), row.onDuplicate);
        EXPECT_EQ(sentSecond.key, sentFirst.key);
        EXPECT_TRUE(second->codes.isEmpty()) << "never inside the call";
        const QList<VLScriptedEngine::Call> calls = engine.callsOf(sentFirst.function);
        ASSERT_EQ(calls.size(), row.secondSent ? 2 : 1);
        if (row.secondSent) {
            // The older one's answer leaves the newer one pending.
            VLScriptedEngine::answer(calls[0], 0);
            settle();
            EXPECT_EQ(first->codes, QList<int> { 0 });
            // Both deletes share a key. The first answer must not remove the task that now stands
            // for the second.
            EXPECT_TRUE(disk->cloudTaskWithIdentifier(sentFirst.key));
            VLScriptedEngine::answer(calls[1], 0);
        }
        settle();
        // Held back silently, the second hears nothing; held back with AnswerTaskExists, it hears
        // that code; sent again, it hears the engine's 0.
        EXPECT_EQ(second->codes, row.secondAnswer ? QList<int> { *row.secondAnswer } : QList<int>());
        // A held-back duplicate leaves the first request running. In the delete rows both were
        // answered by now, so nothing is left under the key.
        EXPECT_EQ(disk->cloudTaskIsRunning(sentFirst.key), !row.secondSent) << "the first is still pending";
    }
}

// What each final answer does to the completion and the task.
TEST_F(CloudAppTaskTest, AnswersReachTheCompletionByCode)
{
    // The bytes count only with code 0: the "not found" row supplies "x" and the completion still
    // gets null data. An empty, non-null array from the engine also arrives as null.
    const struct {
        const char *name;
        int code;
        QByteArray bytes;
        bool completes;
        QByteArray data;
    } rows[] = {
        { "replaced: kept, nothing runs", VL_CS_ERROR_CODE_REPLACED, QByteArray(), false, QByteArray() },
        { "bytes", 0, QByteArray("content"), true, QByteArray("content") },
        { "no bytes at all", 0, QByteArray(""), true, QByteArray() },
        { "not found", VL_CS_ERROR_CODE_FILE_NOT_EXIST, QByteArray("x"), true, QByteArray() },
    };
    CloudApp *disk = startedApp();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        engine.clearCalls();
        const auto answers = std::make_shared<Answers>();
        const QString key
            = disk->getDataNonBlockWithPathOnReturnBlock(QStringLiteral("a.txt"), recordInto(answers));
        VLScriptedEngine::answer(onlyCall("app_get_data_nonblock"), row.code, row.bytes);
        settle();
        if (!row.completes) {
            EXPECT_TRUE(answers->codes.isEmpty());
            EXPECT_TRUE(disk->cloudTaskIsRunning(key));
            // The replaced answer left the task pending. Without this the next row's request would
            // be a duplicate under the same key and would never be sent.
            disk->cancelTask(key);
            continue;
        }
        // Fatal, because the lines below index the first answer.
        ASSERT_EQ(answers->codes, QList<int> { row.code });
        EXPECT_EQ(answers->data[0], row.data);
        // QByteArray compares null and empty as equal, so the comparison above can't tell them
        // apart.
        EXPECT_EQ(answers->data[0].isNull(), row.data.isNull());
        EXPECT_FALSE(disk->cloudTaskWithIdentifier(key));
    }
}

// Cancel drops the task at once: a result or progress that comes later reaches nobody.
TEST_F(CloudAppTaskTest, LateResultAfterCancelIsDropped)
{
    CloudApp *disk = startedApp();
    const auto answers = std::make_shared<Answers>();
    int progress = 0;
    const QString key = disk->getFileNonBlockWithPathAtFilePathOnReturnBlockOnProgressBlock(
        QStringLiteral("big.bin"), QStringLiteral("/local/big.bin"), recordInto(answers),
        [&](const QString &, quint64, quint64) { ++progress; });
    // Kept so that its progress and result can be played back after the cancel.
    const VLScriptedEngine::Call get = onlyCall("app_get_file_nonblock");
    disk->cancelTask(key);
    const VLScriptedEngine::Call cancel = onlyCall("app_cancel_task");
    EXPECT_EQ(cancel.path, QStringLiteral("big.bin"));
    // The same engine function serves cancel and pause: 1 cancels, and the pause test below
    // expects 0.
    EXPECT_EQ(cancel.cancel, 1);
    EXPECT_FALSE(disk->cloudTaskWithIdentifier(key));
    // The total comes first and the amount done second, so this is 50 of 100.
    VLScriptedEngine::answerProgress(get, 100, 50);
    VLScriptedEngine::answer(get, 0);
    settle();
    EXPECT_TRUE(answers->codes.isEmpty());
    EXPECT_EQ(progress, 0);
}

// Pause keeps the task and answers nothing; continue sends the upload again in its first conflict
// mode, now with progress, and its answer completes it once.
TEST_F(CloudAppTaskTest, ContinueResendsAnUploadWithItsFirstConflictMode)
{
    CloudApp *disk = startedApp();
    disk->pauseTask(QStringLiteral("unknown_cloud_task_put_file"));
    EXPECT_TRUE(engine.calls().isEmpty()) << "an unknown key sends nothing";

    const auto answers = std::make_shared<Answers>();
    QList<quint64> done;
    const QString key = disk->putFileNonBlockWithPathAtFilePathOnReturnBlockOnProgressBlock(
        QStringLiteral("a.bin"), QStringLiteral("/local/a.bin"), recordInto(answers),
        [&](const QString &, quint64 d, quint64) { done << d; });
    disk->pauseTask(key);
    EXPECT_EQ(onlyCall("app_cancel_task").cancel, 0);
    EXPECT_FALSE(disk->cloudTaskIsRunning(key));
    // A paused task is no longer running but stays in the table, which is what lets continueTask
    // find it.
    ASSERT_TRUE(disk->cloudTaskWithIdentifier(key));
    // Plays the engine's answer to the stopped upload. If it completed the task, there would be
    // nothing left to continue.
    VLScriptedEngine::answer(onlyCall("app_put_file_nonblock"), VL_CS_ERROR_CODE_REPLACED);
    settle();
    EXPECT_TRUE(answers->codes.isEmpty());

    disk->continueTask(key);
    const QList<VLScriptedEngine::Call> puts = engine.callsOf("app_put_file_nonblock");
    ASSERT_EQ(puts.size(), 2);
    EXPECT_EQ(puts[1].conflictMode, puts[0].conflictMode);
    // Checked against the number as well, since two equal but wrong modes would pass the line
    // above.
    EXPECT_EQ(puts[1].conflictMode, 1);
    EXPECT_EQ(puts[1].localPath, QStringLiteral("/local/a.bin"));
    EXPECT_NE(puts[1].progress, nullptr);
    EXPECT_TRUE(disk->cloudTaskIsRunning(key));
    // 5 * 2^30 is 5368709120, above the 32-bit limit of 4294967296. A count cut to 32 bits would
    // arrive as 1073741824.
    const quint64 beyond4GiB = 5ull << 30;
    VLScriptedEngine::answerProgress(puts[1], beyond4GiB * 2, beyond4GiB);
    VLScriptedEngine::answer(puts[1], 0);
    settle();
    EXPECT_EQ(done, QList<quint64> { beyond4GiB });
    EXPECT_EQ(answers->codes, QList<int> { 0 });
    EXPECT_FALSE(disk->cloudTaskWithIdentifier(key));
}

// A code the engine returns reaches the completion once, on a later turn, whether the engine
// also answered it through the callback or not.
TEST_F(CloudAppTaskTest, RefusalIsDeliveredOnce)
{
    // A refusal can arrive as the call's return code alone or through the callback as well. In the
    // second case two reports must become one answer.
    const struct {
        const char *name;
        int code;
        bool answeredThroughCallback;
    } rows[] = {
        { "refused before queuing", VL_CS_ERROR_CODE_NOT_LOGIN, false },
        { "refused on the engine thread", VL_CS_ERROR_CODE_CONFLICT, true },
    };
    CloudApp *disk = startedApp();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        engine.scriptCode("app_put_data_nonblock", row.code, row.answeredThroughCallback);
        const auto answers = std::make_shared<Answers>();
        const QString key = disk->putDataNonBlockWithPathDataOnReturnBlock(
            QStringLiteral("r.txt"), "x", recordInto(answers), OnDuplicate::AnswerTaskExists);
        EXPECT_TRUE(answers->codes.isEmpty());
        settle();
        // The second round gives a duplicate answer time to arrive, which would show as two codes
        // in the list.
        settle();
        EXPECT_EQ(answers->codes, QList<int> { row.code });
        // Both rows use the key of r.txt, so a task left here would also make the next row a
        // duplicate.
        EXPECT_FALSE(disk->cloudTaskWithIdentifier(key));
    }
}

// Sign-out cleans every started app, signs out and stops; what the engine answers the pending
// tasks then reaches nobody.
TEST_F(CloudAppTaskTest, CallbackAfterLogoutIsDropped)
{
    CloudApp *disk = startedApp();
    const auto answers = std::make_shared<Answers>();
    disk->putFileNonBlockWithPathAtFilePathOnReturnBlockOnProgressBlock(
        QStringLiteral("a.bin"), QStringLiteral("/local/a.bin"), recordInto(answers), {});
    const VLScriptedEngine::Call put = onlyCall("app_put_file_nonblock");
    engine.clearCalls();
    manager->logout();
    // The app is cleaned while the user is still signed in, and the engine stops last.
    EXPECT_EQ(engine.functions(), (QStringList { "app_clean", "user_logout", "stop" }));
    EXPECT_EQ(engine.calls()[0].app, QStringLiteral("disk"));
    // The engine reports the pending upload as cleaned only after sign-out, when its completion
    // must no longer run.
    VLScriptedEngine::answer(put, VL_CS_ERROR_CODE_APP_CLEANED);
    settle();
    EXPECT_TRUE(answers->codes.isEmpty());
}

// With no service address nothing is started, and every request hears -16 on a later turn.
TEST_F(CloudAppTaskTest, NoServiceAnswersNotStartedLater)
{
    // A null value removes the address that SetUp gave, before startApp, the step that would start
    // the engine.
    VLServiceSettings::setOverride(QStringLiteral("fileSyncHost"), QVariant());
    app = std::make_shared<FileSyncCloudApp>(manager.get(), QStringLiteral("/downloads"));
    app->startApp();
    const auto answers = std::make_shared<Answers>();
    app->sendFileDataNamedWithReturnBlock("x", QStringLiteral("a.txt"), recordInto(answers));
    app->getFileToPathNamedWithReturnBlockWithProgressBlock(
        QStringLiteral("/local/b.txt"), QStringLiteral("b.txt"), recordInto(answers), {});
    // Starts at -1 to tell "not called yet" from an empty listing, which gives 0.
    int listed = -1;
    app->getFileListWithReturnBlock([&](const QList<VLCloudFileItem> &items) { listed = int(items.size()); });
    EXPECT_EQ(listed, -1);
    EXPECT_TRUE(answers->codes.isEmpty());
    settle();
    EXPECT_EQ(answers->codes, (QList<int> { VL_CS_ERROR_CODE_NOT_STARTED, VL_CS_ERROR_CODE_NOT_STARTED }));
    EXPECT_EQ(listed, 0);
    manager->logout();
    // Since nothing was started, the sign-out has nothing to clean or stop either.
    EXPECT_TRUE(engine.calls().isEmpty());
}

// The engine's calls wait until its thread takes them (seconds behind a busy disk): the sign-in,
// the requests, a pause, a continue, an update and the listings of files and of tabs all return
// while the engine is held, reach it afterwards in the order they were made, and the listings
// answer then.
TEST_F(CloudAppTaskTest, CallsReturnWhileTheEngineIsBusy)
{
    // Held before the app starts, so that even the first call, "start", has to queue.
    engine.hold();
    app = std::make_shared<FileSyncCloudApp>(manager.get(), QStringLiteral("/downloads"));
    app->startApp();
    // This app is never started here, so a single app_init is expected below although two apps
    // list their files.
    const auto tabs = std::make_shared<TabSyncCloudApp>(manager.get(), QStringLiteral("/tabdir"));
    const auto answers = std::make_shared<Answers>();
    const QString key = app->putFileNonBlockWithPathAtFilePathOnReturnBlockOnProgressBlock(
        QStringLiteral("a.bin"), QStringLiteral("/local/a.bin"), recordInto(answers), {});
    app->pauseTask(key);
    app->continueTask(key);
    app->update();
    std::optional<int> listed;
    app->getFileListWithReturnBlock([&](const QList<VLCloudFileItem> &items) { listed = int(items.size()); });
    std::optional<int> tabsCode;
    tabs->getAllCloudTabsWithReturnBlock([&](int code, const QList<CloudAppTabItem> &) { tabsCode = code; });
    // Checked before the release, when a call that waited for the engine would already have shown
    // itself, and again after the calls went through.
    EXPECT_FALSE(engine.heldTooLong()) << "a call waited for the held engine";
    // Only now does the engine take calls.
    engine.release();
    // The second upload comes from continueTask, after the pause's cancel. The two listings are
    // the files' and then the tabs'.
    EXPECT_EQ(engine.functions(),
        (QStringList { "start", "set_log_file", "user_login", "app_init", "app_put_file_nonblock",
            "app_cancel_task", "app_put_file_nonblock", "app_update", "app_ls", "app_ls" }));
    EXPECT_FALSE(engine.heldTooLong()) << "a call waited for the held engine";
    // The engine has taken the listings, but their answers are delivered by this thread's events,
    // which run in settle.
    EXPECT_FALSE(listed.has_value());
    settle();
    EXPECT_EQ(listed, 0);
    EXPECT_EQ(tabsCode, 0);
    // The script never answers the upload, and neither pause nor continue may invent an answer.
    EXPECT_TRUE(answers->codes.isEmpty());
}

// A call that fails around the engine (here the engine's table throws) loses only itself: it is
// logged, its caller hears VL_CS_ERROR_CODE_FAILED (a listing: nothing listed), and the calls
// queued after it still reach the engine.
TEST_F(CloudAppTaskTest, ACallThatThrowsIsLoggedAndAnswered)
{
    startedApp();
    const auto tabs = std::make_shared<TabSyncCloudApp>(manager.get(), QStringLiteral("/tabdir"));
    _vl_cs_file_entry file = {};
    std::strcpy(file.path, "a.txt");
    // With one file on offer, a listing that worked would report 1, so the expected values can't
    // come from a normal run.
    engine.setListing({ file });
    struct Row {
        const char *function;
        std::function<void(std::optional<int> &heard)> ask;
    };
    const Row rows[] = {
        { "app_put_data_nonblock",
            [&](std::optional<int> &heard) {
                app->sendFileDataNamedWithReturnBlock(
                    "x", QStringLiteral("a.txt"), [&heard](int code, const QByteArray &) { heard = code; });
            } },
        { "app_ls",
            [&](std::optional<int> &heard) {
                app->getFileListWithReturnBlock(
                    [&heard](const QList<VLCloudFileItem> &items) { heard = int(items.size()); });
            } },
        { "app_ls",
            [&](std::optional<int> &heard) {
                tabs->getAllCloudTabsWithReturnBlock([&heard](int code, const QList<CloudAppTabItem> &items) {
                    // Reports the code only when nothing was listed; 1 stands for a listing that
                    // did return tabs.
                    heard = items.isEmpty() ? code : 1;
                });
            } },
    };
    // The file listing's callback has no code, so its failure shows as 0 items, while the other
    // two hear the failure code.
    const std::optional<int> expected[] = { VL_CS_ERROR_CODE_FAILED, 0, VL_CS_ERROR_CODE_FAILED };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        // A new capture for each row, so that an earlier row's message can't satisfy the check.
        // Two of the rows fail in app_ls and log the same text.
        VLLogCapture log;
        engine.clearCalls();
        engine.scriptThrow(QString::fromLatin1(rows[i].function));
        std::optional<int> heard;
        rows[i].ask(heard);
        // Queued behind the call that throws, to show that the queue goes on.
        app->update();
        // The callbacks hold references to heard, so they must have run before this pass of the
        // loop ends.
        settle();
        EXPECT_EQ(heard, expected[i]);
        EXPECT_EQ(engine.functions(), (QStringList { rows[i].function, "app_update" }));
        EXPECT_TRUE(log.contains(QStringLiteral("an item failed: scripted failure of ") + rows[i].function))
            << log.messages().join('\n').toStdString();
    }
}

// The listing: the engine's entries in order, the array handed back; an empty listing hands out
// nothing and gives an empty list.
TEST_F(CloudAppTaskTest, ListingCopiesEntriesAndReleasesTheArray)
{
    startedApp();
    QList<VLCloudFileItem> items;
    // Settles before returning, so items already holds the answer when the caller looks.
    const auto list = [&] {
        app->getFileListWithReturnBlock([&](const QList<VLCloudFileItem> &l) { items = l; });
        settle();
    };
    list();
    EXPECT_TRUE(items.isEmpty());
    // The empty listing handed out no array, so there is nothing to give back.
    EXPECT_EQ(engine.releasedBuffers(), 0);

    _vl_cs_file_entry file = {};
    std::strcpy(file.path, "docs/a.txt");
    file.size = 5ull << 30;
    file.mtime = 1700000000;
    _vl_cs_file_entry folder = {};
    std::strcpy(folder.path, "docs");
    folder.is_dir = true;
    folder.size = 4096;
    engine.setListing({ file, folder });
    list();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].description(),
        QStringLiteral("{filePath:docs/a.txt,fileSize:5368709120,lastModifyTime:1700000000.000000,isDir:NO,"
                       "isFailed:NO}"));
    // The folder's size is passed on as the engine gave it, and its time is 0 because the entry
    // was zero-initialized.
    EXPECT_EQ(items[1], (VLCloudFileItem { QStringLiteral("docs"), 4096, true, 0, false }));
    // Both entries came in one array, so one release covers them.
    EXPECT_EQ(engine.releasedBuffers(), 1);
}

} // namespace
