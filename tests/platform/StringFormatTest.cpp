/*
 * Checks a printf-style formatter that takes its arguments as a list of variants and also
 * understands the object placeholder %@. The large table fixes the ordinary results, including
 * missing arguments, numbered arguments and unknown conversions. The other two tests cover values
 * that do not fit the requested type and the independence of number output from the locale. The
 * locale test changes settings of the whole process and puts them back at its end.
 */
#include "platform/VLStringFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

namespace {

TEST(StringWithFormatTest, FormatsLikeObjectiveC)
{
    // Integers are cut to the width of the conversion: 4294967297 is 2^32 + 1, so %d keeps 1, and
    // %hhd turns 300 into 300 - 256 = 44. Reals round from their exact binary value: 0.25 is a
    // true tie and goes to the even 0.2, while 2.675 is stored slightly lower and gives 2.67. A
    // missing argument leaves nothing behind, and the unknown %y stays as written without using up
    // an argument.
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
    // Reals beyond the range stop at the nearest limit, unlike the integers in the table above,
    // which wrap.
    EXPECT_EQ(VLStringWithFormat("%lld", { 1e300 }), "9223372036854775807");
    EXPECT_EQ(VLStringWithFormat("%lld", { -1e300 }), "-9223372036854775808");
    EXPECT_EQ(VLStringWithFormat("%d", { std::numeric_limits<double>::quiet_NaN() }), "0");
    EXPECT_EQ(VLStringWithFormat("%d", { 2.9 }), "2");
    // A single-precision real converts like a double one: cut toward zero, saturating.
    EXPECT_EQ(VLStringWithFormat("%d", { 2.9f }), "2");
    EXPECT_EQ(VLStringWithFormat("%lld", { 1e30f }), "9223372036854775807");

    // The most negative width left-aligns in the widest field allowed.
    const QString wide = VLStringWithFormat("%*d|", { std::numeric_limits<int>::min(), 7 });
    // The smallest int has no positive counterpart in int, so its width cannot simply be negated.
    // The field is held to 100000 characters, "7" and 99999 spaces, and the bar makes 100001.
    EXPECT_EQ(wide.size(), 100001);
    EXPECT_TRUE(wide.startsWith(QLatin1String("7 ")));
    EXPECT_TRUE(wide.endsWith(QLatin1String(" |")));
}

TEST(StringWithFormatTest, NumbersIgnoreTheLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // German output would write a decimal comma and could group the thousands; neither may appear,
    // for %@ as well as for the numeric conversions.
    EXPECT_EQ(VLStringWithFormat("%.1f %@ %d", { 1234.5, 2.5, 1234567 }), "1234.5 2.5 1234567");
    QLocale::setDefault(previous);

    // The C library's own locale, where one with a decimal comma is installed.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // Locale names differ between systems, and setlocale() returns null for one that is not
    // installed. The first that works is enough; with none of them the check is skipped.
    for (const char *name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8" }) {
        if (std::setlocale(LC_NUMERIC, name)) {
            EXPECT_EQ(VLStringWithFormat("%.2f", { 0.5 }), "0.50") << name;
            break;
        }
    }
    // The name was copied into a std::string because later setlocale() calls may overwrite the
    // text that the first call returned.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
