// The engine's callbacks as the cloud host receives them: the real engine against the file-sync
// fake over loopback, its answers moved to the main thread by VLEngineCallbacks.
#include "core/CloudApp/VLEngineCallbacks.h"
#include "tests/fakes/VLFakeFileSyncService.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include "vl_cs.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Resource = VLFakeFileSyncService::Resource;
using Fault = VLFakeFileSyncService::Fault;
using Id = VLEngineCallbacks::Id;

const char *const kUser = "u1";
const char *const kApp = "disk";

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

// What one registration's handlers heard, and how often a handler ran off the main thread.
struct Heard {
    struct Progress {
        quint64 total;
        quint64 done;
    };
    QList<int> codes;
    QByteArray data;
    QList<Progress> progress;
    QList<bool> auths;
    QList<VLEngineCallbacks::Change> changes;
    int offMainThread = 0;
};

// Handlers that record into heard (which outlives them).
VLEngineCallbacks::Handlers recordInto(const std::shared_ptr<Heard> &heard)
{
    const auto onMainThread = [heard] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++heard->offMainThread;
    };
    VLEngineCallbacks::Handlers handlers;
    handlers.onReturn = [heard, onMainThread](const QString &, int code, const QByteArray &data) {
        onMainThread();
        heard->codes.append(code);
        heard->data = data;
    };
    handlers.onProgress = [heard, onMainThread](const QString &, quint64 total, quint64 done, quint64) {
        onMainThread();
        heard->progress.append({ total, done });
    };
    handlers.onAuth = [heard, onMainThread](bool ok) {
        onMainThread();
        heard->auths.append(ok);
    };
    handlers.onChange = [heard, onMainThread](const VLEngineCallbacks::Change &change) {
        onMainThread();
        heard->changes.append(change);
    };
    return handlers;
}

// A started engine against the fake, with one registered user; stopped at the end of each test.
class EngineCallbacksTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(fake.start());
        fake.addUser(kUser, QStringLiteral("key-1"));
        ASSERT_EQ(vl_cs_start(fake.baseUrl().toUtf8().constData()), 0);
    }
    void TearDown() override
    {
        vl_cs_stop(); // answers -16 when a test stopped it already
        fake.stop();
        VLCoreTestHome::TearDown();
    }

    static VLEngineCallbacks *callbacks() { return VLEngineCallbacks::sharedInstance(); }

    int signIn(Id id)
    {
        const QByteArray work = QDir(m_dir.path()).filePath(QStringLiteral("work")).toUtf8();
        return vl_cs_user_login(kUser, R"({"app":"browser","device":"tablet","key":"key-1","user_id":"u1"})",
            kUser, kUser, 5, work.constData(), VLEngineCallbacks::authTrampoline,
            VLEngineCallbacks::context(id));
    }
    int openApp(_VL_CS_NOTIFY_MODE mode, Id id)
    {
        const QByteArray root = QDir(m_dir.path()).filePath(QStringLiteral("roots/disk")).toUtf8();
        SAppAtrribute attribute = { root.constData(), true, false, mode, VLEngineCallbacks::changeTrampoline,
            VLEngineCallbacks::context(id), nullptr, nullptr, nullptr, nullptr };
        return vl_cs_app_init(kUser, kApp, &attribute);
    }
    // Brings the app up to date with the service; whether it finished in time.
    bool updated()
    {
        const auto heard = std::make_shared<Heard>();
        const Id id = callbacks()->registerHandlers(nullptr, recordInto(heard));
        if (vl_cs_app_update(kUser, kApp, VLEngineCallbacks::changeTrampoline, VLEngineCallbacks::context(id))
            != 0)
            return false;
        const bool ended = VLWait::waitFor([&] {
            for (const VLEngineCallbacks::Change &change : std::as_const(heard->changes)) {
                if (change.mode == VL_CS_NOTIFY_UPDATE_END)
                    return true;
            }
            return false;
        });
        callbacks()->release(id);
        return ended;
    }
    static int getData(const char *app, const QByteArray &path, Id id)
    {
        return vl_cs_app_get_data_nonblock(kUser, app, path.constData(), VLEngineCallbacks::returnTrampoline,
            VLEngineCallbacks::context(id), VLEngineCallbacks::progressTrampoline,
            VLEngineCallbacks::context(id), true);
    }
    static int putData(const char *app, const QByteArray &path, const QByteArray &content, Id id)
    {
        return vl_cs_app_put_data_nonblock(kUser, app, path.constData(), 1, content.constData(),
            unsigned(content.size()), VLEngineCallbacks::returnTrampoline, VLEngineCallbacks::context(id),
            VLEngineCallbacks::progressTrampoline, VLEngineCallbacks::context(id), true);
    }

    VLFakeFileSyncService fake;

