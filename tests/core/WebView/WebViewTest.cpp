// The web view on the real engine, against pages of the loopback web origin. All tests of this
// executable share one engine and one profile, made once in a home of their own.
#include "core/Core/VLAddressProgressStrategy.h"
#include "core/Core/VLWebError.h"
#include "core/Core/VLWebViewDelegate.h"
#include "core/Web/VLWebProfile.h"
#include "core/Web/VLWebView.h"
#include "core/Web/VLWebViewExtension.h"
#include "tests/core/WebView/WebViewTestSupport.h"
#include "tests/fakes/LoopbackTlsOrigin.h"
#include "tests/fakes/VLFakeWebOrigin.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"
#include "tests/support/VLWebEngineTestEnvironment.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace {

// Registered while static objects are initialised, so gtest sets the engine up before the first
// test and tears it down after the last one. gtest owns the environment from here on, and nothing
// in this executable may delete it.
[[maybe_unused]] ::testing::Environment *const g_webEngine
    = ::testing::AddGlobalTestEnvironment(new VLWebEngineTestEnvironment);

// Records what the web view tells its delegate and drives a progress strategy the way the page
// logic does: reset at an accepted main-frame decision, a tick per resource, finished at the end.
class RecordingDelegate : public VLWebViewDelegate {
public:
    struct Decision {
        QUrl url;
        QUrl mainDocumentUrl;
        VLWebViewNavigationType type;
        bool mainFrame;
    };
    // Facts copied when the challenge arrives. Keeping the challenge pointer here instead would
    // keep alive a challenge that a test means to drop unanswered.
    struct Challenge {
        VLAuthenticationChallenge::Kind kind;
        VLAuthenticationChallenge::ProtectionSpace space;
        int previousFailureCount;
    };

    bool webViewShouldStartLoadWithRequestNavigationType(
        VLWebView *, const VLWebRequest &request, VLWebViewNavigationType type) override
    {
        // Noted before the verdict, so a refused navigation shows up in the list too; the refusal
        // test waits for exactly that entry.
        decisions.append({ request.url, request.mainDocumentUrl, type, request.isMainFrame() });
        const bool accepted = !refuse || !refuse(request.url);
        // A frame's navigation leaves the strategy alone, so the resources of a frame go on with
        // the progress of the page around it.
        if (accepted && request.isMainFrame()) {
            strategy.setFinished(false);
            strategy.resetProgress();
        }
        return accepted;
    }
    // Counted apart from the decisions: a refused navigation adds a decision but no start.
    void webViewDidStartLoad(VLWebView *) override { ++starts; }
    void webViewDidFinishLoad(VLWebView *) override
    {
        // Finished and failed loads both add to ends, so a test that waits on it also wakes for a
        // failure and has to check failures itself.
        ++ends;
        strategy.setFinished(true);
    }
    void webViewDidFailLoadWithError(VLWebView *, const VLWebError &error) override
    {
        ++ends;
        failures.append(error.code);
        strategy.setFinished(true);
    }
    void webViewDidUpdateProgress(VLWebView *) override
    {
        ++ticks;
        strategy.updateProgress();
        // Read after the strategy has taken the tick, so entry 0 is the progress after the first
        // tick. The list is not cleared between loads, unlike ticks, which a test may set back to
        // 0.
        progressAtTicks.append(strategy.progress());
    }
    void webviewDidReceiveAuthenticationChallenge(
        VLWebView *view, const VLAuthenticationChallengePtr &challenge) override
    {
        challenges.append(
            { challenge->kind(), challenge->protectionSpace(), challenge->previousFailureCount() });
        // With no answer set, the base class handles the challenge. This is how the "not
        // implemented" cases stand for a delegate that does not override the method.
        if (answer)
            answer(challenge);
        else
            VLWebViewDelegate::webviewDidReceiveAuthenticationChallenge(view, challenge);
    }

