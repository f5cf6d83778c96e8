#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Sync/Bookmarks/SynDelegate.h"
#include "core/Sync/Utils/SynUtils.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"
#include "tests/core/Account/AccountFakeFixture.h"
#include "tests/fakes/VLFakeBookmarkSyncService.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLTestPrinters.h"
#include "tests/support/VLWaitFor.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>

namespace {

// A bookmark tree written as a person would list it, depth first in listing order: "News/" is a
// folder (its title path and a slash), "News/Daily <http://daily.test/>" a link in it.
using TreeLines = QStringList;

QStringList folderPathOf(const QString &line)
{
    const QString path = line.endsWith(QLatin1Char('/')) ? line : line.section(QStringLiteral(" <"), 0, 0);
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QByteArray documentOfTree(const TreeLines &tree)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("v2fav"));
    writer.writeStartElement(QStringLiteral("favorites"));
    QStringList open;
    for (const QString &line : tree) {
        QStringList path = folderPathOf(line);
        const bool folder = line.endsWith(QLatin1Char('/'));
        const QString title = path.takeLast();
        while (!open.isEmpty() && open != path) {
            writer.writeEndElement();
            open.removeLast();
        }
        writer.writeStartElement(folder ? QStringLiteral("f") : QStringLiteral("e"));
        writer.writeAttribute(QStringLiteral("t"), title);
        if (folder) {
            open << title;
            continue;
        }
        writer.writeAttribute(QStringLiteral("u"), line.section(QStringLiteral(" <"), 1).chopped(1));
        writer.writeEndElement();
    }
    writer.writeEndDocument();
    return xml;
}

TreeLines treeOfDocument(const QByteArray &xml)
{
    TreeLines tree;
    if (xml.isEmpty())
        return tree;
    QStringList open;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.name() == QLatin1String("f")) {
            open.removeLast();
            continue;
        }
        if (!reader.isStartElement())
            continue;
        const QString title = reader.attributes().value(QLatin1String("t")).toString();
        const QString prefix = open.isEmpty() ? QString() : open.join(QLatin1Char('/')) + QLatin1Char('/');
        if (reader.name() == QLatin1String("f")) {
            tree << prefix + title + QLatin1Char('/');
            open << title;
        } else if (reader.name() == QLatin1String("e")) {
            tree << prefix + title + QStringLiteral(" <")
                    + reader.attributes().value(QLatin1String("u")).toString() + QLatin1Char('>');
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return tree;
}

struct FirstSyncCase {
    const char *name;
    TreeLines local; // made here before the first run
    int serviceVersion; // 0: the service has never had a document
    TreeLines service;
    QStringList steps; // the requests of the first run, by their step
    TreeLines merged; // here and on the service afterwards
    int versionAfter;
};

void PrintTo(const FirstSyncCase &c, std::ostream *out)
{
    *out << c.name;
}

