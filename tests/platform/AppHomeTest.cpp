// Private files in the home: written whole or not at all, readable to the user alone.
#include "platform/VLAppHome.h"
#include "tests/support/VLFileSizeLimit.h"
#include "tests/support/VLTestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST(AppHomeTest, APrivateFileIsWrittenWholeWithModeSixHundred)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.xml"));
    // Even a permissive umask gives no one else a look at the contents.
    const mode_t umaskBefore = ::umask(0);
    const bool written = VLAppHome::writePrivateFile(path, "<first/>");
    ::umask(umaskBefore);
    ASSERT_TRUE(written);
    EXPECT_EQ(VLTestFiles::readFile(path), QByteArray("<first/>"));
    EXPECT_EQ(VLTestFiles::unixMode(path), 0600);

    // A file an older release left readable to all is replaced by a private one.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ASSERT_TRUE(VLAppHome::writePrivateFile(path, QByteArray()));
    EXPECT_EQ(VLTestFiles::readFile(path), QByteArray());
    EXPECT_EQ(VLTestFiles::unixMode(path), 0600);
    EXPECT_EQ(filesIn(dir.path()), QStringList { QStringLiteral("config.xml") });
}

TEST(AppHomeTest, AFailedPrivateWriteLeavesTheOldFileAndNoTemporaryFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.xml"));
    ASSERT_TRUE(VLAppHome::writePrivateFile(path, "<old/>"));

    // The disk fills halfway through the new contents, or has no room for even a few bytes: a
    // writer that buffers them learns of it only at its close.
    const struct {
        const char *name;
        rlim_t room;
        QByteArray contents;
    } fullDisks[] = {
        { "halfway", 64, QByteArray(64 * 1024, 'n') },
        { "no room for a few bytes", 0, QByteArray("<new/>") },
    };
    for (const auto &full : fullDisks) {
        SCOPED_TRACE(full.name);
        QString error;
        bool diskFull = false;
        bool written = true;
        {
            VLFileSizeLimit limit(full.room);
            ASSERT_TRUE(limit.applied());
            written = VLAppHome::writePrivateFile(path, full.contents, &error, &diskFull);
        }
        EXPECT_FALSE(written);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(diskFull);
        EXPECT_EQ(VLTestFiles::readFile(path), QByteArray("<old/>"));
        EXPECT_EQ(filesIn(dir.path()), QStringList { QStringLiteral("config.xml") });
    }

    // Neither a missing folder nor a folder in the file's place is written.
    const QString missingFolder = dir.filePath(QStringLiteral("missing/config.xml"));
    EXPECT_FALSE(VLAppHome::writePrivateFile(missingFolder, "<new/>"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    EXPECT_FALSE(VLAppHome::writePrivateFile(dir.filePath(QStringLiteral("folder")), "<new/>"));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("folder"))).isDir());
    EXPECT_TRUE(filesIn(dir.filePath(QStringLiteral("folder"))).isEmpty());
    EXPECT_EQ(filesIn(dir.path()), (QStringList { QStringLiteral("config.xml"), QStringLiteral("folder") }));
}

// The home's folders are made private, an existing one tightened too; a folder the user replaced
// by a link (Documents on another disk, say) is used through the link, and neither the link nor
// what it points at changes.
TEST(AppHomeTest, FoldersArePrivateButALinkedFolderIsUsedAsItIs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Library")));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(home + QStringLiteral("/Library")).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(shared, home + QStringLiteral("/Documents")));
    const QString previousHome = VLAppHome::rootForTesting();
    VLAppHome::setRootForTesting(home);

    const struct {
        const char *name;
        QString (*path)();
        QString expected;
        int mode;
    } cases[] = {
        { "linked Documents", &VLAppHome::documentsPath, home + QStringLiteral("/Documents"), 0755 },
        { "existing Library", &VLAppHome::libraryPath, home + QStringLiteral("/Library"), 0700 },
        { "new tmp", &VLAppHome::temporaryPath, home + QStringLiteral("/tmp"), 0700 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.path(), c.expected);
        EXPECT_TRUE(QFileInfo(c.expected).isDir());
        EXPECT_EQ(VLTestFiles::unixMode(c.expected), c.mode);
    }
    EXPECT_EQ(QFileInfo(home + QStringLiteral("/Documents")).symLinkTarget(), shared);
    EXPECT_EQ(VLTestFiles::unixMode(home), 0700);
    // The folder behind the link is where the files go.
    EXPECT_TRUE(VLAppHome::writePrivateFile(VLAppHome::documentsPath() + QStringLiteral("/a.txt"), "a"));
    EXPECT_EQ(VLTestFiles::readFile(shared + QStringLiteral("/a.txt")), QByteArray("a"));

    VLAppHome::setRootForTesting(previousHome);
}

} // namespace
