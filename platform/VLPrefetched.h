#pragma once

#include "platform/VLDispatch.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

// Values read on the background pool ahead of their first use, by name, and kept for the
// process's life (resources that never change). Made once, as a static. Any thread.
template <typename T> class VLPrefetched {
public:
    // Reads each name with read() on the background pool; a result isNull() tells is not kept.
    void prefetch(const QStringList &names, std::function<T(const QString &)> read)
    {
        VLDispatch::globalAsync([this, names, read = std::move(read)] {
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
};