const FirstSyncCase kFirstSyncCases[] = {
    { "local only", { "Work/", "Work/Wiki <http://wiki.test/>", "Home <http://home.test/>" }, 0, {},
        { "ver", "pre_up", "up_blk" },
        { "Work/", "Work/Wiki <http://wiki.test/>", "Home <http://home.test/>" }, 1 },
    // Nothing local to add: a download, with nothing sent back.
    { "service only", {}, 4, { "Mail <http://mail.test/>", "News/", "News/Daily <http://daily.test/>" },
        { "ver", "pre_dl", "dl_blk" },
        { "Mail <http://mail.test/>", "News/", "News/Daily <http://daily.test/>" }, 4 },
    // A link is the service's when its address is in the same folder path (its title there wins);
    // the same address in another folder is another link. Added entries follow the service's of
    // their folder, in their local order.
    { "both with overlaps",
        { "Home <http://home.test/>", "My mail <http://mail.test/>", "News/",
            "News/Local <http://local.test/>", "News/Daily <http://daily.test/>", "Recipes/",
            "Recipes/Bread <http://bread.test/>", "Daily <http://daily.test/>" },
        3,
        { "Mail <http://mail.test/>", "News/", "News/Daily <http://daily.test/>",
            "News/Sport <http://sport.test/>" },
        { "ver", "pre_dl", "dl_blk", "pre_up", "up_blk" },
        { "Mail <http://mail.test/>", "News/", "News/Daily <http://daily.test/>",
            "News/Sport <http://sport.test/>", "News/Local <http://local.test/>", "Home <http://home.test/>",
            "Recipes/", "Recipes/Bread <http://bread.test/>", "Daily <http://daily.test/>" },
        4 },
    // "Work" was moved into "Archive" here; the service still has it at the top. A folder is known
    // only by its title path, so the moved one is added at its new place with its links and the
    // service's stays where it was: nothing of either side is lost, and the user deletes the one
    // they do not want (see BookmarkFirstSyncMerge).
    { "moved folder",
        { "Archive/", "Archive/Work/", "Archive/Work/Wiki <http://wiki.test/>",
            "Archive/Work/Plan <http://plan.test/>" },
        2, { "Work/", "Work/Wiki <http://wiki.test/>", "Archive/" },
        { "ver", "pre_dl", "dl_blk", "pre_up", "up_blk" },
        { "Work/", "Work/Wiki <http://wiki.test/>", "Archive/", "Archive/Work/",
            "Archive/Work/Wiki <http://wiki.test/>", "Archive/Work/Plan <http://plan.test/>" },
        3 },
};

// A signed-in user who has never synced on this device, a client pointed at the fake bookmark
// sync service, and the outcome each run posts.
class BookmarkFirstSyncTest : public AccountFakeFixture {
protected:
    void SetUp() override
    {
        AccountFakeFixture::SetUp();
        ASSERT_TRUE(sync.startTlsAs(service, service.certificatePem()));
        VLServiceSettings::setOverride(QStringLiteral("bookmarkSyncHost"), sync.baseUrl());
        for (const QString &name : { VLSynSuccessNotification, VLSynFailNotification }) {
            VLNotificationCenter::defaultCenter().addObserver(
                &outcomes, name, [this](const VLNotification &n) { outcomes << n.name; });
        }
        addCleanup([this] { VLNotificationCenter::defaultCenter().removeObserver(&outcomes); });
        client = std::make_unique<SynDelegate>(SynDelegate::Timing { 60 * 1000, 5000 });
        addCleanup([this] { client.reset(); });

        uid = service.addAccount(QStringLiteral("merger@example.com"), QStringLiteral("secret-2"));
        ASSERT_TRUE(signIn(QStringLiteral("merger@example.com"), QStringLiteral("secret-2"))
                        .value(QStringLiteral("result"))
                        .toBool());
        ASSERT_EQ(localTree(), TreeLines());
    }
    void TearDown() override
    {
        sync.stop();
        AccountFakeFixture::TearDown();
    }

    void serveTree(int version, const TreeLines &tree)
    {
        sync.setUser(uid, service.account(QStringLiteral("merger@example.com"))->key, version,
            tree.isEmpty() && version == 0 ? QByteArray() : documentOfTree(tree));
    }
    std::shared_ptr<VLDatabaseQueue> queue() const { return VLDatabaseUtils::currentUserDatabaseQueue(); }

