#include "core/Databases/UserDatabaseCreator.h"
#include "core/Databases/VLDatabaseManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLDatabaseRowObserver.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLWorker.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

class DatabaseManagerTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        VLNotificationCenter::defaultCenter().addObserver(
            this, VLSetUpBMTableNotification, [this](const VLNotification &n) {
                auto *db = n.objectAs<VLDatabase *>();
                // Runs after the commit, on the open connection.
                if (db && !db->inTransaction() && db->tableExists(VLBookmarkTable))
                    ++setUps;
            });
        addCleanup([this] { VLNotificationCenter::defaultCenter().removeObserver(this); });
    }

    std::atomic<int> setUps { 0 };
};

TEST_F(DatabaseManagerTest, OnePathOneQueueForTheProcess)
{
    auto guest = VLDatabaseUtils::guestUserDatabaseQueue();
    ASSERT_TRUE(guest->isOpen());
    EXPECT_EQ(VLDatabaseUtils::currentUserDatabaseQueue(), guest); // nobody signed in
    EXPECT_EQ(VLDatabaseManager::sharedInstance()->databaseQueueWithPath(
                  AppUtils::defaultUserPath() + "//" + VLUserDatabase),
        guest);
    auto user = VLDatabaseUtils::userDatabaseQueueWithUserID(42);
    EXPECT_NE(user, guest);
    EXPECT_EQ(user->path(), AppUtils::userPathWithUserID(42) + "/" + VLUserDatabase);
    EXPECT_EQ(setUps.load(), 2); // one per user file

    auto common = VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase);
    EXPECT_TRUE(common->isOpen());
    EXPECT_EQ(VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase), common);
    EXPECT_EQ(setUps.load(), 2);

    // A bare connection is a connection of its own, cached the same way.
    auto bare = VLDatabaseManager::sharedInstance()->databaseWithPath(common->path());
    ASSERT_TRUE(bare);
    EXPECT_EQ(VLDatabaseManager::sharedInstance()->databaseWithPath(common->path()), bare);

    // Termination closes what the manager holds.
    VLSingleton::cleanup();
    EXPECT_FALSE(guest->isOpen());
    EXPECT_FALSE(bare->isOpen());
}

TEST_F(DatabaseManagerTest, TwoThreadsOpeningOneFileGetOneQueueAndOneSetUp)
{
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::shared_ptr<VLDatabaseQueue> first;
    std::shared_ptr<VLDatabaseQueue> second;
    std::thread a([&] {
        start.wait();
        first = VLDatabaseUtils::guestUserDatabaseQueue();
    });
    std::thread b([&] {
        start.wait();
        second = VLDatabaseUtils::guestUserDatabaseQueue();
    });
    go.set_value();
    a.join();
    b.join();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(setUps.load(), 1);
    VLDatabaseUtils::guestUserDatabaseQueue();
    EXPECT_EQ(setUps.load(), 1);
}

// A file that takes long to open (a busy disk) holds only the requests for that file: a queue
// already open, like the one the main thread asks for at sign-in, is answered at once.
TEST_F(DatabaseManagerTest, AnOpenQueueIsAnsweredWhileAnotherFileOpens)
{
    const auto guest = VLDatabaseUtils::guestUserDatabaseQueue();
    ASSERT_TRUE(guest->isOpen());

    // The next user file's set-up, inside its opening, waits until the test lets it go.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding { false };
    std::thread::id opener;
    std::mutex openerMutex;
    int owner = 0;
    VLNotificationCenter::defaultCenter().addObserver(
        &owner, VLSetUpBMTableNotification, [&](const VLNotification &) {
            {
                std::lock_guard<std::mutex> lock(openerMutex);
                if (std::this_thread::get_id() != opener)
                    return;
            }
            holding = true;
            entered.set_value();
            released.wait_for(std::chrono::seconds(20));
            holding = false;
        });
    addCleanup([&owner] { VLNotificationCenter::defaultCenter().removeObserver(&owner); });

    std::shared_ptr<VLDatabaseQueue> user;
    std::thread opening([&] {
        {
            std::lock_guard<std::mutex> lock(openerMutex);
            opener = std::this_thread::get_id();
        }
        user = VLDatabaseUtils::userDatabaseQueueWithUserID(7);
    });
    const bool held = entered.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(held) << "the other file's set-up never ran";

    EXPECT_EQ(VLDatabaseUtils::guestUserDatabaseQueue(), guest);
    EXPECT_TRUE(holding.load()) << "the open queue was answered only after the other file's opening";

    release.set_value();
    opening.join();
    ASSERT_TRUE(user);
    EXPECT_TRUE(user->isOpen());
    EXPECT_EQ(VLDatabaseUtils::userDatabaseQueueWithUserID(7), user);
}

