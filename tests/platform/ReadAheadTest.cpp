/*
 * Checks how VLReadAhead picks files worth loading early and how it then brings them into memory.
 * The choosing tests feed it made-up input, a memory map listing or small folder trees, and
 * compare the exact list and order that come back. The reading test works on real files: evict()
 * pushes their pages out, VLReadAhead::read() runs, and residentPages() asks the kernel what came
 * in. That test is skipped where the file system does not let pages go.
 */
#include "platform/VLReadAhead.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Creates the parent folders as well, so tests can lay out a tree by naming its files. A failed
// ASSERT ends just this helper, not the test that called it; the ASSERT macros also require it to
// return void.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

// How many of the file's pages are in memory now.
qint64 residentPages(const QString &path)
{
    // Returns -1 for any failure, which keeps "could not tell" apart from 0 pages. An empty file
    // ends there too, since mmap refuses a length of zero.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // Mapping a file does not read it, so the measurement does not disturb what it measures. The
    // mapping stays valid after the descriptor is closed.
    void *mapping = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED)
        return -1;
    const long page = ::sysconf(_SC_PAGESIZE);
    // One byte per page, rounded up so that a partly filled last page counts: with 4096-byte
    // pages, 32 pages and 100 bytes give 33 entries.
    std::vector<unsigned char> resident(size_t((size + page - 1) / page));
    qint64 count = -1;
    if (::mincore(mapping, size_t(size), resident.data()) == 0) {
        count = 0;
        // Only the lowest bit of each byte says whether the page is resident; the others have no
        // defined meaning.
        for (unsigned char flag : resident)
            count += flag & 1;
    }
    ::munmap(mapping, size_t(size));
    return count;
}

// Writes the file through to the disk and asks the system to drop its pages; whether it did is
// for the caller to check (a file system in memory keeps them).
void evict(const QString &path)
{
    // The order below matters: the advice to drop pages leaves dirty ones in place, so the data
    // has to reach the disk first. A length of 0 in the advice means up to the end of the file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

} // namespace

TEST(ReadAhead, TheMappingsListedGiveTheFilesMappedForReadingOnlyEachOnce)
{
    // A file counts once it has a private mapping that is readable and not writable. The browser
    // is listed once for its two such rows, its writable row adding nothing, while the file mapped
    // just for writing is left out. Also passed over are rows without a path, names in brackets,
    // the shared mappings, deleted files and the line that does not parse. The double space in a
    // folder name has to survive, so the path cannot be rebuilt from split words.
    const QByteArray maps
        = "55d0c0a00000-55d0c0a40000 r--p 00000000 fd:01 1311 /opt/vl/vlbrowser\n"
          "55d0c0a40000-55d0c0b40000 r-xp 00040000 fd:01 1311 /opt/vl/vlbrowser\n"
          "55d0c0c40000-55d0c0c50000 rw-p 00140000 fd:01 1311 /opt/vl/vlbrowser\n"
          "55d0c2e7d000-55d0c3a1e000 rw-p 00000000 00:00 0 [heap]\n"
          "7f1c00000000-7f1c00021000 rw-p 00000000 00:00 0 \n"
          "7f1c10000000-7f1c10800000 r--p 00000000 fd:01 2201 /usr/lib/x86_64-linux-gnu/libicudata.so.72.1\n"
          "7f1c10800000-7f1c10900000 r-xp 00000000 fd:01 2202 /usr/lib/x86_64-linux-gnu/libQt6Core.so.6.4.2\n"
          "7f1c10900000-7f1c10910000 rw-p 00100000 fd:01 2202 /usr/lib/x86_64-linux-gnu/libQt6Core.so.6.4.2\n"
          "7f1c20000000-7f1c20008000 rw-s 00000000 fd:01 3301 /home/a/.local/share/vl/user.db-shm\n"
          "7f1c21000000-7f1c21100000 r--s 00000000 00:01 7 /dev/shm/.org.engine.X1\n"
          "7f1c22000000-7f1c22100000 r--p 00000000 fd:01 4401 "
          "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n"
          "7f1c23000000-7f1c23100000 r--p 00000000 fd:01 4402 /tmp/old library.so (deleted)\n"
          "7f1c24000000-7f1c24100000 r--p 00000000 00:05 4403 /memfd:engine (deleted)\n"
          "7f1c25000000-7f1c25100000 r--p 00000000 fd:01 4404 /opt/with  two spaces/lib.so\n"
          "7f1c26000000-7f1c26100000 rw-p 00000000 fd:01 4405 /opt/only-writable.dat\n"
          "7ffd6b5f1000-7ffd6b5f5000 r--p 00000000 00:00 0 [vvar]\n"
          "7ffd6b5f5000-7ffd6b5f7000 r-xp 00000000 00:00 0 [vdso]\n"
          "not a mapping line\n";
    // The order is that of first appearance in the listing, and it is part of the check.
    EXPECT_EQ(VLReadAhead::mappedFiles(maps),
        (QStringList { QStringLiteral("/opt/vl/vlbrowser"),
            QStringLiteral("/usr/lib/x86_64-linux-gnu/libicudata.so.72.1"),
            QStringLiteral("/usr/lib/x86_64-linux-gnu/libQt6Core.so.6.4.2"),
            QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
            QStringLiteral("/opt/with  two spaces/lib.so") }));
    EXPECT_TRUE(VLReadAhead::mappedFiles(QByteArray()).isEmpty());
}

