#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <mutex>

// The user defaults: a persistent key-value store backed by a property list in the application
// home (Library/Preferences/<bundle identifier>.plist), with a registration domain held in memory
// whose values are answered when nothing is stored under a key (stored values win).
// Every change is answered from memory at once and handed to the file writer (VLFileWriter), which
// puts the whole file on disk in one step off the calling thread: no caller waits for the disk. A
// write that fails there is told to the person (VLFileNotSavedNotification).
// All members are thread-safe (one mutex).
// Values are stored as VLPropertyList::normalized() gives them (so they read the same before and
// after a restart); a value that a property list cannot carry is refused with a warning that names
// the key only. A file that cannot be read is moved aside (VLPropertyList::readKeptDictionary) and
// the store starts empty; the file is private to the user (mode 0600).
// The file name is the information dictionary's CFBundleIdentifier ("com.vorlane.browser.tablet"
// when absent).
class VLUserDefaults {
public:
    static VLUserDefaults &standardUserDefaults();
    // Drops the shared store so that the next call reads the file of the current home again.
    // For tests that switch VL_HOME. A reference to a dropped store stays valid until exit and
    // keeps answering from memory, but writes nothing any more.
    static void resetStandardUserDefaults();

    QVariant objectForKey(const QString &key) const;
    QString stringForKey(const QString &key) const; // null when absent or not a string/number/bool
    QStringList stringArrayForKey(const QString &key) const; // empty unless an array of strings
    bool boolForKey(const QString &key) const; // false when absent
    qlonglong integerForKey(const QString &key) const; // 0 when absent
    double doubleForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;

    void setObjectForKey(const QVariant &value, const QString &key); // a null value removes
    void removeObjectForKey(const QString &key);
    void registerDefaults(const QVariantMap &defaults);

    // Hands the stored values to the file writer again; false when they cannot be written (a
    // dropped store, a folder that cannot be made). VLFileWriter::flush() waits for the disk.
    bool synchronize();
    QString filePath() const { return m_path; }

private:
    explicit VLUserDefaults(QString path);
    bool writeLocked();
    // Keeps the value as a property list carries it; false when refused or unchanged.
    bool storeChanged(const QVariant &value, const QString &key);
    void detach();
    QVariant valueLocked(const QString &key) const;

    mutable std::mutex m_mutex;
    QString m_path;
    QVariantMap m_stored;
    QVariantMap m_registered;
    bool m_detached = false; // dropped by resetStandardUserDefaults(): no more writes
};
