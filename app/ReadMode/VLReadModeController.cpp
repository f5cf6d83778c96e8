/*
 * Shows an article in one web view and appends its following pages there, while a hidden second
 * view loads the page after. viewDidLoad loads the template; when that has finished, addNextPage
 * appends the waiting content and starts the next preload, whose extracted content waits in
 * m_pageContent until the reader pulls past the end. If the reader pulls first, m_reloading stays
 * set and the content is appended on arrival. Wheel turns at the end of the page become
 * m_overscroll, which drives the footer strip. m_nextGeneration marks answers of abandoned
 * preloads as stale.
 */
#include "app/ReadMode/VLReadModeController.h"

#include "app/ReadMode/VLReadModeControllerDelegate.h"
#include "core/Core/VLWebRequest.h"
#include "core/ReadMode/VLReadModeSupport.h"
#include "core/Web/VLWebView.h"
#include "platform/VLBundle.h"
#include "platform/VLLocalization.h"
#include "platform/VLStringFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QResizeEvent>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWheelEvent>

namespace {

constexpr int kBarHeight = 50;
// The close control: a 44-point square, the least a finger hits reliably, around the point (28, 24)
// where its picture has always been.
constexpr QRect kCloseFrame(7, 3, 44, 44);
// Also the limit of m_overscroll, so it must stay above the strip's pullDistance of 82.5 or the
// strip could not reach Pulling.
constexpr int kFooterHeight = 110;
// A wheel turn ends (the reader lets go) when no wheel event came for this long.
constexpr int kReleaseMs = 200;

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// How long the title waits for the view to rest before it asks which page is read.
constexpr int kTitleSettleMs = 150;

// The statements that find the page being read: "pages" holds the appended pages, "index" that of
// the last whose top has reached the top of the view; at the end of the article the reader reads
// its last page, however little of it there is.
const char kPageBeingReadScript[] = R"(
    var pages = document.querySelectorAll('.vl-page');
    var index = 0;
    for (var i = 0; i < pages.length; ++i) {
        if (pages[i].getBoundingClientRect().top <= 1)
            index = i;
    }
    var root = document.documentElement;
    if (window.scrollY > 0 && window.scrollY + window.innerHeight >= root.scrollHeight - 2)
        index = pages.length - 1;
)";

