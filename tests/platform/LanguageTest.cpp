/*
 * Checks how the preferred language is chosen: a usable list stored under AppleLanguages is
 * returned as it stands, otherwise the language derived from the system locale leads the list. The
 * fixture cases write that key into the user defaults, while the mapping case passes locales
 * straight in. The last case changes Qt's process-wide default locale, which the locale code
 * functions follow, and puts it back.
 */
#include "platform/VLLanguage.h"
#include "platform/VLUserDefaults.h"
#include "tests/support/VLTestHome.h"

#include <gtest/gtest.h>

namespace {

class LanguageTest : public VLTestHome { };

TEST_F(LanguageTest, TheStoredAppleLanguagesWin)
{
    VLUserDefaults::standardUserDefaults().setObjectForKey(
        QStringList { "zh-Hant-HK", "en" }, "AppleLanguages");
    EXPECT_EQ(VLLanguage::preferredLanguages(), (QStringList { "zh-Hant-HK", "en" }));
    EXPECT_EQ(VLLanguage::preferredLanguage(), "zh-Hant-HK");
}

TEST_F(LanguageTest, WithoutAUsableStoredListTheSystemLocaleDecides)
{
    const QString system = VLLanguage::languageForLocale(QLocale::system());
    // Four values that do not count as a list: an invalid variant, an empty list, a list with a
    // number among its strings, and a bare string.
    const QVariant unusable[]
        = { QVariant(), QVariant(QVariantList {}), QVariant(QVariantList { "en", 1 }), QVariant("zh-Hans") };
    for (const QVariant &value : unusable) {
        VLUserDefaults::standardUserDefaults().setObjectForKey(value, "AppleLanguages");
        const QStringList languages = VLLanguage::preferredLanguages();
        ASSERT_FALSE(languages.isEmpty());
        EXPECT_EQ(languages.first(), system);
        // removeDuplicates returns how many entries it dropped, so 0 means no language is listed
        // twice.
        EXPECT_EQ(QStringList(languages).removeDuplicates(), 0);
        EXPECT_EQ(VLLanguage::preferredLanguage(), system);
    }
}

TEST(LanguageForLocaleTest, MapsLocalesToThePlatformForm)
{
    // The script outweighs the territory: simplified Chinese in Hong Kong stays zh-Hans with
    // country HK, while traditional Chinese with no territory gives zh-Hant and TW. The C locale
    // has no country but still maps to en.
    const struct {
        QLocale locale;
        const char *language;
        const char *country;
        const char *languageCode;
    } cases[] = {
        { QLocale("zh_CN"), "zh-Hans", "CN", "zh" },
        { QLocale("zh_SG"), "zh-Hans", "SG", "zh" },
        { QLocale("zh_TW"), "zh-Hant", "TW", "zh" },
        { QLocale("zh_HK"), "zh-Hant-HK", "HK", "zh" },
        { QLocale("zh_MO"), "zh-Hant-MO", "MO", "zh" },
        { QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::HongKong), "zh-Hans", "HK", "zh" },
        { QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::AnyTerritory), "zh-Hant", "TW",
            "zh" },
        { QLocale("zh"), "zh-Hans", "CN", "zh" },
        { QLocale("en_US"), "en", "US", "en" },
        { QLocale("en_GB"), "en", "GB", "en" },
        { QLocale("de_DE"), "de", "DE", "de" },
        { QLocale("pt_BR"), "pt", "BR", "pt" },
        { QLocale("ja_JP"), "ja", "JP", "ja" },
        { QLocale::c(), "en", "", "en" },
        { QLocale("C"), "en", "", "en" },
        { QLocale("POSIX"), "en", "", "en" },
    };
    for (const auto &c : cases) {
        const std::string name = c.locale.name().toStdString();
        EXPECT_EQ(VLLanguage::languageForLocale(c.locale), c.language) << name;
        EXPECT_EQ(VLLanguage::countryCodeForLocale(c.locale), c.country) << name;
        EXPECT_EQ(VLLanguage::languageCodeForLocale(c.locale), c.languageCode) << name;
    }
}

TEST(LanguageForLocaleTest, LocaleCodesFollowTheCurrentLocale)
{
    // A default-constructed QLocale takes the current default, so this keeps what has to be
    // restored for later cases.
    const QLocale previous;
    QLocale::setDefault(QLocale("zh_TW"));
    EXPECT_EQ(VLLanguage::localeCountryCode(), "TW");
    EXPECT_EQ(VLLanguage::localeLanguageCode(), "zh");
    QLocale::setDefault(QLocale("fr_CA"));
    EXPECT_EQ(VLLanguage::localeCountryCode(), "CA");
    EXPECT_EQ(VLLanguage::localeLanguageCode(), "fr");
    QLocale::setDefault(previous);
}

} // namespace
