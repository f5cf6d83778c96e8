#include "core/Library/URLEncode/URLEncode.h"

#include <gtest/gtest.h>

namespace {

struct EncodeCase {
    QString text;
    QString expected;
};

TEST(NSString_URLEncode, EncodeForURL)
{
    const EncodeCase cases[] = {
        { QStringLiteral("a b&c"), QStringLiteral("a%20b%26c") },
        { QStringLiteral("AZaz09-._~"), QStringLiteral("AZaz09-._~") },
        { QStringLiteral("!*'();:@&=+$,/?#[]<>\"{}|\\`^%"),
            QStringLiteral(
                "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D%3C%3E%22%7B%7D%7C%5C%60%5E%25") },
        { QStringLiteral("\u00E9\u4E2D"), QStringLiteral("%C3%A9%E4%B8%AD") },
        { QStringLiteral("\n"), QStringLiteral("%0A") },
        { QLatin1String(""), QLatin1String("") },
    };
    for (const EncodeCase &c : cases)
        EXPECT_EQ(NSString_URLEncode::encodeForURL(c.text), c.expected) << c.text.toStdString();
    // A text with no UTF-8 form cannot be escaped faithfully.
    EXPECT_TRUE(NSString_URLEncode::encodeForURL(QString(QChar(0xD800))).isNull());
}

TEST(NSString_URLEncode, EncodeReplacingSpacesWithPlus)
{
    EXPECT_EQ(NSString_URLEncode::encodeForURLReplacingSpacesWithPlus(QStringLiteral("a b+c&d")),
        QStringLiteral("a+b+c%26d"));
}

TEST(NSString_URLEncode, DecodeFromURL)
{
    const EncodeCase cases[] = {
        { QStringLiteral("a+b"), QStringLiteral("a b") },
        { QStringLiteral("a%2Bb"), QStringLiteral("a b") }, // escapes are decoded before "+" becomes a blank
        { QStringLiteral("%C3%A9%e4%b8%ad"), QStringLiteral("\u00E9\u4E2D") },
        { QStringLiteral("plain"), QStringLiteral("plain") },
        { QStringLiteral("%41%20"), QStringLiteral("A ") },
    };
    for (const EncodeCase &c : cases)
        EXPECT_EQ(NSString_URLEncode::decodeFromURL(c.text), c.expected) << c.text.toStdString();

    const char *invalid[] = { "%C3", "%C3a", "%FF", "%C0%AF", "%ED%A0%80", "%", "%4", "%G1" };
    for (const char *text : invalid)
        EXPECT_TRUE(NSString_URLEncode::decodeFromURL(QString::fromLatin1(text)).isNull()) << text;
}

TEST(NSData_URLEncode, FormAndDoubleEncoding)
{
    const QByteArray data("a b~c+/\xC3\xA9");
    EXPECT_EQ(NSData_URLEncode::stringWithoutURLEncoding(data), QStringLiteral("a+b%7Ec%2B%2F%C3%A9"));
    EXPECT_EQ(NSData_URLEncode::encodeForURL(data), QStringLiteral("a%2520b%257Ec%252B%252F%25C3%25A9"));
    EXPECT_EQ(
        NSData_URLEncode::encodeForOauthBaseString(data), QStringLiteral("a%2520b~c%252B%252F%25C3%25A9"));
    EXPECT_EQ(NSData_URLEncode::stringWithoutURLEncoding(QByteArray("\0", 1)), QStringLiteral("%00"));
}

} // namespace
