#pragma once

#include <QDateTime>
#include <QString>

// Dates in ICU patterns ("yyyy-MM-dd HH:mm:ss" and the like), in the current time zone.
// Display forms use the current locale; machine-readable forms (service requests, file names)
// use the POSIX locale so that digits and names never depend on the user's locale.
// Thread-safe.
class VLDateFormat {
public:
    enum class Locale { Current, Posix };

    static QString format(const QDateTime &date, const QString &pattern, Locale locale = Locale::Current);
    // A null QDateTime when the text does not parse (strictly, the whole text).
    static QDateTime parse(const QString &text, const QString &pattern, Locale locale = Locale::Current);
};