// The text as a script's string literal: JSON quotes and escapes whatever it holds.
QString scriptStringLiteral(const QString &text)
{
    // A QJsonDocument holds an array or an object, not a bare string, so the text is wrapped in an
    // array and the two brackets are cut off again.
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

VLReadModeController::VLReadModeController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("VLReadModeController"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(226, 231, 237));
    setPalette(palette);

    // Lies behind the main web view and is uncovered when that view moves up.
    m_footerView = new TesselRefreshTableHeaderView(QRect(0, 0, 100, kFooterHeight), this);
    m_footerView->setDelegate(this);

    m_mainWebView = new VLWebView(this);
    m_mainWebView->setObjectName(QStringLiteral("readModeMainWebView"));
    m_mainWebView->setDelegate(this);
    m_mainWebView->setContextMenuPolicy(Qt::NoContextMenu);
    connect(
        m_mainWebView, &QWebEngineView::loadFinished, this, &VLReadModeController::mainWebViewDidFinishLoad);

    m_nextWebView = new VLWebView(this);
    m_nextWebView->setObjectName(QStringLiteral("readModeNextWebView"));
    m_nextWebView->setDelegate(this);
    // Never shown: it serves to load the next page and have its article extracted.
    m_nextWebView->hide();
    connect(
        m_nextWebView, &QWebEngineView::loadFinished, this, &VLReadModeController::nextWebViewDidFinishLoad);

    m_gobackButton = new QToolButton(this);
    m_gobackButton->setObjectName(QStringLiteral("readModeCloseButton"));
    m_gobackButton->setText(QStringLiteral("\u2715"));
    m_gobackButton->setToolTip(VLLocalizedString(QStringLiteral("navbaritem_title_close")));
    // Drawn as large as it is to hit: a round button, not a small cross alone.
    m_gobackButton->setStyleSheet(
        QStringLiteral("QToolButton#readModeCloseButton { font-size: 20px; color: #333; background: "
                       "rgba(255, 255, 255, 150);"
                       " border: 1px solid rgba(0, 0, 0, 50); border-radius: 21px; }"
                       "QToolButton#readModeCloseButton:hover { background: white; }"
                       "QToolButton#readModeCloseButton:pressed { background: #c9d2dc; }"));
    connect(m_gobackButton, &QToolButton::clicked, this, &VLReadModeController::dismiss);

    m_nextPageTimer.setSingleShot(true);
    m_nextPageTimer.setInterval(nextPageTimeoutMs);
    connect(&m_nextPageTimer, &QTimer::timeout, this, [this] {
        // Raised before stop(), so that script answers still on their way are dropped. The
        // single-shot timer is no longer active here, so a failed loadFinished caused by stop() is
        // ignored and the failure is handled once, by the call below.
        ++m_nextGeneration;
        m_nextWebView->stop();
        nextPageFailed();
    });
    m_releaseTimer.setSingleShot(true);
    m_releaseTimer.setInterval(kReleaseMs);
    connect(&m_releaseTimer, &QTimer::timeout, this, &VLReadModeController::scrollViewDidEndDragging);
    m_titleTimer.setSingleShot(true);
    m_titleTimer.setInterval(kTitleSettleMs);
    connect(&m_titleTimer, &QTimer::timeout, this, &VLReadModeController::updatePageBeingRead);
    connect(m_mainWebView->page(), &QWebEnginePage::scrollPositionChanged, this, [this] {
        // Scrolling counts as dragging while wheel events keep the release timer running. Each
        // scroll also restarts the title timer, so the page is asked once the view has come to
        // rest.
        scrollViewDidScroll(m_releaseTimer.isActive());
        m_titleTimer.start();
    });

    if (parent) {
        // The controller covers its parent; eventFilter follows the parent's resizes.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    layoutViews();
}

VLReadModeController::~VLReadModeController()
{
    // The views and the footer are child widgets, deleted by QWidget's destructor when this
    // class's own members are already gone. Every way back into this object is cut first,
    // delegates and signals alike.
    m_delegate = nullptr;
    m_footerView->setDelegate(nullptr);
    for (VLWebView *view : { m_mainWebView, m_nextWebView }) {
        view->setDelegate(nullptr);
        disconnect(view, nullptr, this, nullptr);
        disconnect(view->page(), nullptr, this, nullptr);
    }
}

void VLReadModeController::viewDidLoad()
{
    m_reloading = false;
    // Cleared before setHtml, which loads its text as a data: address:
    // webViewShouldStartLoadWithRequestNavigationType lets such an address through only until the
    // template has loaded, and mainWebViewDidFinishLoad acts only then.
    m_templateLoaded = false;
    if (m_readItems) {
        m_pageContent = m_readItems->content();
        m_hasPageContent = !m_pageContent.isEmpty();
    }
    m_mainWebView->setHtml(
        QString::fromUtf8(VLBundle::dataForResource(QStringLiteral("read"), QStringLiteral("html"))));
}

void VLReadModeController::setHasNextPage(bool hasNextPage)
{
    // The two copies change together: this one decides whether a trigger is acted on, the footer's
    // picks its texts and whether it shows Loading.
    m_hasNextPage = hasNextPage;
    m_footerView->setHasNextPage(hasNextPage);
}

void VLReadModeController::dismiss()
{
    if (m_dismissing)
        return;
    // The view disappears at once, but the delegate is told only after the page has said where the
    // reader was. The flag also keeps late title answers quiet.
    m_dismissing = true;
    m_titleTimer.stop();
    hide();
    // Which page lies at the top of the view, its first paragraph there and how far into the page
    // that is; whether the reader moved at all.
    static const QString whereScript
        = QStringLiteral("(function () {") + QLatin1String(kPageBeingReadScript) + QStringLiteral(R"(
    var page = pages[index];
    if (!page)
        return null;
    var text = '';
    var blocks = page.querySelectorAll('p, h1, h2, h3, h4, h5, h6, li, pre, blockquote, dd, dt, figcaption, td');
    for (var j = 0; j < blocks.length && !text; ++j) {
        var edge = blocks[j].getBoundingClientRect();
        if (edge.bottom > 1 && edge.height > 0)
            text = blocks[j].textContent.replace(/\s+/g, ' ').trim().slice(0, 80);
    }
    var box = page.getBoundingClientRect();
    return { index: index, text: text, scrolled: window.scrollY > 0,
        fraction: Math.min(1, Math.max(0, -box.top / Math.max(1, box.height))) };
})())");
    const QPointer<VLReadModeController> self(this);
    m_mainWebView->runJavaScript(whereScript, [self](const QVariant &place) {
        if (self)
            self->finishDismiss(place.toMap());
    });
    // A view that does not answer (its page gone) still closes.
    QTimer::singleShot(1000, this, [this] { finishDismiss({}); });
}