TEST(ReadAhead, AFontInUseBringsTheOtherFontsOfItsFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString regular = folder.filePath(QStringLiteral("family/Sans.ttf"));
    const QString bold = folder.filePath(QStringLiteral("family/Sans-Bold.ttf"));
    // The upper-case ending checks that font files are recognised whatever the case of their
    // extension.
    const QString collection = folder.filePath(QStringLiteral("family/Sans-CJK.TTC"));
    writeFile(regular, "r");
    writeFile(bold, "b");
    writeFile(collection, "c");
    writeFile(folder.filePath(QStringLiteral("family/README")), "not a font");
    writeFile(folder.filePath(QStringLiteral("other/Serif.ttf")), "s");
    const QString library = folder.filePath(QStringLiteral("lib/libx.so"));
    writeFile(library, "x");

    // Only the siblings come back: the font passed in is left out, as are the README beside it and
    // the font in another folder. The library has no font ending, so its folder is not searched.
    EXPECT_EQ(VLReadAhead::fontFamilyFiles({ library, regular }), (QStringList { bold, collection }));
    EXPECT_TRUE(VLReadAhead::fontFamilyFiles({ library }).isEmpty());
}

TEST(ReadAhead, ThePointerThemeIsFoundAsTheCursorLibraryFindsItInheritancesIncluded)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Passed to the call as the home folder, so the ~ in XCURSOR_PATH leads here and the real home
    // of whoever runs the test plays no part.
    const QString home = folder.filePath(QStringLiteral("home"));
    const QString system = folder.filePath(QStringLiteral("system"));
    // "default" in the home inherits two themes; the second inherits the first back (a loop).
    writeFile(home + QStringLiteral("/.icons/default/index.theme"),
        "[Icon Theme]\nName=Default\nInherits = Soft ,Hard;\n");
    // This theme has no index.theme; its cursors folder alone is enough for it to be found.
    writeFile(system + QStringLiteral("/Soft/cursors/left_ptr"), QByteArray(300, 'a'));
    writeFile(system + QStringLiteral("/Soft/cursors/pointer"), QByteArray(300, 'p'));
    writeFile(system + QStringLiteral("/Hard/index.theme"), "[Icon Theme]\nInherits=default\n");
    writeFile(system + QStringLiteral("/Hard/cursors/xterm"), QByteArray(300, 'x'));
    writeFile(system + QStringLiteral("/Unused/cursors/watch"), QByteArray(300, 'w'));

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XCURSOR_PATH"), QStringLiteral("~/.icons:") + system);
    // With no XCURSOR_THEME set, the search starts at "default". Its index comes first, then the
    // themes it inherits in the order named, each with its own index ahead of its cursors. Spaces
    // and the closing semicolon in the Inherits line are tolerated, and the way back from Hard to
    // default ends without listing anything twice. Unused is inherited by none, so it is absent.
    EXPECT_EQ(VLReadAhead::cursorThemeFiles(environment, home),
        (QStringList { home + QStringLiteral("/.icons/default/index.theme"),
            system + QStringLiteral("/Soft/cursors/left_ptr"),
            system + QStringLiteral("/Soft/cursors/pointer"), system + QStringLiteral("/Hard/index.theme"),
            system + QStringLiteral("/Hard/cursors/xterm") }));

    environment.insert(QStringLiteral("XCURSOR_THEME"), QStringLiteral("Unused"));
    EXPECT_EQ(VLReadAhead::cursorThemeFiles(environment, home),
        (QStringList { system + QStringLiteral("/Unused/cursors/watch") }));
    // A name that would leave the search folders is no theme.
    environment.insert(QStringLiteral("XCURSOR_THEME"), QStringLiteral("../system/Soft"));
    // Joined to the system folder, this name would reach the existing Soft theme, so the empty
    // result comes from refusing the name and not from a missing folder.
    EXPECT_TRUE(VLReadAhead::cursorThemeFiles(environment, home).isEmpty());
}

