// The guest-data offer after a sign-in, against the fake account service and the real databases.
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Guest/VLGuestDataExporter.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/QuickAccess/QDItemInfo.h"
#include "core/Sync/Bookmarks/SynDelegate.h"
#include "platform/VLAlertView.h"
#include "platform/VLWorker.h"
#include "tests/core/Account/AccountFakeFixture.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// The application's part: it supplies the alerts; the test answers them.
class AlertProvider : public VLGuestDataExporterDelegate {
public:
    VLAlertView *getExprotConfirmAlertView() override
    {
        auto *alert = new VLAlertView(nullptr, "export", "copy?", "cancel", { "ok" });
        confirmations.append(alert);
        return alert;
    }
    VLAlertView *getExprotResultAlertView() override
    {
        auto *alert = new VLAlertView(nullptr, "export", "done", "ok");
        results.append(alert);
        return alert;
    }
    QList<QPointer<VLAlertView>> confirmations;
    QList<QPointer<VLAlertView>> results;
};

class GuestDataExporterTest : public AccountFakeFixture {
protected:
    void SetUp() override
    {
        AccountFakeFixture::SetUp();
        exporter()->setGuestDataExporterDelegate(&alerts);
        addCleanup([this] {
            for (const auto &list : { alerts.confirmations, alerts.results }) {
                for (const QPointer<VLAlertView> &alert : list)
                    delete alert.data();
            }
        });
    }

    static VLGuestDataExporter *exporter() { return VLGuestDataExporter::sharedInstance(); }

    // Adds a link (or, with a null address, a folder) to a database's folder at a position.
    static qint64 add(const std::shared_ptr<VLDatabaseQueue> &queue, const QString &title, const QString &url,
        qint32 folder = 0, qint32 position = 0)
    {
        Bookmark record(title, url);
        record.type = url.isNull() ? 1 : 0;
        qint64 id = 0;
        queue->inDatabase([&](VLDatabase *db) {
            id = BookmarkDBUtils::insertBookmarkInDBParentPositionDb(record, folder, position, db);
        });
        return id;
    }
    // Titles of a folder's children in listing order.
    static QStringList titles(const std::shared_ptr<VLDatabaseQueue> &queue, qint32 folder = 0)
    {
        QStringList result;
        queue->inDatabase([&](VLDatabase *db) {
            for (const Bookmark &b : BookmarkDBUtils::selectBookmarksInDBDb(folder, db))
                result.append(b.title);
        });
        return result;
    }
    static std::shared_ptr<VLDatabaseQueue> guest() { return VLDatabaseUtils::guestUserDatabaseQueue(); }
    // The signed-in user's own file, whoever is signed in later.
    static std::shared_ptr<VLDatabaseQueue> signedInUser()
    {
        return VLDatabaseUtils::userDatabaseQueueWithUserID(*manager()->currentUserID());
    }
    void signInAndSetUp(const QString &name)
    {
        if (!service.account(name))
            service.addAccount(name, "secret1");
        ASSERT_EQ(signIn(name, "secret1"), (QVariantMap { { "result", true } }));
        setUpAndLook();
    }
    // setup() and its look at the guest's data, answered.
    static void setUpAndLook()
    {
        exporter()->setup();
        ASSERT_TRUE(VLWait::waitFor([] { return !exporter()->isLookingAtGuestData(); }));
    }
    // The same with the look at the guest's data still held: setup() must return regardless.
    void signInAndSetUpHeld(const QString &name)
    {
        if (!service.account(name))
            service.addAccount(name, "secret1");
        ASSERT_EQ(signIn(name, "secret1"), (QVariantMap { { "result", true } }));
        exporter()->setup();
    }
    void answerLastConfirmation(int index)
    {
        ASSERT_FALSE(alerts.confirmations.isEmpty());
        ASSERT_TRUE(alerts.confirmations.last());
        alerts.confirmations.last()->dismissWithClickedButtonIndex(index);
    }
    bool waitForImport()
    {
        return VLWait::waitFor([] { return !exporter()->isImporting(); });
    }

