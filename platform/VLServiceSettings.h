#pragma once

#include <QString>
#include <QVariant>

// The addresses of the maker's services and the keys or verification texts shared with them.
// Defaults come from the resource "ServiceSettings.plist"; a person or a test overrides a value
// with the user default "ServiceSettings" (a dictionary of the same keys). Readable before the
// settings store loads. No real host is built in: an empty host means the service is off and
// calls to it fail as a network error. Values are never logged. Thread-safe.
class VLServiceSettings {
public:
    static QVariant value(const QString &key);
    static QString stringValue(const QString &key);  // empty when unset
    // Stores an override in the user defaults (null removes it).
    static void setOverride(const QString &key, const QVariant &value);
};
