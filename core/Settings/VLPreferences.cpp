/*
 * Keeps the browser's settings as nested maps in memory, with a property-list file behind them.
 * Loading lays the stored top-level groups over a freshly built defaults table. After that, reads
 * split a dotted key and walk down the maps, while a change edits the maps, hands the whole
 * dictionary to the file writer and then tells the observers. The map edit and the handover to the
 * writer happen under one hold of m_mutex, and the observers are called only after it is released.
 * The search engine lookups combine the stored choice with a bundled list of engines.
 */
#include "core/Settings/VLPreferences.h"

#include "core/Utils/AppUtils.h"
#include "core/Utils/VLProjectConfig.h"
#include "platform/VLBundle.h"
#include "platform/VLFileSaveNotice.h"
#include "platform/VLPropertyList.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLVariant.h"

#include <QDir>
#include <QLoggingCategory>

#include <algorithm>
#include <functional>

namespace {

Q_LOGGING_CATEGORY(lcPreferences, "vl.core.preferences")

const QString kBrowserSettings = QStringLiteral("browser_settings");
const QString kVL4BrowserSettings = QStringLiteral("vl4browser_settings");
const QString kAdvancedSettings = QStringLiteral("advanced_settings");
const QString kPrivacySettings = QStringLiteral("privacy_settings");
// Names a bundled property list, not a settings group, so it never appears as the first part of a
// dotted key.
const QString kSearchEngines = QStringLiteral("SearchEngines");

// The layout of an older release had three top-level entries; such a file is reset.
constexpr int kOlderLayoutEntryCount = 3;

// Tests for the exact type rather than for convertibility, so only a real QVariantMap counts as a
// group that can be walked into.
bool isMap(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

} // namespace

// These constants get external linkage from the extern declarations in the header; a const at
// namespace scope would otherwise be private to its source file. Keys are split at every dot, so
// the part before the dot must match a group name used in defaultPreferences() and a setting name
// cannot contain a dot itself.
const QString VLPrefKeyKeepScreenLit = QStringLiteral("browser_settings.keepScreenLit");
const QString VLPrefKeyOpenLinkInNewTab = QStringLiteral("browser_settings.openLinkInNewTab");
const QString VLPrefKeyEnableVLGesture = QStringLiteral("browser_settings.enableGesture");
const QString VLPrefKeyShowLastPage = QStringLiteral("browser_settings.showLastPage");
const QString VLprefKeyStatistics = QStringLiteral("browser_settings.statistics");
const QString VLprefKeyShouldAutorotate = QStringLiteral("browser_settings.shouldAutorotate");
const QString VLPrefKeyAutoFavSyn = QStringLiteral("vl4browser_settings.autoFavSyn");
const QString VLPrefKeyAutoFileToClould = QStringLiteral("vl4browser_settings.autoFileToClould");
const QString VLPrefKeyAutoTabSyn = QStringLiteral("vl4browser_settings.autoTabSyn");
const QString VLPrefKeyCountryCode = QStringLiteral("vl4browser_settings.countryCode");
const QString VLPrefKeyHomePage = QStringLiteral("advanced_settings.homePage");
const QString VLPrefKeySyncSettings = QStringLiteral("advanced_settings.syncSettings");
const QString VLPrefKeySearchEngine = QStringLiteral("advanced_settings.searchEngine");
const QString VLPrefKeyAcceptCookies = QStringLiteral("privacy_settings.acceptCookies");
const QString VLPrefKeyTracelessBrowsing = QStringLiteral("privacy_settings.tracelessBrowsing");

const QString VLPreferredHomePage = QStringLiteral("vl://home");
const QString VLPreferredLastPage = QStringLiteral("vl://lastPage");

// Only fixes the path, which is const from here on; the file is first read by loadPreferences().
VLPreferences::VLPreferences()
    : m_prefFile(QDir(AppUtils::VLFilesPath()).filePath(QStringLiteral("settings.plist")))
{ }

// Empties both guarded members in a scope of their own, so that the base class does not run with
// m_mutex held.
void VLPreferences::singletonDealloc()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_observers.clear();
        m_preferences.clear();
    }
    VLSingleton::singletonDealloc();
}