    // Adds each line at the end of its folder, as the bookmark screens do.
    void makeLocalTree(const TreeLines &tree)
    {
        ASSERT_TRUE(queue()->inDatabase([&](VLDatabase *db) {
            QHash<QString, qint32> folders { { QString(), 0 } };
            for (const QString &line : tree) {
                QStringList path = folderPathOf(line);
                const bool folder = line.endsWith(QLatin1Char('/'));
                const QString title = path.takeLast();
                const qint32 parent = folders.value(path.join(QLatin1Char('/')), -1);
                ASSERT_GE(parent, 0) << qPrintable(line);
                Bookmark record(title, folder ? QString() : line.section(QStringLiteral(" <"), 1).chopped(1));
                record.type = folder ? 1 : 0;
                const qint64 id = BookmarkDBUtils::insertBookmarkInDBParentPositionDb(
                    record, parent, BookmarkDBUtils::numberOfItemsInFolderDb(parent, db), db);
                ASSERT_GT(id, 0) << qPrintable(line);
                if (folder)
                    folders.insert((path + QStringList { title }).join(QLatin1Char('/')), qint32(id));
            }
        }));
    }
    // The table as the bookmark screens list it.
    TreeLines localTree() const
    {
        QByteArray xml;
        EXPECT_TRUE(queue()->inDatabase([&](VLDatabase *db) { xml = SynUtils::fromDBtoXML(db); }));
        return treeOfDocument(xml);
    }
    TreeLines serviceTree() const { return treeOfDocument(sync.document(uid)); }

    QString runSync()
    {
        outcomes.clear();
        sync.clearRequests();
        client->startToSyn();
        EXPECT_TRUE(VLWait::waitFor([&] { return !outcomes.isEmpty() && !client->isRunning(); }));
        return outcomes.value(0);
    }
    QStringList steps() const
    {
        QStringList out;
        for (const VLFakeHttpRequest &request : sync.requests())
            out << QString::fromUtf8(request.path.split('/').value(2));
        return out;
    }

    // A new start of the browser, as the application delegate makes it: the sync client first,
    // then the sign-in that the last session kept. before() runs while nothing is open.
    void restart(const std::function<void()> &before)
    {
        client.reset();
        VLSingleton::cleanup();
        before();
        client = std::make_unique<SynDelegate>(SynDelegate::Timing { 60 * 1000, 5000 });
        manager()->initlizedWithVersionAppIdDeviceDeviceTokenPkgType(
            "4.0", "dozodi", QString(40, QLatin1Char('a')), QString(), VLPkgType);
        ASSERT_TRUE(signIn(QStringLiteral("merger@example.com"), QStringLiteral("secret-2"))
                        .value(QStringLiteral("result"))
                        .toBool());
    }

    VLFakeBookmarkSyncService sync;
    std::unique_ptr<SynDelegate> client;
    QStringList outcomes;
    qint64 uid = 0;
};

class BookmarkFirstSyncMergeTest : public BookmarkFirstSyncTest,
                                   public ::testing::WithParamInterface<FirstSyncCase> { };

// The first run unites both sides, here and on the service, and stores the version it ended at;
// the next run finds both sides equal and moves nothing.
TEST_P(BookmarkFirstSyncMergeTest, FirstRunUnitesBothSidesAndTheNextMovesNothing)
{
    const FirstSyncCase &c = GetParam();
    makeLocalTree(c.local);
    serveTree(c.serviceVersion, c.service);
    ASSERT_EQ(SynDelegate::lastSyncTimestamp(QString::number(uid)), 0.0);

    EXPECT_EQ(runSync(), VLSynSuccessNotification);
    EXPECT_EQ(steps(), c.steps);
    EXPECT_EQ(localTree(), c.merged);
    EXPECT_EQ(serviceTree(), c.merged);
    EXPECT_EQ(sync.version(uid), c.versionAfter);
    EXPECT_EQ(SynDelegate::syncedVersion(QString::number(uid)), c.versionAfter);
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(QString::number(uid)));

    EXPECT_EQ(runSync(), VLSynSuccessNotification);
    EXPECT_EQ(steps(), QStringList { "ver" });
    EXPECT_EQ(localTree(), c.merged);
    EXPECT_EQ(sync.version(uid), c.versionAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, BookmarkFirstSyncMergeTest, ::testing::ValuesIn(kFirstSyncCases),
    [](const ::testing::TestParamInfo<FirstSyncCase> &info) {
        return QString::fromLatin1(info.param.name).replace(QLatin1Char(' '), QLatin1Char('_')).toStdString();
    });

