/*
 * Looks a setting up in two layers: the dictionary stored under one user default comes first, then
 * a property list that is read once and kept for the process. Writes touch only the first layer,
 * so removing an entry there brings the built-in value back into view. Each write replaces the
 * whole dictionary, which is why writers hold a mutex; value() doesn't take it.
 */
#include "platform/VLServiceSettings.h"

#include "platform/VLBundle.h"
#include "platform/VLUserDefaults.h"

#include <QLoggingCategory>
#include <QVariantMap>

#include <mutex>

namespace {

Q_LOGGING_CATEGORY(lcServiceSettings, "vl.platform.servicesettings")

const QString kOverridesKey = QStringLiteral("ServiceSettings");

const QVariantMap &defaults()
{
    static const QVariantMap values
        = VLBundle::propertyListResource(QStringLiteral("ServiceSettings")).toMap();
    return values;
}

// Serialises the read-modify-write of the overrides dictionary.
std::mutex &overridesMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

QVariant VLServiceSettings::value(const QString &key)
{
    const QVariantMap overrides = VLUserDefaults::standardUserDefaults().dictionaryForKey(kOverridesKey);
    const auto overridden = overrides.constFind(key);
    // Only the key's presence counts, so an override holding an empty string still hides the
    // built-in value.
    if (overridden != overrides.cend())
        return *overridden;
    const auto builtIn = defaults().constFind(key);
    if (builtIn != defaults().cend())
        return *builtIn;
    qCWarning(lcServiceSettings) << "unknown service setting" << key;
    return {};
}

QString VLServiceSettings::stringValue(const QString &key)
{
    const QVariant result = value(key);
    // The type is checked, not converted: a stored number 5 reads as empty text, not "5".
    return result.metaType().id() == QMetaType::QString ? result.toString() : QString();
}

void VLServiceSettings::setOverride(const QString &key, const QVariant &value)
{
    std::lock_guard<std::mutex> lock(overridesMutex());
    VLUserDefaults &userDefaults = VLUserDefaults::standardUserDefaults();
    QVariantMap overrides = userDefaults.dictionaryForKey(kOverridesKey);
    if (value.isValid())
        overrides.insert(key, value);
    else
        overrides.remove(key);
    userDefaults.setObjectForKey(overrides.isEmpty() ? QVariant() : QVariant(overrides), kOverridesKey);
}
