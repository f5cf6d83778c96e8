#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

// Dates in ICU patterns ("yyyy-MM-dd HH:mm:ss" and the like), in the current time zone unless a
// zone is given (an invalid QTimeZone, the default, is the current one).
// Display forms use the current locale; machine-readable forms (service requests, file names)
// use the POSIX locale so that digits and names never depend on the user's locale.
// Thread-safe.
class VLDateFormat {
public:
    enum class Locale { Current, Posix };

    static QString format(const QDateTime &date, const QString &pattern, Locale locale = Locale::Current,
        const QTimeZone &zone = QTimeZone());
    // The same through ICU always. format() writes the machine-readable all-digit patterns of the
    // POSIX locale ("yyyyMMdd", "yyyy-MM-dd HH:mm:ss") itself, which keeps ICU's formatter, calendar
    // and zone data out of the processes that need nothing else of it; this is its yardstick.
    static QString formatWithIcu(const QDateTime &date, const QString &pattern,
        Locale locale = Locale::Current, const QTimeZone &zone = QTimeZone());
    // A null QDateTime when the text does not parse (strictly, the whole text).
    static QDateTime parse(const QString &text, const QString &pattern, Locale locale = Locale::Current,
        const QTimeZone &zone = QTimeZone());
};
