#include "platform/VLBundle.h"
#include "platform/VLLocalization.h"
#include "platform/VLUserDefaults.h"
#include "tests/support/VLTestHome.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

namespace {

using Table = QHash<QString, QString>;

class LocalizationTest : public VLTestHome {
protected:
    void SetUp() override
    {
        VLTestHome::SetUp();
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
    EXPECT_EQ(table.size(), expected.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(table.value(it.key()), it.value()) << it.key().toStdString();
}

TEST(StringsTableTest, ReadsUtf16WithAByteOrderMark)
{
    const QString text = QStringLiteral("\uFEFF\"key\" = \"值\";\n");
    for (const auto encoding : { QStringConverter::Utf16LE, QStringConverter::Utf16BE }) {
        QStringEncoder encoder(encoding);
        bool ok = false;
        const Table table = VLLocalization::parseStringsTable(encoder.encode(text), &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(table.value("key"), "值");
    }
    bool ok = false;
    EXPECT_EQ(VLLocalization::parseStringsTable("\xEF\xBB\xBF\"k\" = \"v\";", &ok).value("k"), "v");
    EXPECT_TRUE(ok);
}

TEST(StringsTableTest, AFileThatDoesNotParseGivesNothing)
{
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
        bool ok = true;
        EXPECT_TRUE(VLLocalization::parseStringsTable(text, &ok).isEmpty()) << text;
        EXPECT_FALSE(ok) << text;
    }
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
    EXPECT_FALSE(english.isEmpty());
    QStringList englishKeys = english.keys();
    QStringList chineseKeys = chinese.keys();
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
        VLUserDefaults::standardUserDefaults().setObjectForKey(QStringList { c.language }, "AppleLanguages");
        EXPECT_EQ(VLLocalizedString(c.key), c.text) << c.language << " " << c.key;
    }
}

TEST(StringWithFormatTest, FormatsLikeObjectiveC)
{
    const struct {
        const char *format;
        QVariantList arguments;
        QString expected;
    } cases[] = {
        { "plain text", {}, "plain text" },
        { "%@", { "text" }, "text" },
        { "%@ and %@", { "a", 7 }, "a and 7" },
        { "%@", { true }, "1" },
        { "%@", { 3.5 }, "3.5" },
        { "%@", { 0.1 }, "0.1" },
        { "%@", { QVariant() }, "(null)" },
        { "[%5@|%-5@]", { "ab", "cd" }, "[   ab|cd   ]" },
        { "%d", { 42 }, "42" },
        { "%i", { -7 }, "-7" },
        { "%d", { qlonglong(4294967297LL) }, "1" },
        { "%ld", { qlonglong(4294967297LL) }, "4294967297" },
        { "%lld", { std::numeric_limits<qlonglong>::min() }, "-9223372036854775808" },
        { "%u", { -1 }, "4294967295" },
        { "%lu", { qlonglong(-1) }, "18446744073709551615" },
        { "%llu", { std::numeric_limits<qulonglong>::max() }, "18446744073709551615" },
        { "%hhd", { 300 }, "44" },
        { "%d", { "12" }, "12" },
        { "%d", { true }, "1" },
        { "%5d|%-5d|%05d|%+d", { 1, 2, 3, 4 }, "    1|2    |00003|+4" },
        { "%f", { 1.5 }, "1.500000" },
        { "%.1f", { 0.25 }, "0.2" },
        { "%.1f", { 0.35 }, "0.3" },
        { "%.1fKB", { 1.5 }, "1.5KB" },
        { "%.2f", { 2.675 }, "2.67" },
        { "%.0f", { 2.5 }, "2" },
        { "%8.3f", { 3.14159 }, "   3.142" },
        { "%e", { 12345.678 }, "1.234568e+04" },
        { "%g", { 0.0001 }, "0.0001" },
        { "%s", { "c text" }, "c text" },
        { "%.3s", { "abcdef" }, "abc" },
        { "%x", { 255 }, "ff" },
        { "%X", { 255 }, "FF" },
        { "%02X", { 10 }, "0A" },
        { "%02x%02x", { 1, 171 }, "01ab" },
        { "%08X", { qlonglong(-1) }, "FFFFFFFF" },
        { "%#x", { 255 }, "0xff" },
        { "%o", { 8 }, "10" },
        { "%c", { 65 }, "A" },
        { "%C", { 0x4E2D }, "中" },
        { "100%%", {}, "100%" },
        { "%%%d%%", { 5 }, "%5%" },
        { "%2$@ %1$@", { "world", "hello" }, "hello world" },
        { "%1$d-%1$d", { 9 }, "9-9" },
        { "%2$.1f of %1$@", { "total", 0.5 }, "0.5 of total" },
        { "%*d", { 4, 7 }, "   7" },
        { "%.*f", { 2, 1.0 }, "1.00" },
        { "%@ %@", { "only one" }, "only one " },
        { "%3$@", { "a" }, "" },
        { "%d", {}, "" },
        { "%", {}, "%" },
        { "%y %d", { 3 }, "%y 3" },
        { "trailing %", {}, "trailing %" },
        { "中文 %@", { "文本" }, "中文 文本" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLStringWithFormat(QString::fromUtf8(c.format), c.arguments), c.expected) << c.format;
}

TEST(StringWithFormatTest, OutOfRangeArgumentsSaturate)
{
    EXPECT_EQ(VLStringWithFormat("%lld", { 1e300 }), "9223372036854775807");
    EXPECT_EQ(VLStringWithFormat("%lld", { -1e300 }), "-9223372036854775808");
    EXPECT_EQ(VLStringWithFormat("%d", { std::numeric_limits<double>::quiet_NaN() }), "0");
    EXPECT_EQ(VLStringWithFormat("%d", { 2.9 }), "2");

    // The most negative width left-aligns in the widest field allowed.
    const QString wide = VLStringWithFormat("%*d|", { std::numeric_limits<int>::min(), 7 });
    EXPECT_EQ(wide.size(), 100001);
    EXPECT_TRUE(wide.startsWith(QLatin1String("7 ")));
    EXPECT_TRUE(wide.endsWith(QLatin1String(" |")));
}

TEST(StringWithFormatTest, NumbersIgnoreTheLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(VLStringWithFormat("%.1f %@ %d", { 1234.5, 2.5, 1234567 }), "1234.5 2.5 1234567");
    QLocale::setDefault(previous);

    // The C library's own locale, where one with a decimal comma is installed.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    for (const char *name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8" }) {
        if (std::setlocale(LC_NUMERIC, name)) {
            EXPECT_EQ(VLStringWithFormat("%.2f", { 0.5 }), "0.50") << name;
            break;
        }
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