    // Both hooks may stay empty: without refuse every navigation is accepted, without answer the
    // base class decides.
    std::function<bool(const QUrl &)> refuse;
    std::function<void(const VLAuthenticationChallengePtr &)> answer;
    VLAddressProgressStrategy strategy;
    QList<Decision> decisions;
    QList<Challenge> challenges;
    QList<int> failures;
    QList<float> progressAtTicks;
    int starts = 0;
    int ends = 0;
    int ticks = 0;
};

class WebViewTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        // The home comes first and the view last, once the origin is listening. If the origin does
        // not start, gtest skips the test body but still runs TearDown, where the view is then
        // null.
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(origin.start());
        view = new VLWebView;
        // The script test relies on this size: it expects an innerWidth of 640 and a window of 640
        // by 480.
        view->resize(640, 480);
        view->show();
        view->setDelegate(&delegate);
    }
    void TearDown() override
    {
        // Some tests release the view themselves; the QPointer is null by then and the delete does
        // nothing. The view has to go here, before the delegate and the origin, which are members
        // and live until the fixture is destroyed.
        delete view.data();
        // Carries out pending deleteLater calls now. No event loop runs between two tests, so
        // those objects would otherwise live on into the next test or beyond the home that is
        // removed next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VLCoreTestHome::TearDown();
    }

    // Loads an address and waits until the load has ended (finished or failed).
    bool loadAndWait(const QUrl &url)
    {
        return runAndWaitForEnd([&] { view->loadRequest(VLWebRequest { url, url, {} }); });
    }
    bool runAndWaitForEnd(const std::function<void()> &action)
    {
        // The count is taken before the action, so an end reported while the action still runs is
        // seen as well, and ends of earlier loads do not satisfy the wait. With ends at 3, only a
        // fourth end returns true; without one the wait gives up after kDeadlineMs and returns
        // false.
        const int ends = delegate.ends;
        action();
        return waitFor([&] { return delegate.ends > ends; });
    }
    QString pageText() { return view->stringByEvaluatingJavaScriptFromString("document.body.innerText"); }

    VLFakeWebOrigin origin;
    RecordingDelegate delegate;
    // A QPointer, because a view may be destroyed in the middle of a test; isNull() is how the
    // release tests notice it.
    QPointer<VLWebView> view;
};

TEST_F(WebViewTest, CountsEveryResourceAndTicksEachOneBeforeTheLoadEnds)
{
    ASSERT_TRUE(loadAndWait(origin.url("/page.html")));
    // The document, its style sheet, script and image.
    EXPECT_EQ(view->totalResourceCount(), 4u);
    EXPECT_EQ(view->currentLoadedResourceCount(), 4u);
    EXPECT_FALSE(view->isFinishLoading());
    // Fatal on a mismatch, since the checks below read the last entry of progressAtTicks, which
    // must not be empty.
    ASSERT_EQ(delegate.ticks, 4);
    for (int i = 1; i < delegate.progressAtTicks.size(); ++i)
        EXPECT_GT(delegate.progressAtTicks.at(i), delegate.progressAtTicks.at(i - 1));
    // Ticks alone never bring this load to 1. The step to exactly 1 comes from setFinished(true)
    // in the delegate's end callback, as the next check shows.
    EXPECT_LT(delegate.progressAtTicks.last(), 1.0f);
    EXPECT_EQ(delegate.strategy.progress(), 1.0f);

    // A new main-frame load starts from 0; the frame inside it adds to the same counts.
    delegate.ticks = 0;
    ASSERT_TRUE(loadAndWait(origin.url("/frames.html")));
    // The end of the load is not taken as proof that the frame's document has been counted, so the
    // test waits for the second resource before it compares the totals.
    ASSERT_TRUE(waitFor([&] { return view->currentLoadedResourceCount() == 2u; }));
    EXPECT_EQ(view->totalResourceCount(), 2u);
    EXPECT_EQ(delegate.ticks, 2);
    EXPECT_EQ(delegate.strategy.progress(), 1.0f);

    // A server's redirect belongs to the load it redirects: both requests count.
    ASSERT_TRUE(loadAndWait(origin.url("/redirect?to=/page.html")));
    // One request for the redirect itself and four for the page it leads to: 1 + 4 = 5.
    EXPECT_EQ(view->totalResourceCount(), 5u);
    EXPECT_EQ(view->currentLoadedResourceCount(), 5u);
}