TEST(ReadAhead, OnlyWhatIsNotInMemoryIsReadWithinTheBudgetUntilStopped)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // File sizes are given in pages of the running system, so the expected counts hold whatever
    // its page size.
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    const QString first = folder.filePath(QStringLiteral("first.so"));
    const QString second = folder.filePath(QStringLiteral("second.so"));
    const QString empty = folder.filePath(QStringLiteral("empty.so"));
    writeFile(first, QByteArray(int(64 * page), 'f'));
    writeFile(second, QByteArray(int(32 * page) + 100, 's'));
    writeFile(empty, QByteArray());
    // The folder, the missing file and the empty file stand between the two real ones, so reaching
    // the second shows that none of them ends the run.
    const QStringList files { first, folder.path(), folder.filePath(QStringLiteral("missing.so")), empty,
        second };

    evict(first);
    evict(second);
    // A -1 from residentPages() skips the test as well, since without a known starting point the
    // counts below would mean nothing.
    if (residentPages(first) != 0 || residentPages(second) != 0)
        GTEST_SKIP() << "the file system here keeps files in memory; nothing to read ahead";

    // Everything, once: the folder and the missing file are passed over.
    VLReadAhead::Result result = VLReadAhead::read(files, qint64(1) << 30);
    // The empty file is listed although it adds no bytes. The bytes are 64 + 32 pages plus the 100
    // extra, and those 100 take up a 33rd page of the second file.
    EXPECT_EQ(result.files, (QStringList { first, empty, second }));
    EXPECT_EQ(result.bytesRead, 96 * page + 100);
    EXPECT_EQ(residentPages(first), 64);
    EXPECT_EQ(residentPages(second), 33);
    // In memory now: nothing to read again.
    result = VLReadAhead::read(files, qint64(1) << 30);
    EXPECT_EQ(result.bytesRead, 0);

    // The budget ends the reading in the middle of a file; stop() before the next file.
    evict(first);
    evict(second);
    // The first file alone has 64 pages, so a budget of 16 runs out inside it. It is still listed
    // although read in part, and the second file must stay untouched.
    result = VLReadAhead::read(files, 16 * page);
    EXPECT_EQ(result.bytesRead, 16 * page);
    EXPECT_EQ(result.files, (QStringList { first }));
    EXPECT_LT(residentPages(second), 1);
    int asked = 0;
    // Says no when first asked and yes from then on. How often it is asked within one file is left
    // open, so either no file or just the first may be listed. The second was evicted above and
    // not read since, so its 0 pages show that the stop came before it.
    result = VLReadAhead::read(files, qint64(1) << 30, [&] { return ++asked > 1; });
    EXPECT_TRUE(result.files.isEmpty() || result.files == (QStringList { first }));
    EXPECT_EQ(residentPages(second), 0);
}
