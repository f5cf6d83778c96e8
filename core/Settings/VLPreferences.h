#pragma once

#include "core/Utils/VLSingleton.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <mutex>
#include <vector>

// Dotted keys ("<group>.<setting>") of the settings the browser knows.
extern const QString VLPrefKeyKeepScreenLit; // "browser_settings.keepScreenLit"
extern const QString VLPrefKeyOpenLinkInNewTab; // "browser_settings.openLinkInNewTab"
extern const QString VLPrefKeyEnableVLGesture; // "browser_settings.enableGesture"
extern const QString VLPrefKeyShowLastPage; // "browser_settings.showLastPage"
extern const QString VLprefKeyStatistics; // "browser_settings.statistics"
extern const QString VLprefKeyShouldAutorotate; // "browser_settings.shouldAutorotate"
extern const QString VLPrefKeyAutoFavSyn; // "vl4browser_settings.autoFavSyn"
extern const QString VLPrefKeyAutoFileToClould; // "vl4browser_settings.autoFileToClould"
extern const QString VLPrefKeyAutoTabSyn; // "vl4browser_settings.autoTabSyn"
extern const QString VLPrefKeyCountryCode; // "vl4browser_settings.countryCode" (no default)
extern const QString VLPrefKeyHomePage; // "advanced_settings.homePage"
extern const QString VLPrefKeySyncSettings; // "advanced_settings.syncSettings"
extern const QString VLPrefKeySearchEngine; // "advanced_settings.searchEngine"
extern const QString VLPrefKeyAcceptCookies; // "privacy_settings.acceptCookies"
extern const QString VLPrefKeyTracelessBrowsing; // "privacy_settings.tracelessBrowsing"

extern const QString VLPreferredHomePage; // "vl://home"
extern const QString VLPreferredLastPage; // "vl://lastPage"

class VLPreferences;

// Told of every change of a setting. Called synchronously on the thread that made the change,
// after the file was written, in the order of registration.
class VLPreferencesObserver {
public:
    virtual ~VLPreferencesObserver() = default;
    // key is the dotted key that changed, or a null QString when every setting may have changed
    // (after a load or a reset).
    virtual void preferencesValueDidChangeForKey(VLPreferences *preferences, const QString &key) = 0;
};

// The settings store: every user setting in four groups ("browser_settings",
// "vl4browser_settings", "advanced_settings", "privacy_settings") kept in "settings.plist" of the
// files folder and addressed by dotted keys.
//
// Holds no settings until loadPreferences(): before that every read gives a null QVariant. A
// stored group replaces its default group whole, so a setting that a stored group lacks reads
// null. Every change rewrites the whole file; a failed write is logged and the change stays in
// memory.
//
// Thread use: all members may be called from any thread; one mutex guards the settings and the
// observer list, and is never held while observers run. Observers are not owned: an observer
// removes itself (removePreferenceObserver) before it is destroyed. An observer may add or remove
// observers from inside its call: one removed meanwhile is not called any more, one added
// meanwhile first hears the next change.
class VLPreferences : public VLSingleton {
    VL_SINGLETON(VLPreferences)

public:
    // Builds the settings from the defaults and the stored file, then tells every observer with
    // a null key. Does not write the file (unless the stored file has the older three-entry
    // layout, which is reset to the defaults first). A stored file that cannot be read is moved
    // aside and logged (VLPropertyList::readKeptDictionary), and the defaults hold.
    void loadPreferences();
    // Every setting back to its default; writes the file; tells every observer with a null key.
    void resetPreferences();

    // The value under the dotted key; null when any level of the path is missing.
    QVariant preferenceForkey(const QString &key) const;
    // Stores the value (never null) unless an equal value is stored already (numbers compare by
    // value, so true equals 1): then nothing is written and no observer is told.
    void setPreferenceForKey(const QVariant &value, const QString &key);
    // Removes the setting, and every group it leaves empty, writes the file, and tells the
    // observers; nothing when there was no such setting.
    void removePreferenceForKey(const QString &key);

    // Appends the observer unless it is registered already.
    void addPreferencesObserver(VLPreferencesObserver *observer);
    void removePreferenceObserver(VLPreferencesObserver *observer);

    // The engine dictionary of the chosen search engine: the entry of "SearchEngines" whose key
    // or "id" equals "advanced_settings.searchEngine", else the first one marked "preferred";
    // empty when there is none.
    QVariantMap preferredSearchEngine() const;
    // The whole "SearchEngines" resource (engine key -> engine dictionary), read at each call.
    QVariantMap optionalSearchEngines() const;
    // "vl4browser_settings.autoFavSyn" as an integer: 0 or 1; 0 when missing.
    int preferredSynchronizationMode() const;

    QVariantMap preferencesDic() const;
    QString prefFile() const { return m_prefFile; }

    // The defaults table, built anew at each call.
    QVariantMap defaultPreferences() const;
    // The "id" of the first engine of "SearchEngines" marked "preferred"; null when none is.
    QString defaultPreferredSearchEngineKey() const;
    // The default of "advanced_settings.homePage" for the current project type and language.
    static QString defaultHomePage();

    // Whether two stored values are equal in the manner of property-list values: booleans and
    // numbers compare by numeric value, everything else by QVariant equality.
    static bool valuesEqual(const QVariant &a, const QVariant &b);

private:
    VLPreferences();
    void singletonDealloc() override;

    static QVariant dictionaryObjectForKeyArray(const QVariantMap &dictionary, const QStringList &keys);
    static void dictionarySetObjectForKey(QVariantMap &dictionary, const QVariant &value, const QString &key);
    static void dictionaryRemoveValueForKey(QVariantMap &dictionary, const QString &key);
    // Writes the settings to prefFile; called with m_mutex held so that writes land in the order
    // of the changes.
    bool writePreferencesToFileLocked() const;
    void tellObservers(const QString &key);

    const QString m_prefFile;
    mutable std::mutex m_mutex;
    QVariantMap m_preferences; // guarded by m_mutex
    std::vector<VLPreferencesObserver *> m_observers; // guarded by m_mutex
};
