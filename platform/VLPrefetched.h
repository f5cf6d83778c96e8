#pragma once

#include "platform/VLWorker.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

// Values read on a worker of the shared pool ahead of their first use, by name, and kept for the
// process's life (resources that never change). Made once, as a static. A read not started at the
// quit is dropped: the value is read where it is needed, if it still is. Any thread.
template <typename T> class VLPrefetched {
public:
    explicit VLPrefetched(const QString &name)
        : m_worker({ name, VLWorker::Runner::Pool, VLWorker::AtQuit::Drop })
    { }

    // Reads each name with read() on the worker; a result isNull() tells is not kept.
    void prefetch(const QStringList &names, std::function<T(const QString &)> read)
    {
        m_worker.post([this, names, read = std::move(read)] {
            for (const QString &name : names) {
                T value = read(name);
                if (value.isNull())
                    continue;
                const std::lock_guard<std::mutex> guard(m_lock);
                m_values.insert(name, std::move(value));
            }
        });
    }

    std::optional<T> find(const QString &name) const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_values.constFind(name);
        if (found == m_values.cend())
            return std::nullopt;
        return *found;
    }

private:
    mutable std::mutex m_lock;
    QHash<QString, T> m_values;
    // Last: it goes first, while what its reads fill is still there.
    VLWorker m_worker;
};