void VLReadModeController::finishDismiss(const QVariantMap &place)
{
    // The page's answer and the one-second timer both end here; the first one clears m_delegate
    // and the other stops at this line.
    if (!m_delegate)
        return;
    QVariantMap info;
    // The page appended last is the fallback when the script gave no usable index. With three
    // pages and the reader in the second, index 1 picks that page's address instead.
    QString address = m_currtenPageUrl;
    const int index = place.value(QStringLiteral("index"), -1).toInt();
    if (index >= 0 && index < m_pageUrls.size() && !m_pageUrls.at(index).isEmpty())
        address = m_pageUrls.at(index);
    if (!address.isEmpty())
        info.insert(QStringLiteral("url"), address);
    // At the very top of the first page there is no place worth returning to, so the key is left
    // out.
    if (index > 0 || place.value(QStringLiteral("scrolled")).toBool()) {
        // The fraction is that of the page being read: 1200 high with its top 300 above the view
        // gives 0.25.
        info.insert(QStringLiteral("place"),
            QVariantMap { { QStringLiteral("text"), place.value(QStringLiteral("text")).toString() },
                { QStringLiteral("fraction"), place.value(QStringLiteral("fraction")).toDouble() } });
    }
    // Cleared before the call so that reports still queued find no delegate. Nothing of this
    // object is used afterwards; keep the call last.
    VLReadModeControllerDelegate *delegate = m_delegate;
    m_delegate = nullptr; // once
    delegate->VLReadModeControllerDidFinishWith(this, info);
}

// Builds a script that looks for the first block starting with the remembered text and scrolls to
// 8 pixels above it. White space is folded exactly as in dismiss(), otherwise the two would not
// match. Without a match it scrolls by the fraction: 0.25 of a document 5000 high in a window of
// 1000 gives 1000. The script's value tells whether the text was found.
QString VLReadModeController::placeScript(const QVariantMap &place)
{
    // The text comes from a page: it reaches the script as a string literal, never as code.
    return QStringLiteral(R"((function (text, fraction) {
    var blocks = document.body ? document.body.querySelectorAll(
        'p, h1, h2, h3, h4, h5, h6, li, pre, blockquote, dd, dt, figcaption, td') : [];
    for (var i = 0; text && i < blocks.length; ++i) {
        if (blocks[i].textContent.replace(/\s+/g, ' ').trim().indexOf(text) === 0) {
            window.scrollTo(0, Math.max(0, blocks[i].getBoundingClientRect().top + window.scrollY - 8));
            return true;
        }
    }
    var end = document.documentElement.scrollHeight - window.innerHeight;
    window.scrollTo(0, Math.max(0, fraction * end));
    return false;
})(%1, %2))")
        .arg(scriptStringLiteral(place.value(QStringLiteral("text")).toString()))
        .arg(place.value(QStringLiteral("fraction")).toDouble());
}

void VLReadModeController::addNextPage()
{
    // Called when the template is ready, when content arrives and when the reader pulls; it does
    // nothing until both template and content are there.
    if (!m_hasPageContent || !m_templateLoaded)
        return;
    // The content has to be percent-encoded: decodeURIComponent throws on a stray percent sign,
    // and the page would not be added.
    m_mainWebView->runJavaScript(
        QStringLiteral("addPage(decodeURIComponent(%1));").arg(scriptStringLiteral(m_pageContent)));
    // The addresses and titles run parallel to the template's .vl-page elements: the index a
    // script returns is used directly in both lists, so each appended page needs one entry in
    // each, even an empty one.
    ++m_pageCount;
    m_pageUrls.append(m_readItems ? m_readItems->url() : m_currtenPageUrl);
    m_pageTitles.append(m_readItems ? m_readItems->title().simplified() : QString());
    m_titleTimer.start();
    // Emptied so that a second pull before the next page arrives cannot append this one again.
    m_pageContent.clear();
    m_hasPageContent = false;
    if (m_readItems) {
        m_currtenPageUrl = m_readItems->url();
        // Only the first page keeps its content on its record.
        if (m_pageCount > 1)
            m_readItems->setContent(QString());
    }
    emit pageAppended(m_pageCount);
    launchNextCycle();
}