QVariantMap VLPreferences::defaultPreferences() const
{
    QVariantMap browser;
    browser.insert(QStringLiteral("keepScreenLit"), false);
    browser.insert(QStringLiteral("openLinkInNewTab"), false);
    browser.insert(QStringLiteral("enableGesture"), true);
    browser.insert(QStringLiteral("autoReadingMode"), false);
    browser.insert(QStringLiteral("showLastPage"), true);
    browser.insert(QStringLiteral("statistics"), true);
    browser.insert(QStringLiteral("shouldAutorotate"), true);

    QVariantMap vl4browser;
    vl4browser.insert(QStringLiteral("autoFavSyn"), true);
    vl4browser.insert(QStringLiteral("autoFileToClould"), true);
    vl4browser.insert(QStringLiteral("autoTabSyn"), true);

    QVariantMap advanced;
    advanced.insert(QStringLiteral("homePage"), defaultHomePage());
    advanced.insert(QStringLiteral("lastPage"), VLPreferredLastPage);
    // A number where the neighbouring groups hold booleans. Since valuesEqual compares both by
    // numeric value, setting true over this 1 counts as no change.
    advanced.insert(QStringLiteral("syncSettings"), qlonglong(1));
    const QString engine = defaultPreferredSearchEngineKey();
    // Without a preferred engine the entry is left out instead of being stored empty. The key then
    // reads null, and preferredSearchEngine() goes straight to its fallback.
    if (!engine.isNull())
        advanced.insert(QStringLiteral("searchEngine"), engine);
    else
        qCWarning(lcPreferences) << "no search engine is marked preferred";

    QVariantMap privacy;
    privacy.insert(QStringLiteral("acceptCookies"), true);
    privacy.insert(QStringLiteral("tracelessBrowsing"), false);

    return { { kBrowserSettings, browser }, { kVL4BrowserSettings, vl4browser },
        { kAdvancedSettings, advanced }, { kPrivacySettings, privacy } };
}

QString VLPreferences::defaultHomePage()
{
    if (VLProjectConfig::currentProjectType() == 0)
        return VLPreferredHomePage;
    // The tablet starts on the maker's start page, on the site of the user's region. No host is
    // built in; without one the browser's own home page stands in.
    const bool hans = AppUtils::currentPreferredLanguage() == QLatin1String("zh-Hans");
    // The language picks which of two configured hosts is used: "zh-Hans" takes startPageHostCn,
    // every other language startPageHostCom.
    const QString host = VLServiceSettings::stringValue(
        hans ? QStringLiteral("startPageHostCn") : QStringLiteral("startPageHostCom"));
    // Trimming makes a host of nothing but blanks count as unset, and keeps stray blanks out of
    // the address built below.
    if (host.trimmed().isEmpty())
        return VLPreferredHomePage;
    return QStringLiteral("http://%1/branch/pad/").arg(host.trimmed());
}

QString VLPreferences::defaultPreferredSearchEngineKey() const
{
    const QVariantMap engines = optionalSearchEngines();
    // QVariantMap iterates in ascending key order, so "first" means the smallest engine key, not
    // the position in the resource file. With "a" and "b" both marked preferred, "a" wins.
    for (auto it = engines.cbegin(); it != engines.cend(); ++it) {
        const QVariantMap engine = it.value().toMap();
        if (engine.value(QStringLiteral("preferred")).toBool())
            return engine.value(QStringLiteral("id")).toString();
    }
    return {};
}

QVariantMap VLPreferences::optionalSearchEngines() const
{
    return VLBundle::propertyListResource(kSearchEngines).toMap();
}

// Reads the choice through preferenceForkey(), which takes and releases m_mutex itself, so this
// must not be called with the lock held.
QVariantMap VLPreferences::preferredSearchEngine() const
{
    const QVariant chosen = preferenceForkey(VLPrefKeySearchEngine);
    const QVariantMap engines = optionalSearchEngines();
    if (chosen.isValid()) {
        for (auto it = engines.cbegin(); it != engines.cend(); ++it) {
            // The choice may be either form: the defaults store an engine's "id", while the map
            // key of the engine is accepted as well.
            if (valuesEqual(it.key(), chosen)
                || valuesEqual(it.value().toMap().value(QStringLiteral("id")), chosen))
                return it.value().toMap();
        }
    }
    // Reached when nothing is chosen, and also when the chosen engine is no longer in the list, so
    // a stale choice falls back to the preferred engine.
    for (auto it = engines.cbegin(); it != engines.cend(); ++it) {
        const QVariantMap engine = it.value().toMap();
        if (engine.value(QStringLiteral("preferred")).toBool())
            return engine;
    }
    return {};
}

