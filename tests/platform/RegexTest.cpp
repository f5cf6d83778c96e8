/*
 * Checks the regular expression wrapper through two routes: static calls that take the pattern
 * text each time, and a Pattern object that is compiled once and kept. The first test runs a table
 * through matches() and search() side by side, so each row pins down how the two differ. Later
 * tests cover match positions, group references in replacements, broken patterns, and the cache
 * behind the static calls, where the order of the calls matters.
 */
#include "platform/VLRegex.h"

#include <gtest/gtest.h>

namespace {

struct MatchCase {
    const char *pattern;
    QString text;
    int options;
    bool whole; // matches(): the whole text
    bool found; // search(): anywhere
};

TEST(VLRegex, WholeMatchAndSearch)
{
    // The row with "a123" separates the two calls: matches() fails on the leading letter while
    // search() finds the digits. The row with the Chinese character shows that a dot takes one
    // whole character, not one of its three UTF-8 bytes.
    const MatchCase cases[] = {
        { "[0-9]+", "123", VLRegex::None, true, true },
        { "[0-9]+", "a123", VLRegex::None, false, true },
        { "[0-9]+", "abc", VLRegex::None, false, false },
        { "abc", "ABC", VLRegex::None, false, false },
        { "abc", "ABC", VLRegex::CaseInsensitive, true, true },
        { "a.c",
            QString::fromUtf8("a\xE4\xB8\xAD"
                              "c"),
            VLRegex::None, true, true },
        { "\\bword\\b", "a word here", VLRegex::None, false, true },
        { "", "", VLRegex::None, true, true },
    };
    for (const MatchCase &c : cases) {
        const QString pattern = QString::fromUtf8(c.pattern);
        EXPECT_EQ(VLRegex::matches(c.text, pattern, c.options), c.whole)
            << c.pattern << " / " << c.text.toStdString();
        EXPECT_EQ(VLRegex::search(c.text, pattern, c.options), c.found)
            << c.pattern << " / " << c.text.toStdString();
    }
}

TEST(VLRegex, SearchReportsUtf16RangeOfFirstMatch)
{
    // The emoji before the match takes two UTF-16 units.
    const QString text = QString::fromUtf8("\xF0\x9F\x98\x80 ab 12 34");
    int start = -1;
    int length = -1;
    ASSERT_TRUE(VLRegex::search(text, QStringLiteral("[0-9]+"), VLRegex::None, &start, &length));
    // The emoji takes units 0 and 1, the space 2, "ab" 3 and 4, the next space 5, so "12" starts
    // at 6. The later "34" must not be reported.
    EXPECT_EQ(start, 6);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(text.mid(start, length), QStringLiteral("12"));
}

TEST(VLRegex, ReplaceAllWithGroupReferences)
{
    EXPECT_EQ(
        VLRegex::replaceAll(QStringLiteral("a1b22c"), QStringLiteral("([0-9]+)"), QStringLiteral("<$1>")),
        QStringLiteral("a<1>b<22>c"));
    EXPECT_EQ(VLRegex::replaceAll(
                  QStringLiteral("Aa"), QStringLiteral("a"), QStringLiteral("-"), VLRegex::CaseInsensitive),
        QStringLiteral("--"));
    // A reference to a group that does not exist leaves the text alone.
    EXPECT_EQ(VLRegex::replaceAll(QStringLiteral("abc"), QStringLiteral("b"), QStringLiteral("$3")),
        QStringLiteral("abc"));
}

TEST(VLRegex, InvalidPatternMatchesNothing)
{
    const QString bad = QStringLiteral("([a-z");
    EXPECT_FALSE(VLRegex::isValid(bad));
    // The text equals the broken pattern, so falling back to a plain text comparison would show up
    // here as a match.
    EXPECT_FALSE(VLRegex::matches(QStringLiteral("([a-z"), bad));
    EXPECT_FALSE(VLRegex::search(QStringLiteral("abc"), bad));
    EXPECT_EQ(VLRegex::replaceAll(QStringLiteral("abc"), bad, QStringLiteral("x")), QStringLiteral("abc"));
    EXPECT_TRUE(VLRegex::isValid(QStringLiteral("[a-z]+")));
}

TEST(VLRegex, CacheKeepsOptionsApart)
{
    // The same pattern text compiled with and without case folding must not share a cache slot.
    EXPECT_TRUE(VLRegex::matches(QStringLiteral("XY"), QStringLiteral("xy"), VLRegex::CaseInsensitive));
    // The order matters: the folding call has just run, so a cache keyed by the text alone would
    // hand back its entry and match. The third call checks the reverse case.
    EXPECT_FALSE(VLRegex::matches(QStringLiteral("XY"), QStringLiteral("xy")));
    EXPECT_TRUE(VLRegex::matches(QStringLiteral("XY"), QStringLiteral("xy"), VLRegex::CaseInsensitive));
}

TEST(VLRegex, KeptPatternWorksLikeTheStaticCalls)
{
    const VLRegex::Pattern pattern(QStringLiteral("b+"), VLRegex::CaseInsensitive);
    ASSERT_TRUE(pattern.isValid());
    // Folding lets b+ cover "Bb", but the leading "a" is left over, so the whole text does not
    // match while the search below finds two units at 1.
    EXPECT_FALSE(pattern.matches(QStringLiteral("aBb")));
    int start = -1;
    int length = -1;
    EXPECT_TRUE(pattern.search(QStringLiteral("aBb"), &start, &length));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(pattern.replaceAll(QStringLiteral("aBbc"), QStringLiteral("_")), QStringLiteral("a_c"));
    EXPECT_FALSE(VLRegex::Pattern(QStringLiteral("(")).isValid());
}

} // namespace
