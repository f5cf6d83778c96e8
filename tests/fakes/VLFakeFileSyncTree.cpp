/*
 * Keeps two views of the same changes in step: a map of present entries and a numbered log. Every
 * change builds a revision and passes it to append, where the number is taken and the log grows. A
 * reader catches up through revisionsFrom while reachesBackTo holds for its position; once
 * setHorizon has dropped what it needs, snapshotItems gives the present state instead.
 */
#include "tests/fakes/VLFakeFileSyncTree.h"

#include <QDateTime>

#include <algorithm>

QJsonObject VLFakeFileSyncRevision::toJson() const
{
    if (!raw.isEmpty())
        return raw;
    QJsonObject o;
    o.insert(QStringLiteral("rn"), QString::number(rn));
    o.insert(QStringLiteral("path"), QString::fromLatin1(path.toBase64()));
    o.insert(QStringLiteral("op"), QString::number(op));
    o.insert(QStringLiteral("fh"), QString::fromLatin1(entry.fh.toBase64()));
    o.insert(QStringLiteral("ft"), entry.isDir ? QStringLiteral("1") : QStringLiteral("0"));
    o.insert(QStringLiteral("mt"), QString::number(entry.mtime));
    o.insert(QStringLiteral("rev_time"), QString::number(entry.revTime));
    o.insert(QStringLiteral("size"), QString::number(entry.size));
    return o;
}

const VLFakeFileSyncEntry *VLFakeFileSyncTree::find(const QByteArray &path) const
{
    const auto it = m_entries.constFind(path);
    return it == m_entries.constEnd() ? nullptr : &it.value();
}

QList<QByteArray> VLFakeFileSyncTree::below(const QByteArray &dir) const
{
    // The slash keeps out dir itself and siblings: for "a", "a/b" and "a/b/c" match, "ab" does
    // not. Sorted keys put the matches in one run, and prepending makes children precede their
    // folder.
    const QByteArray prefix = dir + '/';
    QList<QByteArray> out;
    for (auto it = m_entries.lowerBound(prefix); it != m_entries.constEnd() && it.key().startsWith(prefix);
         ++it)
        out.prepend(it.key());
    return out;
}

VLFakeFileSyncRevision VLFakeFileSyncTree::put(const QByteArray &path, VLFakeFileSyncEntry entry)
{
    VLFakeFileSyncRevision r;
    r.path = path;
    // Must be decided before the insert, which would make each path look present.
    r.op = m_entries.contains(path) ? VLFakeFileSyncRevision::Modified : VLFakeFileSyncRevision::Added;
    // The number append will give this revision, so entry and log agree.
    entry.rn = m_next;
    entry.revTime = quint64(QDateTime::currentSecsSinceEpoch());
    m_entries.insert(path, entry);
    r.entry = entry;
    return append(r);
}

VLFakeFileSyncRevision VLFakeFileSyncTree::remove(const QByteArray &path)
{
    VLFakeFileSyncRevision r;
    r.path = path;
    r.op = VLFakeFileSyncRevision::Deleted;
    r.entry = m_entries.take(path);
    // The old content stays, but number and time become those of the deletion.
    r.entry.rn = m_next;
    r.entry.revTime = quint64(QDateTime::currentSecsSinceEpoch());
    return append(r);
}

VLFakeFileSyncRevision VLFakeFileSyncTree::appendRaw(QJsonObject raw, bool inSnapshot)
{
    if (!raw.contains(QStringLiteral("rn")))
        raw.insert(QStringLiteral("rn"), QString::number(m_next));
    VLFakeFileSyncRevision r;
    r.raw = raw;
    // Decoded for readers of the log only; toJson sends raw untouched. The entry map is not
    // changed.
    r.path = QByteArray::fromBase64(raw.value(QStringLiteral("path")).toString().toLatin1());
    if (inSnapshot)
        m_rawItems.append(raw);
    return append(r);
}

VLFakeFileSyncRevision VLFakeFileSyncTree::append(VLFakeFileSyncRevision revision)
{
    revision.rn = m_next++;
    m_log.append(revision);
    return revision;
}

QList<VLFakeFileSyncRevision> VLFakeFileSyncTree::revisionsFrom(quint32 n, int max) const
{
    // Binary search works because append numbers the log in ascending order.
    auto it = std::lower_bound(
        m_log.cbegin(), m_log.cend(), n, [](const VLFakeFileSyncRevision &r, quint32 v) { return r.rn < v; });
    QList<VLFakeFileSyncRevision> out;
    for (; it != m_log.cend() && out.size() < max; ++it)
        out.append(*it);
    return out;
}

bool VLFakeFileSyncTree::reachesBackTo(quint32 n) const
{
    // Revisions 1 .. m_horizon - 1 are gone; a reader starting at n needs those numbered n or more.
    return std::max<quint32>(n, 1) >= m_horizon;
}

void VLFakeFileSyncTree::setHorizon(quint32 oldestKept)
{
    // The horizon only moves forward and stops at m_next: with m_next 4, asking for 10 gives 4 and
    // empties the log.
    m_horizon = std::max(m_horizon, std::min(oldestKept, m_next));
    while (!m_log.isEmpty() && m_log.first().rn < m_horizon)
        m_log.removeFirst();
}

QList<QJsonObject> VLFakeFileSyncTree::snapshotItems() const
{
    QList<QJsonObject> items;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        // op keeps its default, Added, even for entries modified since.
        VLFakeFileSyncRevision r;
        r.rn = it->rn;
        r.path = it.key();
        r.entry = *it;
        items.append(r.toJson());
    }
    return items + m_rawItems;
}