TEST_F(WebViewTest, ResetLoadingStateClearsBothCounts)
{
    ASSERT_TRUE(loadAndWait(origin.url("/page.html")));
    // The load before it matters: the counts stand at 4 by now, so the zeros below can only come
    // from the reset.
    view->resetLoadingState();
    EXPECT_EQ(view->totalResourceCount(), 0u);
    EXPECT_EQ(view->currentLoadedResourceCount(), 0u);
}

TEST_F(WebViewTest, DecisionsCarryTheNavigationTypeAndTheFrame)
{
    // The form is built by script because the step before it leaves the view on /echo. Its action
    // is /echo again, so the step is told apart by its type and not by its path.
    const QString formSubmit = "var f = document.createElement('form'); f.action = '/echo'; f.method = 'get';"
                               "document.body.appendChild(f); f.submit();";
    struct Step {
        const char *name;
        std::function<void()> action;
        VLWebViewNavigationType type;
        QString path;
    };
    // Returns an action to be run later in the loop. The path is captured by value, as the
    // argument is gone by the time the action runs.
    const auto typed = [&](const QString &path) {
        return [this, path] { view->loadRequest({ origin.url(path), origin.url(path), {} }); };
    };
    // Pages left without a user's gesture drop out of the back list, so the way back leads to a
    // page the browser itself loaded.
    const QList<Step> steps {
        { "typed", typed("/inner.html"), VLWebViewNavigationType::Other, "/inner.html" },
        { "link", [&] { view->runJavaScript("document.getElementById('link').click();"); },
            VLWebViewNavigationType::LinkClicked, "/echo" },
        { "reload", [&] { view->reload(); }, VLWebViewNavigationType::Reload, "/echo" },
        { "typed again", typed("/blank.html"), VLWebViewNavigationType::Other, "/blank.html" },
        { "back", [&] { view->back(); }, VLWebViewNavigationType::BackForward, "/echo" },
        { "form", [&] { view->runJavaScript(formSubmit); }, VLWebViewNavigationType::FormSubmitted, "/echo" },
        { "redirect", typed("/redirect?to=/blank.html"), VLWebViewNavigationType::Other, "/blank.html" },
    };
    // The steps build on each other and cannot be reordered: the link is clicked on /inner.html,
    // the reload repeats the /echo it led to, and back returns from /blank.html to that same
    // /echo.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        delegate.decisions.clear();
        ASSERT_TRUE(runAndWaitForEnd(step.action));
        ASSERT_FALSE(delegate.decisions.isEmpty());
        // Only the last decision counts, since one step may ask more than once. A redirect must
        // end with /blank.html as its path and still be of type Other.
        const auto &last = delegate.decisions.last();
        EXPECT_EQ(last.type, step.type);
        EXPECT_EQ(last.url.path(), step.path);
        EXPECT_TRUE(last.mainFrame);
    }

    // A frame's navigation: not the main frame, inside the page's document.
    delegate.decisions.clear();
    ASSERT_TRUE(loadAndWait(origin.url("/frames.html")));
    // Exactly two, in this order: the page first, then the frame inside it. The indexes below
    // depend on it.
    ASSERT_EQ(delegate.decisions.size(), 2);
    EXPECT_TRUE(delegate.decisions.at(0).mainFrame);
    EXPECT_FALSE(delegate.decisions.at(1).mainFrame);
    EXPECT_EQ(delegate.decisions.at(1).url.path(), "/inner.html");
    EXPECT_EQ(delegate.decisions.at(1).mainDocumentUrl, origin.url("/frames.html"));
}