int VLPreferences::preferredSynchronizationMode() const
{
    return preferenceForkey(VLPrefKeyAutoFavSyn).toInt();
}

// Returns a copy taken under the lock; changes made afterwards do not show in it.
QVariantMap VLPreferences::preferencesDic() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_preferences;
}

void VLPreferences::loadPreferences()
{
    // Built before the lock is taken, since it reads the engine resource and the service settings,
    // and other threads should not wait for that.
    const QVariantMap defaults = defaultPreferences();
    QVariantMap stored = VLPropertyList::readKeptDictionary(m_prefFile);
    if (stored.size() == kOlderLayoutEntryCount) {
        // resetPreferences() locks m_mutex itself, and a std::mutex cannot be locked twice by one
        // thread, so this has to stay outside the locked block below. It also tells the observers,
        // who therefore hear a null key twice when an old layout is loaded.
        resetPreferences();
        // Reads again so that the merge below starts from the reset content and not from the old
        // entries still held in stored.
        stored = VLPropertyList::read(m_prefFile).toMap();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_preferences = defaults;
        // A stored group replaces its default group whole; unknown stored entries are kept.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            m_preferences.insert(it.key(), it.value());
    }
    tellObservers(QString());
}

void VLPreferences::resetPreferences()
{
    const QVariantMap defaults = defaultPreferences();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_preferences = defaults;
        writePreferencesToFileLocked();
    }
    tellObservers(QString());
}

// A key without a dot returns the whole group as a map: "privacy_settings" gives both of its
// settings at once.
QVariant VLPreferences::preferenceForkey(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return dictionaryObjectForKeyArray(m_preferences, key.split(QLatin1Char('.')));
}

// Compares, edits and writes under one lock, so two threads that set the same key cannot both act
// on the same old value. The lock ends before tellObservers(), which locks again and whose
// observers may read settings.
void VLPreferences::setPreferenceForKey(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        qCWarning(lcPreferences) << "refused to store a null value under" << key;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const QVariant current = dictionaryObjectForKeyArray(m_preferences, key.split(QLatin1Char('.')));
        // Leaves before the write and the notification. This also stops an observer that sets the
        // same value again from starting an endless round of calls.
        if (current.isValid() && valuesEqual(current, value))
            return;
        dictionarySetObjectForKey(m_preferences, value, key);
        writePreferencesToFileLocked();
    }
    tellObservers(key);
}

void VLPreferences::removePreferenceForKey(const QString &key)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The lookup comes first because dictionaryRemoveValueForKey() does not say whether it
        // removed anything, and an unknown key must cause neither a write nor a call.
        if (!dictionaryObjectForKeyArray(m_preferences, key.split(QLatin1Char('.'))).isValid())
            return;
        dictionaryRemoveValueForKey(m_preferences, key);
        writePreferencesToFileLocked();
    }
    tellObservers(key);
}

void VLPreferences::addPreferencesObserver(VLPreferencesObserver *observer)
{
    if (!observer)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keeps each observer in the list once, so one change leads to one call however often it was
    // registered.
    if (std::find(m_observers.cbegin(), m_observers.cend(), observer) == m_observers.cend())
        m_observers.push_back(observer);
}

void VLPreferences::removePreferenceObserver(VLPreferencesObserver *observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void VLPreferences::tellObservers(const QString &key)
{
    // Iterating over a copy lets an observer change m_observers from inside its call without
    // invalidating this loop. With A and B registered, A removing B leaves B in the copy, and the
    // lookup below skips it.
    std::vector<VLPreferencesObserver *> snapshot;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        snapshot = m_observers;
    }
    for (VLPreferencesObserver *observer : snapshot) {
        {
            // An observer removed by an earlier one in this round is not called any more.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (std::find(m_observers.cbegin(), m_observers.cend(), observer) == m_observers.cend())
                continue;
        }
        observer->preferencesValueDidChangeForKey(this, key);
    }
}

