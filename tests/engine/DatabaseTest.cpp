/*
 * Runs the engine's SQLite files, opened under a key, through the classes that own them and checks
 * both the results and what is left on disk. A test writes through one object and then reads
 * through a second one, or after clean(), so that what it sees comes from the file and not from
 * memory. Meta writes gather in a batch that commitMeta ends, while a token or a snapshot is there
 * for a later object as soon as its call returns 0. WriteLock and failStatement make writes fail
 * on purpose. The remaining tests cover damaged snapshot blobs, files under another key, links in
 * a file's place and permission bits.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "App/CAppManager.h"
#include "DB/CKeyedDB.h"
#include "DB/CUserDBOPeration.h"
#include "DB/DBOperation.h"
#include "TempDir.h"
#include "Utils/GlobalLogger.h"

namespace {

// Gives only the permission bits. The struct starts zeroed and the result of stat is not looked
// at, so a missing path gives 0 and fails the comparison with 0600 or 0700.
mode_t modeOf(const std::string &path)
{
    struct stat st { };
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// A second connection that holds the file's write lock, so the owner's next write fails busy.
class WriteLock {
public:
    // Uses EXPECT, not ASSERT: a fatal assertion returns from its function, which a constructor
    // does not allow.
    WriteLock(const std::string &path, const std::string &key)
    {
        EXPECT_EQ(CKeyedDB::open(path, key, &m_db), SQLITE_OK);
        // EXCLUSIVE takes the lock at once; a plain BEGIN would take none until the first
        // statement needed it, and the owner's write would then succeed.
        EXPECT_EQ(CKeyedDB::exec(m_db, "BEGIN EXCLUSIVE"), SQLITE_OK);
    }
    // Gives the lock up at the end of the block, so that the owner's write right after the block
    // can succeed.
    ~WriteLock()
    {
        CKeyedDB::rollback(m_db);
        CKeyedDB::close(m_db);
    }

private:
    sqlite3 *m_db = nullptr;
};

// Each digest field gets its own fill value, so a mixed-up column shows: fill 7 gives fh 7, hhash
// 8, sig 9 and the segment digests 10. The last fill must follow prepare, since it covers the list
// at the length it has by then.
RegFileMeta metaOf(uint64_t size, unsigned char fill)
{
    RegFileMeta meta;
    meta.prepare(size);
    meta.mtime = 1234567;
    memset(meta.fh, fill, 32);
    memset(meta.hhash, fill + 1, 32);
    memset(meta.sig, fill + 2, 32);
    std::fill(meta.block_hashes.begin(), meta.block_hashes.end(), fill + 3);
    return meta;
}

TEST(ConfDB, TokenRoundTripInPrivateFiles)
{
    TempDir dir;
    const std::string work = dir / "work";
    CAppManager manager(work, "1001", "{}", "1001", "5");
    EXPECT_EQ(modeOf(work), 0700u);
    EXPECT_FALSE(manager.getToken());
    // The explicit length 6 keeps the zero byte inside the token; built from the literal alone,
    // the string would end at "tok".
    ASSERT_EQ(manager.setToken(std::string("tok\0en", 6)), 0);
    EXPECT_EQ(modeOf(work + "/1001_conf.db"), 0600u);

    // The first manager still exists here, so the second can know the token only from the file.
    CAppManager again(work, "1001", "{}", "1001", "5");
    ASSERT_TRUE(again.getToken());
    EXPECT_EQ(again.Token(), std::string("tok\0en", 6));
}

TEST(ConfDB, TokenLargerThanTheBufferIsLeftAlone)
{
    TempDir dir;
    CUserDBOPeration db(dir.path(), "u");
    const unsigned char token[] = "0123456789";
    ASSERT_EQ(db.setToken("desc", token, 10), 0);
    std::string des;
    // Ten bytes do not fit into four. The call still returns 0 and fills des, but the length stays
    // at the 4 passed in and the 'x' bytes stay as they were, so 0 alone does not mean that a
    // token was copied.
    unsigned char buffer[4] = { 'x', 'x', 'x', 'x' };
    unsigned int length = 4;
    EXPECT_EQ(db.getToken(des, buffer, length), 0);
    EXPECT_EQ(des, "desc");
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(buffer[0], 'x');
}

TEST(ConfDB, FileUnderAnotherKeyIsRecreatedEmpty)
{
    TempDir dir;
    {
        // The block ends before the copy because only the main file is copied, and SQLite moves a
        // write-ahead log back into that file when the last connection closes.
        CUserDBOPeration alice(dir.path(), "alice");
        const unsigned char token[] = "secret";
        ASSERT_EQ(alice.setToken("alice", token, 6), 0);
    }
    std::filesystem::copy_file(dir / "alice_conf.db", dir / "bob_conf.db");
    CUserDBOPeration bob(dir.path(), "bob");
    std::string des;
    unsigned char buffer[16];
    unsigned int length = sizeof buffer;
    // The foreign file causes no error: the read succeeds on a new database, and length 0 says
    // that it holds no token.
    ASSERT_EQ(bob.getToken(des, buffer, length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(des, "");
}

// A write that fails must not leave its transaction open: the next one would then fail to begin.
TEST(ConfDB, FailedWriteRollsBack)
{
    TempDir dir;
    CUserDBOPeration db(dir.path(), "u");
    // Opened before the lock is taken, so that the failure falls on the write and not on opening
    // the file.
    ASSERT_EQ(db.openConfDB(), 0);
    const unsigned char token[] = "t1";
    {
        WriteLock lock(db.path(), "u");
        EXPECT_NE(db.setToken("d", token, 2), 0);
    }
    EXPECT_EQ(db.setToken("d", token, 2), 0);
    std::string des;
    unsigned char buffer[8];
    unsigned int length = sizeof buffer;
    EXPECT_EQ(db.getToken(des, buffer, length), 0);
    EXPECT_EQ(length, 2u);
}

class AppDB : public ::testing::Test {
protected:
    // Must stay declared before db: members are built in order, and db's initializer uses dir. On
    // the way out db is destroyed first, while the folder still exists.
    TempDir dir;
    std::unique_ptr<DBOperation> db { new DBOperation(dir / "disk", "1001", "disk") };
};

TEST_F(AppDB, MetaRoundTripAndMalformedRow)
{
    // Two full segments of 4194304 bytes and one byte more, so the record has three segments, the
    // last nearly empty.
    const RegFileMeta stored = metaOf(2 * 4194304 + 1, 7);
    ASSERT_EQ(db->setMeta("a/b.bin", stored), 0);
    RegFileMeta read;
    ASSERT_EQ(db->getMeta("a/b.bin", read), 0);
    EXPECT_EQ(read.size, stored.size);
    EXPECT_EQ(read.mtime, stored.mtime);
    EXPECT_EQ(read.block_hashes, stored.block_hashes);
    EXPECT_EQ(memcmp(read.sig, stored.sig, 32), 0);
    // The two failures differ: -3 says there is no such row, -4 that the row is there but
    // malformed.
    EXPECT_EQ(db->getMeta("other", read), -3);

    RegFileMeta wrongList = metaOf(4194304 * 3, 1);
    // A size of three segments needs 3 * 32 = 96 digest bytes, and only 32 are left. setMeta
    // stores the row as given; the mismatch is found on reading.
    wrongList.block_hashes.resize(32);
    ASSERT_EQ(db->setMeta("bad", wrongList), 0);
    EXPECT_EQ(db->getMeta("bad", read), -4);
    EXPECT_EQ(modeOf(db->metaPath()), 0600u);
    EXPECT_EQ(modeOf(dir / "disk"), 0700u);
}

TEST_F(AppDB, DeleteAfterAndPagingFollowByteOrder)
{
    // In byte order, capitals come before small letters and a prefix before its extensions: A, a,
    // a/b, b, c.
    for (const char *path : { "A", "a", "a/b", "b", "c" })
        ASSERT_EQ(db->setMeta(path, metaOf(10, 3)), 0);
    ASSERT_EQ(db->commitMeta(), 0);

    std::map<std::string, std::unique_ptr<RegFileMeta>> page;
    ASSERT_EQ(db->enumMeta(nullptr, 2, page), 0);
    EXPECT_EQ(page.size(), 2u);
    EXPECT_TRUE(page.count("A") && page.count("a"));
    page.clear();
    const std::string start = "a/b";
    // The start path itself is left out, so passing the last path of one page gives the next page
    // with no entry repeated.
    ASSERT_EQ(db->enumMeta(&start, 10, page), 0);
    EXPECT_EQ(page.size(), 2u);
    EXPECT_TRUE(page.count("b") && page.count("c"));

    // The bound is exclusive here too: "a" stays, while "a/b", "b" and "c" go.
    ASSERT_EQ(db->delMetaAfter("a"), 0);
    page.clear();
    ASSERT_EQ(db->enumMeta(nullptr, 10, page), 0);
    EXPECT_EQ(page.size(), 2u);
    EXPECT_TRUE(page.count("A") && page.count("a"));
}

TEST_F(AppDB, FailedMetaWriteRollsBackTheBatch)
{
    ASSERT_EQ(db->openMetaDB(), 0);
    {
        // The key is the user id followed by the app name, as given to the fixture's DBOperation.
        WriteLock lock(db->metaPath(), "1001disk");
        EXPECT_EQ(db->setMeta("x", metaOf(10, 1)), -3);
    }
    ASSERT_EQ(db->setMeta("y", metaOf(10, 2)), 0);
    ASSERT_EQ(db->commitMeta(), 0);
    // A new object sees only what was committed. The old one could also show rows of a batch that
    // is still open.
    db.reset(new DBOperation(dir / "disk", "1001", "disk"));
    RegFileMeta read;
    EXPECT_EQ(db->getMeta("x", read), -3);
    EXPECT_EQ(db->getMeta("y", read), 0);
}

TEST_F(AppDB, UncommittedBatchIsDroppedOnClose)
{
    ASSERT_EQ(db->setMeta("x", metaOf(10, 1)), 0);
    RegFileMeta read;
    // The connection that wrote the row sees it before any commit; clean() then drops the
    // connection, and the open batch goes with it.
    EXPECT_EQ(db->getMeta("x", read), 0);
    db->clean();
    EXPECT_EQ(db->getMeta("x", read), -3);
}

// The values are chosen to show a field cut short or reordered: the size does not fit into 32
// bits, and the eight bytes of rev_time all differ. The folder node leaves its hash and revision
// at their defaults.
SnapshotMap sampleNodes()
{
    SnapshotMap nodes;
    SnapshotNode file;
    file.meta.size = 5000000000ULL;
    file.meta.mtime = 1700000000;
    file.meta.flags = FileBasicMeta::RegularFile;
    memset(file.hash, 0xab, 32);
    file.revision = 42;
    file.state = SnapshotNode::InStep | SnapshotNode::Present;
    file.rev_time = 0x1122334455667788ULL;
    nodes["docs/a.txt"] = file;
    SnapshotNode dir;
    dir.meta.flags = FileBasicMeta::Directory;
    dir.state = SnapshotNode::Present;
    nodes["docs"] = dir;
    return nodes;
}

// Compares the saved records, not the fields, so it covers just what save writes. With equal
// sizes, looking up every path of a in b is enough; no second pass from b to a is needed.
bool sameNodes(const SnapshotMap &a, const SnapshotMap &b)
{
    if (a.size() != b.size())
        return false;
    for (const auto &entry : a) {
        const auto it = b.find(entry.first);
        if (it == b.end())
            return false;
        unsigned char left[SnapshotNode::kRecordSize];
        unsigned char right[SnapshotNode::kRecordSize];
        entry.second.save(left);
        it->second.save(right);
        if (memcmp(left, right, sizeof left) != 0)
            return false;
    }
    return true;
}

TEST_F(AppDB, SnapshotBlobRoundTrip)
{
    SnapshotData none;
    EXPECT_EQ(db->getSnapshot(none, "disk", 0), -3);
    SnapshotData stored;
    stored.pack(17, sampleNodes());
    // A head of 4 bytes, then for each of the two nodes 4 bytes, its record and its path. The
    // closing 4 and 10 are the lengths of "docs" and "docs/a.txt".
    ASSERT_EQ(stored.data.size(), 4 + 2 * (4 + SnapshotNode::kRecordSize) + 4 + 10);
    ASSERT_EQ(db->setSnapshot(stored, "disk", 0), 0);

    db.reset(new DBOperation(dir / "disk", "1001", "disk"));
    SnapshotData read;
    ASSERT_EQ(db->getSnapshot(read, "disk", 0), 0);
    uint32_t header = 0;
    SnapshotMap nodes;
    ASSERT_TRUE(read.unpack(header, nodes));
    EXPECT_EQ(header, 17u);
    EXPECT_TRUE(sameNodes(nodes, sampleNodes()));
    // The last argument picks the map, 1 for local and 0 for server. Only 0 was stored, so 1 still
    // finds nothing.
    EXPECT_EQ(db->getSnapshot(read, "disk", 1), -3);
}

// Both maps of a save go in one commit: a write that fails at any of its statements (the begin,
// either map, the commit) keeps neither map of it, and the save before stays whole.
TEST_F(AppDB, BothMapsOfASaveAreKeptTogetherOrNotAtAll)
{
    SnapshotData oldLocal, oldServer;
    oldLocal.pack(0, sampleNodes());
    oldServer.pack(5, sampleNodes());
    ASSERT_EQ(db->setSnapshots(oldLocal, oldServer, "disk"), 0);
    SnapshotData newLocal, newServer;
    // The new maps are empty and the old ones are not, so a half-kept save could not pass for the
    // old one.
    newLocal.pack(0, SnapshotMap());
    newServer.pack(9, SnapshotMap());
    for (long failing = 1; failing <= 4; ++failing) {
        SCOPED_TRACE(failing);
        CKeyedDB::failStatement(failing);
        EXPECT_NE(db->setSnapshots(newLocal, newServer, "disk"), 0);
        // Switched off before the reads below, which run statements of their own.
        CKeyedDB::failStatement(0);
        for (const int localFlag : { 1, 0 }) {
            SnapshotData read;
            ASSERT_EQ(db->getSnapshot(read, "disk", localFlag), 0);
            EXPECT_EQ(read.data, (localFlag ? oldLocal : oldServer).data);
        }
    }
    // The same object saves normally after four failures, so none of them left a transaction open.
    ASSERT_EQ(db->setSnapshots(newLocal, newServer, "disk"), 0);
    db.reset(new DBOperation(dir / "disk", "1001", "disk"));
    SnapshotData read;
    ASSERT_EQ(db->getSnapshot(read, "disk", 1), 0);
    EXPECT_EQ(read.data, newLocal.data);
    ASSERT_EQ(db->getSnapshot(read, "disk", 0), 0);
    EXPECT_EQ(read.data, newServer.data);
}

TEST(SnapshotBlob, DamagedBlobsAreRefused)
{
    SnapshotData good;
    good.pack(3, sampleNodes());
    uint32_t header = 0;
    SnapshotMap nodes;

    SnapshotData tampered = good;
    // The hash is not made again here, so it no longer fits the bytes.
    tampered.data[10] ^= 1;
    EXPECT_FALSE(tampered.unpack(header, nodes));
    EXPECT_TRUE(nodes.empty());

    SnapshotData wrongFormat = good;
    // The bytes are intact; a different rev is enough for a refusal.
    wrongFormat.rev = 2;
    EXPECT_FALSE(wrongFormat.unpack(header, nodes));

    // Damaged, then re-hashed: only the bounds checks stand between the reader and the bytes.
    const size_t cuts[] = { 2, 6, 4 + 4 + 4, good.data.size() - 1 };
    // The cuts fall inside the head (2), inside the first node's length (6), four bytes after that
    // length (12), and one byte before the end.
    for (size_t cut : cuts) {
        SnapshotData truncated = good;
        truncated.data.resize(cut);
        truncated.generate();
        EXPECT_FALSE(truncated.unpack(header, nodes)) << cut;
    }
    SnapshotData hugeLength = good;
    // The first node's length follows the 4-byte head. Setting its outer bytes makes it far larger
    // than the whole blob.
    hugeLength.data[4] = 0xff;
    hugeLength.data[7] = 0x7f;
    hugeLength.generate();
    EXPECT_FALSE(hugeLength.unpack(header, nodes));
    SnapshotData trailing = good;
    // One byte after the last node is refused too: the nodes must use up the blob exactly.
    trailing.data.push_back(0);
    trailing.generate();
    EXPECT_FALSE(trailing.unpack(header, nodes));

    // A map without nodes is valid, and its blob is the head alone.
    SnapshotData empty;
    empty.pack(0, SnapshotMap());
    EXPECT_EQ(empty.data.size(), 4u);
    EXPECT_TRUE(empty.unpack(header, nodes));
    EXPECT_TRUE(nodes.empty());
}

TEST(AppDBKeys, SnapshotFileOfAnotherUserIsRecreated)
{
    TempDir dir;
    {
        DBOperation alice(dir / "disk", "alice", "disk");
        SnapshotData data;
        data.pack(1, sampleNodes());
        ASSERT_EQ(alice.setSnapshot(data, "disk", 0), 0);
    }
    std::filesystem::copy_file(dir / "disk/alice_sp.db", dir / "disk/bob_sp.db");
    DBOperation bob(dir / "disk", "bob", "disk");
    SnapshotData read;
    // As with the conf file, another user's key gives a new, empty database, so the answer is "no
    // snapshot" and not an open error.
    EXPECT_EQ(bob.getSnapshot(read, "disk", 0), -3);
}

// A commit of the engine's three files waits for no sync of the disk (which takes seconds beside
// other programs' writes): each keeps a write-ahead log synced only when it is copied back, and
// its log is private like the file. A discarded file takes its log along, so that the fresh file
// never reads a stale one.
TEST(EngineFiles, CommitsGoToALogThatNoCommitSyncsAndLeaveWithTheFile)
{
    TempDir dir;
    // conf and app stay alive to the end of the test. SQLite removes a log when the last
    // connection to its file closes, and the loop below checks the logs' permissions.
    CUserDBOPeration conf(dir.path(), "u");
    const unsigned char token[] = "t1";
    ASSERT_EQ(conf.setToken("d", token, 2), 0);
    DBOperation app(dir / "disk", "1001", "disk");
    ASSERT_EQ(app.setMeta("a", metaOf(10, 1)), 0);
    ASSERT_EQ(app.commitMeta(), 0);
    SnapshotData data;
    data.pack(1, sampleNodes());
    ASSERT_EQ(app.setSnapshot(data, "disk", 0), 0);

    const struct {
        std::string path;
        std::string key;
    } files[] = { { conf.path(), "u" }, { app.metaPath(), "1001disk" }, { app.snapshotPath(), "1001disk" } };
    for (const auto &file : files) {
        SCOPED_TRACE(file.path);
        sqlite3 *db = nullptr;
        ASSERT_EQ(CKeyedDB::open(file.path, file.key, &db), SQLITE_OK);
        // Gives the first column of the first row as text, or an empty string if the statement
        // fails, so that a failure shows in the comparison. The statement is finalized before the
        // return, as an unfinalized one would keep the connection from closing.
        const auto pragma = [&](const char *sql) {
            std::string value;
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                value = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
            return value;
        };
        EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
        // The journal mode is stored in the file, but synchronous belongs to each connection, so
        // this shows what CKeyedDB::open sets.
        EXPECT_EQ(pragma("PRAGMA synchronous"), "1") << "NORMAL: no sync at a commit in the log";
        EXPECT_EQ(modeOf(file.path + "-wal"), 0600u);
        CKeyedDB::close(db);
    }

    // A log as a killed run leaves it, beside a file that is discarded.
    const std::string path = dir / "other.db";
    sqlite3 *db = nullptr;
    ASSERT_EQ(CKeyedDB::open(path, "k", &db), SQLITE_OK);
    ASSERT_EQ(CKeyedDB::exec(db, "CREATE TABLE t (x)"), SQLITE_OK);
    ASSERT_TRUE(std::filesystem::exists(path + "-wal"));
    // The connection is still open on purpose: closing it first would let SQLite remove the log
    // itself, and the checks below would prove nothing about discard.
    CKeyedDB::discard(path);
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
    CKeyedDB::close(db);
}

} // namespace

// The database files, the log file, the folders that hold them and an app's new root are this
// user's alone: a link in a file's place is refused, never followed, and existing work and data
// folders are made private.
TEST(PrivateFiles, LinksAreRefusedAndFoldersMadePrivate)
{
    TempDir dir;
    const std::string victim = dir / "victim";
    std::ofstream(victim) << "not a database";
    ASSERT_EQ(mkdir((dir / "data").c_str(), 0755), 0);
    ASSERT_EQ(symlink(victim.c_str(), (dir / "data/1001_sp.db").c_str()), 0);
    DBOperation db(dir / "data", "1001", "disk");
    EXPECT_NE(db.openSnapshotDB(), 0);
    // Read back to show that the refused open did not write through the link.
    std::ifstream in(victim);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "not a database");

    // A folder, a pipe: not a regular file, refused as well.
    ASSERT_EQ(mkdir((dir / "data/1001_cache_1.db").c_str(), 0700), 0);
    EXPECT_NE(db.openMetaDB(), 0);

    const std::string log = dir / "trace.log";
    ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0);
    EXPECT_EQ(GlobalLogger::instance()->set_log_file(4, log.c_str()), -1);
    const std::string fresh = dir / "fresh.log";
    // With this mask a file created with the usual 0666 would come out as 0644, so 0600 can only
    // come from the logger. The old mask is put back before the checks.
    const mode_t mask = umask(022);
    ASSERT_EQ(GlobalLogger::instance()->set_log_file(4, fresh.c_str()), 0);
    umask(mask);
    EXPECT_EQ(modeOf(fresh), 0600u);
    // The logger is shared by the whole process, so it must not keep writing to a file in this
    // test's folder.
    GlobalLogger::instance()->set_log_file(4, "/dev/null");

    // Existing work and data folders become private when a user and an app use them.
    const std::string workFolder = dir / "work";
    ASSERT_EQ(mkdir(workFolder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((workFolder + "/disk").c_str(), 0755), 0);
    CAppManager manager(workFolder, "1001", "{}", "d", "5");
    EXPECT_EQ(modeOf(workFolder), 0700u);
    // A root the engine makes for an app (the tab records' folder inside the work folder, say) is
    // private too, folders on the way included.
    const std::string root = dir / "roots/tabdir";
    // The attribute holds a pointer into root, so root must outlive it.
    SAppAtrribute attribute = { root.c_str(), false, false, VL_CS_NOTIFY_NONE, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr };
    const mode_t rootMask = umask(022);
    ASSERT_NE(manager.InitApp("disk", attribute), nullptr);
    umask(rootMask);
    EXPECT_EQ(modeOf(workFolder + "/disk"), 0700u);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(dir / "roots"), 0700u);
}

// A stored size that disagrees with its segment digests, or is past any real size, is a malformed
// row: nothing is allocated from it.
TEST_F(AppDB, RowWithAnImpossibleSizeIsMalformed)
{
    ASSERT_EQ(db->setMeta("big", metaOf(10, 3)), 0);
    // Ends the batch, whose open transaction would otherwise make the update through the second
    // connection fail as busy.
    ASSERT_EQ(db->commitMeta(), 0);
    sqlite3 *raw = nullptr;
    ASSERT_EQ(CKeyedDB::open(db->metaPath(), "1001disk", &raw), SQLITE_OK);
    // The largest integer SQLite can store, while the row's digest list is still that of a
    // ten-byte file.
    ASSERT_EQ(
        CKeyedDB::exec(raw, "UPDATE meta SET size = 9223372036854775807 WHERE path = 'big'"), SQLITE_OK);
    CKeyedDB::close(raw);
    db->clean();
    RegFileMeta read;
    EXPECT_EQ(db->getMeta("big", read), -4);
}
