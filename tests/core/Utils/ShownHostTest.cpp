#include "core/Utils/VLShownHost.h"

#include <QList>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Each host in its ASCII form (as the name system knows it), its Unicode form and the form it
// shows in; given in either form it shows the same.
TEST(ShownHost, AHostShowsInUnicodeOnlyWhenTheSpoofCheckerPassesIt)
{
    struct Case {
        const char *what;
        QString ace;
        QString unicode;
        bool showsUnicode;
    };
    const QList<Case> cases {
        { "Cyrillic letters that read as apple.com", "xn--80ak6aa92e.com", QStringLiteral("аррӏе.com"),
            false },
        { "one Cyrillic letter among Latin ones", "xn--pple-43d.com", QStringLiteral("аpple.com"), false },
        { "Greek letters that read as Latin ones", "xn--mxail5aa.gr", QStringLiteral("αρριε.gr"), false },
        { "a symbol outside the identifier profile", "xn--n3h.com", QStringLiteral("☃.com"), false },
        { "an invisible joiner", "xn--examle-sf0c.com", QStringLiteral("exam\u200Dle.com"), false },
        { "a German name", "xn--mller-kva.de", QStringLiteral("müller.de"), true },
        { "a German name under a top-level name Qt does not decode", "xn--bcher-kva.example",
            QStringLiteral("bücher.example"), true },
        { "a Chinese name under a Chinese top-level name", "xn--fsqu00a.xn--fiqs8s",
            QStringLiteral("例子.中国"), true },
        { "a Chinese name under .com", "xn--fiqz9s.com", QStringLiteral("中國.com"), true },
        { "a Russian name under the Russian top-level name", "xn--e1afmkfd.xn--p1ai",
            QStringLiteral("пример.рф"), true },
        { "a Korean name", "xn--3e0b707e.kr", QStringLiteral("한국.kr"), true },
        { "an Arabic name", "xn--wgbh1c.eg", QStringLiteral("مصر.eg"), true },
        { "a Japanese name mixing kana and Han", "xn--eckwd4c7c.xn--zckzah",
            QStringLiteral("ドメイン.テスト"), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString expected = c.showsUnicode ? c.unicode : c.ace;
        EXPECT_EQ(VLShownHost::host(c.ace), expected);
        EXPECT_EQ(VLShownHost::host(c.unicode), expected);
        EXPECT_EQ(VLShownHost::hostOf(QUrl("https://" + c.ace + ":8443/a")), expected);
    }
}

TEST(ShownHost, ASCIIHostsAndAddressesWithoutAnInternationalHostStayAsQtWritesThem)
{
    for (const QString &host : { QStringLiteral("example.com"), QStringLiteral("127.0.0.1"),
             QStringLiteral("localhost"), QStringLiteral("xn--not-punycode-.com"), QString() })
        EXPECT_EQ(VLShownHost::host(host), host) << host.toStdString();
    EXPECT_EQ(VLShownHost::host("Example.COM"), "example.com");
    for (const QString &address :
        { QStringLiteral("http://example.com/a%20b?q=%E4%B8%AD#top"),
            QStringLiteral("https://user:secret@example.com:8080/path/"), QStringLiteral("http://[::1]:99/x"),
            QStringLiteral("https://müller.de/straße?x=ü"), QStringLiteral("file:///home/user/page.html"),
            QStringLiteral("data:text/html,<b>x</b>"), QStringLiteral("about:blank") })
        EXPECT_EQ(VLShownHost::address(QUrl(address)), QUrl(address).toString()) << address.toStdString();
    // Text that is no address with a host is shown as it is.
    for (const QString &text : { QStringLiteral("vorlane"), QStringLiteral("/home/user/page.html"),
             QStringLiteral("www.example.com"), QString() })
        EXPECT_EQ(VLShownHost::addressText(text), text) << text.toStdString();
}

TEST(ShownHost, AnAddressKeepsEverythingButTheHostAsQtWritesIt)
{
    const struct {
        QString given;
        QString shown;
    } cases[] = {
        { QStringLiteral("http://аррӏе.com/"), "http://xn--80ak6aa92e.com/" },
        { "https://user@xn--80ak6aa92e.com:8443/sign in?next=%2Fhome#ü",
            QStringLiteral("https://user@xn--80ak6aa92e.com:8443/sign in?next=%2Fhome#ü") },
        { "http://xn--bcher-kva.example/liste", QStringLiteral("http://bücher.example/liste") },
        { "http://xn--mller-kva.de/", QStringLiteral("http://müller.de/") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        EXPECT_EQ(VLShownHost::address(QUrl(c.given)), c.shown);
        EXPECT_EQ(VLShownHost::addressText(c.given), c.shown);
    }
}

// The address field's suggestions are made off the main thread, several at a time.
TEST(ShownHost, ChecksFromManyThreadsAgree)
{
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> runs;
    for (int i = 0; i < 8; ++i) {
        runs.emplace_back([&wrong] {
            for (int n = 0; n < 200; ++n) {
                if (VLShownHost::host("xn--80ak6aa92e.com") != "xn--80ak6aa92e.com"
                    || VLShownHost::host("xn--mller-kva.de") != QStringLiteral("müller.de"))
                    ++wrong;
            }
        });
    }
    for (std::thread &run : runs)
        run.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
