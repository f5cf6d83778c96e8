/*
 * Runs the shared VLNetworkManager against a fake HTTP origin and checks both ends of each
 * exchange. A test builds a request with describe(), hands it to the broker, and gets the outcome
 * as a notification posted under the name in that description; listen() stores these results by
 * name. The origin's own record then shows what was really sent, and its injected delays and
 * statuses bring about timeouts, cancelling and failures. Answers arrive asynchronously, so a test
 * registers its listener first and then waits until the results or requests it needs are there.
 */
#include "core/Settings/VLNetworkManager.h"
#include "platform/VLNotificationCenter.h"
#include "tests/fakes/VLFakeHttpOrigin.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

class NetworkManagerTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(origin.start());
        origin.put("/hello", "hello");
        // The observers added by listen() write into m_results through references. All are
        // registered with this fixture as the observer, so one removal covers every name; one left
        // behind could write into a destroyed fixture.
        addCleanup([this] { VLNotificationCenter::defaultCenter().removeObserver(this); });
    }
    void TearDown() override
    {
        VLCoreTestHome::TearDown(); // drops the broker before the origin stops
        origin.stop();
    }

    VLNetworkManager *broker() { return VLNetworkManager::sharedInstance(); }
    QString url(const QString &path) const { return origin.baseUrl() + path; }

    // Collects the results posted under name; onResult runs for each as it arrives.
    std::vector<QVariantMap> &listen(
        const QString &name, std::function<void(const QVariantMap &)> onResult = {})
    {
        // The first use of a name creates an empty list. A std::map keeps references to its
        // elements valid while others are added, so a test can hold the lists of several names at
        // once.
        auto &results = m_results[name];
        VLNotificationCenter::defaultCenter().addObserver(
            this, name, [&results, onResult](const VLNotification &n) {
                // A result carries no sender; all that a listener learns is in userInfo.
                EXPECT_FALSE(n.object.has_value());
                // Stored before onResult runs, so a callback already finds the new result in the
                // list.
                results.push_back(n.userInfo);
                if (onResult)
                    onResult(n.userInfo);
            });
        return results;
    }
    static QVariantMap describe(const QString &name, const QString &address, const QVariant &info = {})
    {
        QVariantMap d { { VLNetworkNotificationType, name }, { VLNetworkRequestURL, address } };
        // A default QVariant is invalid, so the key is left out altogether instead of being sent
        // with an empty value. The check that an answer has no info depends on this.
        if (info.isValid())
            d.insert(VLNetworkRequestInfo, info);
        return d;
    }
    VLFakeHttpOrigin origin;

private:
    std::map<QString, std::vector<QVariantMap>> m_results;
};