void VLReadModeController::updatePageBeingRead()
{
    if (m_dismissing)
        return;
    const QPointer<VLReadModeController> self(this);
    m_mainWebView->runJavaScript(QStringLiteral("(function () {") + QLatin1String(kPageBeingReadScript)
            + QStringLiteral("return pages.length ? index : -1; })()"),
        [self](const QVariant &answer) {
            // The answer arrives later, when the controller may be gone or closing.
            if (!self || self->m_dismissing)
                return;
            const int index = answer.isValid() ? answer.toInt() : -1;
            // Silent when the title is empty or unchanged: with titles A, A, B, moving from the
            // first page to the second emits nothing, moving to the third emits B.
            if (index < 0 || index >= self->m_pageTitles.size() || self->m_pageTitles.at(index).isEmpty()
                || self->m_pageTitles.at(index) == self->m_titleBeingRead)
                return;
            self->m_titleBeingRead = self->m_pageTitles.at(index);
            emit self->titleBeingReadChanged(self->m_titleBeingRead);
        });
}

void VLReadModeController::preloadNextPage()
{
    const QString next = m_readItems ? m_readItems->nextPageUrl().trimmed() : QString();
    const QUrl address(next);
    if (next.isEmpty() || !isWebAddress(address)) {
        setHasNextPage(false);
        return;
    }
    // Answers belonging to the previous load no longer match from here on.
    ++m_nextGeneration;
    VLWebRequest request;
    request.url = address;
    request.mainDocumentUrl = address;
    m_nextWebView->loadRequest(request);
    // A running timer means that a next page is awaited; nextWebViewDidFinishLoad relies on this
    // to tell a real failure from a stopped load.
    m_nextPageTimer.start();
    // Promised before the load has succeeded; nextPageFailed takes it back.
    setHasNextPage(true);
}

void VLReadModeController::launchNextCycle()
{
    // Settles the has-next flag first, so the strip finds it in place when endLoading returns it
    // to Normal.
    preloadNextPage();
    endLoading();
}

void VLReadModeController::endLoading()
{
    m_reloading = false;
    VLScrollViewState state = scrollState(false);
    m_footerView->tesselRefreshScrollViewDataSourceDidFinishedLoading(state);
    // The strip does not write the inset when loading ends, so it is reset here, and the web view
    // moves back to its resting place.
    m_bottomInset = 0;
    m_overscroll = 0;
    applyOverscroll();
}

void VLReadModeController::mainWebViewDidFinishLoad(bool ok)
{
    // Later loads are ignored, otherwise each would try to append a page again.
    if (m_templateLoaded || !ok)
        return;
    m_templateLoaded = true;
    // The web engine takes its input in an inner widget, which the view offers as its focus proxy.
    // Wheel events go there, so the filter is set on that widget and not on the view.
    if (QWidget *input = m_mainWebView->focusProxy()) {
        m_inputWidget = input;
        input->installEventFilter(this);
    }
    addNextPage();
}

