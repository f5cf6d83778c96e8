/*
 * Exercises the on-disk account cache: users are written, looked up again by uid or user name, and
 * the property list behind them is inspected or damaged by hand. Writes pass through VLFileWriter,
 * so the tests flush before they look at the cache file's raw bytes, mode or inode. The cache key
 * comes from a setting, which the fixture fixes and some tests change on purpose. Entries that
 * cannot be used are expected to read as absent, as an empty optional.
 */
#include "core/Account/VLAccountCache.h"
#include "core/Library/AES/AES256.h"
#include "platform/VLFileWriter.h"
#include "platform/VLPropertyList.h"
#include "platform/VLServiceSettings.h"
#include "tests/support/VLCoreTestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class AccountCacheTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        // With a fixed key, cacheKey() has no need to make a random one; the last test clears this
        // setting to reach that path.
        VLServiceSettings::setOverride(QStringLiteral("accountCacheKey"), QStringLiteral("0123456789abcdef"));
    }

    // Builds a full record whose uid and name can be varied. The avatarFilePath stays unset, so
    // that a test can check that a null text comes back null.
    static VLUser sampleUser(qint64 uid = 1001, const QString &name = QStringLiteral("a+b@example.com"))
    {
        VLUser user;
        user.uid = uid;
        user.userName = name;
        user.password = QStringLiteral("secret1");
        user.nickName = QStringLiteral("Ann");
        user.key = QStringLiteral("k3y");
        user.vorAuth = QStringLiteral("t0ken");
        user.avatarUrl = QStringLiteral("https://127.0.0.1/a.jpg");
        user.regionDomain = QStringLiteral("com");
        user.grade = 3;
        // A negative figure shows that the sign survives storage.
        user.onlineTime = -7;
        // The largest signed 32-bit value; the archive reader must still take it, while it refuses
        // a figure of 1 << 40.
        user.point = 2147483647;
        user.status = 1;
        user.updateTime = 42;
        // Set to true so that reading the user back as not valid proves that the flag is not
        // restored from the cache.
        user.setValid(true);
        return user;
    }

    // Reads through VLPropertyList instead of opening the file. A root that is not a dictionary
    // gives an empty map here, because toMap() cannot convert it.
    static QVariantMap cacheFile() { return VLPropertyList::read(VLAccountCache::cacheFilePath()).toMap(); }

    // Keeps only the nine permission bits. A failed stat gives 0, so a missing file can never pass
    // for 0600 or 0700.
    static unsigned mode(const QString &path)
    {
        struct stat info { };
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
    }

    // Tells whether a file was replaced: a new file moved over the path has another inode, even if
    // its contents are the same. Gives 0 when stat fails.
    static ino_t inode(const QString &path)
    {
        struct stat info { };
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
    }
};

TEST_F(AccountCacheTest, StoresTheUserByOptionAndReadsItBackNotValid)
{
    struct Case {
        bool savePassword;
        QString expectedPassword;
    };
    // Both passes use the same home and uid, with the password saved first. The second write must
    // therefore also drop the password that the first one stored.
    for (const Case &c : { Case { true, QStringLiteral("secret1") }, Case { false, QString() } }) {
        SCOPED_TRACE(c.savePassword);
        VLAccountCache::writeUserDataToFile(sampleUser(), c.savePassword);
        const std::optional<VLUser> byName = VLAccountCache::userFromCacheWithUserName("a+b@example.com");
        ASSERT_TRUE(byName);
        const VLUser expected = sampleUser();
        EXPECT_EQ(byName->uid, expected.uid);
        EXPECT_EQ(byName->password, c.expectedPassword);
        // Qt treats a null and an empty QString as equal, so the null state needs its own
        // comparison.
        EXPECT_EQ(byName->password.isNull(), c.expectedPassword.isNull());
        EXPECT_EQ(byName->nickName, expected.nickName);
        EXPECT_EQ(byName->vorAuth, expected.vorAuth);
        EXPECT_TRUE(byName->avatarFilePath.isNull()); // nil stays nil
        EXPECT_EQ(byName->onlineTime, -7);
        EXPECT_EQ(byName->point, 2147483647);
        EXPECT_FALSE(byName->isValid());
        // This read comes before the flush, so the mapping is expected to be visible through
        // VLPropertyList right after the write.
        const QVariantMap file = cacheFile();
        EXPECT_EQ(file.value("mappings").toMap().value("a+b@example.com"), QVariant(qlonglong(1001)));
        // Encrypted: nothing of the user is readable in the file.
        ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
        QFile raw(VLAccountCache::cacheFilePath());
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        // Bites only in the first pass, since the second one stores no password; the token below
        // is stored in both.
        EXPECT_FALSE(bytes.contains("secret1"));
        EXPECT_FALSE(bytes.contains("t0ken"));
    }
    // An unknown uid or name must give an empty optional, not a default-made user.
    EXPECT_FALSE(VLAccountCache::userFromCacheWithUid(9));
    EXPECT_FALSE(VLAccountCache::userFromCacheWithUserName("nobody"));
}