TEST_F(NetworkManagerTest, EveryKindIsNumberedAndAnswersUnderItsOwnName)
{
    auto &gets = listen("test:get");
    auto &posts = listen("test:post");
    const QString upload = homePath() + "/upload.bin";
    ASSERT_TRUE(VLTestFiles::writeFile(upload, "file body"));

    // Numbering starts at 1 and is shared by all kinds of request: the six calls below get 1 to 6
    // in the order they are made, whichever method or name they use.
    EXPECT_EQ(broker()->createGetRequest(describe("test:get", url("/hello"), "mine")), 1);
    EXPECT_EQ(broker()->createPostRequestPostdata(
                  describe("test:post", url("/form")), { { "name", "a b&c" }, { "n", 3 } }),
        2);
    const QVariantMap uploadHeaders { { "ContentType", "application/x-test" },
        { "ContentLanguage", "zh-Hans" } };
    QVariantMap fileUpload = uploadHeaders;
    fileUpload.insert("path", upload);
    // Nine is the length of "file body". The upload from memory below gives no length, and its
    // body must arrive whole all the same.
    fileUpload.insert("ContentLength", 9);
    EXPECT_EQ(broker()->createPostRequestPostfile(describe("test:post", url("/file")), fileUpload), 3);
    QVariantMap bytesUpload = uploadHeaders;
    bytesUpload.insert("file", QByteArray("bytes body"));
    EXPECT_EQ(broker()->createPostRequestPostdatafile(describe("test:post", url("/bytes")), bytesUpload), 4);
    // Without a body or headers the request still takes a number and goes out as a POST.
    EXPECT_EQ(broker()->createPostRequestPostdatafile(describe("test:post", url("/empty")), {}), 5);
    EXPECT_EQ(broker()->createGetRequest(describe("test:get", url("/hello"))), 6);

    ASSERT_TRUE(VLWait::waitFor([&] { return gets.size() == 2 && posts.size() == 4; }));

    // Answers may arrive in any order, so they are sorted by request number. Six results under six
    // different numbers also show that no request was answered twice.
    std::map<int, QVariantMap> byIndex;
    for (const auto *results : { &gets, &posts }) {
        for (const QVariantMap &r : *results) {
            EXPECT_EQ(r.value(VLNetworkRequestSuccess), QVariant(true));
            EXPECT_EQ(r.value(VLNetworkRequestStatusCode), QVariant(200));
            byIndex[r.value(VLNetworkRequestIndex).toInt()] = r;
        }
    }
    ASSERT_EQ(byIndex.size(), 6u);
    EXPECT_EQ(byIndex[1].value(VLNetworkRequestData).toByteArray(), "hello");
    EXPECT_EQ(byIndex[1].value(VLNetworkRequestInfo), QVariant("mine"));
    EXPECT_EQ(byIndex[1].value(VLNetworkNotificationType), QVariant("test:get"));
    EXPECT_FALSE(byIndex[6].contains(VLNetworkRequestInfo)); // none given
    EXPECT_EQ(byIndex[6].value(VLNetworkRequestData).toByteArray(), "hello");
    EXPECT_FALSE(byIndex[5].contains(VLNetworkRequestData)); // the echo of an empty body

    // Keyed by path, so the second request for /hello replaces the first; the checks need only one
    // of them.
    std::map<QByteArray, VLFakeHttpRequest> seen;
    for (const VLFakeHttpRequest &r : origin.requests())
        seen[r.path] = r;
    EXPECT_EQ(seen["/hello"].method, "GET");
    EXPECT_EQ(seen["/form"].header("content-type"), "application/x-www-form-urlencoded; charset=utf-8");
    // The ampersand has to be escaped on the way out. Sent raw, it would end the value at "a b"
    // and start another field.
    EXPECT_EQ(seen["/form"].form().queryItemValue("name", QUrl::FullyDecoded), "a b&c");
    EXPECT_EQ(seen["/form"].form().queryItemValue("n"), "3");
    EXPECT_EQ(seen["/file"].body, "file body");
    EXPECT_EQ(seen["/bytes"].body, "bytes body");
    for (const QByteArray path : { "/file", "/bytes" }) {
        EXPECT_EQ(seen[path].header("content-type"), "application/x-test");
        // The ContentLanguage entry is sent as the accept-language header.
        EXPECT_EQ(seen[path].header("accept-language"), "zh-Hans");
    }
    EXPECT_EQ(seen["/empty"].method, "POST");
    EXPECT_TRUE(seen["/empty"].body.isEmpty());
}

TEST_F(NetworkManagerTest, AddressIsEscapedOnceAsUtf8)
{
    auto &results = listen("test:escape");
    // The address mixes a raw space, an escape that is already there and a character outside
    // ASCII. The space becomes %20, %2B must not turn into %252B, and the character's three UTF-8
    // bytes become %E4%B8%AD.
    broker()->createGetRequest(
        describe("test:escape", url(QString::fromUtf8("/dir name/a%2Bb?q=\xe4\xb8\xad"))));
    ASSERT_TRUE(VLWait::waitFor([&] { return results.size() == 1; }));
    ASSERT_EQ(origin.requests().size(), 1);
    EXPECT_EQ(origin.requests().first().target, "/dir%20name/a%2Bb?q=%E4%B8%AD");
}

TEST_F(NetworkManagerTest, AnswerOtherThan2xxIsAFailureWithItsStatus)
{
    auto &results = listen("test:status");
    origin.injectStatus("/broken", 500);
    // Nothing was put at /missing, so the origin answers 404. This request is made first and has
    // number 1, which is how the loop below tells the two failures apart.
    broker()->createGetRequest(describe("test:status", url("/missing"), "info"));
    broker()->createGetRequest(describe("test:status", url("/broken")));
    ASSERT_TRUE(VLWait::waitFor([&] { return results.size() == 2; }));
    for (const QVariantMap &r : results) {
        const int expected = r.value(VLNetworkRequestIndex).toInt() == 1 ? 404 : 500;
        EXPECT_EQ(r.value(VLNetworkRequestSuccess), QVariant(false));
        EXPECT_EQ(r.value(VLNetworkRequestStatusCode), QVariant(expected));
        EXPECT_FALSE(r.contains(VLNetworkRequestData));
        // The first request did give an info value; a failure does not hand it back.
        EXPECT_FALSE(r.contains(VLNetworkRequestInfo));
        EXPECT_EQ(r.value(VLNetworkNotificationType), QVariant("test:status"));
    }
}

