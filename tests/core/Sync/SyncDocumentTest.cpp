#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Sync/Utils/SynUtils.h"
#include "platform/VLException.h"
#include "tests/core/Bookmark/BookmarkTestDatabase.h"
#include "tests/support/VLCoreTestHome.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QByteArray kHead(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<v2fav v=\"123\" b=\"1\" fr=\"\">\n<favorites>\n");
const QByteArray kTail("</favorites></v2fav>");
const QByteArray kFolderDefaults("i=\"0\" sc=\"0\" ct=\"0\" ");
const QByteArray kLinkDefaults("i=\"0\" sc=\"0\" m=\"0\" ct=\"0\" at=\"0\" ut=\"0\" b=\"\" ");

QByteArray doc(const QByteArray &body)
{
    return kHead + body + kTail;
}

class SyncDocumentTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        std::shared_ptr<VLDatabase> database = makeUserTestDatabase();
        ASSERT_TRUE(database->isOpen());
        db = database.get();
        queue = std::make_shared<VLDatabaseQueue>(database);
    }

    void exec(const QString &statement, const QVariantList &arguments = {})
    {
        ASSERT_TRUE(db->executeUpdate(statement, arguments)) << qPrintable(db->lastErrorMessage());
    }

    // Every row as "id parent type title url visits", in id order.
    QStringList rows()
    {
        QStringList out;
        auto set = db->executeQuery(QStringLiteral("select _id, parent, type, ifnull(title, '<null>'), "
                                                   "ifnull(url, '<null>'), ifnull(visits, '<null>'), "
                                                   "position from bookmarks order by _id"));
        while (set && set->next()) {
            QStringList fields;
            for (int i = 0; i < 6; ++i)
                fields << set->stringForColumnIndex(i);
            EXPECT_TRUE(set->columnIndexIsNull(6));
            out << fields.join(QLatin1Char(' '));
        }
        return out;
    }

    QByteArray write() { return SynUtils::fromDBtoXML(db); }

    VLDatabase *db = nullptr;
    std::shared_ptr<VLDatabaseQueue> queue;
};

TEST_F(SyncDocumentTest, WritesTheTableInListingOrderWithSafeValues)
{
    EXPECT_EQ(write(), doc(""));

    // Root: folder 1 (position 1), link 2 (position 0), link 3 (no position: downloaded).
    // Folder 1: links 5 and 4 without position, in row id order; 6 has NULLs, 7 an unknown type
    // and forbidden characters; 8 is cut off from the root and never written.
    exec(QStringLiteral(
        "insert into bookmarks (_id, parent, type, title, position) values (1, 0, 1, 'F', 1)"));
    exec(QStringLiteral("insert into bookmarks (_id, parent, type, title, url, visits, position) values "
                        "(2, 0, 0, 'a&<>''\"', 'http://a/?x=1&y=2', 4, 0)"));
    exec(QStringLiteral(
        "insert into bookmarks (_id, parent, type, title, url, visits, reserved) values "
        "(3, 0, 0, 'd', 'http://d/', 2, '{\"b\":\"x\",\"m\":\"5\",\"t\":\"evil\",\"zz\":\"1\"}')"));
    exec(QStringLiteral("insert into bookmarks (_id, parent, type, title, url, visits) values "
                        "(5, 1, 0, 'five', 'http://5/', 1), (4, 1, 0, 'four', 'http://4/', 1)"));
    exec(QStringLiteral("insert into bookmarks (_id, parent, type) values (6, 1, 0)"));
    exec(QStringLiteral(
             "insert into bookmarks (_id, parent, type, title, url, visits) values (7, 1, 7, ?, 'u', 1)"),
        { QStringLiteral("ta\x01"
                         "b\x1f"
                         "c\tx")
            + QChar(0xFFFE) });
    exec(QStringLiteral("insert into bookmarks (_id, parent, type, title) values (8, 8, 1, 'loop')"));

    const QByteArray expected = doc(
        "<e t=\"d\" u=\"http://d/\" v=\"2\" i=\"0\" sc=\"0\" m=\"5\" ct=\"0\" at=\"0\" ut=\"0\" b=\"x\"  />"
        "<e t=\"a&amp;&lt;&gt;&apos;&quot;\" u=\"http://a/?x=1&amp;y=2\" v=\"4\" "
        + kLinkDefaults + " />" + "<f t=\"F\" " + kFolderDefaults + " >"
        + "<e t=\"four\" u=\"http://4/\" v=\"1\" " + kLinkDefaults + " />"
        + "<e t=\"five\" u=\"http://5/\" v=\"1\" " + kLinkDefaults + " />" + "<e t=\"\" u=\"\" v=\"0\" "
        + kLinkDefaults + " />" + "<e t=\"tabc\tx\" u=\"u\" v=\"1\" " + kLinkDefaults + " />" + "</f>");
    EXPECT_EQ(write(), expected);
}

