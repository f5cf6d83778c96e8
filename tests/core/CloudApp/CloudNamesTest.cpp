/*
 * Checks the names VLCloudNames gives to texts, links and images, and the JSON it writes for a
 * link. The names are all computed while one table is built, and a loop then compares them. The
 * link content is compared byte for byte and then parsed back.
 */
#include "core/CloudApp/VLCloudNames.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

TEST(CloudNamesTest, ScreenNamesOfLinksTextsAndImages)
{
    struct Case {
        const char *what;
        QString name;
        QString expected;
    };
    // Nine digits, then an emoji that takes two UTF-16 units in a QString. A plain cut at ten
    // units would keep half of it, so the expected name drops the emoji whole and stops at the
    // nine digits.
    const QString face = QString::fromUtf8("123456789\xF0\x9F\x98\x80tail"); // an emoji across the cut
    // A text name keeps at most ten characters and a link name twenty, both without the suffix: "A
    // title that is rath" is exactly twenty. The literal with the control character is split
    // because "\x01b" would be read as one hex escape.
    const Case cases[] = {
        { "text of 25 characters", VLCloudNames::textName("abcdefghijklmnopqrstuvwxy"), "abcdefghij.txt" },
        { "text trimmed first", VLCloudNames::textName("  \n hello world  "), "hello worl.txt" },
        { "blank text", VLCloudNames::textName(" \n\t "), "untitled.txt" },
        { "text of illegal characters only", VLCloudNames::textName("\"<>|"), "____.txt" },
        { "text never cut inside a character", VLCloudNames::textName(face), "123456789.txt" },
        { "link with a title", VLCloudNames::linkName("https://example.org/a", "A title that is rather long"),
            "A title that is rath.vurl" },
        { "link with a blank title", VLCloudNames::linkName("https://example.org/a/b", "  "),
            "https___example.org_.vurl" },
        { "link title with a separator", VLCloudNames::linkName("https://x.org/", "a/b\\c"), "a_b_c.vurl" },
        { "link title that is a dot name", VLCloudNames::linkName("https://x.org/", ".."), "untitled.vurl" },
        { "link title with a control",
            VLCloudNames::linkName("https://x.org/",
                QString("a\x01"
                        "b")),
            "ab.vurl" },
        { "image", VLCloudNames::imageName("/home/u/Pictures/cat photo.png"), "cat photo.png" },
        { "image hidden file", VLCloudNames::imageName("/tmp/.secret"), "secret" },
        { "image without a name", VLCloudNames::imageName("/tmp/dir/"), "untitled_image" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.name, c.expected);
    }
}

TEST(CloudNamesTest, LinkContentIsRealJson)
{
    const QString url = QStringLiteral("https://example.org/a?q=\"quoted\"&b=\\");
    const QByteArray content = VLCloudNames::linkContent(url);
    // Slashes stay as they are; the quote and the backslash are escaped.
    EXPECT_EQ(content, QByteArray(R"({"url":"https://example.org/a?q=\"quoted\"&b=\\"})"));
    EXPECT_EQ(QJsonDocument::fromJson(content).object().value("url").toString(), url);
}

} // namespace