TEST_F(NetworkManagerTest, TimedOutGetIsTriedThreeTimesThenFailsOnce)
{
    auto &results = listen("test:slow");
    broker()->setTimeOutMilliseconds(250);
    // The delay is twenty times the limit, so no try can succeed.
    origin.injectDelay("/slow", 5000);
    broker()->createGetRequest(describe("test:slow", url("/slow")));
    ASSERT_TRUE(VLWait::waitFor([&] { return !results.empty(); }));
    // The wait ends at the first result. With three requests counted at the origin by then, the
    // earlier tries must have passed without posting anything.
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front().value(VLNetworkRequestSuccess), QVariant(false));
    // No answer came, so the status key is absent, unlike a failure that the origin answered.
    EXPECT_FALSE(results.front().contains(VLNetworkRequestStatusCode));
    EXPECT_EQ(origin.requestCount("/slow"), 3);
}

TEST_F(NetworkManagerTest, CancelledRequestPostsNothing)
{
    auto &results = listen("test:cancel");
    origin.injectDelay("/slow", 200);

    // Cancelled while running: the later request with the same delay answers after it would have.
    const int running = broker()->createGetRequest(describe("test:cancel", url("/slow/1")));
    // Only once the origin has seen the request is it certain that the cancel meets a running one.
    ASSERT_TRUE(VLWait::waitFor([&] { return origin.requestCount("/slow/1") == 1; }));
    broker()->cancelRequest(running);
    // Cancelled while waiting: it never leaves.
    const int waiting = broker()->createGetRequest(describe("test:cancel", url("/slow/2")));
    // No wait lies between creating and cancelling, so the request has not left yet and can still
    // be looked up by its number.
    ASSERT_NE(broker()->getRequest(waiting), nullptr);
    EXPECT_EQ(broker()->getRequest(waiting)->url, QUrl(url("/slow/2")));
    broker()->cancelRequest(waiting);
    EXPECT_EQ(broker()->getRequest(waiting), nullptr);
    broker()->cancelRequest(999); // not queued: nothing happens

    const int last = broker()->createGetRequest(describe("test:cancel", url("/slow/3")));
    ASSERT_TRUE(VLWait::waitFor([&] { return !results.empty(); }));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front().value(VLNetworkRequestIndex), QVariant(last));
    EXPECT_EQ(origin.requestCount("/slow/2"), 0);
}

TEST_F(NetworkManagerTest, AtMostFourRunAtOnce)
{
    // Twice the limit, so half of the requests have to wait for a free place.
    constexpr int kRequests = 8;
    int worstExcess = 0;
    int finished = 0;
    auto &results = listen("test:limit", [&](const QVariantMap &) {
        // Counted before the comparison, because the place of the request that has just ended may
        // already be taken. At the first result five requests may have been seen; a sixth would
        // give an excess of 1.
        ++finished;
        // Every request the origin has seen was started by the broker: at most four plus one for
        // each that has ended.
        worstExcess = std::max(worstExcess, origin.requestCount("/slow") - (4 + finished));
    });
    origin.put("/slow", "late");
    origin.injectDelay("/slow", 300);
    for (int i = 0; i < kRequests; ++i)
        broker()->createGetRequest(describe("test:limit", url("/slow")));

    ASSERT_TRUE(VLWait::waitFor([&] { return results.size() == size_t(kRequests); }));
    EXPECT_EQ(worstExcess, 0);
    // Exactly eight: no waiting request was lost and none was sent twice.
    EXPECT_EQ(origin.requestCount("/slow"), kRequests);
    for (const QVariantMap &r : results)
        EXPECT_EQ(r.value(VLNetworkRequestData).toByteArray(), "late");
}

TEST_F(NetworkManagerTest, DeinitReportsWhatItCancelsAndLaterRequestsStillRun)
{
    auto &results = listen("test:deinit");
    // Long enough for the request to be still unanswered when the network is shut down.
    origin.injectDelay("/slow", 2000);
    broker()->createGetRequest(describe("test:deinit", url("/slow")));
    ASSERT_TRUE(VLWait::waitFor([&] { return origin.requestCount("/slow") == 1; }));
    broker()->deinitNetwork();
    // There is no wait before this check, so the failure has to be posted before deinitNetwork()
    // returns.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front().value(VLNetworkRequestSuccess), QVariant(false));

    broker()->createGetRequest(describe("test:deinit", url("/hello")));
    ASSERT_TRUE(VLWait::waitFor([&] { return results.size() == 2; }));
    EXPECT_EQ(results.back().value(VLNetworkRequestData).toByteArray(), "hello");
}

} // namespace