private:
    QTemporaryDir m_dir;
};

// Each of the four callbacks reaches its handler on the main thread with its arguments copied:
// a refused token (auth), another device's file with its bytes (change and update end), and a
// download into memory (progress and return).
TEST_F(EngineCallbacksTest, EachKindReachesItsHandlerOnTheMainThreadWithItsArguments)
{
    const auto heard = std::make_shared<Heard>();
    const Id id = callbacks()->registerHandlers(nullptr, recordInto(heard));
    Fault noToken;
    noToken.times = 1;
    noToken.body = QByteArray("{}");
    fake.injectFault(Resource::Token, noToken);
    ASSERT_EQ(signIn(id), 0);
    ASSERT_EQ(openApp(VL_CS_NOTIFY_AUTO_PULL, id), 0);
    ASSERT_TRUE(VLWait::waitFor([&] { return !heard->auths.isEmpty(); }));
    EXPECT_EQ(heard->auths, QList<bool> { false });

    const QByteArray shared = pattern(1000, 1);
    fake.putFile(kUser, kApp, QStringLiteral("from-other-device.bin"), shared, 1700000123);
    ASSERT_EQ(
        vl_cs_app_update(kUser, kApp, VLEngineCallbacks::changeTrampoline, VLEngineCallbacks::context(id)),
        0);
    const auto changeOf = [&](const QString &path) -> std::optional<VLEngineCallbacks::Change> {
        for (const VLEngineCallbacks::Change &change : std::as_const(heard->changes)) {
            if (change.path == path && (change.mode != VL_CS_NOTIFY_AUTO_PULL || !change.data.isNull()))
                return change;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return changeOf(QStringLiteral("from-other-device.bin")) && changeOf(QString()); }, 30000));
    const VLEngineCallbacks::Change pulled = *changeOf(QStringLiteral("from-other-device.bin"));
    EXPECT_EQ(pulled.mode, VL_CS_NOTIFY_AUTO_PULL);
    EXPECT_EQ(pulled.app, QString::fromLatin1(kApp));
    EXPECT_EQ(pulled.data, shared);
    EXPECT_EQ(pulled.mtime, 1700000123u);
    EXPECT_FALSE(pulled.isDir);
    EXPECT_EQ(changeOf(QString())->mode, VL_CS_NOTIFY_UPDATE_END);

    const QByteArray content = pattern(300 * 1024, 2);
    fake.putFile(kUser, kApp, QStringLiteral("download.bin"), content);
    ASSERT_EQ(getData(kApp, "download.bin", id), 0);
    ASSERT_TRUE(VLWait::waitFor([&] { return !heard->codes.isEmpty(); }, 30000));
    EXPECT_EQ(heard->codes, QList<int> { 0 });
    EXPECT_EQ(heard->data, content);
    ASSERT_FALSE(heard->progress.isEmpty());
    EXPECT_EQ(heard->progress.last().total, quint64(content.size()));
    EXPECT_EQ(heard->progress.last().done, quint64(content.size()));
    EXPECT_EQ(heard->offMainThread, 0);
}