    AlertProvider alerts;
};

TEST_F(GuestDataExporterTest, CopiesTheGuestsLinksIntoTheRootOnce)
{
    // Guest: A in the root, B in a folder, C twice, and an address the user already has.
    add(guest(), "A", "https://a.example/", 0, 0);
    const qint64 folder = add(guest(), "Folder", QString(), 0, 1);
    add(guest(), "B", "https://b.example/", qint32(folder), 0);
    add(guest(), "C1", "https://c.example/", 0, 2);
    add(guest(), "C2", "https://c.example/", 0, 3);
    add(guest(), "Known", "https://known.example/", 0, 4);
    const QStringList guestBefore = titles(guest());
    // And a quick-access tile of the guest's own (the guest is the current user here).
    QDItemInfo tile;
    tile.setTitle(QStringLiteral("Tile"));
    tile.setUrl(QStringLiteral("https://tile.example/"));
    ASSERT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(tile));

    signInAndSetUp("ann");
    EXPECT_FALSE(QDDataBaseUtils::checkForSameUrl(tile.url()));
    const std::shared_ptr<VLDatabaseQueue> ann = signedInUser();
    add(ann, "Mine", "https://known.example/", 0, 0);
    EXPECT_TRUE(alerts.confirmations.isEmpty()); // nothing until the first sync success
    VLNotificationCenter::defaultCenter().post(VLSynSuccessNotification);
    ASSERT_EQ(alerts.confirmations.size(), 1);
    // A second success while the question is open asks nothing more.
    VLNotificationCenter::defaultCenter().post(VLSynSuccessNotification);
    EXPECT_EQ(alerts.confirmations.size(), 1);
    EXPECT_TRUE(exporter()->syncedBookmark());

    answerLastConfirmation(1);
    ASSERT_TRUE(VLWait::waitFor([&] { return !alerts.results.isEmpty(); }));
    // Table order A, B, C1, C2 copied each to the front: C2, C1, B, A, then the user's own.
    EXPECT_EQ(titles(ann), QStringList({ "C2", "C1", "B", "A", "Mine" }));
    EXPECT_TRUE(VLWait::waitFor([&] { return QDDataBaseUtils::checkForSameUrl(tile.url()); }));
    EXPECT_EQ(titles(guest()), guestBefore);
    // The offer is over: a later success asks nothing.
    VLNotificationCenter::defaultCenter().post(VLSynSuccessNotification);
    EXPECT_EQ(alerts.confirmations.size(), 1);
}