// The launch's first page starts loading before its view exists; the view made for it takes the
// page and its load, which reaches the origin and the delegate once, as a load of its own would.
TEST_F(WebViewTest, APreloadedPageGoesToTheViewMadeForItsAddressAndLoadsOnce)
{
    const QUrl url = origin.url("/echo");
    // Watched through a QPointer, so the test can tell whether the page still exists without
    // owning it.
    QPointer<QWebEnginePage> preloaded = VLWebView::preloadPage(url);
    ASSERT_TRUE(preloaded);
    QPointer<VLWebView> taker;
    {
        // The claim covers only the construction of the view. The inner scope ends it right after,
        // so no view made later can fall under it.
        const VLWebView::PreloadedPageClaim claim(url);
        taker = new VLWebView;
    }
    // Deletes the view on every way out of the test, including a failed ASSERT. The fixture's own
    // view plays no part here.
    const std::unique_ptr<VLWebView> owner(taker.data());
    EXPECT_EQ(taker->page(), preloaded.data());
    RecordingDelegate own;
    taker->setDelegate(&own);
    // The view already holds the page, whose load began with preloadPage. This request for the
    // same address must join that load: one start, one decision and one request at the origin.
    taker->loadRequest({ url, url, {} });
    ASSERT_TRUE(waitFor([&] { return own.ends > 0; }));
    EXPECT_EQ(own.failures, QList<int>());
    EXPECT_EQ(own.starts, 1);
    ASSERT_EQ(own.decisions.size(), 1);
    EXPECT_EQ(own.decisions.first().url, url);
    EXPECT_EQ(taker->currentRequest().url, url);
    const auto echoes = [&] {
        const QList<VLFakeHttpRequest> requests = origin.requests();
        // Only /echo is counted, because the engine may ask the origin for other things, such as
        // an icon.
        return std::count_if(
            requests.begin(), requests.end(), [](const VLFakeHttpRequest &r) { return r.path == "/echo"; });
    };
    EXPECT_EQ(echoes(), 1);
    // A later load is an ordinary one.
    const int ends = own.ends;
    // The same address once more, now without a preloaded page behind it, so the origin's count
    // must go from 1 to 2.
    taker->loadRequest({ url, url, {} });
    ASSERT_TRUE(waitFor([&] { return own.ends > ends; }));
    EXPECT_EQ(echoes(), 2);
    // The delegate was declared after the owner and is destroyed before the view. Detaching it
    // keeps the view from calling a dead object during its own destruction.
    taker->setDelegate(nullptr);
}

TEST_F(WebViewTest, APreloadedPageStaysWithNoViewButTheOneMadeForItsAddressBeforeItsNavigation)
{
    const QUrl url = origin.url("/blank.html");
    struct Case {
        const char *what;
        QUrl claimed; // empty: no claim
        bool navigationFirst; // the page's navigation is due before the view is made
    };
    // The third case claims the right address and still must not get the page: a matching claim is
    // not enough once the page's navigation has come up with no view to decide on it.
    const QList<Case> cases {
        { "no claim", {}, false },
        { "a claim for another address", QUrl(origin.url("/echo")), false },
        { "the navigation was due first", url, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<QWebEnginePage> preloaded = VLWebView::preloadPage(url);
        if (c.navigationFirst) {
            // Once a later load has ended, the engine has come to the preloaded page's navigation.
            ASSERT_TRUE(loadAndWait(origin.url("/inner.html")));
        }
        std::unique_ptr<VLWebView> other;
        if (c.claimed.isEmpty()) {
            other = std::make_unique<VLWebView>();
        } else {
            const VLWebView::PreloadedPageClaim claim(c.claimed);
            other = std::make_unique<VLWebView>();
        }
        EXPECT_NE(other->page(), preloaded.data());
        // The page must still be there at this point. Otherwise the null pointer after the drop
        // would not show that the drop destroyed it.
        ASSERT_TRUE(preloaded);
        // Dropped in each round, so the next case starts with no page left over from this one.
        VLWebView::dropPreloadedPage();
        EXPECT_FALSE(preloaded);
    }
    // Nobody decided on the preloaded page's navigation: it never reached the origin.
    const QList<VLFakeHttpRequest> requests = origin.requests();
    // Counted over all three cases. None of the views made here is told to load anything, so a
    // single /blank.html request could only come from a preloaded page.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                  [](const VLFakeHttpRequest &r) { return r.path == "/blank.html"; }),
        0);
}

