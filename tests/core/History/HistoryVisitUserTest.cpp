// Visits written in the background land in the history of the user of their moment.
#include "core/Databases/VLDatabaseUtils.h"
#include "core/History/VLBrowsingHistory.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "platform/VLWorker.h"
#include "tests/core/Account/AccountFakeFixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Registers one account with the fake service but leaves it signed out, since the first case needs
// the guest to be the current user. Tests hold the background queue, change the user, release it
// and look into both databases.
class HistoryVisitUserTest : public AccountFakeFixture {
protected:
    void SetUp() override
    {
        AccountFakeFixture::SetUp();
        uid = service.addAccount(QStringLiteral("walker@example.com"), QStringLiteral("secret-3"));
    }
    void TearDown() override
    {
        // Released first, because a held queue cannot drain and the wait would run into its limit.
        // The drain in turn comes before the base class takes the account fixture down, so no
        // write is still under way by then.
        release();
        EXPECT_TRUE(VLBrowsingHistory::backgroundWrites().drainUnlessStalled(std::chrono::seconds(60)));
        AccountFakeFixture::TearDown();
    }

    void signInWalker()
    {
        ASSERT_TRUE(signIn(QStringLiteral("walker@example.com"), QStringLiteral("secret-3"))
                        .value(QStringLiteral("result"))
                        .toBool());
        ASSERT_EQ(manager()->currentUserID(), uid);
    }
    // Holds every record until release().
    void hold()
    {
        VLBrowsingHistory::backgroundWrites().setHeldForTesting(true);
        held = true;
    }
    void release()
    {
        // May be called twice: the test releases the queue itself, and TearDown calls again in
        // case a failed assertion left the test early.
        if (held)
            VLBrowsingHistory::backgroundWrites().setHeldForTesting(false);
        held = false;
    }
    static int visits(const std::shared_ptr<VLDatabaseQueue> &history, const QString &url)
    {
        return history->intForQuery(QStringLiteral("SELECT COUNT(*) FROM history WHERE url = ?"), { url });
    }

    qint64 uid = 0;
    bool held = false;
};

// A visit just before a change of user, written after it, is the earlier user's.
TEST_F(HistoryVisitUserTest, AVisitGoesToTheUserOfItsMomentWhenTheUserChangesBeforeTheWrite)
{
    const struct {
        const char *name;
        bool signedInAtTheVisit;
    } cases[] = { { "visit, then sign-in", false }, { "visit, then sign-out", true } };
    int page = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signedInAtTheVisit)
            signInWalker();
        // Each case gets its own url (/1, then /2), so a row the first case left in a database
        // cannot be counted in the second.
        const QString url = QStringLiteral("http://visit.test/%1").arg(++page);

        // With the queue held, the visit is still unwritten when the user changes. A writer that
        // asked for the current user only at the time of writing would pick the wrong database.
        hold();
        VLBrowsingHistory::recordVisitInBackground(url, QStringLiteral("A visit"));
        if (c.signedInAtTheVisit)
            manager()->logoutAndClearUserData(false);
        else
            signInWalker();
        release();
        ASSERT_TRUE(VLBrowsingHistory::backgroundWrites().drainUnlessStalled(std::chrono::seconds(60)));

        const auto guest = VLDatabaseUtils::guestUserDatabaseQueue();
        // Asked for by id, because in the second case the walker is already signed out here.
        const auto walker = VLDatabaseUtils::userDatabaseQueueWithUserID(uid);
        EXPECT_EQ(visits(c.signedInAtTheVisit ? walker : guest, url), 1);
        EXPECT_EQ(visits(c.signedInAtTheVisit ? guest : walker, url), 0);
        // The first case ends signed in; this brings the guest back before the next one signs in
        // on its own.
        if (!c.signedInAtTheVisit)
            manager()->logoutAndClearUserData(false);
    }
}

} // namespace