void VLReadModeController::nextWebViewDidFinishLoad(bool ok)
{
    // Both asynchronous steps below compare this number again: if the time-out raises it from 5 to
    // 6 in between, an answer carrying 5 is dropped.
    const quint64 generation = m_nextGeneration;
    if (!ok) {
        // Only while a next page is awaited (a stopped load also ends without success).
        if (m_nextPageTimer.isActive())
            nextPageFailed();
        return;
    }
    const QPointer<VLReadModeController> self(this);
    m_nextWebView->runPageScript(
        QStringLiteral("document.readyState"), [self, generation](const QVariant &state) {
            if (!self || generation != self->m_nextGeneration)
                return;
            // Not complete yet: the timer keeps running, and a later loadFinished or the time-out
            // decides.
            if (state.toString().compare(QLatin1String("complete"), Qt::CaseInsensitive) != 0)
                return;
            const QString loaded = self->m_nextWebView->currentRequest().url.toString(QUrl::FullyEncoded);
            // The view still names the page already held, so there is nothing new to extract.
            if (self->m_readItems && self->m_readItems->url() == loaded
                && !self->m_readItems->nextPageUrl().isEmpty())
                return;
            VLReadModeSupport::supportReadMode(self->m_nextWebView, [self, generation](VLReadItemPtr item) {
                if (!self || generation != self->m_nextGeneration)
                    return;
                // Stopped only now, so the time-out covers the extraction as well as the load.
                self->m_nextPageTimer.stop();
                if (!item) {
                    self->nextPageFailed();
                    return;
                }
                // From here the record describes a page not yet on display; m_currtenPageUrl keeps
                // the address of the displayed one until addNextPage.
                self->m_readItems = item;
                self->m_pageContent = item->content();
                self->m_hasPageContent = true;
                // The reader has already pulled and is watching the spinner. Otherwise the content
                // waits for the pull.
                if (self->m_reloading)
                    self->addNextPage();
            });
        });
}

void VLReadModeController::nextPageFailed()
{
    // Stopping the timer also makes a following failed loadFinished count for nothing.
    m_nextPageTimer.stop();
    setHasNextPage(false);
    // Without a waiting reader, changing the flag is enough; otherwise the spinner has to be ended
    // too.
    if (!m_reloading)
        return;
    endLoading();
}

void VLReadModeController::tesselRefreshTableHeaderDidTriggerRefresh(TesselRefreshTableHeaderView *)
{
    // The strip also reports a release when there is no next page; nothing happens here then.
    if (!m_hasNextPage || m_reloading)
        return;
    // Set before addNextPage, which clears it through endLoading when the content was ready. Set
    // afterwards, it would stay on and block later pulls.
    m_reloading = true;
    addNextPage();
}

bool VLReadModeController::tesselRefreshTableHeaderDataSourceIsLoading(TesselRefreshTableHeaderView *)
{
    return m_reloading;
}

QString VLReadModeController::tesselRefreshTableHeaderDataSourceBottomText(TesselRefreshTableHeaderView *)
{
    return VLStringWithFormat(VLLocalizedString(QStringLiteral("readmode_total_load")), { m_pageCount });
}

bool VLReadModeController::webViewShouldStartLoadWithRequestNavigationType(
    VLWebView *webView, const VLWebRequest &request, VLWebViewNavigationType)
{
    // The hidden view loads whatever its frames ask for, but its main frame goes to web addresses
    // only.
    if (webView == m_nextWebView)
        return !request.isMainFrame() || isWebAddress(request.url);
    if (request.url == QUrl(QStringLiteral("about:blank")))
        return true;
    // Our template, loaded once from the program itself.
    if (!m_templateLoaded && request.isMainFrame() && request.url.scheme() == QLatin1String("data"))
        return true;
    // Embedded frames in the article are not loaded, apart from the blank page let through above.
    if (!request.isMainFrame())
        return false;
    QString address = request.url.toString(QUrl::FullyEncoded);
    // What follows the colon is decoded and resolved against m_url: with a base path of /a/b,
    // "vl-newtab:%2Fc" becomes /c on the same host, while a full address stays as it is.
    if (request.url.scheme() == QLatin1String("vl-newtab")) {
        const QString rest
            = QUrl::fromPercentEncoding(address.mid(address.indexOf(QLatin1Char(':')) + 1).toUtf8());
        address = QUrl(m_url).resolved(QUrl(rest)).toString(QUrl::FullyEncoded);
    }
    // Only a web page goes on to a tab: an article's file or script link would open there what the
    // normal page refuses.
    if (!isWebAddress(QUrl(address, QUrl::StrictMode)))
        return false;
    // Reported later: the presenter closes this view, which must not go inside the engine's call.
    report({ { QStringLiteral("vl-newtab"), QStringLiteral("Yes") }, { QStringLiteral("url"), address } });
    // The article view itself does not follow links; the delegate gets the address instead.
    return false;
}

