#include "core/Utils/VLBrowserUtils.h"
#include "core/Utils/VLEncrypt.h"
#include "core/Utils/VLFilePath.h"
#include "core/Utils/VL_Regex.h"

#include "platform/VLNotificationCenter.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
    QString text;
    bool expected;
};

TEST(VL_Regex, IsUrl)
{
    const TextCase cases[] = {
        { QStringLiteral("about:blank"), true },
        { QStringLiteral("example.com"), true },
        { QStringLiteral("see example.com now"), true },
        { QStringLiteral("www.example.org/path?q=1#top"), true },
        { QStringLiteral("http://user:pass@example.net:8080/a"), true },
        { QStringLiteral("HTTP://EXAMPLE.COM"), true },
        { QStringLiteral("1.2.3.4:8080"), true },
        { QStringLiteral("256.1.1.1"), true }, // 56.1.1.1 is found inside it
        { QStringLiteral("\u4F8B\u5B50.\u4E2D\u56FD"), true }, // an internationalised top-level domain
        { QStringLiteral("example.xn--p1ai"), true },
        { QStringLiteral("word"), false },
        { QStringLiteral("two words"), false },
        { QStringLiteral("host.invalidtld"), false },
        { QStringLiteral("about:config"), false },
        { QString(), false },
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(VL_Regex::isUrl(c.text), c.expected) << c.text.toStdString();
}

TEST(VL_Regex, MatchesCoversTheWholeText)
{
    EXPECT_TRUE(VL_Regex::matches(QStringLiteral("123"), QStringLiteral("[0-9]+")));
    EXPECT_FALSE(VL_Regex::matches(QStringLiteral("a123"), QStringLiteral("[0-9]+")));
    EXPECT_FALSE(VL_Regex::matches(QStringLiteral("123"), QStringLiteral("[0-9")));
}

TEST(VLEncrypt, MD5HashString)
{
    EXPECT_EQ(VLEncrypt::MD5HashString(QString()), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_EQ(
        VLEncrypt::MD5HashString(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    // The digest stops at the first zero byte.
    EXPECT_EQ(VLEncrypt::MD5HashString(QStringLiteral("abc") + QChar(0) + QStringLiteral("def")),
        VLEncrypt::MD5HashString(QStringLiteral("abc")));
}

TEST(VLEncrypt, HexEncodeAndDecode)
{
    EXPECT_EQ(VLEncrypt::HexEncode(QStringLiteral("ab")), QStringLiteral("6162"));
    EXPECT_EQ(VLEncrypt::HexEncode(QStringLiteral("\u00E9")), QStringLiteral("C3A9")); // UTF-8 bytes

    const struct {
        QString hex;
        QString expected; // null: refused
    } cases[] = {
        { QStringLiteral("6162"), QStringLiteral("ab") }, { QStringLiteral("4a4B"), QStringLiteral("JK") },
        { QStringLiteral("FF00"), QString(QChar(0xFF)) + QChar(0) }, { QStringLiteral("616"), QString() },
        { QStringLiteral("6g"), QString() }, { QStringLiteral(" 61"), QString() },
        { QStringLiteral("\u0661\u0662"), QString() }, // Arabic-Indic digits are no hexadecimal digits
    };
    for (const auto &c : cases) {
        const QString decoded = VLEncrypt::HexDecode(c.hex);
        EXPECT_EQ(decoded.isNull(), c.expected.isNull()) << c.hex.toStdString();
        EXPECT_EQ(decoded, c.expected) << c.hex.toStdString();
    }
    const QString empty = VLEncrypt::HexDecode(QLatin1String(""));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
}

TEST(VLFilePath, StringWithPathRelativeTo)
{
    const struct {
        const char *path;
        const char *base;
        const char *expected;
    } cases[] = {
        { "/a/b/c/d", "/a/b/x", "../c/d" },
        { "/a/b/c", "/a/b", "c" },
        { "/a/b", "/a/b/c/d", "../.." },
        { "/a/b", "/a/b", "" },
        { "/a/b/", "/a//b", "" },
        { "/x/y", "/a/b", "../../x/y" },
        { "a/b", "a", "b" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            VLFilePath::stringWithPathRelativeTo(QString::fromLatin1(c.path), QString::fromLatin1(c.base)),
            QString::fromLatin1(c.expected))
            << c.path << " relative to " << c.base;
}

TEST(VLFilePath, StringRemovedWindowsIllegalCharacters)
{
    EXPECT_EQ(VLFilePath::stringRemovedWindowsIllegalCharacters(QStringLiteral("a:b/c?.txt")),
        QStringLiteral("a_b_c_.txt"));
    EXPECT_EQ(VLFilePath::stringRemovedWindowsIllegalCharacters(QStringLiteral(":*?\"<>|/\\x")),
        QStringLiteral("________\\x"));
}

TEST(VLBrowserUtils, URLIsResource)
{
    const TextCase cases[] = {
        { QStringLiteral("http://a.com/x.PNG"), true },
        { QStringLiteral("http://a.com/x.jpg"), true },
        { QStringLiteral("http://a.com/x.gif"), true },
        { QStringLiteral("http://a.com/x.BMP"), true },
        { QStringLiteral("http://a.com/x.Png"), false },
        { QStringLiteral("http://a.com/x.png?x=1"), false },
        { QStringLiteral("http://a.com/x.jpeg"), false },
        { QStringLiteral("http://a.com/x.html"), false },
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(VLBrowserUtils::URLIsResource(c.text), c.expected) << c.text.toStdString();
}

TEST(VLBrowserUtils, OpenUrlOrSearchPostsTheRequest)
{
    int owner = 0;
    QList<VLNotification> received;
    VLNotificationCenter::defaultCenter().addObserver(
        &owner, QStringLiteral("vlcmd:open_url"), [&](const VLNotification &n) { received.append(n); });
    VLBrowserUtils::openUrlOrSearchInNewTab(QStringLiteral("example.com"), true);
    VLNotificationCenter::defaultCenter().removeObserver(&owner);

    ASSERT_EQ(received.size(), 1);
    EXPECT_FALSE(received[0].object.has_value());
    EXPECT_EQ(
        received[0].userInfo.value(QStringLiteral("key:url")).toString(), QStringLiteral("example.com"));
    EXPECT_EQ(received[0].userInfo.value(QStringLiteral("key:newTab")).toBool(), true);
}

} // namespace
