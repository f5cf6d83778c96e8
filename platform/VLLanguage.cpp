/*
 * Maps a locale to the platform's language and country codes and builds the user's ordered
 * language list from them. A stored AppleLanguages array is returned as it stands; otherwise the
 * system locale and then its user-interface languages pass through languageForLocale(), which
 * sends Chinese by script and territory and other languages to their plain code. No state is kept
 * here, so each call reads the stored default again.
 */
#include "platform/VLLanguage.h"

#include "platform/VLUserDefaults.h"

namespace {

const QString kAppleLanguages = QStringLiteral("AppleLanguages");

QString chineseForLocale(const QLocale &locale)
{
    // The script is tested before the territory: Simplified Chinese in Hong Kong gives "zh-Hans",
    // not "zh-Hant-HK".
    if (locale.script() == QLocale::SimplifiedHanScript)
        return QStringLiteral("zh-Hans");
    switch (locale.territory()) {
    case QLocale::China:
    case QLocale::Singapore:
        return QStringLiteral("zh-Hans");
    case QLocale::Taiwan:
        return QStringLiteral("zh-Hant");
    case QLocale::HongKong:
        return QStringLiteral("zh-Hant-HK");
    case QLocale::Macau:
        return QStringLiteral("zh-Hant-MO");
    default:
        return locale.script() == QLocale::TraditionalHanScript ? QStringLiteral("zh-Hant")
                                                                : QStringLiteral("zh-Hans");
    }
}

} // namespace

QString VLLanguage::languageForLocale(const QLocale &locale)
{
    if (locale.language() == QLocale::Chinese)
        return chineseForLocale(locale);
    return languageCodeForLocale(locale);
}

QString VLLanguage::countryCodeForLocale(const QLocale &locale)
{
    if (locale.language() == QLocale::C || locale.territory() == QLocale::AnyTerritory)
        return {};
    return QLocale::territoryToCode(locale.territory());
}

QString VLLanguage::languageCodeForLocale(const QLocale &locale)
{
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return QStringLiteral("en");
    return QLocale::languageToCode(locale.language());
}

QStringList VLLanguage::preferredLanguages()
{
    const QStringList stored = VLUserDefaults::standardUserDefaults().stringArrayForKey(kAppleLanguages);
    if (!stored.isEmpty())
        return stored;
    const QLocale system = QLocale::system();
    // The system locale goes in before the loop, so the list is never empty; preferredLanguage()
    // relies on that when it takes the first element.
    QStringList languages { languageForLocale(system) };
    for (const QString &name : system.uiLanguages()) {
        const QString language = languageForLocale(QLocale(name));
        // Different names can map to one code ("zh-CN" and "zh-SG" both give "zh-Hans"); the first
        // position is kept, as order is preference.
        if (!languages.contains(language))
            languages.append(language);
    }
    return languages;
}

QString VLLanguage::preferredLanguage()
{
    return preferredLanguages().constFirst();
}

QString VLLanguage::localeCountryCode()
{
    return countryCodeForLocale(QLocale());
}

QString VLLanguage::localeLanguageCode()
{
    return languageCodeForLocale(QLocale());
}
