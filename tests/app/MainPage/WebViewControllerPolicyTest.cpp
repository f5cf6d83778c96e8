// The web page controller's logic against a small fake page: navigation decisions, load events
// and their order, the error map, find in page, the long-press menu and the answers to challenges.
#include "app/Base/VLCheckBox.h"
#include "app/Base/VLContextMenu.h"
#include "app/MainPage/VLAuthAlertView.h"
#include "app/MainPage/VLWebViewController.h"
#include "core/Core/VLViewControllerDelegate.h"
#include "core/Core/VLWebError.h"
#include "core/Core/VLWebPageInterface.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Security/VLURLProtocol.h"
#include "core/Settings/VLPreferences.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs the web page controller with doubles on its three sides: a page that answers at once, a
// delegate that writes events down, and a browser object that notes the tabs it is asked to open.
// The tests call the controller's callbacks directly, as the web view would, so events can be
// compared as exact lists without a running engine. SetUp() loads kPage once and then empties the
// records, so a test starts with that address and clean lists. The external opener and the session
// credentials are static and shared between controllers, which is why TearDown() resets them.
class FakePage : public VLWebPageInterface {
public:
    // Loads and the steps back and forward go into one list, so their order can be seen.
    void loadPageRequest(const VLWebRequest &request) override { loads << request.url.toString(); }
    VLWebRequest currentPageRequest() const override { return current; }
    QUrl pageUrl() const override { return url; }
    QString pageTitle() const override { return title; }
    bool isPageLoading() const override { return loading; }
    void stopPage() override { loading = false; }
    void reloadPage() override { ++reloads; }
    // Fixed answers: back is possible and forward is not, whatever was loaded before.
    bool canPageGoBack() const override { return true; }
    bool canPageGoForward() const override { return false; }
    void pageGoBack() override { loads << "back"; }
    void pageGoForward() override { loads << "forward"; }
    // The callback is dropped, so controller code that waits for a script's result gets none in
    // these tests.
    void runPageScript(const QString &, std::function<void(const QVariant &)>) override { }
    void findInPage(const QString &text, bool backward, std::function<void(int, int)> callback) override
    {
        // The direction is kept in front of the text: ">abc" for a forward search, "<abc" for a
        // backward one.
        finds << (backward ? "<" : ">") + text;
        // Without a callback the call is noted but the current match does not move.
        if (!callback)
            return;
        const int total = text.isEmpty() ? 0 : matches;
        // Matches count from 1 and wrap at both ends. With three matches, forward goes from 0 to 1
        // and from 3 to 1; backward goes from 2 to (2+3-2)%3+1 = 1 and from 1 to (1+3-2)%3+1 = 3.
        if (total > 0)
            active = backward ? (active + total - 2) % total + 1 : active % total + 1;
        // Without matches, or for an empty text, the answer is 0 of 0 and the stored position
        // stays as it was.
        callback(total > 0 ? active : 0, total);
    }

    QStringList loads;
    QStringList finds;
    VLWebRequest current;
    QUrl url;
    QString title;
    bool loading = false;
    int reloads = 0;
    // Set by the test: how many matches any text that is not empty has.
    int matches = 0;
    // The current match, 0 before the first search. It carries over from one search text to the
    // next.
    int active = 0;
};

// Events to the browser, in order, as short texts.
class Recorder : public VLViewControllerDelegate {
public:
    void controllerDidStartLoad(VLViewController *) override { events << "start"; }
    void controllerDidFinishLoad(VLViewController *) override { events << "finish"; }
    void controllerUpdateVisitedHistory(VLViewController *) override { events << "history"; }
    void controllerDidFailLoadWithError(VLViewController *, const VLWebError &e) override
    {
        events << QStringLiteral("fail %1").arg(e.code);
    }
    // Kept out of the event list, so that progress reports cannot disturb the comparisons of
    // order.
    void controllerDidUpdateLoadingProgress(VLViewController *, float p) override { progress = p; }
    void controllerDidUpdateTitle(VLViewController *, const QString &t) override { events << "title " + t; }
    void controllerDidUpdateUrl(VLViewController *, const QString &u) override { events << "url " + u; }
    void controllerDidUpdateSupportReadmode(VLViewController *, bool) override { }
    // True lets the browser take over a main page's address, false refuses it; a test sets the
    // answer through the field of the same name.
    bool controllerShouldOverrideUrlLoading(VLViewController *, const QString &) override { return override; }
    // Noted for each call, so nested loads show as repeated "spin" entries.
    void controllerStartOrStopWatingView(VLViewController *, bool start) override
    {
        events << (start ? "spin" : "unspin");
    }

