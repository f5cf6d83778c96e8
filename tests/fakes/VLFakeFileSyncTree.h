#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>

// One entry of an app's tree as the file-sync service holds it.
struct VLFakeFileSyncEntry {
    bool isDir = false;
    QByteArray fh; // 32 raw bytes: the SHA-256 of a file's content; for a folder what its committer sent
    quint64 size = 0;
    quint64 mtime = 0; // seconds
    quint32 rn = 0; // the revision that last changed the entry
    quint64 revTime = 0; // service time of that revision, seconds since 1970

    bool operator==(const VLFakeFileSyncEntry &o) const
    {
        return isDir == o.isDir && fh == o.fh && size == o.size && mtime == o.mtime && rn == o.rn
            && revTime == o.revTime;
    }
    bool operator!=(const VLFakeFileSyncEntry &o) const { return !(*this == o); }
};

// One change in an app's revision log.
struct VLFakeFileSyncRevision {
    enum Op { Added = 0, Deleted = 1, Modified = 2 };

    quint32 rn = 0;
    QByteArray path; // inner path, UTF-8
    int op = Added;
    VLFakeFileSyncEntry entry; // the entry after the change; for a deletion, as it was before
    QJsonObject raw; // when not empty, sent exactly as a test wrote it

    // The revision-log entry on the wire: every member a JSON string.
    QJsonObject toJson() const;
};

// The state of one app on the service: its tree of present entries and its revision log. Every
// change appends one revision with the next number (from 1). Paths are independent keys: a file
// needs no entry for its parent folder, and only explicit folder commits create folder entries.
//
// Not thread-safe: the service that owns it guards it.
class VLFakeFileSyncTree {
public:
    const QMap<QByteArray, VLFakeFileSyncEntry> &entries() const { return m_entries; }
    const VLFakeFileSyncEntry *find(const QByteArray &path) const;
    // Paths strictly below dir, deepest (in reverse path order) first.
    QList<QByteArray> below(const QByteArray &dir) const;

    // Adds or replaces the entry at path; its rn and revTime are set here. The revision is "added"
    // when nothing was at path, else "modified".
    VLFakeFileSyncRevision put(const QByteArray &path, VLFakeFileSyncEntry entry);
    // Removes the entry at path (which must exist).
    VLFakeFileSyncRevision remove(const QByteArray &path);
    // Appends an entry sent exactly as given; its "rn" member is set to the next revision unless
    // the object has one. With inSnapshot it is also listed among the snapshot's items.
    VLFakeFileSyncRevision appendRaw(QJsonObject raw, bool inSnapshot);

    quint32 latestRevision() const { return m_next - 1; }
    // Revisions numbered n or higher, oldest first, at most max of them.
    QList<VLFakeFileSyncRevision> revisionsFrom(quint32 n, int max) const;
    // False when revisions that a reader starting at n still needs have been dropped.
    bool reachesBackTo(quint32 n) const;
    // Drops the revisions below oldestKept (never beyond the next revision to come).
    void setHorizon(quint32 oldestKept);
    quint32 horizon() const { return m_horizon; }
    const QList<VLFakeFileSyncRevision> &log() const { return m_log; }

    // The snapshot's items: every present entry as an added revision, then the raw items.
    QList<QJsonObject> snapshotItems() const;

    bool snapshotAvailable = true;

private:
    VLFakeFileSyncRevision append(VLFakeFileSyncRevision revision);

    QMap<QByteArray, VLFakeFileSyncEntry> m_entries;
    QList<VLFakeFileSyncRevision> m_log; // ascending rn, from m_horizon on
    QList<QJsonObject> m_rawItems;
    quint32 m_next = 1;
    quint32 m_horizon = 1;
};