TEST_F(WebViewTest, ARefusedNavigationLeavesThePageAsItWas)
{
    ASSERT_TRUE(loadAndWait(origin.url("/inner.html")));
    delegate.refuse = [](const QUrl &url) { return url.path() == "/echo"; };
    const int decisions = delegate.decisions.size();
    const int starts = delegate.starts;
    view->runJavaScript("document.getElementById('link').click();");
    // Waits for the decision and not for an end: a refused navigation starts no load, so waiting
    // for its end would run into the deadline.
    ASSERT_TRUE(waitFor([&] { return delegate.decisions.size() > decisions; }));
    // Anything that still reached the page would have done so by the time a script answers.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("location.pathname"), "/inner.html");
    // The refusal came before any start was reported, so both the start count and the current
    // request still belong to /inner.html.
    EXPECT_EQ(delegate.starts, starts);
    EXPECT_EQ(view->currentRequest().url.path(), "/inner.html");
}

TEST_F(WebViewTest, TheRequestOfABrowserLoadKeepsItsHeaders)
{
    const QUrl url = origin.url("/echo");
    ASSERT_TRUE(runAndWaitForEnd([&] {
        view->loadRequest({ url, url, { { "x-vo-request-identifier", "42" } } });
    }));
    // Asked with other capitals than it was set with: header names are matched without regard to
    // case.
    EXPECT_EQ(view->currentRequest().header("X-VO-Request-Identifier"), "42");
    // The engine may ask the origin for its icon as well.
    const QList<VLFakeHttpRequest> requests = origin.requests();
    const auto sent = std::find_if(
        requests.begin(), requests.end(), [](const VLFakeHttpRequest &r) { return r.path == "/echo"; });
    // Fatal, because the iterator is dereferenced on the next line.
    ASSERT_NE(sent, requests.end());
    EXPECT_EQ(sent->header("x-vo-request-identifier"), "42");

    // A load the page starts itself carries none.
    ASSERT_TRUE(runAndWaitForEnd([&] { view->runJavaScript("location.href = '/blank.html';"); }));
    EXPECT_FALSE(view->currentRequest().hasHeader("x-vo-request-identifier"));
}

TEST_F(WebViewTest, SynchronousScriptsAnswerWithThePageFacts)
{
    ASSERT_TRUE(loadAndWait(origin.url("/page.html")));
    // A script that gave no answer becomes an invalid QVariant and so 0, which differs from the
    // expected 2.
    EXPECT_EQ(view->evaluateJavaScript("1 + 1").value_or(QVariant()).toInt(), 2);
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "Page");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("window.innerWidth"), "640");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("undefined"), "");

    EXPECT_EQ(VLExtension::windowSize(view), QSizeF(640, 480));
    EXPECT_EQ(VLExtension::pageOffset(view), QPointF(0, 0));
    // The body is made taller than the 480 pixel window first, or there would be nothing to scroll
    // to. The closing 0 gives the script a plain value as its result.
    view->evaluateJavaScript("document.body.style.height = '5000px'; window.scrollTo(0, 120); 0");
    EXPECT_EQ(VLExtension::pageOffset(view), QPointF(0, 120));
}

// Keeps the page's script thread busy, so that its answer comes late.
const QString kBusyScript
    = "(function () { var t = Date.now(); while (Date.now() - t < 1500) {} return 7; })()";

TEST_F(WebViewTest, ASynchronousScriptGivesUpAtItsDeadlineAndTheLateAnswerIsDropped)
{
    ASSERT_TRUE(loadAndWait(origin.url("/blank.html")));
    // The script is busy for 1500 ms and the deadline is 100 ms, so the call must come back empty
    // while the page is still working.
    EXPECT_FALSE(view->evaluateJavaScript(kBusyScript, 100).has_value());
    // The late answer arrives while this one waits, and goes nowhere.
    EXPECT_EQ(view->evaluateJavaScript("3").value_or(QVariant()).toInt(), 3);
}