    QStringList events;
    float progress = 0;
    bool override = true;
};

} // namespace

// Stands in for the browser: the controller opens tabs through it by name.
class FakeBrowser : public QObject {
    Q_OBJECT
public:
    // Found at run time through the meta-object system, so the name and the parameter types must
    // match the controller's call. A mismatch would still compile, and would show up as a missing
    // tab entry.
    Q_INVOKABLE void loadUrlOrSearchKeywordInNewTabSetSelected(const QString &text, bool selected)
    {
        // The prefix tells a tab opened in front from one opened in the background.
        tabs << (selected ? "tab " : "background ") + text;
    }
    Q_INVOKABLE void createTopTipTimerViewWithDownload(const QString &text) { notices << text; }
    QStringList tabs;
    QStringList notices;
};

namespace {

// Compared, not fetched: the page behind the controller is the fake one.
const QString kPage = QStringLiteral("http://127.0.0.1:1/page.html");

class WebViewControllerPolicyTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        // The base prepares the test home first, and the preferences are loaded after it.
        VLCoreTestHome::SetUp();
        VLPreferences::sharedInstance()->loadPreferences();
        controller = std::make_unique<VLWebViewController>(QString(), QString(), &browser, nullptr);
        // The page and the delegate are attached before the first load, so that load already goes
        // to the doubles.
        controller->setPage(&page);
        controller->setDelegate(&recorder);
        opened.clear();
        // Returning true tells the controller that the address was handed over. The lambda holds
        // this fixture, so it must be taken out again before the fixture dies.
        VLWebViewController::setExternalOpener([this](const QUrl &url) {
            opened << url.toString();
            return true;
        });
        // Gives the controller its address; several tests check that url() is still kPage after a
        // refused or a frame load. What this load itself recorded is thrown away.
        controller->loadRequest(kPage);
        recorder.events.clear();
        page.loads.clear();
    }
    void TearDown() override
    {
        // The controller is told first and deleted next, while the page, the delegate and the
        // browser it points to still exist. One test has already made this call itself, so the
        // controller must accept it twice.
        controller->willBeDestroyed();
        controller.reset();
        VLWebViewController::setExternalOpener({});
        VLWebViewController::clearSessionCredentials();
        VLCoreTestHome::TearDown();
    }
    // Asks the controller the question the web view asks before a navigation. True means that the
    // page loads the address itself; false means that it was stopped or sent elsewhere.
    bool decide(
        const QString &url, VLWebViewNavigationType type, bool mainFrame = true, bool byBrowser = false)
    {
        VLWebRequest request;
        request.url = QUrl(url);
        // A request is for the main frame when its own address equals that of the main document. A
        // frame's request names kPage as its document instead.
        request.mainDocumentUrl = mainFrame ? request.url : QUrl(kPage);
        request.byBrowser = byBrowser;
        return controller->webViewShouldStartLoadWithRequestNavigationType(nullptr, request, type);
    }

    FakePage page;
    Recorder recorder;
    FakeBrowser browser;
    QStringList opened;
    // Declared last and so destroyed first, before the doubles it points to.
    std::unique_ptr<VLWebViewController> controller;
};

using Type = VLWebViewNavigationType;

struct PolicyCase {
    const char *name;
    bool openLinkInNewTab;
    // Whether a tap came just before the navigation; it decides the cases where a script
    // navigates.
    bool tapped;
    const char *url;
    Type type;
    bool mainFrame;
    bool expectInPlace; // the page loads it
    const char *expectTab; // the tab opened, or ""
    const char *expectExternal; // the address handed to another application, or ""
};

