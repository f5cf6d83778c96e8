/*
 * Builds the key of a pending request and keeps the task in its app's table under it; the key is
 * computed anew on each call, so type, name and file path must not change between addCloudTask()
 * and remove().
 */
#include "core/CloudApp/CloudTask.h"

namespace {

const char *const kKindWords[] = {
    "cloud_task_put_data",
    "cloud_task_get_data",
    "cloud_task_put_file",
    "cloud_task_get_file",
    "cloud_task_del_file",
    "cloud_task_del_dir",
};

} // namespace

QString CloudTask::cloudTaskIdentifier() const
{
    // Guards the index below: the words stand in the order of the Type values, and a new task's
    // type is -1.
    if (m_type < PutData || m_type > DeleteDirectory)
        return QString();
    const QString &subject = m_type == PutFile ? m_filePath : m_name;
    if (subject.isNull())
        return QString();
    return subject + QLatin1Char('_') + QLatin1String(kKindWords[m_type]);
}

void CloudTask::addCloudTask()
{
    const QString key = cloudTaskIdentifier();
    if (m_cache && !key.isNull())
        m_cache->insert(key, shared_from_this());
}

void CloudTask::remove()
{
    const QString key = cloudTaskIdentifier();
    if (!m_cache || key.isNull())
        return;
    const auto it = m_cache->constFind(key);
    // The table may hold the last reference, so erasing can destroy this task; no member may be
    // touched afterwards.
    if (it != m_cache->constEnd() && it->get() == this)
        m_cache->erase(it);
}