// A stop while transfers are under way, and answers whose registration went away: every call
// still registered hears exactly one final code, on the main thread; a released one hears
// nothing, whether it was released before the engine answered or after the answer was queued.
TEST_F(EngineCallbacksTest, StopAndReleaseLeaveEachRegisteredCallOneFinalCode)
{
    enum class Call { StalledDownload, StalledUpload, RefusedUpload };
    enum class Release { Never, WhileInFlight, OwnerDestroyedWhileInFlight, AfterAnswerQueued };
    const struct {
        const char *name;
        Call call;
        Release release;
        std::optional<int> finalCode; // none: the handler never runs
    } rows[] = {
        { "download in flight at the stop", Call::StalledDownload, Release::Never, VL_CS_ERROR_CODE_STOPPED },
        { "upload in flight at the stop", Call::StalledUpload, Release::Never, VL_CS_ERROR_CODE_STOPPED },
        { "download released in flight", Call::StalledDownload, Release::WhileInFlight, std::nullopt },
        { "upload whose owner went in flight", Call::StalledUpload, Release::OwnerDestroyedWhileInFlight,
            std::nullopt },
        { "refused call", Call::RefusedUpload, Release::Never, VL_CS_ERROR_CODE_UNINIT_APP },
        { "refused call released with its answer queued", Call::RefusedUpload, Release::AfterAnswerQueued,
            std::nullopt },
    };
    // Segment downloads and commits hang after their head, so those transfers stay under way.
    Fault stall;
    stall.stallAfterBytes = 0;
    fake.injectFault(Resource::SegmentDownload, stall);
    fake.injectFault(Resource::RevisionCommit, stall);
    // The files to download are known to the engine before the transfers start.
    for (size_t i = 0; i < std::size(rows); ++i) {
        if (rows[i].call == Call::StalledDownload)
            fake.putFile(kUser, kApp, QStringLiteral("row%1.bin").arg(i), pattern(5000, int(i)));
    }
    ASSERT_EQ(signIn(0), 0);
    ASSERT_EQ(openApp(VL_CS_NOTIFY_NONE, 0), 0);
    ASSERT_TRUE(updated());

    struct Running {
        std::shared_ptr<Heard> heard = std::make_shared<Heard>();
        Id id = 0;
        QObject *owner = nullptr;
        qsizetype progressBeforeRelease = -1;
    };
    std::vector<Running> running(std::size(rows));
    int downloads = 0;
    int uploads = 0;
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        Running &r = running[i];
        if (rows[i].release == Release::OwnerDestroyedWhileInFlight)
            r.owner = new QObject;
        r.id = callbacks()->registerHandlers(r.owner, recordInto(r.heard));
        const QByteArray path = "row" + QByteArray::number(int(i)) + ".bin";
        switch (rows[i].call) {
        case Call::StalledDownload:
            ASSERT_EQ(getData(kApp, path, r.id), 0);
            ++downloads;
            break;
        case Call::StalledUpload:
            ASSERT_EQ(putData(kApp, path, pattern(2000, int(i)), r.id), 0);
            ++uploads;
            break;
        case Call::RefusedUpload:
            // Answered on the engine thread before the call returns: the answer is queued now.
            ASSERT_EQ(putData("not-open", path, pattern(2000, int(i)), r.id), VL_CS_ERROR_CODE_UNINIT_APP);
            if (rows[i].release == Release::AfterAnswerQueued)
                callbacks()->release(r.id);
            break;
        }
    }
    ASSERT_TRUE(VLWait::waitFor(
        [&] {
            return fake.counters(Resource::SegmentDownload).requests >= downloads
                && fake.counters(Resource::RevisionCommit).requests >= uploads;
        },
        30000));
    for (size_t i = 0; i < std::size(rows); ++i) {
        Running &r = running[i];
        if (rows[i].release == Release::WhileInFlight)
            callbacks()->release(r.id);
        else if (rows[i].release == Release::OwnerDestroyedWhileInFlight)
            delete r.owner;
        r.progressBeforeRelease = r.heard->progress.size();
    }

    // The engine answers the transfers on its own thread while this one waits in the stop: a
    // trampoline that waited for the main thread would never return.
    ASSERT_EQ(vl_cs_stop(), 0);
    // Every answer was queued before the stop returned.
    QCoreApplication::sendPostedEvents();
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Heard &heard = *running[i].heard;
        EXPECT_EQ(heard.codes, rows[i].finalCode ? QList<int> { *rows[i].finalCode } : QList<int>());
        if (!rows[i].finalCode) {
            EXPECT_EQ(heard.progress.size(), running[i].progressBeforeRelease)
                << "progress after the release";
        }
        EXPECT_EQ(heard.offMainThread, 0);
    }
}

} // namespace