TEST_F(GuestDataExporterTest, OfferGatingAndCancel)
{
    // Nothing to copy: no offer for this sign-in.
    signInAndSetUp("ann");
    VLNotificationCenter::defaultCenter().post(VLSynSuccessNotification);
    EXPECT_TRUE(alerts.confirmations.isEmpty());
    EXPECT_FALSE(VLGuestDataExporter::needExprot());

    // Guest bookmarks make the offer; two set-ups still make one question; cancel copies nothing.
    add(guest(), "A", "https://a.example/");
    EXPECT_TRUE(VLGuestDataExporter::needExprot());
    exporter()->setup();
    setUpAndLook();
    VLNotificationCenter::defaultCenter().post(VLSynSuccessNotification);
    ASSERT_EQ(alerts.confirmations.size(), 1);
    answerLastConfirmation(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(exporter()->isImporting());
    EXPECT_TRUE(titles(signedInUser()).isEmpty());
    VLNotificationCenter::defaultCenter().post(VLSynSuccessNotification);
    EXPECT_EQ(alerts.confirmations.size(), 1);
    EXPECT_TRUE(alerts.results.isEmpty());

    // destroy() at sign-out withdraws an offer not yet made.
    setUpAndLook();
    exporter()->destroy();
    VLNotificationCenter::defaultCenter().post(VLSynSuccessNotification);
    EXPECT_EQ(alerts.confirmations.size(), 1);
}

TEST_F(GuestDataExporterTest, AChangeOfUserStopsTheImport)
{
    for (int i = 0; i < 6; ++i)
        add(guest(), QStringLiteral("G%1").arg(i), QStringLiteral("https://g%1.example/").arg(i), 0, i);
    const QStringList guestBefore = titles(guest());
    service.addAccount("bob", "secret1");
    signInAndSetUp("ann");
    const std::shared_ptr<VLDatabaseQueue> ann = signedInUser();
    exporter()->setItemPauseForTesting(150);
    VLNotificationCenter::defaultCenter().post(VLSynSuccessNotification);
    answerLastConfirmation(1);
    ASSERT_TRUE(VLWait::waitFor([&] { return !titles(ann).isEmpty(); }));

    // Ann signs out and Bob signs in while the import runs.
    manager()->logoutAndClearUserData(false);
    ASSERT_EQ(signIn("bob", "secret1"), (QVariantMap { { "result", true } }));
    ASSERT_TRUE(waitForImport());
    EXPECT_LT(titles(ann).size(), 6);
    EXPECT_TRUE(titles(signedInUser()).isEmpty());
    EXPECT_EQ(titles(guest()), guestBefore);
    EXPECT_TRUE(alerts.results.isEmpty()); // a stopped import claims no success
}

// The sign-in does not wait for the look at the guest's data (two databases, one perhaps made
// then, on a busy disk): setup() returns while the look is held, a sync success meanwhile asks
// once the look found something, and asks nothing when it found nothing.
TEST_F(GuestDataExporterTest, TheLookAtTheGuestsDataHoldsNoSignIn)
{
    struct Case {
        const char *name;
        bool guestHasLinks;
    };
    // The guest's links are added, never taken away: nothing comes first.
    for (const Case &c : { Case { "nothing to copy", false }, Case { "something to copy", true } }) {
        SCOPED_TRACE(c.name);
        if (c.guestHasLinks)
            add(guest(), "A", "https://a.example/");
        exporter()->setLookHeldForTesting(true);
        signInAndSetUpHeld("ann");
        EXPECT_TRUE(exporter()->isLookingAtGuestData());
        VLNotificationCenter::defaultCenter().post(VLSynSuccessNotification);
        EXPECT_TRUE(alerts.confirmations.isEmpty()) << "asked before the look answered";

        exporter()->setLookHeldForTesting(false);
        ASSERT_TRUE(VLWait::waitFor([] { return !exporter()->isLookingAtGuestData(); }));
        EXPECT_EQ(alerts.confirmations.size(), c.guestHasLinks ? 1 : 0);
        if (c.guestHasLinks)
            answerLastConfirmation(0);
        manager()->logoutAndClearUserData(false);
    }
}

// The quit waits for an import under way to run to its end: the person asked for the copy, and a
// quit that cut it would leave part of it behind without a word.
TEST_F(GuestDataExporterTest, TheQuitFinishesAnImportUnderWay)
{
    for (int i = 0; i < 6; ++i)
        add(guest(), QStringLiteral("G%1").arg(i), QStringLiteral("https://g%1.example/").arg(i), 0, i);
    signInAndSetUp("ann");
    const std::shared_ptr<VLDatabaseQueue> ann = signedInUser();
    exporter()->setItemPauseForTesting(100);
    VLNotificationCenter::defaultCenter().post(VLSynSuccessNotification);
    answerLastConfirmation(1);
    ASSERT_TRUE(VLWait::waitFor([&] { return !titles(ann).isEmpty(); }));

    // The quit's step for background work.
    VLWorker::quitAll();
    EXPECT_EQ(titles(ann).size(), 6);
    ASSERT_TRUE(waitForImport());
    EXPECT_EQ(alerts.results.size(), 1);
}

} // namespace
