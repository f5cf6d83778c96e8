// Marked loads taken over by the URL protocol, against a loopback web origin.
#include "core/Core/VLWebError.h"
#include "core/Security/VLURLProtocol.h"
#include "core/Security/VLURLProtocolClient.h"
#include "core/Security/VLURLProtocolDelegate.h"
#include "platform/VLDispatch.h"
#include "tests/fakes/VLFakeWebOrigin.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestPrinters.h"
#include "tests/support/VLWaitFor.h"

#include <QAtomicInt>
#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Keeps what the protocol reports so that a test can look at it after the load. A redirect, a
// finish and a failure set ended, which the waits watch; a response or data alone does not. An
// empty optional means that the callback did not come.
class RecordingClient : public VLURLProtocolClient {
public:
    void urlProtocolWasRedirectedToRequest(
        VLURLProtocol *, const QNetworkRequest &request, const VLURLResponse &response) override
    {
        // A redirect ends this load: the client does not follow it, and a test that wants to go on
        // loads the stored request itself.
        redirect = request;
        redirectStatus = response.statusCode;
        ended = true;
    }
    void urlProtocolDidReceiveResponse(VLURLProtocol *, const VLURLResponse &r) override { response = r; }
    // Appended, since a body may arrive in several pieces.
    void urlProtocolDidLoadData(VLURLProtocol *, const QByteArray &bytes) override { data += bytes; }
    void urlProtocolDidFinishLoading(VLURLProtocol *) override { finished = ended = true; }
    void urlProtocolDidFailWithError(VLURLProtocol *, const VLWebError &e) override
    {
        error = e;
        ended = true;
    }

    std::optional<QNetworkRequest> redirect;
    int redirectStatus = 0;
    std::optional<VLURLResponse> response;
    QByteArray data;
    bool finished = false;
    std::optional<VLWebError> error;
    bool ended = false;
};

// Answers challenges the way it is told, possibly a while later (as a person would).
class RecordingDelegate : public VLURLProtocolDelegate {
public:
    enum class Answer { Credential, WrongCredential, WithoutCredential, Cancel };

    void urlProtocolWillSendRequestForAuthenticationChallenge(
        VLURLProtocol *, const VLAuthenticationChallengePtr &challenge) override
    {
        ++challenges;
        realm = challenge->protectionSpace().realm;
        const Answer a = answer;
        // The lambda holds the challenge and a copy of the answer but not the delegate, so it can
        // still run after the delegate is gone.
        VLDispatch::after(30, [challenge, a] {
            switch (a) {
            case Answer::Credential:
                challenge->useCredential(VLFakeWebOrigin::user, VLFakeWebOrigin::password);
                break;
            case Answer::WrongCredential:
                challenge->useCredential("user", "wrong");
                break;
            case Answer::WithoutCredential:
                challenge->continueWithoutCredential();
                break;
            case Answer::Cancel:
                challenge->cancel();
                break;
            }
        });
    }
    void urlProtocolDidReceiveDownloadForRequestResponse(
        VLURLProtocol *, const QNetworkRequest &request, const VLURLResponse &response) override
    {
        // Appended rather than overwritten, so that a test can tell one handover from two.
        downloads.append({ request, response });
    }

    Answer answer = Answer::Credential;
    int challenges = 0;
    QString realm;
    QList<QPair<QNetworkRequest, VLURLResponse>> downloads;
};

// The action is written as given, without changing its case, so tests can pass spellings such as
// "DownLoad".
QNetworkRequest marked(const QString &url, const QByteArray &action)
{
    QNetworkRequest request { QUrl(url) };
    request.setRawHeader(VLURLProtocolHeaderFieldAction.toLatin1(), action);
    return request;
}

class URLProtocolTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(origin.start());
        VLURLProtocol::registerClass();
        // The registration is static and would otherwise outlast the fixture and reach into later
        // tests.
        addCleanup([] { VLURLProtocol::unregisterClass(); });
    }

    // Loads the request as a requester would and waits for its end.
    void load(const QNetworkRequest &request, RecordingClient &client)
    {
        ASSERT_TRUE(VLURLProtocol::canInitWithRequest(request));
        // The instance lives only as long as this call. Tests therefore check the client and the
        // delegate, which they own themselves.
        VLURLProtocol protocol(request, &client);
        protocol.startLoading();
        // Returns on a finish, a failure or a redirect, whichever comes first.
        ASSERT_TRUE(VLWait::waitFor([&] { return client.ended; }));
    }

    VLFakeWebOrigin origin;
};

TEST_F(URLProtocolTest, TakesOnlyMarkedWebRequestsWithTheSchemeInLowerCase)
{
    struct Case {
        const char *url;
        bool mark;
        bool taken;
    };
    const Case cases[] = {
        { "http://127.0.0.1/a", true, true },
        { "https://127.0.0.1/a", true, true },
        { "http://127.0.0.1/a", false, false },
        { "HTTP://127.0.0.1/a", true, false },
        { "Https://127.0.0.1/a", true, false },
        { "ftp://127.0.0.1/a", true, false },
    };
    for (const Case &c : cases) {
        QNetworkRequest request { QUrl(c.url) };
        if (c.mark)
            request.setRawHeader("X-VL-Request-Action", "download");
        EXPECT_EQ(VLURLProtocol::canInitWithRequest(request, c.url), c.taken) << c.url;
    }
    // Action names are compared without regard to case, and an unknown one becomes Other instead
    // of being refused.
    EXPECT_EQ(VLURLProtocol::requestActionForValue("DownLoad"), VLURLProtocol::Download);
    EXPECT_EQ(VLURLProtocol::requestActionForValue("AUTH"), VLURLProtocol::Auth);
    EXPECT_EQ(VLURLProtocol::requestActionForValue("preview"), VLURLProtocol::Other);
}

TEST_F(URLProtocolTest, ADownloadGoesToTheDelegateAndEndsTheRequesterAsCancelled)
{
    RecordingDelegate delegate;
    QNetworkRequest request = marked(origin.url("/download/report.pdf"), "DownLoad");
    request.setRawHeader(
        VLURLProtocolHeaderFieldIdentifier.toLatin1(), "0F1E2D3C-0000-4000-8000-123456789ABC");
    // Registered before the load starts, since the delegate is looked up by request when there is
    // something to hand over.
    VLURLProtocol::addDelegateForRequest(&delegate, request);
    RecordingClient client;
    load(request, client);

    ASSERT_EQ(origin.requests().size(), 1);
    const VLFakeHttpRequest sent = origin.requests().first();
    // The mark is meant for the protocol alone, so neither the server nor the delegate sees it;
    // the identifier reaches both unchanged.
    EXPECT_TRUE(sent.header("x-vl-request-action").isEmpty());
    // Spelled out instead of taken from the constant, which pins the name that is actually sent.
    EXPECT_EQ(sent.header("x-vo-request-identifier"), "0F1E2D3C-0000-4000-8000-123456789ABC");

    ASSERT_EQ(delegate.downloads.size(), 1);
    const auto &[handedRequest, response] = delegate.downloads.first();
    EXPECT_FALSE(handedRequest.hasRawHeader(VLURLProtocolHeaderFieldAction.toLatin1()));
    EXPECT_EQ(handedRequest.rawHeader(VLURLProtocolHeaderFieldIdentifier.toLatin1()),
        "0F1E2D3C-0000-4000-8000-123456789ABC");
    EXPECT_EQ(response.statusCode, 200);
    // Media type and character set are reported as separate fields.
    EXPECT_EQ(response.MIMEType, "application/pdf");
    EXPECT_EQ(response.textEncodingName, "utf-8");
    EXPECT_EQ(response.expectedContentLength, VLFakeWebOrigin::downloadSize);
    EXPECT_EQ(response.suggestedFilename, "report.pdf");

    // The delegate now owns the download, so the requester gets a cancellation and neither a
    // response nor a byte of the body.
    ASSERT_TRUE(client.error);
    EXPECT_EQ(client.error->code, VLWebError::Cancelled);
    EXPECT_EQ(client.error->domain, "");
    EXPECT_FALSE(client.response);
    EXPECT_TRUE(client.data.isEmpty());
}