TEST_F(WebViewControllerPolicyTest, NavigationDecisions)
{
    // Neighbouring rows differ in one or two inputs to show which one decides. With the setting
    // on, Type::Other loads in place without a tap but opens a tab after one. ".PNG" in capitals
    // still counts as a picture, and the tag works plain and as %23. Reload, back and forms stay
    // in place even after a tap. For mail the address goes out for a link in the main frame, while
    // a script without a tap or a frame gets nothing.
    const PolicyCase cases[] = {
        { "plain link, setting off", false, false, "http://h/a.html", Type::LinkClicked, true, true, "", "" },
        { "link, setting on", true, false, "http://h/a.html", Type::LinkClicked, true, false,
            "tab http://h/a.html", "" },
        { "form, setting on", true, true, "http://h/a.html", Type::FormSubmitted, true, true, "", "" },
        { "back after a tap, setting on", true, true, "http://h/a.html", Type::BackForward, true, true, "",
            "" },
        { "reload after a tap, setting on", true, true, "http://h/a.html", Type::Reload, true, true, "", "" },
        { "typed address, setting on", true, false, "http://h/a.html", Type::Other, true, true, "", "" },
        { "script after a tap, setting on", true, true, "http://h/a.html", Type::Other, true, false,
            "tab http://h/a.html", "" },
        { "frame link, setting on", true, true, "http://h/f.html", Type::LinkClicked, false, true, "", "" },
        { "picture link, setting off", false, false, "http://h/a.PNG", Type::LinkClicked, true, false,
            "tab http://h/a.PNG", "" },
        { "picture as form, setting off", false, false, "http://h/a.png", Type::FormSubmitted, true, true, "",
            "" },
        { "tagged link", false, false, "http://h/b.html#vorlane-newtab#", Type::LinkClicked, true, false,
            "tab http://h/b.html", "" },
        { "tagged link, escaped", false, false, "http://h/b.html%23vorlane-newtab%23", Type::LinkClicked,
            true, false, "tab http://h/b.html", "" },
        { "tagged form", false, false, "http://h/b.html#vorlane-newtab#", Type::FormSubmitted, true, true, "",
            "" },
        { "tagged script without a tap", false, false, "http://h/b.html#vorlane-newtab#", Type::Other, true,
            true, "", "" },
        { "mail link", false, false, "mailto:a@b.c", Type::LinkClicked, true, false, "", "mailto:a@b.c" },
        { "mail by script, no tap", false, false, "mailto:a@b.c", Type::Other, true, false, "", "" },
        { "mail from a frame", false, false, "mailto:a@b.c", Type::LinkClicked, false, false, "", "" },
        { "file link", false, false, "file:///etc/passwd", Type::LinkClicked, true, true, "", "" },
        { "unknown scheme", false, false, "foo:bar", Type::LinkClicked, true, true, "", "" },
    };
    for (const PolicyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Written for every row, since the value set by the row before would otherwise still hold.
        VLPreferences::sharedInstance()->setPreferenceForKey(c.openLinkInNewTab, VLPrefKeyOpenLinkInNewTab);
        browser.tabs.clear();
        opened.clear();
        controller->setSingleTapPoint(c.tapped ? QPoint(5, 5) : VLWebViewController::noTapPoint);
        EXPECT_EQ(decide(c.url, c.type, c.mainFrame), c.expectInPlace);
        // Joining the list checks the count too: an empty text means that no tab was opened, and a
        // second tab would add a comma.
        EXPECT_EQ(browser.tabs.join(","), QString::fromLatin1(c.expectTab));
        EXPECT_EQ(opened.join(","), QString::fromLatin1(c.expectExternal));
        // Every decision uses up the tap.
        EXPECT_EQ(controller->singleTapPoint(), VLWebViewController::noTapPoint);
    }
}

