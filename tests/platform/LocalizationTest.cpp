/*
 * Checks the way from the bytes of a strings table to the text or page shown in a language. The
 * parser cases feed in literal bytes or the bundled tables and look at both the resulting table
 * and the ok flag. The fixture cases then look up bundled texts and HTML files, first with the
 * language passed in and then through the AppleLanguages default, so both routes must agree on the
 * fallbacks.
 */
#include "platform/VLBundle.h"
#include "platform/VLLocalization.h"
#include "platform/VLUserDefaults.h"
#include "tests/support/VLTestHome.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

#include <string>

namespace {

using Table = QHash<QString, QString>;

class LocalizationTest : public VLTestHome {
protected:
    void SetUp() override
    {
        VLTestHome::SetUp();
        // The state behind these static calls outlasts a case, so it is cleared before the next
        // one starts.
        VLLocalization::reset();
    }
};

TEST(StringsTableTest, ParsesEntriesCommentsAndEscapes)
{
    const QByteArray text = R"(/* A block comment
   over two lines */
// A line comment
"plain" = "Plain text";
"escapes" = "quote \" backslash \\ newline \n tab \t cr \r";
"unicode" = "\u4E2D\U6587 \uD83D\uDE00 \101";
'single' = 'it\'s';
bare_word = value.with/odd:chars-1;
"same";
"format"="%@ of %d";   /* trailing comment */
"中文键" = "中文值";
"empty" = "";
)";
    bool ok = false;
    const Table table = VLLocalization::parseStringsTable(text, &ok);
    EXPECT_TRUE(ok);
    const Table expected {
        { "plain", "Plain text" },
        { "escapes", "quote \" backslash \\ newline \n tab \t cr \r" },
        { "unicode", QString::fromUtf8("中文 \xF0\x9F\x98\x80 A") },
        { "single", "it's" },
        { "bare_word", "value.with/odd:chars-1" },
        { "same", "same" },
        { "format", "%@ of %d" },
        { "中文键", "中文值" },
        { "empty", "" },
    };
    // The loop looks up expected keys and would miss a surplus entry; comparing the sizes catches
    // it.
    EXPECT_EQ(table.size(), expected.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(table.value(it.key()), it.value()) << it.key().toStdString();
}

TEST(StringsTableTest, ReadsUtf16WithAByteOrderMark)
{
    // The text carries U+FEFF itself because QStringEncoder writes no mark by default; it comes
    // out as FF FE or FE FF, which tells the byte order.
    const QString text = QStringLiteral("\uFEFF\"key\" = \"值\";\n");
    for (const auto encoding : { QStringConverter::Utf16LE, QStringConverter::Utf16BE }) {
        QStringEncoder encoder(encoding);
        bool ok = false;
        const Table table = VLLocalization::parseStringsTable(encoder.encode(text), &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(table.value("key"), "值");
    }
    // The UTF-8 mark EF BB BF has to be skipped as well, or the first key would not be read as k.
    bool ok = false;
    EXPECT_EQ(VLLocalization::parseStringsTable("\xEF\xBB\xBF\"k\" = \"v\";", &ok).value("k"), "v");
    EXPECT_TRUE(ok);
}

TEST(StringsTableTest, AFileThatDoesNotParseGivesNothing)
{
    // The text with no key and the one that is not UTF-8 both open with a complete entry, yet the
    // table must come back empty: one error discards what was read before it.
    const char *const texts[] = {
        "\"key\" = \"value\"", // no ";"
        "\"key\" = \"value", // unterminated text
        "\"key\" \"value\";", // no "="
        "\"key\" = ;", // no value
        "/* unterminated comment", //
        "\"a\" = \"1\"; = \"2\";", // no key
        "\"key\" = \"\\u\";", // \u without digits
        "\"key\" = \"value\"; \xFF\xFE", // not UTF-8
    };
    for (const char *text : texts) {
        // Starts as the opposite of the expected result, so a parser that leaves the flag
        // untouched fails the check.
        bool ok = true;
        EXPECT_TRUE(VLLocalization::parseStringsTable(text, &ok).isEmpty()) << text;
        EXPECT_FALSE(ok) << text;
    }
    // An empty table alone does not mean failure: a file holding just a comment and blanks parses,
    // and ok tells the two apart.
    bool ok = false;
    EXPECT_TRUE(VLLocalization::parseStringsTable("  /* only a comment */ \n", &ok).isEmpty());
    EXPECT_TRUE(ok);
}

TEST(StringsTableTest, TheSuppliedTablesParseAndHoldTheSameKeys)
{
    bool ok = false;
    const Table english = VLLocalization::parseStringsTable(
        VLBundle::dataForResource("en.lproj/Localizable", "strings"), &ok);
    EXPECT_TRUE(ok);
    const Table chinese = VLLocalization::parseStringsTable(
        VLBundle::dataForResource("zh-Hans.lproj/Localizable", "strings"), &ok);
    EXPECT_TRUE(ok);
    // Two empty tables would have equal keys and leave the loop below nothing to check.
    EXPECT_FALSE(english.isEmpty());
    QStringList englishKeys = english.keys();
    QStringList chineseKeys = chinese.keys();
    // QHash returns its keys in no particular order, so both lists are sorted before they are
    // compared.
    englishKeys.sort();
    chineseKeys.sort();
    EXPECT_EQ(englishKeys, chineseKeys);
    for (auto it = english.cbegin(); it != english.cend(); ++it) {
        EXPECT_FALSE(it.value().isEmpty()) << it.key().toStdString();
        EXPECT_FALSE(chinese.value(it.key()).isEmpty()) << it.key().toStdString();
    }
}

TEST_F(LocalizationTest, LooksUpThePreferredLanguageThenEnglishThenTheKey)
{
    // zh-Hans-CN drops its region to reach the zh-Hans table, whereas zh-Hant does not borrow from
    // zh-Hans and falls back to English. An unknown key comes back as itself.
    const struct {
        const char *language;
        const char *key;
        QString text;
    } cases[] = {
        { "en", "settings_sync_mode_manually", "Manually" },
        { "en", "settings_sync_mode_wifi_only", "Wi-Fi only" },
        { "en", "settings_sync_mode_auto", "Automatically" },
        { "zh-Hans", "settings_sync_mode_manually", "手动" },
        { "zh-Hans", "settings_sync_mode_wifi_only", "仅限 Wi-Fi" },
        { "zh-Hans", "settings_sync_mode_auto", "自动" },
        { "zh-Hans-CN", "settings_sync_mode_auto", "自动" },
        { "zh-Hant", "settings_sync_mode_auto", "Automatically" },
        { "de", "settings_sync_mode_auto", "Automatically" },
        { "", "settings_sync_mode_auto", "Automatically" },
        { "zh-Hans", "no_such_key", "no_such_key" },
        { "en", "", "" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VLLocalization::localizedStringForLanguage(c.key, c.language), c.text)
            << c.language << " " << c.key;
        // The stored language changes from row to row without a reset in between, so the lookup
        // has to follow the new value by itself.
        VLUserDefaults::standardUserDefaults().setObjectForKey(QStringList { c.language }, "AppleLanguages");
        EXPECT_EQ(VLLocalizedString(c.key), c.text) << c.language << " " << c.key;
    }
}

TEST_F(LocalizationTest, FindsTheLocalisedFileOfTheLanguageThenEnglishThenAnyByName)
{
    // An empty path stands for nothing found, which is also the answer to a name containing ../
    // here.
    const struct {
        const char *name;
        const char *language;
        const char *path;
    } cases[] = {
        { "statistics_ipad", "zh-Hans", ":/zh-Hans.lproj/statistics_ipad.html" },
        { "statistics_ipad", "zh-Hans-CN", ":/zh-Hans.lproj/statistics_ipad.html" },
        { "statistics_ipad", "en", ":/en.lproj/statistics_ipad.html" },
        { "statistics_ipad", "zh-Hant", ":/en.lproj/statistics_ipad.html" },
        { "statistics_ipad", "", ":/en.lproj/statistics_ipad.html" },
        { "read", "zh-Hans", ":/ReadMode/read.html" }, // not localised: found by name
        { "no_such_page", "zh-Hans", "" },
        { "../Info", "zh-Hans", "" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VLLocalization::localizedResourcePathForLanguage(c.name, "html", c.language), c.path)
            << c.name << " " << c.language;
    }
    VLUserDefaults::standardUserDefaults().setObjectForKey(QStringList { "zh-Hans" }, "AppleLanguages");
    EXPECT_EQ(VLLocalization::localizedResourcePath("statistics_ipad", "html"),
        ":/zh-Hans.lproj/statistics_ipad.html");
}

} // namespace