TEST_F(DatabaseManagerTest, FileThatCannotBeOpenedIsReportedAndTriedAgain)
{
    // A plain file where the folder should be: nothing can be created below it.
    const QString folder = homePath() + QStringLiteral("/blocked");
    ASSERT_TRUE(VLTestFiles::writeFile(folder, {}));
    const QString path = folder + QStringLiteral("/vlbrowser.db");

    auto failed = VLDatabaseManager::sharedInstance()->databaseQueueWithPath(path);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->isOpen());
    bool ran = false;
    EXPECT_FALSE(failed->inDatabase([&](VLDatabase *) { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(setUps.load(), 0);

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    auto retried = VLDatabaseManager::sharedInstance()->databaseQueueWithPath(path);
    EXPECT_TRUE(retried->isOpen());
    EXPECT_EQ(setUps.load(), 1);
    EXPECT_EQ(VLDatabaseManager::sharedInstance()->databaseQueueWithPath(path), retried);
}

TEST_F(DatabaseManagerTest, NamesStayInsideTheFilesFolder)
{
    for (const char *name : { "../outside.db", "/tmp/outside.db", "a/../../outside.db", "" })
        EXPECT_FALSE(VLDatabaseUtils::databaseQueueWithName(QString::fromLatin1(name))->isOpen()) << name;
    EXPECT_FALSE(QFile::exists(QDir(AppUtils::VLFilesPath()).filePath(QStringLiteral("../outside.db"))));
    // A path below the files folder is fine; its folders are made.
    EXPECT_TRUE(
        VLDatabaseUtils::databaseQueueWithName(QStringLiteral("user_default/vlbrowser.db"))->isOpen());
    EXPECT_EQ(setUps.load(), 1);
}

// Stands in for a slow disk at a close: a connection's close lets go of its row observers, and this
// one's end waits there, on the thread that closes, until the test lets it go on (or a deadline
// that only a failing run reaches).
class CloseGate {
public:
    struct Observer : VLDatabaseRowObserver {
        explicit Observer(std::shared_ptr<CloseGate> gate)
            : gate(std::move(gate))
        { }
        ~Observer() override { gate->arrive(); }
        void rowChanged(const char *, const char *, qint64) override { }
        std::shared_ptr<CloseGate> gate;
    };

    // Opens once `count` closes are under way together, or at open().
    explicit CloseGate(int count)
        : m_count(count)
    { }

    void open()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    int arrivedAtOnce() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_mostAtOnce;
    }
    int ended() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_ended;
    }

private:
    void arrive()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        ++m_underWay;
        m_mostAtOnce = std::max(m_mostAtOnce, m_underWay);
        m_changed.notify_all();
        m_changed.wait_for(
            guard, std::chrono::seconds(20), [this] { return m_open || m_mostAtOnce >= m_count; });
        --m_underWay;
        ++m_ended;
        m_changed.notify_all();
    }

    const int m_count;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_underWay = 0;
    int m_mostAtOnce = 0;
    int m_ended = 0;
};

// Each close syncs its file: on a slow disk, the databases closed one after another made the quit
// wait for the sum of their closes. They close side by side.
TEST_F(DatabaseManagerTest, TheDatabasesCloseSideBySide)
{
    const QStringList paths { VLDatabaseUtils::guestUserDatabaseQueue()->path(),
        VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)->path(),
        VLDatabaseUtils::userDatabaseQueueWithUserID(42)->path() };
    const auto gate = std::make_shared<CloseGate>(int(paths.size()));
    std::vector<std::shared_ptr<VLDatabase>> bare;
    for (const QString &path : paths) {
        bare.push_back(VLDatabaseManager::sharedInstance()->databaseWithPath(path));
        ASSERT_TRUE(bare.back());
        ASSERT_TRUE(
            bare.back()->setRowObserver(QStringLiteral("gate"), std::make_shared<CloseGate::Observer>(gate)));
    }

    VLDatabaseManager::cleanup();

    EXPECT_EQ(gate->arrivedAtOnce(), int(paths.size()));
    EXPECT_EQ(gate->ended(), int(paths.size()));
    for (const auto &database : bare)
        EXPECT_FALSE(database->isOpen());
}

// A disk that completes nothing: the closing gives up once no close has ended for its bound, and
// the close under way runs on (the write-ahead log keeps its commits) on a worker the end of the
// process sees busy.
TEST_F(DatabaseManagerTest, AStalledCloseIsLeftToRunOn)
{
    VLDatabaseManager::setCloseStallBoundForTesting(std::chrono::milliseconds(1000));
    addCleanup([] { VLDatabaseManager::setCloseStallBoundForTesting(std::chrono::milliseconds(0)); });
    auto held = VLDatabaseManager::sharedInstance()->databaseWithPath(
        VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)->path());
    ASSERT_TRUE(held);
    const auto gate = std::make_shared<CloseGate>(2); // never two: it waits for open()
    ASSERT_TRUE(held->setRowObserver(QStringLiteral("gate"), std::make_shared<CloseGate::Observer>(gate)));

    VLDatabaseManager::cleanup();

    EXPECT_EQ(gate->ended(), 0) << "the closing waited for the stalled close";
    // The end of the process (the death test's child plays the test up to here) skips the static
    // destruction while the close runs on.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    addCleanup([style] { GTEST_FLAG_SET(death_test_style, style); });
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            VLWorker::endProcessUnlessIdle(7);
            std::exit(0);
        },
        testing::ExitedWithCode(7), "still under way in database close");
    gate->open();
    EXPECT_TRUE(VLWorker::drainAll(QDeadlineTimer(30000)));
    EXPECT_EQ(gate->ended(), 1);
}

} // namespace