// A marked request is a download the person chose, not the page's navigation: it is asked for once
// (through the engine's page when there is one; here, without one, by the download manager), and no
// header probe of the browser's own goes before it.
TEST_F(WebViewControllerPolicyTest, AMarkedDownloadIsFetchedOnceNotLoadedByThePage)
{
    VLWebRequest request;
    request.url = QUrl("http://127.0.0.1:1/file.pdf");
    request.mainDocumentUrl = request.url;
    // The two headers are the mark. They are written here in mixed case, as HTTP header names do
    // not depend on case.
    request.headers = { { "X-VL-Request-Action", "DownLoad" }, { "x-vo-request-identifier", "id" } };
    EXPECT_FALSE(controller->webViewShouldStartLoadWithRequestNavigationType(nullptr, request, Type::Other));
    EXPECT_EQ(VLURLProtocol::delegateForRequest(QNetworkRequest(request.url)), nullptr);
    // The address and the event list stay as they were, so the browser does not show the download
    // as a page load.
    EXPECT_EQ(controller->url(), kPage);
    EXPECT_TRUE(recorder.events.isEmpty());
    VLDownloadManager *manager = VLDownloadManager::sharedInstance();
    // The row is awaited because the manager may enter it after the call has returned.
    ASSERT_TRUE(VLWait::waitFor([&] { return manager->allDownloadFileMsgs().size() == 1; }));
    EXPECT_EQ(manager->allDownloadFileMsgs().first().downloadFileName, QStringLiteral("file.pdf"));
    // Ends the transfer, so that it does not run on into the next test.
    manager->cancelAllTask();
    // An unmarked one is the page's.
    request.headers.clear();
    EXPECT_TRUE(controller->webViewShouldStartLoadWithRequestNavigationType(nullptr, request, Type::Other));
}

TEST_F(WebViewControllerPolicyTest, ProgrammaticLoadsForgetTheTap)
{
    // With the setting on, a remembered tap would send the Type::Other navigation below to a new
    // tab. It stays in place just when the step in between has dropped the tap.
    VLPreferences::sharedInstance()->setPreferenceForKey(true, VLPrefKeyOpenLinkInNewTab);
    // Lambdas have types of their own, so they are wrapped in std::function to stand in one list.
    for (auto step : { std::function<void()>([&] { controller->loadRequest("http://h/typed"); }),
             std::function<void()>([&] { controller->goBack(); }),
             std::function<void()>([&] { controller->goForward(); }),
             std::function<void()>([&] { controller->reload(); }) }) {
        controller->setSingleTapPoint(QPoint(3, 3));
        step();
        EXPECT_TRUE(decide("http://h/next", Type::Other));
    }
    // Checked once after the four steps: not one of them led to a tab.
    EXPECT_TRUE(browser.tabs.isEmpty());
}