TEST_F(WebViewTest, ASynchronousScriptReturnsWhenTheViewIsReleasedDuringTheWait)
{
    ASSERT_TRUE(loadAndWait(origin.url("/blank.html")));
    // A plain copy of the pointer, as the QPointer turns null while the call below is still
    // running.
    VLWebView *doomed = view;
    // Fires inside the wait of evaluateJavaScript, at 50 of the script's 1500 ms, which works
    // because that wait keeps handling events.
    QTimer::singleShot(50, doomed, [doomed] { doomed->release(); });
    // With a deadline of 20000 ms, running out of time cannot be the cause of an empty result, and
    // the script's own answer would have carried a value. Only the release is left.
    EXPECT_FALSE(doomed->evaluateJavaScript(kBusyScript, kDeadlineMs).has_value());
    EXPECT_TRUE(view.isNull());
}

TEST_F(WebViewTest, AViewReleasedOnAnotherThreadIsDestroyedOnTheMainThread)
{
    QThread *destroyedOn = nullptr;
    // Connected without a receiver object, so the lambda runs directly on the thread that emits
    // the signal, which is the thread destroying the view.
    QObject::connect(view, &QObject::destroyed, [&] { destroyedOn = QThread::currentThread(); });
    std::thread releaser([v = view.data()] { v->release(); });
    releaser.join();
    // No event has been handled here since the release, so the view must still exist. Its
    // destruction happens later, while waitFor lets this thread handle events.
    EXPECT_FALSE(view.isNull());
    ASSERT_TRUE(waitFor([&] { return view.isNull(); }));
    EXPECT_EQ(destroyedOn, qApp->thread());
}

