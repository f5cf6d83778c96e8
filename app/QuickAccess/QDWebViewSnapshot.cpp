#include "app/QuickAccess/QDWebViewSnapshot.h"

#include "app/Base/VLModalWaitingView.h"
#include "app/QuickAccess/QDItemView.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/QuickAccess/QDUtils.h"
#include "core/Utils/AppUtils.h"
#include "core/Web/VLWebProfile.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// Pages are laid out for a wide window and shown whole in the small view.
constexpr qreal kZoomToFit = 400.0 / 1024.0;
// The engine paints a frame some time after the load ends: the page is asked to tell when two
// animation frames have passed, and polled for it this often until the time-out. Even then the
// frame may not have reached the view, whose picture is then of one colour: such a picture is
// taken again this many times before it is believed (a page may be of one colour).
constexpr int kFramePollMs = 50;
constexpr int kBlankGrabs = 20;
const QString kFrameMark = QStringLiteral("window.__vlSnapshotFramed === true");

bool isWebAddress(const QString &address)
{
    const QString scheme = QUrl(address.trimmed()).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A place where a window of the view's size touches no screen.
QPoint beyondTheScreens()
{
    QRect desktop;
    for (const QScreen *screen : QGuiApplication::screens())
        desktop |= screen->geometry();
    return desktop.topLeft()
        - QPoint(QDWebViewSnapshot::viewSize.width(), QDWebViewSnapshot::viewSize.height())
        - QPoint(100, 100);
}

bool isUniform(const QImage &image)
{
    if (image.isNull())
        return false;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (line[x] != first)
                return false;
        }
    }
    return true;
}

} // namespace

QDWebViewSnapshot::QDWebViewSnapshot(QObject *parent)
    : QObject(parent)
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(defaultTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, &QDWebViewSnapshot::fail);
}

QDWebViewSnapshot::~QDWebViewSnapshot()
{
    releaseWebView();
}

void QDWebViewSnapshot::getWebViewSnapshot(QDItemView *itemView)
{
    if (!itemView)
        return;
    const QString address = itemView->itemInfo().url().trimmed();
    if (address.isEmpty() || !isWebAddress(address))
        return;
    if (m_workWebView)
        return; // one page at a time
    auto *view = new QWebEngineView;
    view->setAttribute(Qt::WA_DontShowOnScreen);
    // The web view's drawing surface makes the platform window of its top-level widget come up
    // even so: that window is one no window manager takes (no frame, no title, no place in a
    // task list), never takes the keyboard or a click, and lies beyond every screen's edge.
    view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint
        | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    view->setFocusPolicy(Qt::NoFocus);
    auto *page = new QWebEnginePage(VLWebProfile::sharedProfile(), view);
    page->setAudioMuted(true);
    view->setPage(page);
    view->setZoomFactor(kZoomToFit);
    view->resize(viewSize);
    view->move(beyondTheScreens());
    view->show();
    connect(view, &QWebEngineView::loadFinished, this, &QDWebViewSnapshot::loadFinished);
    m_workWebView = view;
    m_workItemView = itemView;
    m_finishing = false;
    m_timeout.start();
    view->load(QUrl(address));
    showWaitingView();
}

void QDWebViewSnapshot::loadFinished(bool ok)
{
    if (m_finishing || !m_workWebView)
        return; // only the first finished load counts
    if (!ok || !m_workItemView) {
        fail();
        return;
    }
    m_finishing = true;
    m_workWebView->page()->runJavaScript(
        QStringLiteral("requestAnimationFrame(() => requestAnimationFrame(() => "
                       "{ window.__vlSnapshotFramed = true; })); document.title"),
        [self = QPointer<QDWebViewSnapshot>(this)](const QVariant &title) {
            if (!self || !self->m_workWebView)
                return;
            if (self->m_workItemView)
                self->m_workItemView->refreshTitleLabel(title.toString());
            self->capture(0);
        });
}

void QDWebViewSnapshot::capture(int blankGrabs)
{
    QPointer<QDWebViewSnapshot> self(this);
    auto again = [self](int blanks) {
        QTimer::singleShot(kFramePollMs, self, [self, blanks] {
            if (self && self->m_workWebView)
                self->capture(blanks);
        });
    };
    m_workWebView->page()->runJavaScript(kFrameMark, [self, blankGrabs, again](const QVariant &framed) {
        if (!self || !self->m_workWebView)
            return;
        // Until the page has painted, there is nothing to take; the time-out ends the wait.
        if (!framed.toBool()) {
            again(blankGrabs);
            return;
        }
        const QImage page = self->m_workWebView->grab().toImage();
        if (isUniform(page) && blankGrabs < kBlankGrabs) {
            again(blankGrabs + 1);
            return;
        }
        self->storePicture(page);
    });
}

void QDWebViewSnapshot::storePicture(const QImage &page)
{
    QDItemView *tile = m_workItemView;
    if (!tile) {
        fail();
        return;
    }
    const QString path = page.isNull() ? QString()
                                       : QDUtils::storeImageAccordToTimestamp(scaleImage(page, thumbnailSize),
                                           AppUtils::configurationIconFilePath());
    if (path.isEmpty()) {
        fail();
        return;
    }
    // The picture it replaces goes once the row names the new one.
    const QString previous = tile->itemInfo().getPrivateIconPath();
    tile->itemInfo().setPrivateIconPath(path);
    if (QDDataBaseUtils::updateQDTableInfoByURL(tile->itemInfo(), QString()))
        QDUtils::removeReplacedThumbnail(previous, path);
    m_timeout.stop();
    releaseWebView();
    hideWaitingView();
    // The tile redraws on a later turn, after this handler has returned.
    QMetaObject::invokeMethod(
        tile, [tile] { tile->refreshIcon(false); }, Qt::QueuedConnection);
    emit finished(true);
}

void QDWebViewSnapshot::fail()
{
    m_timeout.stop();
    const bool wasLoading = m_workWebView != nullptr;
    releaseWebView();
    hideWaitingView();
    if (m_workItemView)
        m_workItemView->refreshIcon(false);
    if (wasLoading)
        emit finished(false);
}

void QDWebViewSnapshot::stopWebViewLoading()
{
    m_timeout.stop();
    releaseWebView();
    hideWaitingView();
}

void QDWebViewSnapshot::releaseWebView()
{
    if (!m_workWebView)
        return;
    QWebEngineView *view = m_workWebView;
    m_workWebView = nullptr;
    view->disconnect(this);
    view->stop();
    view->deleteLater(); // may be inside the view's own signal
}

QImage QDWebViewSnapshot::scaleImage(const QImage &image, const QSize &size)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    return out;
}

void QDWebViewSnapshot::showWaitingView()
{
    if (!m_workItemView)
        return;
    if (!m_waitingView)
        m_waitingView = new VLModalWaitingView;
    m_waitingView->showInView(m_workItemView);
}

void QDWebViewSnapshot::hideWaitingView()
{
    if (m_waitingView)
        m_waitingView->dismiss();
    m_waitingView = nullptr;
}