// A first run whose upload fails keeps the merged tree here but stores no version, so the next
// run merges again: what was merged before matches itself and nothing is doubled.
TEST_F(BookmarkFirstSyncTest, AMergeCutShortIsRedoneWithoutDuplicates)
{
    const FirstSyncCase &c = kFirstSyncCases[2];
    makeLocalTree(c.local);
    serveTree(c.serviceVersion, c.service);
    sync.setAnswer("/v1/up_blk/", VLFakeHttpResponse::text(500, ""));
    EXPECT_EQ(runSync(), VLSynFailNotification);
    EXPECT_EQ(localTree(), c.merged);
    EXPECT_EQ(sync.version(uid), c.serviceVersion);
    EXPECT_EQ(SynDelegate::lastSyncTimestamp(QString::number(uid)), 0.0);

    sync.setAnswer("/v1/up_blk/", std::nullopt);
    EXPECT_EQ(runSync(), VLSynSuccessNotification);
    EXPECT_EQ(steps(), c.steps);
    EXPECT_EQ(localTree(), c.merged);
    EXPECT_EQ(serviceTree(), c.merged);
    EXPECT_EQ(SynDelegate::syncedVersion(QString::number(uid)), c.versionAfter);
}

// Once a version is stored, the service's document wins again whenever the versions differ.
TEST_F(BookmarkFirstSyncTest, LaterRunsLetTheServiceWin)
{
    serveTree(2, { "Mail <http://mail.test/>" });
    EXPECT_EQ(runSync(), VLSynSuccessNotification);
    makeLocalTree({ "Home <http://home.test/>" });
    serveTree(5, { "News <http://news.test/>" });
    EXPECT_EQ(runSync(), VLSynSuccessNotification);
    EXPECT_EQ(localTree(), TreeLines { "News <http://news.test/>" });
    EXPECT_EQ(sync.uploads(uid), 0);
    EXPECT_EQ(SynDelegate::syncedVersion(QString::number(uid)), 5);
}

// A user's file that no longer reads is moved aside and made anew at the next start. The empty
// table has never met the service's document: the first change made in it must not go up as a
// change of the version this device had synced, which would replace every device's bookmarks with
// it. The next run merges instead, as a first run does.
TEST_F(BookmarkFirstSyncTest, AFreshUserFileMergesWithTheServiceInsteadOfReplacingIt)
{
    const TreeLines kept { "Mail <http://mail.test/>", "News/", "News/Daily <http://daily.test/>" };
    serveTree(3, kept);
    EXPECT_EQ(runSync(), VLSynSuccessNotification);
    ASSERT_EQ(localTree(), kept);
    ASSERT_EQ(SynDelegate::syncedVersion(QString::number(uid)), 3);

    restart([&] {
        QByteArray garbage;
        for (int i = 0; i < 8192; ++i)
            garbage.append(char((i * 37 + 11) & 0xff));
        ASSERT_TRUE(VLTestFiles::writeFile(
            AppUtils::userPathWithUserID(uid) + QLatin1Char('/') + VLUserDatabase, garbage));
    });
    makeLocalTree({ "Home <http://home.test/>" });
    ASSERT_EQ(localTree(), TreeLines { "Home <http://home.test/>" });

    const TreeLines united = kept + TreeLines { "Home <http://home.test/>" };
    EXPECT_EQ(runSync(), VLSynSuccessNotification);
    EXPECT_EQ(steps(), (QStringList { "ver", "pre_dl", "dl_blk", "pre_up", "up_blk" }));
    EXPECT_EQ(serviceTree(), united);
    EXPECT_EQ(localTree(), united);
    EXPECT_EQ(sync.version(uid), 4);
    EXPECT_EQ(SynDelegate::syncedVersion(QString::number(uid)), 4);
}

} // namespace