TEST_F(WebViewTest, CredentialsReachTheDelegateAsOneChallengeWithOneAnswer)
{
    struct Case {
        const char *name;
        std::function<void(const VLAuthenticationChallengePtr &)> answer;
        QString text;
    };
    const QList<Case> cases {
        { "answered at once",
            [](const VLAuthenticationChallengePtr &c) {
                // The first answer is accepted and returns true; a second one, here cancel,
                // returns false and changes nothing, as the page still reads "granted".
                EXPECT_TRUE(c->useCredential(VLFakeWebOrigin::user, VLFakeWebOrigin::password));
                EXPECT_FALSE(c->cancel());
            },
            "granted" },
        { "answered later",
            [](const VLAuthenticationChallengePtr &c) {
                // The timer's copy of the pointer keeps the challenge open after the delegate has
                // returned. Without a copy it counts as dropped, as in the last case.
                QTimer::singleShot(
                    20, [c] { c->useCredential(VLFakeWebOrigin::user, VLFakeWebOrigin::password); });
            },
            "granted" },
        { "not implemented", nullptr, "denied" },
        { "dropped unanswered", [](const VLAuthenticationChallengePtr &) {}, "denied" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The engine remembers accepted credentials per origin: each case asks a new one.
        VLFakeWebOrigin caseOrigin;
        ASSERT_TRUE(caseOrigin.start());
        delegate.challenges.clear();
        delegate.answer = c.answer;
        // Even the denied cases end as a load with a page, whose text then tells the outcome.
        ASSERT_TRUE(loadAndWait(caseOrigin.url("/auth/page")));
        ASSERT_EQ(delegate.challenges.size(), 1);
        EXPECT_EQ(delegate.challenges.at(0).kind, VLAuthenticationChallenge::Kind::Server);
        EXPECT_EQ(delegate.challenges.at(0).space.realm, VLFakeWebOrigin::realm);
        EXPECT_EQ(delegate.challenges.at(0).previousFailureCount, 0);
        EXPECT_EQ(pageText(), c.text);
    }
}

TEST_F(WebViewTest, AViewReleasedWhileAChallengeWaitsGoesOnlyAfterTheAnswer)
{
    bool aliveAtAnswer = false;
    delegate.answer = [&](const VLAuthenticationChallengePtr &c) {
        // Released before the challenge is answered. The view has to outlive this call by at least
        // 50 ms, until the timer gives the answer.
        view->release();
        QTimer::singleShot(50, [&, c] {
            aliveAtAnswer = !view.isNull();
            c->useCredential(VLFakeWebOrigin::user, VLFakeWebOrigin::password);
        });
    };
    // Does not wait for an end as the other tests do: the view goes away during the load, so its
    // disappearance is the event to wait for.
    view->loadRequest({ origin.url("/auth/page"), origin.url("/auth/page"), {} });
    ASSERT_TRUE(waitFor([&] { return view.isNull(); }));
    EXPECT_TRUE(aliveAtAnswer);
}

TEST_F(WebViewTest, WrongCredentialsAskAgainWithTheFailureCounted)
{
    int asked = 0;
    delegate.answer = [&](const VLAuthenticationChallengePtr &c) {
        // The first answer is a wrong password, which brings a second challenge with a failure
        // count of 1; cancelling that one ends the exchange.
        if (++asked == 1)
            c->useCredential(VLFakeWebOrigin::user, "wrong");
        else
            c->cancel();
    };
    ASSERT_TRUE(loadAndWait(origin.url("/auth/retry")));
    ASSERT_EQ(delegate.challenges.size(), 2);
    EXPECT_EQ(delegate.challenges.at(1).previousFailureCount, 1);
    EXPECT_EQ(pageText(), "denied");
}

TEST_F(WebViewTest, AnUntrustedCertificateIsTrustedOnlyWhenTheDelegateSaysSo)
{
    struct Case {
        const char *name;
        std::function<void(const VLAuthenticationChallengePtr &)> answer;
        bool loads;
    };
    const QList<Case> cases {
        { "not implemented", nullptr, false },
        { "dropped unanswered", [](const VLAuthenticationChallengePtr &) {}, false },
        { "refused", [](const VLAuthenticationChallengePtr &c) { c->cancel(); }, false },
        { "trusted later",
            [](const VLAuthenticationChallengePtr &c) {
                // Trusting a certificate needs no name or password. For this kind of challenge,
                // useCredential with empty values means yes.
                QTimer::singleShot(20, [c] { c->useCredential({}, {}); });
            },
            true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A certificate of its own for each case: the engine remembers what it was told to trust.
        LoopbackTlsOrigin secure("<html><body>trusted</body></html>");
        ASSERT_TRUE(secure.start());
        delegate.challenges.clear();
        // Cleared because the failed cases compare the whole list with exactly one code; a failure
        // left from the case before would make it two.
        delegate.failures.clear();
        delegate.answer = c.answer;
        ASSERT_TRUE(loadAndWait(secure.url("/")));
        ASSERT_EQ(delegate.challenges.size(), 1);
        const auto &challenge = delegate.challenges.at(0);
        EXPECT_EQ(challenge.kind, VLAuthenticationChallenge::Kind::ServerTrust);
        EXPECT_EQ(challenge.space.host, "127.0.0.1");
        EXPECT_FALSE(challenge.space.certificateError.isEmpty());
        if (c.loads) {
            EXPECT_TRUE(delegate.failures.isEmpty());
            EXPECT_EQ(pageText(), "trusted");
        } else {
            EXPECT_EQ(delegate.failures, QList<int> { VLWebError::ServerCertificateUntrusted });
        }
    }
}

TEST_F(WebViewTest, ALoadFromADeadPortFailsWithOneTickAndTheMappedCode)
{
    QTcpServer probe;
    // Listening without a port number lets the system pick a free one. Once closed, that port has
    // nobody listening, so the connection fails without a fixed number that might be in use.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    ASSERT_TRUE(loadAndWait(QUrl(QStringLiteral("http://127.0.0.1:%1/page.html").arg(port))));
    ASSERT_EQ(delegate.failures.size(), 1);
    EXPECT_EQ(delegate.failures.at(0), -1004);
    // A failed document still counts as one resource and gives one tick, so the totals stay in
    // step with the ticks.
    EXPECT_EQ(view->totalResourceCount(), 1u);
    EXPECT_EQ(delegate.ticks, 1);
    // The failure callback also sets the strategy to finished, so the progress does not stay stuck
    // part of the way after an error.
    EXPECT_EQ(delegate.strategy.progress(), 1.0f);
}

} // namespace
