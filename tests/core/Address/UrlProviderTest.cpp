#include "core/Address/VLFilterWorker.h"
#include "core/Address/VLUrlProvider.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWorker.h"
#include "tests/fakes/VLFakeSearchSuggestions.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"
#include "tests/support/VLWaitForStd.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

class UrlProviderTest : public VLCoreTestHome {
protected:
    void addBookmark(const QString &url, const QString &title, int visits)
    {
        VLDatabaseUtils::currentUserDatabaseQueue()->inDatabase([&](VLDatabase *db) {
            db->executeUpdate(
                QStringLiteral("INSERT INTO bookmarks (url, title, visits, type) VALUES (?, ?, ?, 1)"),
                { url, title, visits });
        });
    }
    void addHistory(const QString &url, const QString &title, int visits)
    {
        VLDatabaseUtils::currentUserDatabaseQueue()->inDatabase([&](VLDatabase *db) {
            db->executeUpdate(QStringLiteral("INSERT INTO history (url, title, visits) VALUES (?, ?, ?)"),
                { url, title, visits });
        });
    }
    void writeTopSites(const QByteArray &json)
    {
        QFile file(QDir(AppUtils::configurationFilePath()).filePath(QStringLiteral("topsites.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    static QString describe(const VLUrlDataList &list)
    {
        QStringList parts;
        for (const VLUrlData &entry : list)
            parts << QStringLiteral("%1|%2|L%3|V%4")
                         .arg(entry.url, entry.title)
                         .arg(entry.level)
                         .arg(entry.visitCount);
        return parts.join(QStringLiteral(" ; "));
    }
};

// The ranking of the merged sources: each case is a small database and its expected list.
TEST_F(UrlProviderTest, MergesAndRanksTheSources)
{
    struct Row {
        bool bookmark;
        const char *url;
        const char *title;
        int visits;
    };
    const struct {
        const char *name;
        QList<Row> rows;
        QByteArray topSites;
        const char *keyword;
        const char *expected;
    } cases[] = {
        { "bookmark and history, same title: one entry with the larger count",
            { { true, "http://www.news.com/", "News", 3 }, { false, "http://www.news.com/", "News", 40 } },
            {}, "news", "http://www.news.com/|News|L2|V40" },
        { "different titles stay two entries",
            { { true, "http://www.news.com/", "News", 3 },
                { false, "http://www.news.com/", "Old news", 40 } },
            {}, "news", "http://www.news.com/|Old news|L2|V40 ; http://www.news.com/|News|L2|V8" },
        { "history under 5 visits reaches only the contains level",
            { { false, "http://www.news.com/", "News", 4 }, { false, "http://a.com/news", "A", 9 } }, {},
            "news", "http://a.com/news|A|L4|V9 ; http://www.news.com/|News|L4|V4" },
        { "a top site that is a bookmark is listed once at level 3 with the bookmark's count",
            { { true, "http://www.example.com/", "Example", 2 } },
            R"({"topsites":[{"url":"http://www.example.com/","title":"Example","keywords":"ample; other"}]})",
            "ample", "http://www.example.com/|Example|L3|V7" },
        { "top-site keywords are case-sensitive, the database is not",
            { { true, "http://www.NEWS.com/", "N", 1 } },
            R"({"topsites":[{"url":"http://z.org/","title":"Z","keywords":"news"}]})", "News",
            "http://www.NEWS.com/|N|L2|V6" },
        { "top sites without a text url are skipped", {},
            R"({"topsites":[{"title":"no url","keywords":"abc"},{"url":7,"title":"x","keywords":"abc"},
                 {"url":"http://abc.org/","title":"ABC","keywords":"abc"}]})",
            "abc", "http://abc.org/|ABC|L3|V0" },
        { "a malformed top-sites file contributes nothing", { { false, "http://q.com/abc", "Q", 1 } },
            "{not json", "abc", "http://q.com/abc|Q|L4|V1" },
        { "an empty keyword: every address at level 4, top sites with a dot",
            { { false, "http://a.com/", "A", 1 } },
            R"({"topsites":[{"url":"http://t.com/","title":"T","keywords":"t"},{"url":"nodot","title":"N"}]})",
            "", "http://t.com/|T|L3|V0 ; http://a.com/|A|L4|V1" },
        { "level 2 ranks above level 3 whatever the counts",
            { { false, "http://mail.x.com/", "Mail", 5 }, { false, "http://x.com/?q=mail", "Q", 90 } },
            R"({"topsites":[{"url":"https://mail.top.com/","title":"Top mail","keywords":"mail"}]})", "mail",
            "http://mail.x.com/|Mail|L2|V5 ; https://mail.top.com/|Top mail|L3|V0 ; "
            "http://x.com/?q=mail|Q|L4|V90" },
    };
    for (const auto &c : cases) {
        VLDatabaseUtils::currentUserDatabaseQueue()->inDatabase([](VLDatabase *db) {
            db->executeUpdate(QStringLiteral("DELETE FROM bookmarks"));
            db->executeUpdate(QStringLiteral("DELETE FROM history"));
        });
        QFile::remove(QDir(AppUtils::configurationFilePath()).filePath(QStringLiteral("topsites.json")));
        for (const Row &row : c.rows) {
            if (row.bookmark)
                addBookmark(row.url, row.title, row.visits);
            else
                addHistory(row.url, row.title, row.visits);
        }
        if (!c.topSites.isEmpty())
            writeTopSites(c.topSites);
        EXPECT_EQ(describe(VLUrlProvider::queryUrlSuggestionsWithKeywordMaximum(c.keyword, 20)), c.expected)
            << c.name;
    }
}

TEST_F(UrlProviderTest, MaximumCutsTheRankedList)
{
    for (int i = 0; i < 25; ++i)
        addBookmark(QStringLiteral("http://www.site%1.com/").arg(i), QStringLiteral("S%1").arg(i), i);
    const VLUrlDataList list
        = VLUrlProvider::queryUrlSuggestionsWithKeywordMaximum(QStringLiteral("site"), 20);
    ASSERT_EQ(list.size(), 20);
    EXPECT_EQ(list.first().visitCount, 29u);
    EXPECT_EQ(list.last().visitCount, 10u);
}

// A suggestion row names its address as every place does: a host in letters that read as
// another name ("xn--80ak6aa92e.com", Cyrillic for "apple.com") in its ASCII form, an ordinary
// international one as written. The address it opens stays the one kept.
TEST_F(UrlProviderTest, ARowShowsALookAlikeHostInItsASCIIForm)
{
    const QString lookAlike = QUrl("http://xn--80ak6aa92e.com/sign-in").toString();
    const QString german = QUrl("http://xn--mller-kva.de/sign-in").toString();
    addHistory(lookAlike, QStringLiteral("Sign in A"), 9);
    addBookmark(german, QStringLiteral("Sign in B"), 1);
    QStringList rows;
    for (const VLUrlData &entry : VLUrlProvider::queryUrlSuggestionsWithKeywordMaximum("sign", 20))
        rows << entry.url + "|" + entry.description;
    EXPECT_EQ(rows,
        QStringList({ lookAlike + "|http://xn--80ak6aa92e.com/sign-in",
            german + QStringLiteral("|http://müller.de/sign-in") }));
}

// Typed-address completion: the examples and the rules around them.
TEST_F(UrlProviderTest, CompletesTypedAddresses)
{
    const struct {
        const char *keyword;
        bool cn;
        QStringList expected;
    } cases[] = {
        { "ww", false, { "http://www." } },
        { "ht", false, { "http://", "http://www." } },
        { "https:/", false, { "https://" } },
        { "abc", false, { "http://abc.com" } },
        { "abc", true, { "http://abc.com", "http://abc.cn", "http://abc.com.cn" } },
        { "abc.", false, { "http://abc.com" } },
        { "a.c", true, { "http://a.com", "http://a.cn", "http://a.com.cn" } },
        { "a.co", false, { "http://a.com" } },
        { "ftp://", false, { "ftp://www." } },
        { "a.com", true, { "http://a.com.cn" } },
        { "a.com", false, {} },
        { "-bad", false, {} },
        { "Abc", false, { "http://abc.com" } },
    };
    for (const auto &c : cases) {
        QLocale::setDefault(QLocale(
            c.cn ? QLocale::Chinese : QLocale::English, c.cn ? QLocale::China : QLocale::UnitedStates));
        VLUrlDataList list;
        VLUrlProvider::addAutoCompleteUrlWithKeywordIntoArray(c.keyword, list);
        QStringList titles;
        for (const VLUrlData &entry : list) {
            EXPECT_EQ(entry.type, VLUrlData::Completion);
            EXPECT_EQ(entry.level, 1);
            titles << entry.title;
        }
        EXPECT_EQ(titles, c.expected) << c.keyword << (c.cn ? " CN" : "");
    }
    QLocale::setDefault(QLocale::c());
}

class SuggestionServiceTest : public UrlProviderTest {
protected:
    void SetUp() override
    {
        UrlProviderTest::SetUp();
        ASSERT_TRUE(m_fake.start());
        VLServiceSettings::setOverride(QStringLiteral("searchSuggestIntlTemplate"), m_fake.intlTemplate());
        VLServiceSettings::setOverride(QStringLiteral("searchSuggestHansTemplate"), m_fake.hansTemplate());
        VLUserDefaults::standardUserDefaults().setObjectForKey(
            QStringList { QStringLiteral("en") }, QStringLiteral("AppleLanguages"));
    }
    void TearDown() override
    {
        m_fake.stop();
        VLServiceSettings::setOverride(QStringLiteral("searchSuggestIntlTemplate"), QVariant());
        VLServiceSettings::setOverride(QStringLiteral("searchSuggestHansTemplate"), QVariant());
        UrlProviderTest::TearDown();
    }
    VLFakeSearchSuggestions m_fake;
};

TEST_F(SuggestionServiceTest, BlankKeywordOrTemplateSendsNothing)
{
    for (const char *keyword : { "", "   ", " \n\t" })
        EXPECT_FALSE(VLUrlProvider::queryFromSearchEngineWithKeyword(keyword)) << '"' << keyword << '"';
    EXPECT_FALSE(
        VLUrlProvider::searchSuggestionsFromWithKeyword(QStringLiteral("  "), QStringLiteral("abc")));
    EXPECT_EQ(m_fake.requestCount(), 0);
}

TEST_F(SuggestionServiceTest, AnswerShapes)
{
    m_fake.setWords(
        QStringLiteral("abc"), { QStringLiteral("abc news"), QStringLiteral("abc"), QStringLiteral("abc") });
    const struct {
        VLFakeSearchSuggestions::Answer answer;
        bool some;
    } cases[] = {
        { VLFakeSearchSuggestions::Answer::Words, true },
        { VLFakeSearchSuggestions::Answer::Status500, false },
        { VLFakeSearchSuggestions::Answer::NotJson, false },
        { VLFakeSearchSuggestions::Answer::OneElement, false },
        { VLFakeSearchSuggestions::Answer::EmptyList, false },
    };
    for (const auto &c : cases) {
        m_fake.setAnswer(c.answer);
        const auto list = VLUrlProvider::queryFromSearchEngineWithKeyword(QStringLiteral("abc"));
        ASSERT_EQ(list.has_value(), c.some) << int(c.answer);
        if (!list)
            continue;
        // Repeated words stay, in the service's order.
        ASSERT_EQ(list->size(), 3);
        EXPECT_EQ(list->at(0).title, "abc news");
        EXPECT_EQ(list->at(0).description, "Search \"abc news\"");
        EXPECT_EQ(list->at(2).title, "abc");
        EXPECT_EQ(list->at(2).type, VLUrlData::SearchSuggestion);
        EXPECT_EQ(list->at(2).level, 5);
    }
}

TEST_F(SuggestionServiceTest, KeywordAndLanguageTravelAsOneQueryComponentEach)
{
    for (const char *keyword : { "c# a&b", "x=1+2", "中文 词", "100%" })
        VLUrlProvider::queryFromSearchEngineWithKeyword(QString::fromUtf8(keyword));
    EXPECT_EQ(m_fake.terms(), (QStringList { "c# a&b", "x=1+2", QString::fromUtf8("中文 词"), "100%" }));
    EXPECT_EQ(m_fake.languages(), QStringList(4, QStringLiteral("en")));

    // The preferred language picks the service, not the chosen engine.
    VLUserDefaults::standardUserDefaults().setObjectForKey(
        QStringList { QStringLiteral("zh-Hans") }, QStringLiteral("AppleLanguages"));
    VLUrlProvider::queryFromSearchEngineWithKeyword(QStringLiteral("a b"));
    EXPECT_EQ(m_fake.requests().last().path, "/su");
    EXPECT_EQ(m_fake.terms().last(), "a b");
}

TEST_F(SuggestionServiceTest, StalledRequestTimesOutAndChangedTextAbandonsIt)
{
    m_fake.setAnswer(VLFakeSearchSuggestions::Answer::Stall);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(VLUrlProvider::queryFromSearchEngineWithKeyword(QStringLiteral("abc")));
    // The fake never answers: returning at all is the time-out.
    EXPECT_GE(timer.elapsed(), VLUrlProvider::suggestionTimeoutMs - 300); // coarse timers

    timer.restart();
    EXPECT_FALSE(VLUrlProvider::queryFromSearchEngineWithKeyword(
        QStringLiteral("abc"), [&] { return timer.elapsed() > 100; }));
    // Given up as the text changed, not at the time-out (about 2.9 s later on a quiet machine).
    EXPECT_LT(timer.elapsed(), VLUrlProvider::suggestionTimeoutMs);
}

// Fast typing: one job at a time, a replaced job never runs, a running one learns it is stale.
TEST(FilterWorkerTest, RunsOneJobAtATimeAndOnlyTheNewest)
{
    std::mutex mutex;
    QStringList ran;
    QStringList delivered;
    std::atomic<bool> release { false };
    VLFilterWorker worker([&](const VLFilterWorker::Job &job, const VLFilterWorker::IsStale &isStale) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ran << job.text;
        }
        while (!release.load())
            QThread::msleep(1);
        QThread::msleep(5);
        if (!isStale()) {
            std::lock_guard<std::mutex> lock(mutex);
            delivered << job.text;
        }
    });
    worker.submit(QStringLiteral("a"), true);
    ASSERT_TRUE(VLWait::waitFor([&] { return worker.jobsRun() == 1; }));
    for (const char *text : { "ab", "abc", "abcd" })
        worker.submit(text, true);
    release = true;
    ASSERT_TRUE(VLWait::waitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return delivered.contains(QStringLiteral("abcd"));
    }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(ran, (QStringList { "a", "abcd" }));
    EXPECT_EQ(delivered, QStringList { "abcd" });
    EXPECT_EQ(worker.maximumConcurrentJobs(), 1);
}

// At the quit a job under way is stale at once (its request given up, nothing handed over), and
// the quit waits for it to return before the managers it uses go.
TEST(FilterWorkerTest, TheQuitMakesTheRunningJobStaleAndWaitsForIt)
{
    std::atomic<bool> started { false };
    std::atomic<bool> sawStale { false };
    std::atomic<bool> returned { false };
    VLFilterWorker worker([&](const VLFilterWorker::Job &, const VLFilterWorker::IsStale &isStale) {
        started = true;
        sawStale = VLWaitStd::waitFor(isStale, std::chrono::seconds(20));
        returned = true;
    });
    worker.submit(QStringLiteral("a"), true);
    ASSERT_TRUE(VLWait::waitFor([&] { return started.load(); }));

    VLWorker::quitAll();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(sawStale);
}

} // namespace
