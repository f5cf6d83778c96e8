/*
 * Answers reads from two maps in memory, stored values before registered ones, and passes changes
 * to stored values on to a background property list writer. The typed getters fetch a copy through
 * objectForKey(), which holds the mutex only for the lookup, and convert it by the type it has. A
 * set value is normalized, compared with the old one and written only if it differs. Methods
 * ending in Locked expect the caller to hold m_mutex, which is not recursive, so they must not
 * call the public methods.
 */
#include "platform/VLUserDefaults.h"

#include "platform/VLAppHome.h"
#include "platform/VLBundle.h"
#include "platform/VLFileSaveNotice.h"
#include "platform/VLNumber.h"
#include "platform/VLPropertyList.h"
#include "platform/VLVariant.h"

#include <QLoggingCategory>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcDefaults, "vl.platform.defaults")

const char kFallbackIdentifier[] = "com.vorlane.browser.tablet";

// The mutex guards both fields below. The current pointer owns nothing: it points into the list,
// and is null before the first use and after a reset.
struct SharedStore {
    std::mutex mutex;
    VLUserDefaults *current = nullptr;
    // Dropped stores stay alive (and reachable) until exit, so that a reference taken before a
    // reset never dangles.
    std::vector<std::unique_ptr<VLUserDefaults>> all;
};

SharedStore &sharedStore()
{
    // Allocated and never deleted, so no static destructor can take the mutex or a store away from
    // code that still runs during exit.
    static auto *store = new SharedStore;
    return *store;
}

QString fileName()
{
    QString identifier
        = VLBundle::objectForInfoDictionaryKey(QStringLiteral("CFBundleIdentifier")).toString().trimmed();
    // The identifier must be a single plain path component: a slash would lead into another folder
    // and a leading dot would hide the file, so "a/b" and ".a" both give way to the fallback.
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/'))
        || identifier.startsWith(QLatin1Char('.')))
        identifier = QLatin1String(kFallbackIdentifier);
    return identifier + QStringLiteral(".plist");
}

// The whole trimmed text must be a number: " 2.5 " gives 2.5, while "12abc" and blank text give 0.
double numberFromText(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

} // namespace

VLUserDefaults::VLUserDefaults(QString path)
    : m_path(std::move(path))
{
    m_stored = VLPropertyList::readKeptDictionary(m_path);
}

VLUserDefaults &VLUserDefaults::standardUserDefaults()
{
    SharedStore &store = sharedStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    if (!store.current) {
        store.all.emplace_back(
            new VLUserDefaults(VLAppHome::preferencesPath() + QLatin1Char('/') + fileName()));
        store.current = store.all.back().get();
    }
    return *store.current;
}

void VLUserDefaults::resetStandardUserDefaults()
{
    SharedStore &store = sharedStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    // Locks are taken in this order, the shared one and then the store's own; taking them the
    // other way round elsewhere could deadlock.
    if (store.current)
        store.current->detach();
    store.current = nullptr;
}

void VLUserDefaults::detach()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_detached = true;
}

QVariant VLUserDefaults::valueLocked(const QString &key) const
{
    const auto stored = m_stored.constFind(key);
    // Presence decides, not the value: a stored false still hides a registered true.
    if (stored != m_stored.cend())
        return *stored;
    return m_registered.value(key);
}

QVariant VLUserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return valueLocked(key);
}

QString VLUserDefaults::stringForKey(const QString &key) const
{
    return VLPropertyList::scalarText(objectForKey(key));
}

QStringList VLUserDefaults::stringArrayForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList();
    if (value.metaType().id() != QMetaType::QVariantList)
        return {};
    QStringList result;
    for (const QVariant &element : value.toList()) {
        // One element of another type empties the whole answer: ("a", 1) gives no strings, not
        // just "a".
        if (element.metaType().id() != QMetaType::QString)
            return {};
        result.append(element.toString());
    }
    return result;
}

bool VLUserDefaults::boolForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        return numberFromText(text) != 0.0;
    }
    return doubleForKey(key) != 0.0;
}

qlonglong VLUserDefaults::integerForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // Integers skip the double, which is exact only up to 2^53: 9007199254740993 would come back
    // as 9007199254740992.
    if (VLVariant::isInteger(value))
        return value.toLongLong();
    return VLSaturatingInteger(doubleForKey(key));
}

double VLUserDefaults::doubleForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.metaType().id() == QMetaType::QString)
        return numberFromText(value.toString());
    return VLVariant::isNumber(value) ? value.toDouble() : 0.0;
}

QVariantMap VLUserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    return value.metaType().id() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

bool VLUserDefaults::storeChanged(const QVariant &value, const QString &key)
{
    const QVariant normalized = VLPropertyList::normalized(value);
    if (!normalized.isValid()) {
        qCWarning(lcDefaults) << "refused a value that a property list cannot carry for key" << key;
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto old = m_stored.constFind(key);
    // The types are compared too, because QVariant finds an integer 1 equal to a real 1.0 and the
    // change of type would be lost.
    if (old != m_stored.cend() && old->metaType() == normalized.metaType() && *old == normalized)
        return false;
    m_stored.insert(key, normalized);
    return true;
}

void VLUserDefaults::setObjectForKey(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    // The lock is free between the two calls, but synchronize() hands over the whole map, so a
    // change another thread makes in between is written as well.
    if (storeChanged(value, key))
        synchronize();
}

void VLUserDefaults::removeObjectForKey(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removing an absent key causes no write. Once a stored value is gone, the registered one
    // shows through again.
    if (m_stored.remove(key) > 0)
        writeLocked();
}

void VLUserDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Held in memory only, so anything may be registered; values a property list carries take its
    // types, like stored ones.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        const QVariant normalized = VLPropertyList::normalized(it.value());
        m_registered.insert(it.key(), normalized.isValid() ? normalized : it.value());
    }
}

bool VLUserDefaults::synchronize()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return writeLocked();
}

bool VLUserDefaults::writeLocked()
{
    // A dropped store keeps its old path, so writing from it could overwrite what its successor
    // saved in the same file.
    if (m_detached)
        return false;
    // Handed over under the lock, so the file writer gets the states in the order they were made.
    // A write the disk refuses (full, say) is told to the person.
    if (VLPropertyList::writeInBackground(
            m_stored, m_path, VLFileSaveNotice::onFailure(VLFileSaveNotice::What::Settings)))
        return true;
    qCWarning(lcDefaults) << "could not write the user defaults:" << m_path;
    return false;
}
