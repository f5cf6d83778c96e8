#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// The user's languages in the platform's form ("zh-Hans", "zh-Hant", "zh-Hant-HK", "en", ...).
// The user default "AppleLanguages" (an array) wins when stored; otherwise the list is derived
// from the system locale: Chinese in China or Singapore (or with the Hans script) gives
// "zh-Hans", in Taiwan "zh-Hant", in Hong Kong "zh-Hant-HK", in Macau "zh-Hant-MO"; other
// languages give their ISO 639 code; the C/POSIX locale gives "en". The system locale comes
// first, followed by the further languages of its user-interface list (the LANGUAGE variable),
// without repeats. Thread-safe.
class VLLanguage {
public:
    static QStringList preferredLanguages();
    static QString preferredLanguage(); // the first of preferredLanguages()
    // Of the current locale (QLocale(), the system locale unless a default was set).
    static QString localeCountryCode(); // "CN", "US", ...; empty when the locale has none
    static QString localeLanguageCode(); // "zh", "en", ...; "en" for the C locale

    // The rules above, for one locale.
    static QString languageForLocale(const QLocale &locale);
    static QString countryCodeForLocale(const QLocale &locale);
    static QString languageCodeForLocale(const QLocale &locale);
};