// The result tells whether the writer took the content on. A disk failure that shows up later
// arrives through the onFailure callback instead. The callers here ignore the result, because the
// change in memory stands either way.
bool VLPreferences::writePreferencesToFileLocked() const
{
    // On a fresh installation the files folder does not exist yet; the property-list writer
    // creates it, so the first change is not lost.
    // The file writer puts it on disk off this thread; reads answer the new content at once, and
    // a write the disk refuses is told to the person.
    if (!VLPropertyList::writeInBackground(
            m_preferences, m_prefFile, VLFileSaveNotice::onFailure(VLFileSaveNotice::What::Settings))) {
        qCWarning(lcPreferences) << "could not write the settings to" << m_prefFile
                                 << "; the change is kept in memory only";
        return false;
    }
    return true;
}

// The first key is looked up in the dictionary itself and the rest level by level. For
// "advanced_settings.homePage" current is first the group map and then, at i = 1, the page.
QVariant VLPreferences::dictionaryObjectForKeyArray(const QVariantMap &dictionary, const QStringList &keys)
{
    if (keys.isEmpty())
        return {};
    QVariant current = dictionary.value(keys.first());
    for (qsizetype i = 1; i < keys.size() && current.isValid(); ++i) {
        // A stored value where a group should be ends the walk like a missing level.
        if (!isMap(current))
            return {};
        current = current.toMap().value(keys.at(i));
    }
    return current;
}

void VLPreferences::dictionarySetObjectForKey(
    QVariantMap &dictionary, const QVariant &value, const QString &key)
{
    const QStringList keys = key.split(QLatin1Char('.'));
    // Walks down by recursion, since the groups are held by value.
    const std::function<void(QVariantMap &, qsizetype)> set = [&](QVariantMap &group, qsizetype level) {
        // split() returns at least one part even for an empty key, so keys.size() - 1 is never
        // negative and the recursion always reaches its last level.
        if (level == keys.size() - 1) {
            group.insert(keys.at(level), value);
            return;
        }
        // operator[] inserts a null entry for a missing level, so a new path such as
        // "vl4browser_settings.countryCode" works even without its group. A plain value found in
        // place of a group is replaced by a map. The recursion edits a copy, which must be
        // assigned back to take effect.
        QVariant &child = group[keys.at(level)];
        QVariantMap childGroup = isMap(child) ? child.toMap() : QVariantMap();
        set(childGroup, level + 1);
        child = childGroup;
    };
    set(dictionary, 0);
}

void VLPreferences::dictionaryRemoveValueForKey(QVariantMap &dictionary, const QString &key)
{
    const QStringList keys = key.split(QLatin1Char('.'));
    // Removing the last setting of a group removes the group, level by level upwards.
    const std::function<void(QVariantMap &, qsizetype)> remove = [&](QVariantMap &group, qsizetype level) {
        if (level == keys.size() - 1) {
            group.remove(keys.at(level));
            return;
        }
        auto child = group.find(keys.at(level));
        // A path that breaks off, or that runs into a plain value, leaves the dictionary
        // untouched.
        if (child == group.end() || !isMap(*child))
            return;
        QVariantMap childGroup = child->toMap();
        remove(childGroup, level + 1);
        // Checked after the recursion returns, so emptiness travels upwards: a group whose only
        // child was just erased is found empty here and erased in turn.
        if (childGroup.isEmpty())
            group.erase(child);
        else
            *child = childGroup;
    };
    remove(dictionary, 0);
}

bool VLPreferences::valuesEqual(const QVariant &a, const QVariant &b)
{
    if (VLVariant::isNumber(a) && VLVariant::isNumber(b)) {
        if (VLVariant::isReal(a) || VLVariant::isReal(b))
            return a.toDouble() == b.toDouble();
        // Converting a negative number to unsigned wraps it round, so -1 would equal the unsigned
        // 18446744073709551615. Comparing the signs first keeps the two apart. Two signed values
        // need no such care and are compared directly below.
        if (a.metaType().id() == QMetaType::ULongLong || b.metaType().id() == QMetaType::ULongLong) {
            const bool aNegative = a.metaType().id() != QMetaType::ULongLong && a.toLongLong() < 0;
            const bool bNegative = b.metaType().id() != QMetaType::ULongLong && b.toLongLong() < 0;
            return aNegative == bNegative && a.toULongLong() == b.toULongLong();
        }
        return a.toLongLong() == b.toLongLong();
    }
    return a == b;
}