void VLReadModeController::report(const QVariantMap &info)
{
    const QPointer<VLReadModeController> self(this);
    QTimer::singleShot(0, this, [self, info] {
        // The delegate stays set, so several links can be reported; once finishDismiss has cleared
        // it, a queued report is dropped.
        if (self && self->m_delegate)
            self->m_delegate->VLReadModeControllerDidFinishWith(self, info);
    });
}

VLScrollViewState VLReadModeController::scrollState(bool dragging) const
{
    VLScrollViewState state;
    // The engine does not scroll past its end, so the pull is added here for the strip to measure.
    state.offsetY = m_mainWebView->page()->scrollPosition().y() + m_overscroll;
    state.height = m_mainWebView->height();
    // A page shorter than the view counts as filling it: 300 in a view of 700 gives 700, and a
    // pull of 60 puts the visible bottom at 760, beyond the trigger distance of 55.
    state.contentHeight = qMax<qreal>(m_mainWebView->page()->contentsSize().height(), state.height);
    state.dragging = dragging;
    state.bottomInset = m_bottomInset;
    return state;
}

void VLReadModeController::scrollViewDidScroll(bool dragging)
{
    VLScrollViewState state = scrollState(dragging);
    m_footerView->tesselRefreshScrollViewDidScroll(state);
    // The strip changed a local copy; without this its inset would be lost.
    m_bottomInset = state.bottomInset;
}

void VLReadModeController::scrollViewDidEndDragging()
{
    m_releaseTimer.stop();
    VLScrollViewState state = scrollState(false);
    // If the next page was waiting, this call runs through the trigger, addNextPage and endLoading
    // before it returns, and the strip is already Normal below. Otherwise it is Loading and has
    // asked for 55 points of room.
    m_footerView->tesselRefreshScrollViewDidEndDragging(state);
    m_bottomInset = state.bottomInset;
    // Let go: the page springs back, keeping the room the footer asked for while it loads.
    m_overscroll = m_footerView->state() == TesselRefreshTableHeaderView::Loading ? m_bottomInset : 0;
    applyOverscroll();
}

bool VLReadModeController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    } else if (watched == m_inputWidget && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // One wheel notch is 120 units and counts as 50 pixels; devices that report pixels are
        // taken at their word. Negative means down: two notches give -100.
        const qreal step
            = wheel->pixelDelta().isNull() ? wheel->angleDelta().y() / 120.0 * 50 : wheel->pixelDelta().y();
        const VLScrollViewState state = scrollState(true);
        // The pull is taken off again to see whether the page itself has reached its end; one
        // pixel allows for rounding.
        const bool atEnd = state.offsetY - m_overscroll + state.height >= state.contentHeight - 1;
        if (step < 0 && atEnd) {
            // A pull of 80 and a step of -50 stop at 110. In the other direction, a pull of 30 and
            // a step of 50 end at 0.
            m_overscroll = qMin<qreal>(m_overscroll - step, kFooterHeight);
        } else if (step > 0 && m_overscroll > 0) {
            m_overscroll = qMax<qreal>(0, m_overscroll - step);
        } else {
            // Ordinary scrolling is left to the engine.
            return false;
        }
        applyOverscroll();
        // Restarted by each wheel event taken here, so the reader has let go when they pause.
        // Returning true keeps the page from scrolling as well.
        m_releaseTimer.start();
        scrollViewDidScroll(true);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VLReadModeController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

void VLReadModeController::applyOverscroll()
{
    // A pull of 55 puts the top at 50 - 55 = -5. The view then overlaps the bar, so the close
    // button is raised above it.
    m_mainWebView->move(0, kBarHeight - qRound(m_overscroll));
    m_gobackButton->raise();
}

void VLReadModeController::layoutViews()
{
    const int w = width();
    const int h = height();
    m_gobackButton->setGeometry(kCloseFrame);
    // Uses the same shift as applyOverscroll, so a resize during a pull or a load does not make
    // the page jump.
    m_mainWebView->setGeometry(0, kBarHeight - qRound(m_overscroll), w, h - kBarHeight);
    m_nextWebView->setGeometry(0, kBarHeight, w, h - kBarHeight);
    m_footerView->setGeometry(0, h - kFooterHeight, w, kFooterHeight);
    m_footerView->lower();
    m_gobackButton->raise();
}
