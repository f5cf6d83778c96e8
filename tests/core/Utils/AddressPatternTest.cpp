// The address tables' patterns read by PCRE2 must decide exactly as the ICU dialect they are
// written in: every pattern the program ships, against addresses and hosts that probe case,
// line ends, non-ASCII text and the edges of each pattern.
#include "core/Utils/VLAddressPattern.h"
#include "platform/VLBundle.h"
#include "platform/VLRegex.h"

#include <QVariant>

#include <gtest/gtest.h>

namespace {

// Texts that every pattern is tried on. The regex dialects can differ on what ends a line, so
// U+2028 and U+0085 stand beside the plain line feed and carriage return. The pair 0xD83D, 0xDE00
// is one character in two UTF-16 units, which a matcher working by units would count twice.
QStringList addressPatternSamples()
{
    return {
        QString(),
        QStringLiteral("about:blank"),
        QStringLiteral("about:blankx"),
        QStringLiteral("ABOUT:BLANK"),
        QStringLiteral("http://example.com/"),
        QStringLiteral("HTTPS://EXAMPLE.COM/a?b#c"),
        QStringLiteral("Http://x"),
        QStringLiteral("httpss://x"),
        QStringLiteral("file:///tmp/a.html"),
        QStringLiteral("FILE:///tmp"),
        QStringLiteral("vl-newtab://"),
        QStringLiteral("VL-NEWTAB://x"),
        QStringLiteral("ftp://example.com/"),
        QStringLiteral(" http://example.com"),
        QStringLiteral("http://a\nb"),
        QStringLiteral("http://a\rb"),
        QStringLiteral("http://a") + QChar(0x2028) + QStringLiteral("b"),
        QStringLiteral("http://a") + QChar(0x0085) + QStringLiteral("b"),
        QStringLiteral("http://a\tb"),
        QStringLiteral("http://\u00e9t\u00e9.example/\u4e2d"),
        QStringLiteral("http://x/") + QChar(0xD83D) + QChar(0xDE00),
        QStringLiteral("vl://cloud"),
        QStringLiteral("vl://cloudtabs"),
        QStringLiteral("vl://cloudx"),
        QStringLiteral("VL://CLOUD"),
        QStringLiteral("vl://home"),
        QStringLiteral("vl://home#0"),
        QStringLiteral("vl://home#1"),
        QStringLiteral("vl://home#0#0"),
        QStringLiteral("vl://home\n"),
        QStringLiteral("mail.example.com"),
        QStringLiteral("a.b.mail.example.com"),
        QStringLiteral("maps.example.org"),
        QStringLiteral("MAIL.example.COM"),
        QStringLiteral("mail.example.c0m"),
        QStringLiteral("mail..com"),
        QStringLiteral("xmail.example.com"),
        QStringLiteral(".mail.example.com"),
        QStringLiteral("mail.example.com.cn"),
        QStringLiteral("mail.ex\u00e4mple.com"),
        QStringLiteral("mail.example.\u017fom"), // long s: folds to "s" only where case is ignored
        QStringLiteral("maps.example.com\n"),
    };
}

// The expected answer is computed, not written down: VLRegex::matches serves as the reference for
// each pair of pattern and text. A new pattern in either table is therefore covered without any
// change here.
TEST(AddressPatternTest, TheShippedTablesDecideAsTheirIcuDialectDoes)
{
    // In this table the patterns are the keys of the map; the values play no part in the test.
    QStringList patterns
        = VLBundle::propertyListResource(QStringLiteral("ContentViewControllers")).toMap().keys();
    // This table is a plain list whose entries are themselves patterns, so they are appended to
    // the same list further down.
    const QVariantList hosts
        = VLBundle::propertyListResource(QStringLiteral("readModeBlacklist.plist")).toList();
    // A resource that failed to load would leave its table empty and the loops would pass without
    // comparing anything from it, so the test stops here instead.
    ASSERT_FALSE(patterns.isEmpty());
    ASSERT_FALSE(hosts.isEmpty());
    for (const QVariant &host : hosts)
        patterns << host.toString();
    // Counts matches over all pairs of pattern and text together. With 10 patterns, more than 10
    // matches must turn up, which keeps the test from passing merely because both matchers refuse
    // everything.
    int matched = 0;
    for (const QString &pattern : patterns) {
        for (const QString &text : addressPatternSamples()) {
            const bool icu = VLRegex::matches(text, pattern);
            matched += icu;
            EXPECT_EQ(VLAddressPattern::matches(text, pattern), icu)
                << pattern.toStdString() << " on " << text.toStdString();
        }
    }
    // The samples reach every table's both answers.
    EXPECT_GT(matched, int(patterns.size()));
}

TEST(AddressPatternTest, APatternThatDoesNotCompileMatchesNothing)
{
    // Each text is a syntax error in a different way, such as an unclosed group, a range whose
    // minimum exceeds its maximum, or a repeat with nothing before it. The pattern also serves as
    // the text, so falling back to a literal comparison would show up as a match.
    for (const char *pattern : { "(", "[a-", "a{2,1}", "(?<", "*" }) {
        EXPECT_FALSE(VLAddressPattern::matches(QString::fromLatin1(pattern), QString::fromLatin1(pattern)))
            << pattern;
        // An empty text would match an empty pattern, so this catches a failed compilation that is
        // treated as one.
        EXPECT_FALSE(VLAddressPattern::matches(QString(), QString::fromLatin1(pattern))) << pattern;
    }
}

} // namespace