TEST_F(WebViewControllerPolicyTest, MainFrameAndFrameLoadsAndARefusal)
{
    // For a frame's load the browser is told the address of the page again, not that of the frame.
    EXPECT_TRUE(decide("http://h/inner.html", Type::Other, false));
    EXPECT_EQ(recorder.events, QStringList({ "url " + kPage }));
    recorder.events.clear();

    // A navigation the page started shows its address once its document is there (the web view
    // tells); one the browser started, at once.
    EXPECT_TRUE(decide("http://h/a.html", Type::LinkClicked));
    EXPECT_EQ(controller->url(), kPage);
    EXPECT_TRUE(decide("http://h/a.html", Type::Other, true, true));
    EXPECT_EQ(controller->url(), "http://h/a.html");
    // An accepted main page load is marked for the history; the refused one below clears this mark
    // again.
    EXPECT_TRUE(controller->logHistory());

    // The browser refuses it: the page still loads it, unrecorded, the address unchanged.
    recorder.override = false;
    // Emptied so that the check at the end covers the refused load alone.
    recorder.events.clear();
    EXPECT_TRUE(decide("http://h/b.html", Type::Other, true, true));
    EXPECT_EQ(controller->url(), "http://h/a.html");
    EXPECT_FALSE(controller->logHistory());
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST_F(WebViewControllerPolicyTest, LoadEventsInOrder)
{
    page.url = QUrl(kPage);
    page.title = "Page";
    page.loading = true;
    // Two starts without a finish: the browser hears "start" once, while the spinner is told both
    // times.
    controller->webViewDidStartLoad(nullptr);
    controller->webViewDidStartLoad(nullptr);
    // A finish while another load is outstanding: title and address, no finish.
    controller->webViewDidFinishLoad(nullptr);
    EXPECT_EQ(recorder.events,
        QStringList({ "spin", "start", "spin", "title Page", "unspin", "url " + kPage, "history" }));
    recorder.events.clear();
    // Now nothing is outstanding, so this finish is passed on. "history" does not appear a second
    // time, because the first finish has already recorded the visit.
    page.loading = false;
    controller->webViewDidFinishLoad(nullptr);
    EXPECT_EQ(recorder.events, QStringList({ "title Page", "unspin", "url " + kPage, "finish" }));
    EXPECT_EQ(recorder.progress, 1.0f);

    // A page without a title goes by its address (the engine's own title is the bare address).
    recorder.events.clear();
    // The address without its scheme, which is how the engine names a page that has no title. The
    // controller must recognise it and report the full address instead.
    page.title = "127.0.0.1:1/page.html";
    controller->webViewDidFinishLoad(nullptr);
    EXPECT_EQ(recorder.events.value(0), "title " + kPage);
}

TEST_F(WebViewControllerPolicyTest, ErrorMap)
{
    // The first three codes stop the spinner and are otherwise kept quiet: two cancellations and
    // the untrusted certificate. The other four reach the browser as a failure.
    struct Case {
        int code;
        bool reported;
    } cases[] = {
        { VLWebError::Cancelled, false },
        { VLWebError::UserCancelledAuthentication, false },
        { VLWebError::ServerCertificateUntrusted, false },
        { VLWebError::NotConnectedToInternet, true },
        { VLWebError::TimedOut, true },
        { VLWebError::CannotFindHost, true },
        { VLWebError::CannotConnectToHost, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        controller->webViewDidStartLoad(nullptr);
        recorder.events.clear();
        // Taken after the start, so it already counts this load. A reported error lowers it by
        // one, while a quiet one leaves it alone.
        const int before = controller->requestCount();
        controller->webViewDidFailLoadWithError(nullptr, VLWebError { "d", c.code, "m", QUrl(kPage) });
        if (c.reported) {
            EXPECT_EQ(recorder.events, QStringList({ "unspin", QStringLiteral("fail %1").arg(c.code) }));
            EXPECT_EQ(controller->requestCount(), before - 1);
        } else {
            EXPECT_EQ(recorder.events, QStringList({ "unspin" }));
            EXPECT_EQ(controller->requestCount(), before);
        }
        // The quiet cases leave their request counted, so the state is reset before the next row
        // starts.
        controller->resetProgressState();
    }
}

TEST_F(WebViewControllerPolicyTest, FindCountsAndSteps)
{
    QStringList counters;
    // The signal's text is cut at its first blank, which leaves the counter, such as "1/3", and
    // drops whatever follows.
    QObject::connect(controller.get(), &VLWebViewController::searchCounterChanged,
        [&](int, int, const QString &text) { counters << text.section(' ', 0, 0); });
    page.matches = 3;
    controller->beginSearch("  it's \"x\"  ");
    controller->searchGoAhead("it's \"x\"");
    controller->searchGoBack("it's \"x\"");
    // beginSearch() gives two entries from one search: the total alone, then the first match. The
    // fake page goes from 0 to 1, ahead to 2 and back to 1.
    EXPECT_EQ(counters, QStringList({ "0/3", "1/3", "2/3", "1/3" }));
    // The typed text, trimmed, inner blanks and quotes kept.
    EXPECT_EQ(page.finds.value(0), ">it's \"x\"");

    counters.clear();
    page.matches = 0;
    controller->beginSearch("none");
    EXPECT_EQ(counters, QStringList({ "0/0" }));
    counters.clear();
    // A text of blanks is empty once trimmed, so no counter is sent.
    controller->searchGoAhead("   ");
    EXPECT_TRUE(counters.isEmpty());
    controller->dismissWebSearchView();
    // Closing the search sends an empty text, which is how a page is told to drop its highlighted
    // matches.
    EXPECT_EQ(page.finds.last(), ">");
}

TEST_F(WebViewControllerPolicyTest, LongPressMenus)
{
    // A missing menu gives an empty list, so a wrong result shows as a size of 0 and not as a
    // crash.
    auto titles = [](const std::unique_ptr<VLContextMenu> &menu) {
        QStringList t;
        if (menu)
            for (const auto &item : menu->menuItems())
                t << item->title();
        return t;
    };
    VLWebContextMenuData link;
    link.linkUrl = QUrl("http://h/" + QString(70, 'a') + "%23vorlane-newtab%23");
    auto menu = controller->contextMenuForElement(link);
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(menu).size(), 4);
    EXPECT_EQ(menu->title().size(), 60);
    EXPECT_TRUE(menu->title().endsWith("..."));
    EXPECT_FALSE(menu->title().contains("vorlane"));

    VLWebContextMenuData linkedImage = link;
    linkedImage.imageUrl = QUrl("http://h/i.png");
    // Five entries, not the sum of four and two: a linked picture does not simply get both lists.
    EXPECT_EQ(titles(controller->contextMenuForElement(linkedImage)).size(), 5);
    VLWebContextMenuData image;
    image.imageUrl = QUrl("http://h/i.png");
    auto imageMenu = controller->contextMenuForElement(image);
    ASSERT_TRUE(imageMenu);
    EXPECT_EQ(imageMenu->title(), "http://h/i.png");
    EXPECT_EQ(titles(imageMenu).size(), 2);
    VLWebContextMenuData field = link;
    // A text field gets none of these menus, even when it also carries a link.
    field.isEditable = true;
    EXPECT_FALSE(controller->contextMenuForElement(field));
    EXPECT_FALSE(controller->contextMenuForElement(VLWebContextMenuData()));

    // A surrogate pair is never cut in half.
    const QString emoji = QString(56, 'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + QString(10, 'b');
    EXPECT_EQ(VLWebViewController::contextMenuTitleFromString(emoji), QString(56, 'a') + "...");
}

TEST_F(WebViewControllerPolicyTest, ASelectionCanBeSearchedInANewTab)
{
    // A selection of blanks and one in an editable field get no entry. The first one is padded, to
    // show that it is trimmed before the search.
    struct Case {
        const char *selection;
        bool editable;
        bool offered;
    } cases[] = { { "  c++ tutorial \n", false, true }, { " \n ", false, false }, { "typed", true, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selection);
        browser.tabs.clear();
        QMenu menu;
        VLWebContextMenuData data;
        data.selectedText = c.selection;
        data.isEditable = c.editable;
        controller->webViewWillShowStandardContextMenu(nullptr, data, &menu);
        // Found by its object name among the menu's children, so the controller has to set that
        // name and make the menu the parent.
        auto *search = menu.findChild<QAction *>("VLSearchSelection");
        ASSERT_EQ(search != nullptr, c.offered);
        if (search) {
            search->trigger();
            // One tab, opened in front. The plus signs and the inner blank are still as they were
            // selected.
            EXPECT_EQ(browser.tabs, QStringList({ "tab c++ tutorial" }));
        }
    }
}

TEST_F(WebViewControllerPolicyTest, ChallengesGetOneAnswerEach)
{
    // A controller whose view is hidden holds its questions back, so the view has to be on screen
    // for the dialogs below.
    controller->view()->show();
    // Builds challenges for one and the same server and realm; they differ in how many attempts
    // have failed already.
    auto make = [](int failures) {
        VLAuthenticationChallenge::ProtectionSpace space;
        space.host = "127.0.0.1";
        space.port = 80;
        space.realm = "vorlane";
        return std::make_shared<VLAuthenticationChallenge>(
            VLAuthenticationChallenge::Kind::Server, space, failures);
    };
    // The third failure in a row: refused without a dialog.
    auto third = make(3);
    controller->didReceiveAuthenticationChallenge(third);
    EXPECT_EQ(third->disposition(), VLAuthenticationChallenge::Disposition::RejectProtectionSpace);
    EXPECT_TRUE(controller->openDialogs().isEmpty());

    // Two at once: one dialog at a time, each answer for its own challenge.
    auto first = make(0), second = make(0);
    controller->didReceiveAuthenticationChallenge(first);
    controller->didReceiveAuthenticationChallenge(second);
    // The second challenge waits in line, although it is for the same server and realm as the
    // first.
    ASSERT_EQ(controller->openDialogs().size(), 1);
    auto *dialog = qobject_cast<VLAuthAlertView *>(controller->openDialogs().value(0));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->messageLabel()->text(), "127.0.0.1:\"vorlane\"");
    EXPECT_EQ(dialog->passwordField()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(dialog->userNameField(), "user");
    QTest::keyClicks(dialog->passwordField(), "secret");
    // Ticking the box keeps the credentials for the session, which the challenge named "again"
    // further down depends on.
    dialog->checkBox()->setSelected(true);
    dialog->loginButton()->click();
    EXPECT_EQ(first->disposition(), VLAuthenticationChallenge::Disposition::UseCredential);
    EXPECT_EQ(first->user(), "user");
    // Signing in for the first challenge does not answer the second one, which gets a dialog of
    // its own.
    EXPECT_FALSE(second->isAnswered());
    // The next dialog may open after a turn of the event loop. The old pointer is compared but no
    // longer followed, and the size is tested first so that the index is valid.
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return controller->openDialogs().size() == 1 && controller->openDialogs()[0] != dialog; }));
    qobject_cast<VLAuthAlertView *>(controller->openDialogs().value(0))->cancelButton()->click();
    EXPECT_EQ(second->disposition(), VLAuthenticationChallenge::Disposition::Cancel);

    // Kept for the session: a first request of the same space is answered without a dialog.
    auto again = make(0);
    controller->didReceiveAuthenticationChallenge(again);
    // The kept password is given at once, so cancelling the second dialog did not throw it away.
    EXPECT_EQ(again->password(), "secret");

    // A tab closing with a question open cancels it.
    auto other = make(0);
    // Another realm on the same host and port: the kept credentials do not fit it, so a dialog
    // opens again.
    VLAuthenticationChallenge::ProtectionSpace space = other->protectionSpace();
    space.realm = "other";
    auto last
        = std::make_shared<VLAuthenticationChallenge>(VLAuthenticationChallenge::Kind::Server, space, 0);
    controller->didReceiveAuthenticationChallenge(last);
    ASSERT_TRUE(VLWait::waitFor([&] { return !controller->openDialogs().isEmpty(); }));
    // A challenge must not stay without an answer, since the engine waits for one; closing the tab
    // therefore cancels it.
    controller->willBeDestroyed();
    EXPECT_EQ(last->disposition(), VLAuthenticationChallenge::Disposition::Cancel);
}

TEST_F(WebViewControllerPolicyTest, AChallengeOfATabNotOnScreenWaits)
{
    VLAuthenticationChallenge::ProtectionSpace space;
    space.host = "h";
    space.realm = "r";
    auto challenge
        = std::make_shared<VLAuthenticationChallenge>(VLAuthenticationChallenge::Kind::Server, space, 0);
    // Hidden before the challenge arrives, so it has to be held back and not shown over another
    // tab.
    controller->view()->hide();
    controller->didReceiveAuthenticationChallenge(challenge);
    EXPECT_TRUE(controller->openDialogs().isEmpty());
    controller->view()->show();
    // Called by hand, as the browser would when it brings the tab to the front; the waiting
    // challenge then gets its dialog. The dialog is left open here, and TearDown() closes the
    // controller with it.
    controller->viewDidAppear(false);
    EXPECT_EQ(controller->openDialogs().size(), 1);
}

} // namespace

#include "WebViewControllerPolicyTest.moc"