TEST_F(AccountCacheTest, FolderAndFileArePrivate)
{
    VLAccountCache::writeUserDataToFile(sampleUser(), true);
    const QFileInfo folder(VLAccountCache::usersConfigurationPath());
    EXPECT_EQ(folder.fileName(), ".accounts");
    // The folder is checked without a flush, the file below only after one: until its write has
    // reached the disk, mode() might find no file and return 0.
    EXPECT_EQ(mode(folder.filePath()), 0700u);
    const QFileInfo file(VLAccountCache::cacheFilePath());
    EXPECT_EQ(file.fileName(), "accounts.plist");
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    EXPECT_EQ(mode(file.filePath()), 0600u);
}

TEST_F(AccountCacheTest, AnEntryUnderAnotherKeyOrDamagedReadsAsAbsent)
{
    VLAccountCache::writeUserDataToFile(sampleUser(), true);
    // The entry on disk stays encrypted under the first key. Reading it with the second must end
    // in "absent", not in a user made of garbage.
    VLServiceSettings::setOverride(QStringLiteral("accountCacheKey"), QStringLiteral("fedcba9876543210"));
    EXPECT_FALSE(VLAccountCache::userFromCacheWithUid(1001));

    // An archive of the wrong uid, and data that is not a multiple of the block size.
    QVariantMap file = cacheFile();
    // toMap() returns a copy, so the changed users have to be put back into the file map before it
    // is written.
    QVariantMap users = file.value("users").toMap();
    // Encrypted under the key now in force, so it decrypts and parses well. Only comparing the uid
    // inside, 77, with the entry's name, 1001, can reveal that it is wrong.
    users.insert("1001",
        *AES256::AES256EncryptWithKey(
            VLAccountCache::archiveUser(sampleUser(77)), VLAccountCache::cacheKey()));
    // Five bytes, while AES works on blocks of 16.
    users.insert("1002", QByteArray("short"));
    file.insert("users", users);
    ASSERT_TRUE(VLPropertyList::write(file, VLAccountCache::cacheFilePath()));
    EXPECT_FALSE(VLAccountCache::userFromCacheWithUid(1001));
    EXPECT_FALSE(VLAccountCache::userFromCacheWithUid(1002));
    // The next write of the user replaces its entry.
    VLAccountCache::writeUserDataToFile(sampleUser(), true);
    EXPECT_TRUE(VLAccountCache::userFromCacheWithUid(1001));
}

