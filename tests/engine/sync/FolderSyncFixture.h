// What the folder sync tests share: the local tree and the service's tree of an app as a user
// compares them (the same paths, folders as folders, files with the same content), the folder sync
// tool as a process of its own (a device), and a fixture with the app "disk" open.
#pragma once

#include <QCryptographicHash>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Command/SyncCommands.h"
#include "sync/SyncFixture.h"

typedef std::map<std::string, std::string> Tree; // path -> "dir" or the content's SHA-256 in hex

inline Tree localTree(const std::string &root)
{
    Tree tree;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            break;
        const std::string path = std::filesystem::relative(it->path(), root, error).string();
        if (path.compare(0, 3, ".cs") == 0) {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory()) {
            tree[path] = "dir";
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        const QByteArray data = QByteArray::fromStdString(
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        tree[path] = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString();
    }
    return tree;
}

inline Tree serviceTree(const VLFakeFileSyncService &fake, const char *user, const char *app)
{
    Tree tree;
    const auto entries = fake.tree(user, app);
    for (auto it = entries.begin(); it != entries.end(); ++it)
        tree[it.key().toStdString()] = it.value().isDir ? "dir" : it.value().fh.toHex().toStdString();
    return tree;
}

inline std::string hexOf(const std::string &content)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

inline bool writeFile(const std::string &path, const std::string &data)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << data;
    return bool(out);
}

// The folder sync tool as a process of its own (a device), stopped cleanly as it goes.
class SyncTool : public ChildProcess {
public:
    SyncTool(const std::string &service, const std::string &root, const std::string &output = std::string())
        : ChildProcess({ VL_FOLDER_SYNC_TOOL, "--service", service, "--user", "u1:key-1", "--app", "disk",
                           "--root", root, "--interval", "1" },
            output)
    { }
    ~SyncTool() { terminate(); }
};

class FolderSync : public EngineSync {
protected:
    bool converged(const std::string &root) { return localTree(root) == serviceTree(fake, kUser, "disk"); }
    // Signs in and opens "disk" with a log read every second; its root.
    std::string openDisk()
    {
        EXPECT_EQ(login(), 0);
        EXPECT_EQ(openApp("disk", VL_CS_NOTIFY_NONE), 0);
        EXPECT_EQ(vlcs_app_rev_interval(kUser, "disk", 1), 0);
        return rootOf("disk");
    }
    // After a change sync must not act on: waits until the fake has served `cycles` more log
    // requests, so that the cycles before the last have ended in a comparison and rescans and
    // retries have had their turn in between. Counting what sync did, not time, a loaded machine
    // gets as far as an idle one. (Sync need not come to rest: a root that is away keeps it busy.)
    bool letSyncRun(int cycles = 3)
    {
        using Resource = VLFakeFileSyncService::Resource;
        const int before = fake.counters(Resource::RevisionLog).requests;
        return log.waitFor([&] { return fake.counters(Resource::RevisionLog).requests >= before + cycles; });
    }
};
