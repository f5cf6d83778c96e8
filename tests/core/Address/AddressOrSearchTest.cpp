// The address field's rule: typed text becomes an address to load, words to search for, a file of
// the documents folder, another program's address, or nothing; and the search address for words.
#include "core/Address/VLAddressOrSearch.h"

#include "tests/support/VLTestPrinters.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Kind = VLAddressOrSearch::Kind;

const QString kDocuments = QStringLiteral("/home/user/.local/share/vorlane-browser/Documents");
const QString kEngine = QStringLiteral("https://search.test/s?ie=utf-8&q={query}");

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::Nothing:
        return "Nothing";
    case Kind::LocalFile:
        return "LocalFile";
    case Kind::Address:
        return "Address";
    case Kind::OtherApplication:
        return "OtherApplication";
    case Kind::Search:
        return "Search";
    }
    return "?";
}

struct TypedCase {
    QString typed;
    Kind kind;
    // What is loaded or handed over: the address, the file as typed, or for words the engine's
    // search address; empty for nothing.
    QString result;
};

// What the browser loads for the decision: words go to the engine.
QString resultOf(const VLAddressOrSearch::Decision &decision)
{
    return decision.kind == Kind::Search ? VLAddressOrSearch::searchAddress(kEngine, decision.target)
                                         : decision.target;
}

QString searched(const char *encodedWords)
{
    return QString(kEngine).replace(QStringLiteral("{query}"), QString::fromUtf8(encodedWords));
}

TEST(AddressOrSearchTest, TypedTextBecomesAnAddressASearchAFileAnotherProgramsAddressOrNothing)
{
    const TypedCase cases[] = {
        // A host without a scheme is loaded over http; blanks around it do not count.
        { "example.com", Kind::Address, "http://example.com" },
        { "  www.example.org  ", Kind::Address, "http://www.example.org" },
        { "example.com/a/b.html", Kind::Address, "http://example.com/a/b.html" },
        { "example.com?q=1&r=2", Kind::Address, "http://example.com?q=1&r=2" },
        // A host with a port reads like a scheme and a path; it is a host.
        { "example.com:8080", Kind::Address, "http://example.com:8080" },
        { "127.0.0.1:8080/x", Kind::Address, "http://127.0.0.1:8080/x" },
        { "192.168.1.20", Kind::Address, "http://192.168.1.20" },
        // A name without a known top-level domain is not a host: it is searched.
        { "localhost", Kind::Search, searched("localhost") },
        { "localhost:8080", Kind::Search, searched("localhost%3A8080") },
        { "http://localhost:8080/", Kind::Address, "http://localhost:8080/" },
        // Internationalised host names.
        { "b\u00FCcher.de", Kind::Address, "http://b\u00FCcher.de" },
        { "\u4F8B\u5B50.\u4E2D\u56FD", Kind::Address, "http://\u4F8B\u5B50.\u4E2D\u56FD" },
        // The schemes this browser loads, exactly as typed.
        { "https://example.org/p", Kind::Address, "https://example.org/p" },
        { "vl://home", Kind::Address, "vl://home" },
        { "vl://nowhere", Kind::Address, "vl://nowhere" }, // the browser says it has no such page
        { "file:///tmp/page.html", Kind::Address, "file:///tmp/page.html" },
        { "about:blank", Kind::Address, "about:blank" },
        // Any other scheme is searched for, in capitals too: nothing else is run or loaded.
        { "HTTP://x.com", Kind::Search, searched("HTTP%3A%2F%2Fx.com") },
        { "ftp://example.com/f", Kind::Search, searched("ftp%3A%2F%2Fexample.com%2Ff") },
        { "javascript:alert(1)", Kind::Search, searched("javascript%3Aalert%281%29") },
        { "about:config", Kind::Search, searched("about%3Aconfig") },
        // Another program's scheme goes to that program, whatever the case of the scheme.
        { "mailto:someone@example.com", Kind::OtherApplication, "mailto:someone@example.com" },
        { "MAILTO:someone@example.com", Kind::OtherApplication, "MAILTO:someone@example.com" },
        { "tel:+4930123456", Kind::OtherApplication, "tel:+4930123456" },
        // Words: a single one, several, and characters that would end or change the query.
        { "weather", Kind::Search, searched("weather") },
        { "two words", Kind::Search, searched("two%20words") },
        { "AT&T", Kind::Search, searched("AT%26T") },
        { "c++", Kind::Search, searched("c%2B%2B") },
        { "c# a&b=1", Kind::Search, searched("c%23%20a%26b%3D1") },
        { "why?", Kind::Search, searched("why%3F") },
        { "?what is this", Kind::Search, searched("%3Fwhat%20is%20this") },
        { "\u5929\u6C14", Kind::Search, searched("%E5%A4%A9%E6%B0%94") },
        // A path outside the documents folder is words.
        { "/tmp/page.html", Kind::Search, searched("%2Ftmp%2Fpage.html") },
        // A file of the documents folder, as typed (also as a file address, and with blanks).
        { kDocuments + "/saved.html", Kind::LocalFile, kDocuments + "/saved.html" },
        { "file://" + kDocuments + "/saved.html", Kind::LocalFile, "file://" + kDocuments + "/saved.html" },
        { "  " + kDocuments + "/saved page.html", Kind::LocalFile, "  " + kDocuments + "/saved page.html" },
        // Nothing to load.
        { QString(), Kind::Nothing, QString() },
        { "", Kind::Nothing, QString() },
        { "   ", Kind::Nothing, QString() },
        { "\t\n", Kind::Nothing, QString() },
    };
    for (const TypedCase &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const VLAddressOrSearch::Decision decision = VLAddressOrSearch::classify(c.typed, kDocuments);
        EXPECT_STREQ(kindName(decision.kind), kindName(c.kind));
        EXPECT_EQ(resultOf(decision), c.result);
    }
}

TEST(AddressOrSearchTest, WithoutADocumentsFolderNoTextIsALocalFile)
{
    const VLAddressOrSearch::Decision decision
        = VLAddressOrSearch::classify(kDocuments + "/saved.html", QString());
    EXPECT_STREQ(kindName(decision.kind), kindName(Kind::Search));
}

TEST(AddressOrSearchTest, TheWordsTakeEveryPlaceOfTheQueryInTheEnginesPattern)
{
    struct PatternCase {
        QString pattern;
        QString words;
        QString address;
    };
    const PatternCase cases[] = {
        { "https://a.test/?q={query}", "x y", "https://a.test/?q=x%20y" },
        { "https://a.test/{query}/?again={query}", "1/2", "https://a.test/1%2F2/?again=1%2F2" },
        // Already escaped text is escaped again: the engine gets what was typed.
        { "https://a.test/?q={query}", "100%25", "https://a.test/?q=100%2525" },
        // A pattern without a place for the words stays as it is.
        { "https://a.test/", "x", "https://a.test/" },
    };
    for (const PatternCase &c : cases)
        EXPECT_EQ(VLAddressOrSearch::searchAddress(c.pattern, c.words), c.address) << c.pattern.toStdString();
}

} // namespace