TEST_F(SyncDocumentTest, ReadsElementsInDocumentOrderUnderTheirFolders)
{
    SynUtils::parseXMLDataToDB(doc("<f t=\"A\" ><e t=\"x\" u=\"y\" v=\"3\" /></f><e t=\"z\" u=\"w\" />"
                                   "<other><e t=\"in other\" u=\"o\" /></other><e u=\"no title\" /><f />"),
        db);
    EXPECT_EQ(rows(),
        (QStringList { "1 0 1 A <null> <null>", "2 1 0 x y 3", "3 0 0 z w 0", "4 0 0 in other o 0",
            "5 0 0 <null> no title 0", "6 0 1 <null> <null> <null>" }));
    // The rows without title or address go out again as empty texts, so the next upload works.
    EXPECT_TRUE(write().contains("<e t=\"\" u=\"no title\" v=\"0\" "));
}

TEST_F(SyncDocumentTest, KeepsReservedValuesAndSiblingOrderOverRoundTrips)
{
    const QByteArray downloaded = doc(
        "<f t=\"&amp; &lt; &gt; &apos; &quot;\" i=\"7\" sc=\"0\" ct=\"0\"  >"
        "<e t=\"z\" u=\"http://z/\" v=\"1\" i=\"0\" sc=\"0\" m=\"0\" ct=\"0\" at=\"0\" ut=\"0\" b=\"x\"  />"
        "<e t=\"a\" u=\"http://a/\" v=\"9\" "
        + kLinkDefaults + " />" + "</f>" + "<e t=\"m\" u=\"http://m/\" v=\"2\" " + kLinkDefaults + " />");
    SynUtils::parseXMLDataToDB(downloaded, db);
    auto set = db->executeQuery(QStringLiteral("select reserved from bookmarks where _id = 2"));
    ASSERT_TRUE(set && set->next());
    const QJsonObject link = QJsonDocument::fromJson(set->stringForColumnIndex(0).toUtf8()).object();
    set.reset();
    EXPECT_EQ(link.value(QStringLiteral("b")).toString(), QStringLiteral("x"));
    EXPECT_EQ(link.value(QStringLiteral("m")).toString(), QStringLiteral("0"));
    EXPECT_EQ(link.keys().size(), 7);

    // Upload what was downloaded, download that again: same bytes, same order.
    const QByteArray uploaded = write();
    EXPECT_EQ(uploaded, downloaded);
    ASSERT_TRUE(BookmarkDBUtils::clearAll(db));
    SynUtils::parseXMLDataToDB(uploaded, db);
    EXPECT_EQ(write(), downloaded);

    // A link added on the device goes out with every default.
    Bookmark added(QStringLiteral("new"), QStringLiteral("http://n/"));
    ASSERT_NE(BookmarkDBUtils::insertBookmarkInDBParentPositionDb(added, 0, 0, db), VLDatabaseBuilderFailed);
    EXPECT_TRUE(write().endsWith("<e t=\"new\" u=\"http://n/\" v=\"1\" " + kLinkDefaults + " />" + kTail));
}

