// Read mode: the parser's answer, the blacklist, the pull-up footer, and the reading view on the
// real engine against a loopback article origin (append cycle, links, hostile pages).
#include "app/MainPage/VLWebViewController.h"
#include "app/ReadMode/TesselRefreshTableHeaderView.h"
#include "app/ReadMode/VLReadModeController.h"
#include "app/ReadMode/VLReadModeControllerDelegate.h"
#include "core/Core/VLViewControllerNavigator.h"
#include "core/Core/VLWebRequest.h"
#include "core/ReadMode/VLReadModeSupport.h"
#include "core/Web/VLWebView.h"
#include "platform/VLLocalization.h"
#include "platform/VLPropertyList.h"
#include "tests/app/Support/BrowserOriginFixture.h"
#include "tests/fakes/VLFakeArticleOrigin.h"
#include "tests/support/VLWaitFor.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Parser results

TEST(ReadModeParserTest, AnswersAnArticleOnlyForCodeOne)
{
    // The parser's answer holds no address of its own, so the item's must come from this argument.
    const QUrl page(QStringLiteral("http://127.0.0.1/a/1"));
    struct Case {
        const char *result;
        bool article;
        const char *next;
    };
    // A code of 1 counts as a number or as a string, but an article also needs content. An
    // unusable next page does not spoil the article: the word "null" or an address other than http
    // and https just leaves the next page empty. Broken JSON, an array and blank text give no item
    // at all.
    const Case cases[] = {
        { R"j({"code":1,"title":"T","content":"%3Cp%3Ea%3C%2Fp%3E","next_page_url":"http://h/2"})j", true,
            "http://h/2" },
        { R"j({"code":"1","title":"T","content":"x","next_page_url":"https://h/2"})j", true, "https://h/2" },
        { R"j({"code":1,"title":"T","content":"x","next_page_url":"null"})j", true, "" },
        { R"j({"code":1,"title":"T","content":"x","next_page_url":"file:///etc/hostname"})j", true, "" },
        { R"j({"code":1,"title":"T","content":"x","next_page_url":"javascript:alert(1)"})j", true, "" },
        { R"j({"code":0,"title":"T","content":"x","next_page_url":"null"})j", false, "" },
        { R"j({"code":"yes","title":"T","content":"x"})j", false, "" },
        { R"j({"code":2,"title":"T","content":"x"})j", false, "" },
        { R"j({"code":1,"title":"T","content":""})j", false, "" },
        { R"j({"code":1,"title":"T",)j", false, "" },
        { "[1]", false, "" },
        { "  \n ", false, "" },
        { "", false, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        const VLReadItemPtr item
            = VLReadModeSupport::readItemFromParserResult(QString::fromUtf8(c.result), page);
        ASSERT_EQ(item != nullptr, c.article);
        if (item) {
            EXPECT_EQ(item->url(), page.toString());
            EXPECT_EQ(item->title(), QStringLiteral("T"));
            EXPECT_EQ(item->nextPageUrl(), QString::fromUtf8(c.next));
        }
    }
}

TEST(ReadModeParserTest, BlacklistMatchesWholeHosts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("blacklist.plist"));
    // The second entry is no valid regular expression; it must not keep the first from matching.
    ASSERT_TRUE(VLPropertyList::write(
        QVariantList { QStringLiteral("(.*\\.)?example\\.com"), QStringLiteral("[") }, path));
    VLReadModeSupport::setBlacklistPath(path);
    EXPECT_TRUE(VLReadModeSupport::isHostInBlacklist(QStringLiteral("example.com")));
    EXPECT_TRUE(VLReadModeSupport::isHostInBlacklist(QStringLiteral("news.example.com")));
    // The pattern matches the beginning of this host, so only a match over the whole name refuses
    // it.
    EXPECT_FALSE(VLReadModeSupport::isHostInBlacklist(QStringLiteral("example.com.evil.net")));
    EXPECT_FALSE(VLReadModeSupport::isHostInBlacklist(QStringLiteral("notexample.org")));
    EXPECT_FALSE(VLReadModeSupport::isHostInBlacklist(QString()));
    // A list that cannot be read must replace the earlier one with nothing, or the patterns loaded
    // above would go on matching.
    VLReadModeSupport::setBlacklistPath(dir.filePath(QStringLiteral("missing.plist")));
    EXPECT_FALSE(VLReadModeSupport::isHostInBlacklist(QStringLiteral("example.com")));
    VLReadModeSupport::setBlacklistPath(QString());
}

// The footer over its two distances

class FooterClient : public TesselRefreshTableHeaderDelegate {
public:
    void tesselRefreshTableHeaderDidTriggerRefresh(TesselRefreshTableHeaderView *) override { ++triggers; }
    bool tesselRefreshTableHeaderDataSourceIsLoading(TesselRefreshTableHeaderView *) override
    {
        return loading;
    }
    QString tesselRefreshTableHeaderDataSourceBottomText(TesselRefreshTableHeaderView *) override
    {
        return QStringLiteral("2 read");
    }
    // Counts how often the footer asked for the next page; a single pull may raise it by one at
    // most.
    int triggers = 0;
    // What the footer is told about its data source. While true, the footer must neither change to
    // Pulling nor trigger.
    bool loading = false;
};

TEST(ReadModeFooterTest, PullAndReleaseAcrossBothDistances)
{
    // Content 1000 high in a 500-high view: its end shows at offset 500.
    struct Case {
        const char *name;
        bool hasNextPage;
        bool loading;
        qreal pulledBy; // beyond the content end while dragging
        qreal releasedAt; // beyond the content end when let go
        TesselRefreshTableHeaderView::State whileDragging;
        bool triggered;
        TesselRefreshTableHeaderView::State afterRelease;
        qreal inset;
        const char *status;
    };
    using S = TesselRefreshTableHeaderView;
    // The amounts lie around both distances: 50 does nothing, 70 triggers on release without ever
    // showing Pulling, and 90 shows Pulling as well. Without a next page the trigger still goes
    // out, but no inset is held open and nothing spins. In "back within" the reader pulls to 90
    // and returns to 40 before letting go, so the position at release decides.
    const Case cases[] = {
        { "far, next", true, false, 90, 90, S::Pulling, true, S::Loading, 55, "readmode_loading" },
        // Nothing loads: once let go the strip reads "pull" again rather than "release" for good.
        { "far, no next", false, false, 90, 90, S::Pulling, true, S::Normal, 0, "readmode_back_prompt" },
        { "between, next", true, false, 70, 70, S::Normal, true, S::Loading, 55, "readmode_loading" },
        { "short, next", true, false, 50, 50, S::Normal, false, S::Normal, 0, "readmode_load_prompt" },
        { "short, no next", false, false, 50, 50, S::Normal, false, S::Normal, 0, "readmode_back_prompt" },
        { "back within", true, false, 90, 40, S::Pulling, false, S::Normal, 0, "readmode_load_prompt" },
        { "client loading", true, true, 90, 90, S::Normal, false, S::Normal, 0, "readmode_load_prompt" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FooterClient client;
        client.loading = c.loading;
        TesselRefreshTableHeaderView footer(QRect(0, 0, 800, 110));
        footer.setDelegate(&client);
        footer.setHasNextPage(c.hasNextPage);
        // With a pull of 90 the offset is 590, and 590 + 500 - 1000 puts the view's lower edge 90
        // beyond the content's end.
        VLScrollViewState scroll { 500 + c.pulledBy, 500, 1000, true, 0 };
        footer.tesselRefreshScrollViewDidScroll(scroll);
        EXPECT_EQ(footer.state(), c.whileDragging);
        // Scrolls once more while still dragging, which makes a difference only where the release
        // point is not the pull's.
        scroll.offsetY = 500 + c.releasedAt;
        footer.tesselRefreshScrollViewDidScroll(scroll);
        scroll.dragging = false;
        // The footer writes the inset into the state it is handed, which is why scroll itself is
        // checked afterwards.
        footer.tesselRefreshScrollViewDidEndDragging(scroll);
        EXPECT_EQ(client.triggers, c.triggered ? 1 : 0);
        EXPECT_EQ(footer.state(), c.afterRelease);
        EXPECT_EQ(scroll.bottomInset, c.inset);
        EXPECT_EQ(footer.statusText(), VLLocalizedString(QString::fromUtf8(c.status)));
        EXPECT_EQ(footer.isSpinning(), c.afterRelease == S::Loading);
        EXPECT_EQ(footer.bottomText(), QStringLiteral("2 read"));
    }
}

TEST(ReadModeFooterTest, ArrowTurnsBackAnimatedOnlyFromPulling)
{
    TesselRefreshTableHeaderView footer(QRect(0, 0, 800, 110));
    footer.setHasNextPage(true);
    footer.setState(TesselRefreshTableHeaderView::Pulling);
    EXPECT_TRUE(footer.isArrowAnimating());
    // However late a loaded machine runs the animation's last step.
    EXPECT_TRUE(VLWait::waitFor([&] { return !footer.isArrowAnimating(); }));
    // Half a turn, reached only when the animation has ended, hence the wait before it.
    EXPECT_NEAR(footer.arrowAngle(), M_PI, 1e-6);
    footer.setState(TesselRefreshTableHeaderView::Normal);
    EXPECT_TRUE(footer.isArrowAnimating());

    // The turn back has just been started and is still running. Passing through Loading must end
    // it, so that the following Normal finds the arrow at 0 at once.
    footer.setState(TesselRefreshTableHeaderView::Loading);
    footer.setState(TesselRefreshTableHeaderView::Normal);
    EXPECT_FALSE(footer.isArrowAnimating());
    EXPECT_EQ(footer.arrowAngle(), 0);
}

// The reading view in the browser

class ReadModeTest : public BrowserOriginTest<VLFakeArticleOrigin> {
protected:
    // Opens the page, waits for the read-mode button and taps it.
    VLReadModeController *openReader(const QString &path)
    {
        // Returns null when the button or the first page does not come in time, so callers have to
        // assert the result before they use it.
        startBrowserOn(path);
        QToolButton *button = browser->addressTextField()->readModeButton();
        // The button stays hidden until the loaded page has been checked and found to be an
        // article.
        if (!waitFor([&] { return !browser->addressTextField()->isReadModeBtnHidden(); }))
            return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        // The controller exists as soon as the click is handled, but its first page is taken in
        // later, so the page count is waited for separately.
        VLReadModeController *reader = browser->readModeController();
        if (!reader || !waitFor([&] { return reader->pageCount() == 1; }))
            return nullptr;
        return reader;
    }

    // The reader turns the wheel beyond the end of the page and lets go.
    static void pull(VLReadModeController *reader)
    {
        // Qt WebEngine takes input in an inner widget, which the view names as its focus proxy;
        // wheel events sent to the view itself would not reach the page.
        QWidget *input = reader->mainWebView()->focusProxy();
        ASSERT_TRUE(input);
        // Three notches of -120 scroll downwards. One pull has to add up over several events
        // before the footer changes to Pulling.
        for (int i = 0; i < 3; ++i) {
            const QPointF at(input->width() / 2.0, input->height() / 2.0);
            QWheelEvent wheel(at, input->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(input, &wheel);
        }
        // No event loop has run since the last wheel event, so this still sees the drag and not
        // the release that follows when the wheel rests.
        EXPECT_EQ(reader->footerView()->state(), TesselRefreshTableHeaderView::Pulling);
        // The wheel rests: the reader has let go.
        waitFor([&] { return reader->overscroll() < 100; }, 2000);
    }

    // A script that gives no answer yields an empty string, so a failed call shows up as missing
    // text.
    static QString pageText(VLReadModeController *reader)
    {
        return reader->mainWebView()
            ->evaluateJavaScript(QStringLiteral("document.body.innerText"))
            .value_or(QVariant())
            .toString();
    }
};

TEST_F(ReadModeTest, ReadsAThreePageArticleAndClosesOnTheLastPage)
{
    VLReadModeController *reader = openReader(QStringLiteral("/a/1"));
    ASSERT_TRUE(reader);
    // Taken now because readItems() answers with a different item once pages are appended, and the
    // first one's content is checked at the end.
    const VLReadItemPtr first = reader->readItems();
    // The window carries the title of the page being read.
    auto titled = [this](const char *title) {
        // Only the beginning is compared, up to the dash, since the rest of the window title is
        // not the page's.
        return waitFor([&] {
            return window->windowTitle().startsWith(QString::fromUtf8(title) + QStringLiteral(" \u2014 "));
        });
    };
    EXPECT_TRUE(titled("First page")) << window->windowTitle().toStdString();
    // PullBeforeTheNextPageIsReadAppendsItOnArrival pulls without this wait and finds the reader
    // reloading; waiting here keeps this test on the direct way.
    ASSERT_TRUE(waitFor([&] { return reader->hasPageContent(); }));
    pull(reader);
    ASSERT_TRUE(waitFor([&] { return reader->pageCount() == 2; }));
    ASSERT_TRUE(waitFor([&] { return reader->hasPageContent(); }));
    pull(reader);
    ASSERT_TRUE(waitFor([&] { return reader->pageCount() == 3; }));
    EXPECT_FALSE(reader->hasNextPage());
    // With no page left the footer offers the way back in place of loading more.
    EXPECT_EQ(reader->footerView()->statusText(), VLLocalizedString(QStringLiteral("readmode_back_prompt")));
    const QString text = pageText(reader);
    EXPECT_LT(text.indexOf(QStringLiteral("First page")), text.indexOf(QStringLiteral("Second page")));
    EXPECT_LT(text.indexOf(QStringLiteral("Second page")), text.indexOf(QStringLiteral("Third page")));
    EXPECT_FALSE(text.contains(QStringLiteral("Site")));
    // Only the first page keeps its content.
    EXPECT_FALSE(first->content().isEmpty());
    EXPECT_TRUE(reader->readItems()->content().isEmpty());
    // The current address is that of the page appended last, not of the one the reader was opened
    // on.
    EXPECT_EQ(reader->currtenPageUrl(), origin.url(QStringLiteral("/a/3")));

    // Read to its end, the article closes on its last page.
    reader->mainWebView()->runJavaScript(
        QStringLiteral("window.scrollTo(0, document.documentElement.scrollHeight)"));
    // The first condition rules out a view that has not scrolled at all, and the 2 pixels allow
    // for fractions in the scroll position.
    ASSERT_TRUE(waitFor([&] {
        return reader->mainWebView()
            ->evaluateJavaScript(QStringLiteral("window.scrollY > 0 && window.scrollY + window.innerHeight "
                                                ">= document.documentElement.scrollHeight - 2"))
            .value_or(QVariant(false))
            .toBool();
    }));
    // The title follows the reading position, so it can be the third page's only after the scroll
    // above.
    EXPECT_TRUE(titled("Third page")) << window->windowTitle().toStdString();
    QTest::mouseClick(reader->gobackButton(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !browser->readModeController(); }));
    // Closing on a later page loads that page in the tab the article came from, so there is still
    // one tab below.
    ASSERT_TRUE(
        waitFor([&] { return browser->selectedController()->url() == origin.url(QStringLiteral("/a/3")); }));
    EXPECT_EQ(tabUrls().size(), 1);
}

TEST_F(ReadModeTest, TheCloseControlIsEasyToHitAndLeadsBackToThePlaceInThePage)
{
    // An article long enough to scroll, read from its middle. Its address holds a space and
    // Chinese, which an address can carry as typed or percent-encoded: both name this page.
    QByteArray paragraphs;
    // Enough text that the page can be scrolled to 700, the place that has to survive read mode.
    for (int i = 0; i < 60; ++i)
        paragraphs += "<p>More of the long story, paragraph " + QByteArray::number(i) + ".</p>";
    // The text is captured by value because the origin belongs to the fixture and outlives this
    // test's locals.
    origin.route("GET", "/a/long", [paragraphs](const VLFakeHttpRequest &) {
        return VLFakeHttpResponse::text(200,
            VLFakeArticleOrigin::articlePage("Long story", "Long", {}, paragraphs),
            "text/html; charset=utf-8");
    });
    const QString path = QStringLiteral("/a/long story/\u6545\u4e8b");
    startBrowserOn(path);
    auto *web = qobject_cast<VLWebViewController *>(browser->selectedController());
    ASSERT_TRUE(web);
    ASSERT_TRUE(waitFor([&] { return !browser->addressTextField()->isReadModeBtnHidden(); }));
    VLWebView *view = web->webView();
    // An unanswered script gives -1, which can be taken neither for the top of the page nor for
    // 700.
    auto scrollY = [view] {
        return view->evaluateJavaScript(QStringLiteral("window.scrollY")).value_or(QVariant(-1)).toInt();
    };
    view->runJavaScript(QStringLiteral("window.scrollTo(0, 700)"));
    ASSERT_TRUE(waitFor([&] { return scrollY() == 700; }));
    // Counts by the start of the path, since the space and the Chinese characters after it may
    // arrive percent-encoded.
    auto pageRequests = [this] {
        int count = 0;
        for (const VLFakeHttpRequest &request : origin.requests())
            count += request.path.startsWith("/a/long") ? 1 : 0;
        return count;
    };
    // Read just before read mode opens, so a request made by opening or by closing would show as a
    // difference.
    const int requestsBefore = pageRequests();
    const QString address = web->url();

    QTest::mouseClick(browser->addressTextField()->readModeButton(), Qt::LeftButton);
    VLReadModeController *reader = browser->readModeController();
    ASSERT_TRUE(reader);
    ASSERT_TRUE(waitFor([&] { return reader->pageCount() == 1; }));

    // The control: at least 44 x 44 points to hit, its picture where it was (centred in the bar).
    QToolButton *close = reader->gobackButton();
    EXPECT_GE(close->width(), 44);
    EXPECT_GE(close->height(), 44);
    EXPECT_EQ(close->geometry().center(), QPoint(28, 24));
    EXPECT_EQ(close->text(), QStringLiteral("\u2715"));
    // A tap near its top-left edge, beside the picture, still closes.
    const QPoint edge = close->geometry().topLeft() + QPoint(1, 1);
    // Makes sure no other child of the reader covers the corner; otherwise the click further down
    // would prove nothing about the control.
    ASSERT_EQ(reader->childAt(edge), close);
    // And a person sees a control that large, not a small cross alone: what is drawn spans most
    // of it.
    // (Not under the pointer: a hovered button is drawn whole by any style.)
    QTest::mouseMove(reader, reader->rect().center());
    // The pointer's move reaches the widgets as an event, so the hover state has to be waited for
    // before the picture is taken.
    ASSERT_TRUE(waitFor([&] { return !close->underMouse(); }));
    const QImage drawn = reader->grab(close->geometry()).toImage();
    const QColor bar = reader->palette().color(QPalette::Window);
    // These starting values make an empty picture fail: with nothing drawn in a width of 44, the
    // span comes to -1 - 44 + 1 = -44.
    int left = drawn.width(), right = -1;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // A pixel counts as drawn when its three channel differences add up to more than 24,
            // so shades close to the bar's colour do not widen the span.
            if (qAbs(c.red() - bar.red()) + qAbs(c.green() - bar.green()) + qAbs(c.blue() - bar.blue())
                > 24) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
    }
    EXPECT_GE(right - left + 1, 36) << "drawn from " << left << " to " << right;
    // A click's position is given in the clicked widget's own coordinates, while edge is in the
    // reader's, hence the mapping.
    QTest::mouseClick(close, Qt::LeftButton, {}, close->mapFrom(reader, edge));
    EXPECT_TRUE(waitFor([&] { return !browser->readModeController(); }));

    // Back in the page where the reader left it: not loaded again, not scrolled to the top.
    EXPECT_EQ(browser->selectedController(), web);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(web->url(), address);
    // A reload that should not happen cannot be waited for, so it is given time to begin before
    // the checks below.
    QTest::qWait(500);
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(pageRequests(), requestsBefore);
    EXPECT_EQ(scrollY(), 700);
}

// Escape closes read mode as it closes the other views over the page, and the reader is back
// at the place being read: here the middle of the second of three pages, which loads in the tab
// and scrolls there.
TEST_F(ReadModeTest, EscapeClosesAfterAppendedPagesAtThePlaceBeingRead)
{
    const QStringList names { "First", "Second", "Third" };
    for (int i = 0; i < 3; ++i) {
        QByteArray paragraphs;
        for (int p = 0; p < 40; ++p)
            paragraphs += "<p>" + names.at(i).toUtf8() + " part, paragraph " + QByteArray::number(p)
                + ", and the story goes on.</p>";
        // Links the parts into a chain: /b/1 names /b/2, that names /b/3, and the third names
        // none.
        const QByteArray next = i < 2 ? "/b/" + QByteArray::number(i + 2) : QByteArray();
        const QByteArray page = VLFakeArticleOrigin::articlePage(
            names.at(i).toUtf8() + " part", names.at(i).toUtf8(), next, paragraphs);
        origin.route("GET", "/b/" + QByteArray::number(i + 1), [page](const VLFakeHttpRequest &) {
            return VLFakeHttpResponse::text(200, page, "text/html; charset=utf-8");
        });
    }
    VLReadModeController *reader = openReader(QStringLiteral("/b/1"));
    ASSERT_TRUE(reader);
    VLWebView *view = reader->mainWebView();
    auto scrollY = [](VLWebView *on) {
        return on->evaluateJavaScript(QStringLiteral("window.scrollY")).value_or(QVariant(-1)).toInt();
    };
    for (int count = 2; count <= 3; ++count) {
        ASSERT_TRUE(waitFor([&] { return reader->hasPageContent(); }));
        // Worked out again in each round, because every appended part makes the document longer.
        const int end = view->evaluateJavaScript(
                                QStringLiteral("document.documentElement.scrollHeight - window.innerHeight"))
                            .value_or(QVariant(0))
                            .toInt();
        // The view must stand at the end before the wheel turns, or the three notches would scroll
        // through the text and not pull the footer.
        view->runJavaScript(QStringLiteral("window.scrollTo(0, %1)").arg(end));
        // The reading view follows the position the page reports.
        ASSERT_TRUE(waitFor(
            [&] { return scrollY(view) == end && qRound(view->page()->scrollPosition().y()) == end; }));
        pull(reader);
        ASSERT_TRUE(waitFor([&] { return reader->pageCount() == count; }));
    }
    // Where the paragraph starts, in the view's page.
    const QString top = QStringLiteral(
        "(function () { var all = document.querySelectorAll('p'); for (var i = 0; i < all.length; ++i) {"
        " if (all[i].textContent.indexOf('Second part, paragraph 20,') === 0)"
        " return all[i].getBoundingClientRect().top; } return null; })()");
    // The distance is measured from the top of the visible area, not of the document. It is null
    // when the paragraph is not there, which the next line refuses.
    const QVariant inReader = view->evaluateJavaScript(top).value_or(QVariant());
    ASSERT_TRUE(inReader.isValid() && !inReader.isNull());
    // Scrolling by that distance brings the paragraph to the top edge: if it stood 300 below, its
    // new distance is 0. Whole pixels are used, so the wait below accepts a remainder under 2.
    view->runJavaScript(QStringLiteral("window.scrollBy(0, %1)").arg(inReader.toInt()));
    ASSERT_TRUE(
        waitFor([&] { return qAbs(view->evaluateJavaScript(top).value_or(QVariant(999)).toInt()) < 2; }));
    // The second part is read: the window carries its title, not the first part's.
    EXPECT_TRUE(waitFor([&] {
        return window->windowTitle().startsWith(QStringLiteral("Second part \u2014 "));
    })) << window->windowTitle().toStdString();

    // Sent to the window and not to the reader, so the key takes the way a person's key would
    // take, through whatever has the focus.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !browser->readModeController(); }));
    auto *web = qobject_cast<VLWebViewController *>(browser->selectedController());
    ASSERT_NE(web, nullptr);
    // The part being read is the second, so neither the first, which the tab held, nor the third,
    // which was appended last, may be what loads.
    ASSERT_TRUE(waitFor([&] {
        return web->url() == origin.url(QStringLiteral("/b/2")) && !web->isLoading();
    })) << web->url().toStdString();
    EXPECT_EQ(tabUrls().size(), 1);
    // The paragraph at the top of the page, where it was at the top of the reading view.
    EXPECT_TRUE(waitFor([&] {
        // The same script is asked in the page itself. Null means that the paragraph is not there
        // yet; a distance of up to 40 is accepted, as the page has its own layout.
        const QVariant at = web->webView()->evaluateJavaScript(top).value_or(QVariant());
        return at.isValid() && !at.isNull() && at.toInt() >= -2 && at.toInt() <= 40;
    })) << web->webView()->evaluateJavaScript(top).value_or(QVariant()).toString().toStdString();
}

TEST_F(ReadModeTest, PullBeforeTheNextPageIsReadAppendsItOnArrival)
{
    // Holds back the second page long enough for the pull to come before it.
    origin.injectDelay("/a/2", 2500);
    VLReadModeController *reader = openReader(QStringLiteral("/a/1"));
    ASSERT_TRUE(reader);
    pull(reader);
    EXPECT_TRUE(reader->isReloading());
    EXPECT_EQ(reader->footerView()->state(), TesselRefreshTableHeaderView::Loading);
    // A second pull while it loads does nothing more.
    reader->tesselRefreshTableHeaderDidTriggerRefresh(reader->footerView());
    // The trigger just sent must not append anything by itself; the count goes to 2 only when the
    // delayed page arrives.
    EXPECT_EQ(reader->pageCount(), 1);
    ASSERT_TRUE(waitFor([&] { return reader->pageCount() == 2; }));
    // Arrival ends the waiting state and sets the footer back, ready for another pull.
    EXPECT_FALSE(reader->isReloading());
    EXPECT_EQ(reader->footerView()->state(), TesselRefreshTableHeaderView::Normal);
}

TEST_F(ReadModeTest, AFailingNextPageEndsTheLoading)
{
    VLReadModeController *reader = openReader(QStringLiteral("/a/broken"));
    ASSERT_TRUE(reader);
    // The article names a next page, and the reader believes it until fetching that page has
    // failed.
    EXPECT_TRUE(reader->hasNextPage());
    pull(reader);
    // Failure has to clear both: the loading state, or the footer would go on spinning, and the
    // next page, or the footer would go on offering it.
    ASSERT_TRUE(waitFor([&] { return !reader->isReloading() && !reader->hasNextPage(); }));
    EXPECT_EQ(reader->pageCount(), 1);
    EXPECT_EQ(reader->footerView()->state(), TesselRefreshTableHeaderView::Normal);
    EXPECT_EQ(reader->footerView()->statusText(), VLLocalizedString(QStringLiteral("readmode_back_prompt")));
}

TEST_F(ReadModeTest, HostileArticleRunsNothingAndLoadsNoLocalFile)
{
    VLReadModeController *reader = openReader(QStringLiteral("/a/hostile"));
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->hasNextPage());
    // Gives handlers that run late, such as one for an image that fails to load, time to leave
    // their mark.
    QTest::qWait(500);
    // One string carries all six answers. String() is needed because join() would turn an
    // undefined value into an empty field. The last answer checks that script source given as text
    // is still shown as text and was not dropped.
    const QVariant state = reader->mainWebView()
                               ->evaluateJavaScript(QStringLiteral(
                                   "[String(window.ran), String(window.broken), document.scripts.length,"
                                   " document.querySelectorAll('[onerror]').length,"
                                   " document.querySelectorAll('a[href^=\"javascript\"]').length,"
                                   " document.body.innerText.indexOf('window.broken = 1') >= 0].join(',')"))
                               .value_or(QVariant());
    // Our template's own script is the one script of the view.
    EXPECT_EQ(state.toString(), QStringLiteral("undefined,undefined,1,0,0,true"));
}

TEST_F(ReadModeTest, OnlyMainFrameNavigationsAreLinks)
{
    VLReadModeController *reader = openReader(QStringLiteral("/a/iframe"));
    ASSERT_TRUE(reader);
    // Time for the frame's own navigation, which must neither close the reader nor open a tab.
    QTest::qWait(800);
    EXPECT_EQ(browser->readModeController(), reader);
    EXPECT_EQ(tabUrls().size(), 1);
    const QString frameLoaded
        = reader->mainWebView()
              ->evaluateJavaScript(QStringLiteral("String(document.getElementById('inner') !== null)"))
              .value_or(QVariant())
              .toString();
    // The frame element is still in the view, so the checks above did not pass merely because it
    // had been taken out.
    EXPECT_EQ(frameLoaded, QStringLiteral("true"));
}

TEST_F(ReadModeTest, ALinkClosesReadModeIntoANewSelectedTab)
{
    VLReadModeController *reader = openReader(QStringLiteral("/a/link"));
    ASSERT_TRUE(reader);
    // The click is made inside the page, so it goes through the engine's navigation as a person's
    // click on the link would.
    reader->mainWebView()->runJavaScript(QStringLiteral("document.getElementById('plain').click()"));
    ASSERT_TRUE(waitFor([&] { return !browser->readModeController(); }));
    // Following a link adds a tab, unlike closing on a later page, which reuses the one there is.
    ASSERT_TRUE(waitFor([&] { return tabUrls().size() == 2; }));
    EXPECT_EQ(browser->selectedController()->url(), origin.url(QStringLiteral("/page.html")));
}

// A tab behind another runs no read-mode scripts over its page (they keep the whole article, in
// the page's renderer and in the browser), whether it was opened behind (many addresses opened at
// once, a link opened in the background) or went behind before its page loaded: its page is
// checked, and the button shown, once the tab comes to the front.
TEST_F(ReadModeTest, AnArticleLoadedInTheBackgroundShowsTheButtonOnceInFront)
{
    struct Case {
        const char *name;
        bool openedSelected;
    };
    // In the first case the tab is behind from the start. In the second it is opened in front and
    // put behind at once, before its load can end.
    const Case cases[] = {
        { "opened behind", false },
        { "sent behind before it loaded", true },
    };
    startBrowserOn(QStringLiteral("/plain"));
    const int firstTab = browser->indexOfSelectedTab();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left its article in front, so each one begins by going back to the plain
        // page.
        browser->setTabSelectedAtIndex(firstTab);
        browser->loadUrlOrSearchKeywordInNewTabSetSelected(
            origin.url(QStringLiteral("/a/1")), c.openedSelected);
        // The new tab is looked for at the end of the list, which holds for both ways of opening
        // it.
        const int articleTab = int(browser->controllerNavigators().size()) - 1;
        auto *article = qobject_cast<VLWebViewController *>(navigatorAt(articleTab)->currentController());
        ASSERT_TRUE(article);
        if (c.openedSelected) {
            ASSERT_EQ(browser->selectedController(), article);
            browser->setTabSelectedAtIndex(firstTab);
        }
        auto *plain = qobject_cast<VLWebViewController *>(browser->selectedController());
        ASSERT_TRUE(plain);
        ASSERT_NE(plain, article);
        // Both pages must have ended loading: the article so that any check has had its cause, the
        // plain one so that the hidden button below speaks for a finished page.
        ASSERT_TRUE(waitFor([&] {
            return !article->isLoading() && article->url() == origin.url(QStringLiteral("/a/1"))
                && !plain->isLoading() && plain->url() == origin.url(QStringLiteral("/plain"));
        }));
        // The read-mode scripts' helpers, in the world they run in: asked after the load ended, the
        // question comes after a check the end of the load started.
        auto helpers = std::make_shared<QString>();
        // The callback shares ownership of the string, because it may still run after a failed
        // assertion has left this scope.
        article->webView()->runPageScript(QStringLiteral("typeof vlRead"),
            [helpers](const QVariant &value) { *helpers = value.toString(); });
        ASSERT_TRUE(waitFor([&] { return !helpers->isEmpty(); }));
        // This is the word typeof gives for a missing name. Being non-empty, it also lets the wait
        // above tell an answer from none.
        EXPECT_EQ(*helpers, QStringLiteral("undefined"));
        EXPECT_TRUE(browser->addressTextField()->isReadModeBtnHidden());
        EXPECT_FALSE(article->readItemForUrl(article->url()));

        // Coming to the front is all that changes here; the page is not loaded again by the test,
        // and yet the check must now run.
        browser->setTabSelectedAtIndex(articleTab);
        ASSERT_EQ(browser->selectedController(), article);
        ASSERT_TRUE(waitFor([&] { return !browser->addressTextField()->isReadModeBtnHidden(); }));
        EXPECT_TRUE(article->readItemForUrl(article->url()));
    }
}