// The name a download goes by is the one its server meant, read from the header's bytes as sent;
// without one, the address names it.
TEST_F(URLProtocolTest, ADownloadIsNamedAsItsServerSentIt)
{
    // Row by row: the raw byte E9 is read as Latin-1; %e2%82%ac is decoded as UTF-8 to the euro
    // sign; escaped quotes lose their backslashes; a quoted filename* value is malformed and
    // ignored, so the last path segment "d" is used; without a header, the %20 in the address
    // becomes a space.
    const struct {
        const char *path;
        QByteArray disposition; // empty: none sent
        QString name;
    } cases[] = {
        { "/named/a", "attachment; filename=\"caf\xE9.txt\"", "caf\u00E9.txt" },
        { "/named/b", "attachment; filename*=UTF-8'en'%e2%82%ac%20rates", "\u20AC rates" },
        { "/named/c", "attachment; filename=\"\\\"quoting\\\" tested.html\"", "\"quoting\" tested.html" },
        { "/named/d", "attachment; filename*=\"UTF-8''foo-%c3%a4.html\"", "d" },
        { "/named/report%20Q3.pdf", QByteArray(), "report Q3.pdf" },
    };
    // The server's thread reads the case the test stands at.
    QAtomicInt at = 0;
    origin.route("GET", "/named/", [&](const VLFakeHttpRequest &) {
        VLFakeHttpResponse r = VLFakeHttpResponse::text(200, "x", "application/octet-stream");
        // The acquire pairs with the release in the loop, so this thread sees the index stored
        // before the request was sent.
        const QByteArray &disposition = cases[at.loadAcquire()].disposition;
        if (!disposition.isEmpty())
            r.headers.append({ "Content-Disposition", disposition });
        return r;
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Must come before the load, or the server would answer with the previous row. Since c
        // refers into the array, the difference is its index: 2 for /named/c.
        at.storeRelease(int(&c - cases));
        // A new delegate per row keeps the count below at one download.
        RecordingDelegate delegate;
        const QNetworkRequest request = marked(origin.url(QString::fromLatin1(c.path)), "download");
        VLURLProtocol::addDelegateForRequest(&delegate, request);
        RecordingClient client;
        load(request, client);
        ASSERT_EQ(delegate.downloads.size(), 1);
        EXPECT_EQ(delegate.downloads.first().second.suggestedFilename, c.name);
    }
}

// With no delegate registered the response has no taker, yet the requester must see the same
// cancellation as after a handover.
TEST_F(URLProtocolTest, ADownloadWithoutDelegateIsDroppedAndStillCancelled)
{
    RecordingClient client;
    load(marked(origin.url("/download/a.pdf"), "download"), client);
    ASSERT_TRUE(client.error);
    EXPECT_EQ(client.error->code, VLWebError::Cancelled);
}

TEST_F(URLProtocolTest, AnyOtherMarkIsLoadedUnmarkedAndPassedThrough)
{
    RecordingDelegate delegate;
    const QNetworkRequest request = marked(origin.url("/download/b.pdf"), "preview");
    VLURLProtocol::addDelegateForRequest(&delegate, request);
    // Never started; it exists only to read the action that was parsed from the mark.
    VLURLProtocol protocol(request, nullptr);
    EXPECT_EQ(protocol.requestAction(), VLURLProtocol::Other);

    RecordingClient client;
    load(request, client);
    EXPECT_TRUE(origin.requests().first().header("x-vl-request-action").isEmpty());
    // The delegate is registered for this very request, so an empty list shows that the action
    // decides about the handover, not the registration.
    EXPECT_TRUE(delegate.downloads.isEmpty());
    ASSERT_TRUE(client.response);
    EXPECT_EQ(client.response->statusCode, 200);
    EXPECT_EQ(client.data.size(), VLFakeWebOrigin::downloadSize);
    EXPECT_TRUE(client.finished);

    // Nothing was kept: the same load goes to the server again.
    RecordingClient again;
    load(request, again);
    // Two loads must give two requests; an answer from a cache would leave the count at one.
    EXPECT_EQ(origin.requestCount("/download/"), 2);
}

TEST_F(URLProtocolTest, ARedirectIsMarkedAgainForANewInstance)
{
    struct Case {
        QByteArray mark;
        QByteArray remark; // empty: the redirected request carries no mark
    };
    // The new mark is the normalised name of the action: "Download" comes back as "download". An
    // action that is Other gets none, so "preview" continues as an ordinary load.
    const Case cases[] = { { "Download", "download" }, { "auth", "auth" }, { "preview", "" } };
    for (const Case &c : cases) {
        RecordingClient client;
        load(marked(origin.url("/redirect?to=/download/final.pdf"), c.mark), client);
        ASSERT_TRUE(client.redirect) << c.mark.constData();
        EXPECT_EQ(client.redirectStatus, 302);
        EXPECT_EQ(client.redirect->url(), QUrl(origin.url("/download/final.pdf")));
        EXPECT_EQ(client.redirect->rawHeader(VLURLProtocolHeaderFieldAction.toLatin1()), c.remark);
        // This is what the mark is for: with it a new instance takes the redirected request,
        // without it none does.
        EXPECT_EQ(VLURLProtocol::canInitWithRequest(*client.redirect), !c.remark.isEmpty());
    }

    // The new instance hands over the final address's response.
    RecordingDelegate delegate;
    RecordingClient first;
    const QNetworkRequest start = marked(origin.url("/redirect?to=/download/final.pdf"), "download");
    load(start, first);
    // Only the redirected request is registered. The first load ends at its client with the
    // redirect and has nothing to hand over.
    VLURLProtocol::addDelegateForRequest(&delegate, *first.redirect);
    RecordingClient second;
    load(*first.redirect, second);
    ASSERT_EQ(delegate.downloads.size(), 1);
    // The address is the one that delivered the file, not the one the load started from.
    EXPECT_EQ(delegate.downloads.first().second.url, QUrl(origin.url("/download/final.pdf")));
    EXPECT_EQ(second.error->code, VLWebError::Cancelled);
}

// Without a client there is nobody to pass a redirect to, so the instance follows it itself and
// must strip the mark on that second request too.
TEST_F(URLProtocolTest, AnInstanceWithoutClientFollowsRedirectsToTheDownload)
{
    RecordingDelegate delegate;
    const QNetworkRequest start = marked(origin.url("/redirect?to=/download/self.pdf"), "download");
    VLURLProtocol::addDelegateForRequest(&delegate, start);
    // A registration of the final address as well changes nothing.
    VLURLProtocol::addDelegateForRequest(&delegate, marked(origin.url("/download/self.pdf"), "download"));
    VLURLProtocol protocol(start, nullptr);
    protocol.startLoading();
    ASSERT_TRUE(VLWait::waitFor([&] { return !delegate.downloads.isEmpty(); }));
    EXPECT_EQ(delegate.downloads.first().second.suggestedFilename, "self.pdf");
    EXPECT_FALSE(origin.requests().last().headers.contains("x-vl-request-action"));
}

TEST_F(URLProtocolTest, AnInstanceWithoutClientHandsTheDownloadToTheDelegateOfItsOwnRequest)
{
    // Only the request the caller started is registered; nobody knows where it will lead.
    RecordingDelegate delegate;
    const QNetworkRequest start = marked(origin.url("/redirect?to=/download/moved.pdf"), "download");
    VLURLProtocol::addDelegateForRequest(&delegate, start);
    VLURLProtocol protocol(start, nullptr);
    protocol.startLoading();
    // The wait also ends when the connection is gone, so a load that closes without a handover
    // fails at the next line instead of running into the timeout.
    ASSERT_TRUE(VLWait::waitFor([&] { return !delegate.downloads.isEmpty() || !protocol.connection(); }));
    ASSERT_EQ(delegate.downloads.size(), 1);
    EXPECT_EQ(delegate.downloads.first().second.url, QUrl(origin.url("/download/moved.pdf")));
    EXPECT_EQ(delegate.downloads.first().second.suggestedFilename, "moved.pdf");
    // The final address is requested once: the delegate gets the response of the connection that
    // followed the redirect, not of a second fetch.
    EXPECT_EQ(origin.requestCount("/download/"), 1);
}

TEST_F(URLProtocolTest, AuthenticationChallengesGoToTheDelegate)
{
    struct Case {
        RecordingDelegate::Answer answer;
        bool registered;
        int status; // of the response passed through; 0: the load fails
        int errorCode;
    };
    // Going on without a credential lets the server's 401 through as a normal response. Cancelling
    // and having no delegate at all both end in the same error.
    const Case cases[] = {
        { RecordingDelegate::Answer::Credential, true, 200, 0 },
        { RecordingDelegate::Answer::WithoutCredential, true, 401, 0 },
        { RecordingDelegate::Answer::Cancel, true, 0, VLWebError::UserCancelledAuthentication },
        { RecordingDelegate::Answer::Credential, false, 0, VLWebError::UserCancelledAuthentication },
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(i++);
        RecordingDelegate delegate;
        delegate.answer = c.answer;
        // An origin of its own per case: the network stack remembers accepted credentials per server.
        VLFakeWebOrigin caseOrigin;
        ASSERT_TRUE(caseOrigin.start());
        const QNetworkRequest request = marked(caseOrigin.url("/auth/page"), "auth");
        VLURLProtocol::addDelegateForRequest(&delegate, request);
        // Adding and then removing the delegate must leave the request as if it had never been
        // registered. The answer in that row is not used, as no challenge arrives.
        if (!c.registered)
            VLURLProtocol::removeDelegate(&delegate);
        RecordingClient client;
        load(request, client);
        // Exactly one challenge: an accepted credential is not asked for again, and a refusal does
        // not bring the question back.
        EXPECT_EQ(delegate.challenges, c.registered ? 1 : 0);
        if (c.registered) {
            EXPECT_EQ(delegate.realm, VLFakeWebOrigin::realm);
        }
        if (c.status) {
            ASSERT_TRUE(client.response);
            EXPECT_EQ(client.response->statusCode, c.status);
            EXPECT_TRUE(client.finished);
        } else {
            ASSERT_TRUE(client.error);
            EXPECT_EQ(client.error->code, c.errorCode);
        }
    }
}

// Keeps the challenge for a while, then lets go of it without an answer (a page closed meanwhile).
class DroppingDelegate : public VLURLProtocolDelegate {
public:
    void urlProtocolWillSendRequestForAuthenticationChallenge(
        VLURLProtocol *, const VLAuthenticationChallengePtr &challenge) override
    {
        ++challenges;
        held = challenge;
        // The lambda uses this, so the delegate has to outlive the delay; the test keeps it until
        // its wait is over.
        VLDispatch::after(30, [this] { held.reset(); });
    }
    void urlProtocolDidReceiveDownloadForRequestResponse(
        VLURLProtocol *, const QNetworkRequest &, const VLURLResponse &) override
    { }

    int challenges = 0;
    VLAuthenticationChallengePtr held;
};

TEST_F(URLProtocolTest, AChallengeTheDelegateDropsUnansweredIsCancelled)
{
    DroppingDelegate delegate;
    const QNetworkRequest request = marked(origin.url("/auth/page"), "auth");
    VLURLProtocol::addDelegateForRequest(&delegate, request);
    RecordingClient client;
    // Created here instead of through load(), because the timer below needs the instance.
    VLURLProtocol protocol(request, &client);
    // Should the load wait on forever, it is stopped here so that the test ends and fails.
    QTimer::singleShot(3000, &protocol, [&protocol] { protocol.stopLoading(); });
    // The timer is set before the start. It has the protocol as its context object, so it does not
    // fire once the instance is destroyed.
    protocol.startLoading();
    // The result is left unchecked because the error below decides. The 5000 here exceeds the
    // timer's 3000, so the forced stop comes while the wait is still running.
    VLWait::waitFor([&] { return client.ended; }, 5000);
    EXPECT_EQ(delegate.challenges, 1);
    ASSERT_TRUE(client.error);
    EXPECT_EQ(client.error->code, VLWebError::UserCancelledAuthentication);
}

// Covers a request for credentials that arrives after its instance was destroyed: it must reach
// neither the delegate nor the client, and must not touch freed memory.
TEST_F(URLProtocolTest, ACredentialRequestForTheConnectionOfAGoneInstanceIsIgnored)
{
    RecordingDelegate delegate;
    const QNetworkRequest request = marked(origin.url("/auth/page"), "auth");
    VLURLProtocol::addDelegateForRequest(&delegate, request);
    RecordingClient client;
    // Held by pointer so that the instance can be destroyed in the middle of the test. The event
    // loop does not run in between, so no challenge can have arrived by then.
    auto protocol = std::make_unique<VLURLProtocol>(request, &client);
    protocol->startLoading();
    // A QPointer turns null when its object is deleted, so the second check of it proves that the
    // connection outlived the instance.
    QPointer<QNetworkReply> connection = protocol->connection();
    ASSERT_TRUE(connection);
    // The network stack's request for credentials may already be on its way when the instance
    // goes; the connection itself is deleted only on a later turn of the event loop.
    protocol.reset();
    ASSERT_TRUE(connection);
    QAuthenticator authenticator;
    // Raises the manager's signal by hand, in place of one that was already on its way.
    emit connection->manager()->authenticationRequired(connection, &authenticator);
    EXPECT_EQ(delegate.challenges, 0);
    // An authenticator left empty means that no credential was supplied.
    EXPECT_TRUE(authenticator.user().isEmpty());
    EXPECT_FALSE(client.ended);
}

TEST_F(URLProtocolTest, RegistryReplacesAndRemovesByRequest)
{
    RecordingDelegate first;
    RecordingDelegate second;
    const QNetworkRequest a = marked("http://127.0.0.1/a", "download");
    const QNetworkRequest b = marked("http://127.0.0.1/b", "auth");
    // Has the address of a but no mark, to show that the mark plays no part in the lookup.
    QNetworkRequest unmarkedA { QUrl("http://127.0.0.1/a") };

    VLURLProtocol::addDelegateForRequest(&first, a);
    // A request has one delegate at a time: the second registration replaces the first.
    VLURLProtocol::addDelegateForRequest(&second, a);
    EXPECT_EQ(VLURLProtocol::delegateForRequest(unmarkedA), &second);
    // The first delegate no longer holds an entry, so removing it must leave its successor in
    // place.
    VLURLProtocol::removeDelegate(&first);
    EXPECT_EQ(VLURLProtocol::delegateForRequest(a), &second);

    VLURLProtocol::removeDelegateForRequest(&first, a); // the delegate argument is not compared
    EXPECT_EQ(VLURLProtocol::delegateForRequest(a), nullptr);
    VLURLProtocol::removeDelegateForRequest(&first, a); // not registered: nothing changes

    VLURLProtocol::addDelegateForRequest(&first, a);
    VLURLProtocol::addDelegateForRequest(&first, b);
    // One call drops the delegate from both requests it was registered for.
    VLURLProtocol::removeDelegate(&first);
    EXPECT_EQ(VLURLProtocol::delegateForRequest(a), nullptr);
    EXPECT_EQ(VLURLProtocol::delegateForRequest(b), nullptr);

    {
        RecordingDelegate gone;
        // The registration is by address and the delegate dies at the end of this block, so its
        // entry must go with it; otherwise the lookup below would return a dangling pointer.
        VLURLProtocol::addDelegateForRequest(&gone, b);
    }
    EXPECT_EQ(VLURLProtocol::delegateForRequest(b), nullptr);
}

} // namespace