TEST_F(SyncDocumentTest, DownloadReplacesTheTableOnlyWhenEverythingChecks)
{
    exec(QStringLiteral("insert into bookmarks (_id, parent, type, title, url, visits) values (1, 0, 0, "
                        "'old', 'http://old/', 1)"));
    const QByteArray good = doc("<e t=\"new\" u=\"http://new/\" v=\"1\" />");
    const QByteArray packed = SynUtils::compress(good);
    const QString digest = SynUtils::md5(good);
    QByteArray bomb(int(SynUtils::kMaximumDocumentLength) + 1, ' ');
    bomb.prepend(kHead);
    const QByteArray malformed = doc("<e t=\"x\" u=\"y\" /><f>");
    const QByteArray withEntities
        = "<?xml version=\"1.0\"?><!DOCTYPE v2fav [<!ENTITY x SYSTEM \"file:///etc/passwd\">"
          "<!ENTITY y \"yy\">]><v2fav><favorites><e t=\"&y;\" u=\"&x;\" /></favorites></v2fav>";
    struct Case {
        const char *name;
        QByteArray packed;
        QString digest;
    };
    const QList<Case> refused {
        { "wrong digest", packed, SynUtils::md5("other") },
        { "truncated stream", packed.left(packed.size() - 5), digest },
        { "not a zlib stream", good, digest },
        { "malformed", SynUtils::compress(malformed), SynUtils::md5(malformed) },
        { "type declaration", SynUtils::compress(withEntities), SynUtils::md5(withEntities) },
        { "bomb", SynUtils::compress(bomb), SynUtils::md5(bomb) },
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(SynUtils::applyDownload(queue, c.packed, c.digest));
        queue->inDatabase(
            [&](VLDatabase *) { EXPECT_EQ(rows(), QStringList { "1 0 0 old http://old/ 1" }); });
    }
    EXPECT_TRUE(SynUtils::applyDownload(queue, packed, digest.toUpper()));
    queue->inDatabase([&](VLDatabase *) { EXPECT_EQ(rows(), QStringList { "1 0 0 new http://new/ 1" }); });

    const auto upload = SynUtils::prepareUpload(queue);
    ASSERT_TRUE(upload.has_value());
    EXPECT_EQ(SynUtils::decompress(upload->packed),
        std::optional<QByteArray>(doc("<e t=\"new\" u=\"http://new/\" v=\"1\" " + kLinkDefaults + " />")));
    EXPECT_EQ(upload->md5, SynUtils::md5(*SynUtils::decompress(upload->packed)));
    EXPECT_EQ(upload->length, SynUtils::decompress(upload->packed)->size());
    EXPECT_EQ(upload->packedLength, upload->packed.size());
    EXPECT_EQ(upload->md5, upload->md5.toLower());
}

TEST_F(SyncDocumentTest, DigestPackingAndModifiedFlag)
{
    EXPECT_EQ(SynUtils::md5(QByteArray()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(SynUtils::md5("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_TRUE(SynUtils::compress(QByteArray()).isEmpty());
    const QByteArray packed = SynUtils::compress("hello");
    EXPECT_EQ(packed.left(2), QByteArray("\x78\x9c", 2)); // zlib header: 32 KiB window, default level

    EXPECT_FALSE(SynUtils::isBMModifiedForUser(QStringLiteral("7")));
    SynUtils::setBMModifiedForUser(QStringLiteral("7"));
    SynUtils::setBMModifiedForUser(QString());
    EXPECT_TRUE(SynUtils::isBMModifiedForUser(QStringLiteral("7")));
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(QStringLiteral("8")));
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(QString()));
    SynUtils::clearBMModifiedForUser(QStringLiteral("7"));
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(QStringLiteral("7")));
}

TEST_F(SyncDocumentTest, UpdateHookSetsTheFlagOfTheConnectionsUser)
{
    auto other = makeUserTestDatabase();
    auto guest = makeUserTestDatabase();
    SynUtils::installModifiedHookForUser(db, QStringLiteral("7"));
    SynUtils::installModifiedHookForUser(other.get(), QStringLiteral("8"));
    exec(QStringLiteral("insert into history (url) values ('http://h/')"));
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(QStringLiteral("7")));
    ASSERT_TRUE(guest->executeUpdate(QStringLiteral("insert into bookmarks (title, type) values ('g', 1)")));
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(QStringLiteral("7")));

    const char *changes[] = { "insert into bookmarks (_id, title, type) values (1, 'a', 1)",
        "update bookmarks set title = 'b' where _id = 1", "delete from bookmarks where _id = 1" };
    for (const char *change : changes) {
        SCOPED_TRACE(change);
        SynUtils::clearBMModifiedForUser(QStringLiteral("7"));
        exec(QString::fromLatin1(change));
        EXPECT_TRUE(SynUtils::isBMModifiedForUser(QStringLiteral("7")));
        EXPECT_FALSE(SynUtils::isBMModifiedForUser(QStringLiteral("8")));
    }
}

} // namespace