class ReaderDelegate : public VLReadModeControllerDelegate {
public:
    void VLReadModeControllerDidFinishWith(VLReadModeController *, const QVariantMap &info) override
    {
        // The whole report is kept, since the test reads the new-tab mark in it as well as the
        // address.
        reports.append(info);
    }
    QList<QVariantMap> reports;
};

TEST(ReadModeLinkTest, MainFrameNavigationsAreReportedAndFramesRefused)
{
    VLReadModeController reader;
    ReaderDelegate delegate;
    reader.setDelegate(&delegate);
    reader.setUrl(QStringLiteral("http://127.0.0.1/a/1"));
    // The reader tells a main-frame navigation from a frame's by comparing these two addresses, so
    // a case with different ones stands for a frame.
    auto request = [](const char *url, const char *document) {
        VLWebRequest r;
        r.url = QUrl(QString::fromUtf8(url));
        r.mainDocumentUrl = QUrl(QString::fromUtf8(document));
        return r;
    };
    struct Case {
        const char *url;
        const char *document;
        bool allowed;
        const char *reported; // empty: nothing reported
    };
    const Case cases[] = {
        { "about:blank", "about:blank", true, "" },
        { "http://127.0.0.1/page.html", "data:text/html,x", false, "" },
        { "http://127.0.0.1/b", "http://127.0.0.1/b", false, "http://127.0.0.1/b" },
        { "vl-newtab:%2Fecho%3Fq%3D1", "vl-newtab:%2Fecho%3Fq%3D1", false, "http://127.0.0.1/echo?q=1" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        delegate.reports.clear();
        EXPECT_EQ(reader.webViewShouldStartLoadWithRequestNavigationType(
                      reader.mainWebView(), request(c.url, c.document), VLWebViewNavigationType::LinkClicked),
            c.allowed);
        if (*c.reported) {
            // The report may come after the call has returned, so it is waited for; then exactly
            // one is allowed.
            ASSERT_TRUE(VLWait::waitFor([&] { return !delegate.reports.isEmpty(); }));
            ASSERT_EQ(delegate.reports.size(), 1);
            EXPECT_EQ(delegate.reports.first().value(QStringLiteral("url")).toString(),
                QString::fromUtf8(c.reported));
            EXPECT_EQ(delegate.reports.first().value(QStringLiteral("vl-newtab")).toString(),
                QStringLiteral("Yes"));
        } else {
            // Runs what is already queued, so that a late report would be seen before the list is
            // called empty.
            QCoreApplication::processEvents();
            EXPECT_TRUE(delegate.reports.isEmpty());
        }
    }
}

TEST_F(ReadModeTest, APageThatIsNoArticleShowsNoButton)
{
    startBrowserOn(QStringLiteral("/plain"));
    auto *web = qobject_cast<VLWebViewController *>(browser->selectedController());
    ASSERT_TRUE(web);
    // The address is checked too, because a tab that has not begun to load is not loading either.
    ASSERT_TRUE(
        waitFor([&] { return !web->isLoading() && web->url() == origin.url(QStringLiteral("/plain")); }));
    // The button's absence proves something only once a check begun at the end of the load has had
    // time to finish.
    QTest::qWait(800);
    EXPECT_TRUE(browser->addressTextField()->isReadModeBtnHidden());
    EXPECT_FALSE(web->readItemForUrl(web->url()));
}

} // namespace