TEST_F(AccountCacheTest, ArchiveReaderTakesOnlyTheFourteenKeysWithTheirTypes)
{
    const auto xml = [](const QVariantMap &map) { return VLPropertyList::toXml(map); };
    // Three of the keys are enough, so a missing optional key is no error. Each bad case below
    // changes one thing in this map, which leaves a single possible cause for its refusal.
    const QVariantMap good { { "uid", qlonglong(5) }, { "userName", "x" }, { "grade", qlonglong(1) } };
    ASSERT_TRUE(VLAccountCache::unarchiveUser(xml(good)));
    struct Case {
        const char *name;
        QByteArray archive;
    };
    QVariantMap noUid = good;
    noUid.remove("uid");
    QVariantMap textUid = good;
    textUid.insert("uid", "../x");
    QVariantMap numberAsText = good;
    numberAsText.insert("userName", qlonglong(3));
    QVariantMap hugeFigure = good;
    // 1 << 40 is 1099511627776: it fits the qlonglong in the list but not a 32-bit figure, and
    // must be refused, not cut down.
    hugeFigure.insert("point", qlonglong(1) << 40);
    QVariantMap realFigure = good;
    realFigure.insert("grade", 1.5);
    QVariantMap extraKey = good;
    extraKey.insert("isValid", true);
    const Case cases[] = {
        { "not XML", "garbage" },
        { "an array", VLPropertyList::toXml(QVariantList { 1 }) },
        { "no uid", xml(noUid) },
        { "uid as text", xml(textUid) },
        { "a number where text belongs", xml(numberAsText) },
        { "a figure beyond 32 bits", xml(hugeFigure) },
        { "a real figure", xml(realFigure) },
        { "an unknown key", xml(extraKey) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(VLAccountCache::unarchiveUser(c.archive));
    }
    // Round trip of the full record.
    const std::optional<VLUser> back
        = VLAccountCache::unarchiveUser(VLAccountCache::archiveUser(sampleUser()));
    ASSERT_TRUE(back);
    // Comparing the two archives covers all archived fields at once. VLUser::isEqual would not do,
    // as it looks at the uid alone.
    EXPECT_EQ(VLAccountCache::archiveUser(*back), VLAccountCache::archiveUser(sampleUser()));
}

TEST_F(AccountCacheTest, AutoLoginIsSetOnceAndWithdrawnBySignOutWhichKeepsTheUser)
{
    VLAccountCache::writeAutoLoginUserToFile(VLUser()); // no file, no uid: nothing happens
    EXPECT_FALSE(QFileInfo::exists(VLAccountCache::cacheFilePath()));

    const VLUser user = sampleUser();
    VLAccountCache::writeUserDataToFile(user, true);
    VLAccountCache::writeAutoLoginUserToFile(user);
    EXPECT_EQ(VLAccountCache::autoLoginUid(), 1001);
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    // Taken after a flush, so the number belongs to the finished file. The second flush below then
    // gives any unwanted rewrite time to show up as a new inode.
    const ino_t written = inode(VLAccountCache::cacheFilePath());
    VLAccountCache::writeAutoLoginUserToFile(user); // already the automatic sign-in: not rewritten
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    EXPECT_EQ(inode(VLAccountCache::cacheFilePath()), written);

    // This user has uid 5 but the same user name as the stored one, so the automatic sign-in must
    // be matched by uid and not by name.
    VLAccountCache::forgetSignedOutUser(sampleUser(5), false); // another user: autoLogin stays
    EXPECT_EQ(VLAccountCache::autoLoginUid(), 1001);
    VLAccountCache::forgetSignedOutUser(user, false);
    EXPECT_FALSE(VLAccountCache::autoLoginUid());
    EXPECT_TRUE(VLAccountCache::userFromCacheWithUserName(user.userName));

    // The sign-out above withdrew the automatic sign-in, so it is set again. With true as the
    // second argument, the sign-out must also remove the user's entry.
    VLAccountCache::writeAutoLoginUserToFile(user);
    VLAccountCache::forgetSignedOutUser(user, true);
    EXPECT_FALSE(VLAccountCache::autoLoginUid());
    EXPECT_FALSE(VLAccountCache::userFromCacheWithUserName(user.userName));
    EXPECT_FALSE(VLAccountCache::userFromCacheWithUid(1001));
}

TEST_F(AccountCacheTest, AnUnreadableCacheIsMovedAsideNotOverwritten)
{
    struct Case {
        const char *name;
        QByteArray contents;
    };
    // Each case breaks the expected shape at another depth, from the whole text down to one value
    // inside mappings. A single wrong part is enough to make the whole cache count as unreadable.
    const Case cases[] = {
        { "not a property list", "not xml at all" },
        { "an array", VLPropertyList::toXml(QVariantList { 1, 2 }) },
        { "users not a dictionary", VLPropertyList::toXml(QVariantMap { { "users", "x" } }) },
        { "autoLogin as text", VLPropertyList::toXml(QVariantMap { { "autoLogin", "1001" } }) },
        { "a mapping to text",
            VLPropertyList::toXml(QVariantMap { { "mappings", QVariantMap { { "n", "1" } } } }) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The last case's cache reaches the disk before the file is replaced by hand.
        ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
        // Removing the folder also removes the file set aside by the previous case, so the count
        // of one below concerns this case alone.
        QDir(VLAccountCache::usersConfigurationPath()).removeRecursively();
        QDir().mkpath(VLAccountCache::usersConfigurationPath());
        QFile file(VLAccountCache::cacheFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.contents);
        // Closing writes out QFile's buffer, so the cache meets the full contents in the calls
        // below.
        file.close();

        EXPECT_FALSE(VLAccountCache::userFromCacheWithUid(1001));
        EXPECT_FALSE(VLAccountCache::autoLoginUid());
        VLAccountCache::writeUserDataToFile(sampleUser(), true);
        EXPECT_TRUE(VLAccountCache::userFromCacheWithUid(1001));
        const QStringList aside
            = QDir(VLAccountCache::usersConfigurationPath()).entryList({ "accounts.plist.unreadable-*" });
        // Two lookups and a write have met the bad file by now, yet it may be set aside only once.
        ASSERT_EQ(aside.size(), 1);
        QFile kept(VLAccountCache::usersConfigurationPath() + "/" + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The old contents must survive byte for byte, so that nothing is lost when a new cache
        // takes the file's place.
        EXPECT_EQ(kept.readAll(), c.contents);
    }
}

TEST_F(AccountCacheTest, AnEmptyKeySettingGetsARandomKeyMadeOnce)
{
    // An invalid QVariant makes the setting read as empty, which the next line confirms before the
    // key is asked for.
    VLServiceSettings::setOverride(QStringLiteral("accountCacheKey"), QVariant());
    ASSERT_TRUE(VLServiceSettings::stringValue("accountCacheKey").isEmpty());
    const QString key = VLAccountCache::cacheKey();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(key).hasMatch()) << "a 16-hex key text";
    // The new key must be stored in the setting: if each call made another one, entries written
    // earlier could no longer be decrypted.
    EXPECT_EQ(VLServiceSettings::stringValue("accountCacheKey"), key);
    EXPECT_EQ(VLAccountCache::cacheKey(), key);
    VLAccountCache::writeUserDataToFile(sampleUser(), true);
    EXPECT_TRUE(VLAccountCache::userFromCacheWithUid(1001));
}

} // namespace
