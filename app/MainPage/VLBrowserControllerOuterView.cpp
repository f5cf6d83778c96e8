// The browser's outer view: the view that holds the main view and the side panel, rotation from
// the view's aspect, the dimming layer that stands in for screen brightness, the first-run pages
// over it and the page picture. The right side panel is VLSidePanel's; the bars are the chrome's.

#include "app/MainPage/VLBrowserController.h"

#include "app/Base/VLOverlayStack.h"
#include "app/Base/VLRotationRules.h"
#include "app/MainPage/UIUEViewController.h"
#include "app/MainPage/VL4PromptViewController.h"
#include "app/MainPage/VLBrowserChrome.h"
#include "app/MainPage/VLWebViewController.h"
#include "app/Message/VLMessageBar.h"
#include "app/Utils/VLCustomStatusBarManager.h"
#include "app/Utils/VLFeedBack.h"
#include "app/Utils/VLTipView.h"
#include "app/Utils/VLTipViewManager.h"
#include "core/Settings/VLPreferences.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "core/Web/VLWebView.h"
#include "platform/VLAlertView.h"
#include "platform/VLInterfaceOrientation.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPhotoAlbum.h"
#include "platform/VLStringFormat.h"

#include <QDebug>
#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>

namespace {

// While first-run pages cover the whole browser view, the bars under them do not draw: their
// changes during the first page's load (the tab's spinner, the progress, the address) would each
// redraw the whole window for nothing anyone sees. They draw again, as they are then, when the last
// covering page is hidden or gone. One per browser view; deletes itself with the last page.
class ChromeCover : public QObject {
public:
    static void cover(QWidget *page, const QList<QWidget *> &bars)
    {
        auto *cover = dynamic_cast<ChromeCover *>(page->parentWidget()->findChild<QObject *>(
            QLatin1String(kObjectName), Qt::FindDirectChildrenOnly));
        if (!cover)
            cover = new ChromeCover(page->parentWidget(), bars);
        cover->m_pages.append(page);
        page->installEventFilter(cover);
        connect(page, &QObject::destroyed, cover, [cover, page] { cover->uncover(page); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            uncover(watched);
        return false;
    }

private:
    static constexpr const char *kObjectName = "vlChromeCover";

    ChromeCover(QWidget *parent, const QList<QWidget *> &bars)
        : QObject(parent)
    {
        setObjectName(QLatin1String(kObjectName));
        for (QWidget *bar : bars) {
            if (!bar)
                continue;
            m_bars.append(bar);
            bar->setUpdatesEnabled(false);
        }
    }

    void uncover(QObject *page)
    {
        if (!m_pages.removeOne(page) || !m_pages.isEmpty())
            return;
        for (QWidget *bar : std::as_const(m_bars))
            if (bar)
                bar->setUpdatesEnabled(true);
        setObjectName(QString()); // a page covering them again gets a cover of its own
        deleteLater();
    }

    QList<QObject *> m_pages;
    QList<QPointer<QWidget>> m_bars;
};

// A page is taken a screenful at a time: each slice is scrolled to and painted, then copied into
// the picture. The picture is at most this tall; a taller page is scaled down to it.
constexpr int kMaximumPictureHeight = 16384;
// Pages of more screens than this are refused: taking them would keep the page busy too long.
constexpr int kMaximumSlices = 60;
// Time the web view gets to paint a slice after it has scrolled there.
constexpr int kSlicePaintMs = 200;

// Takes the whole page of a web view in slices, then gives the picture (null on failure, with the
// key of the reason) and puts the page back where it was. Deletes itself when done.
class PageSlicer : public QObject {
public:
    using Done = std::function<void(const QImage &picture, const QString &failureKey)>;

    PageSlicer(VLWebView *view, Done done)
        : QObject(view)
        , m_view(view)
        , m_done(std::move(done))
    { }

    // The key of the reason the page cannot be taken (no page, or too many screens); empty when
    // it can.
    static QString refusal(const QSize &content, int screen)
    {
        if (content.isEmpty() || screen <= 0)
            return QStringLiteral("snapshot_not_a_page");
        if ((content.height() + screen - 1) / screen > kMaximumSlices)
            return QStringLiteral("cant_save_picture_for_size");
        return QString();
    }

    void start(const QSize &content)
    {
        m_content = content;
        m_start = m_view->page()->scrollPosition();
        const qreal scale = std::min<qreal>(1.0, qreal(kMaximumPictureHeight) / content.height());
        m_scale = scale;
        const QSize pictureSize(
            std::max(1, qRound(m_view->width() * scale)), std::max(1, qRound(content.height() * scale)));
        m_picture = QImage(pictureSize, QImage::Format_ARGB32_Premultiplied);
        if (m_picture.isNull())
            return finish(QStringLiteral("cant_save_picture_for_size"));
        m_picture.fill(Qt::white);
        next();
    }

private:
    void next()
    {
        if (m_y >= m_content.height()) {
            m_view->page()->runJavaScript(
                QStringLiteral("window.scrollTo(%1, %2);").arg(qRound(m_start.x())).arg(qRound(m_start.y())));
            return finish(QString());
        }
        // The page says where it went (the last slice stops short of the end); the view's own
        // scroll position follows only later.
        const QPointer<PageSlicer> self(this);
        m_view->page()->runJavaScript(
            QStringLiteral("window.scrollTo(0, %1); window.scrollY;").arg(m_y), [self](const QVariant &at) {
                if (!self)
                    return;
                const qreal shownAt = at.toReal();
                QTimer::singleShot(kSlicePaintMs, self, [self, shownAt] {
                    if (self)
                        self->takeSlice(shownAt);
                });
            });
    }
    void takeSlice(qreal shownAt)
    {
        if (!m_view)
            return finish(QStringLiteral("save_picture_failed"));
        const QImage slice = m_view->grab().toImage();
        if (slice.isNull())
            return finish(QStringLiteral("save_picture_failed"));
        QPainter painter(&m_picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(
            QRectF(0, shownAt * m_scale, m_view->width() * m_scale, m_view->height() * m_scale), slice);
        painter.end();
        m_y += std::max(1, m_view->height());
        next();
    }
    void finish(const QString &failureKey)
    {
        const Done done = std::move(m_done);
        const QImage picture = failureKey.isEmpty() ? m_picture : QImage();
        deleteLater();
        if (done)
            done(picture, failureKey);
    }

    QPointer<VLWebView> m_view;
    Done m_done;
    QSize m_content;
    QPointF m_start;
    qreal m_scale = 1.0;
    QImage m_picture;
    int m_y = 0;
};

// Takes the whole view; paints black at the given opacity and lets every touch through.
class DimmingLayer : public QWidget {
public:
    explicit DimmingLayer(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("brightnessLayer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void setDimming(qreal opacity)
    {
        m_opacity = opacity;
        setProperty("dimming", opacity);
        setVisible(opacity > 0);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor black(Qt::black);
        black.setAlphaF(float(m_opacity));
        painter.fillRect(rect(), black);
    }

private:
    qreal m_opacity = 0;
};

// The outer view: keeps the main view and the panel sized to it.
class RootView : public QWidget {
public:
    using Relayout = std::function<void()>;
    explicit RootView(Relayout relayout)
        : m_relayout(std::move(relayout))
    {
        setObjectName(QStringLiteral("VLBrowserRootView"));
    }
    void forget() { m_relayout = nullptr; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_relayout)
            m_relayout();
    }

private:
    Relayout m_relayout;
};

// The message bar's "information" icon.
QPixmap infoIcon()
{
    QPixmap icon(31, 31);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(60, 130, 220));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(1, 1, 29, 29));
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(20);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 31, 31), Qt::AlignCenter, QStringLiteral("i"));
    return icon;
}

} // namespace

QWidget *VLBrowserController::wrapInRootView(QWidget *mainView)
{
    const QPointer<VLBrowserController> self(this);
    auto *root = new RootView([self] {
        if (self)
            self->layoutRootView();
    });
    connect(this, &QObject::destroyed, root, [root] { root->forget(); });
    mainView->setParent(root);
    m_rootView = root;
    m_overlays = new VLOverlayStack(root, [self] {
        if (self)
            self->focusSelectedPage();
    });
    m_sidePanel->setViews(root, mainView);
    auto *layer = new DimmingLayer(root);
    layer->setDimming(0);
    m_dimmingLayer = layer;
    return root;
}

void VLBrowserController::setUpOuterView()
{
    const QVariant autorotate = VLPreferences::sharedInstance()->preferenceForkey(VLprefKeyShouldAutorotate);
    m_shouldAutorotate = !autorotate.isValid() || autorotate.toBool();
    setBrightness(m_brightness);
    layoutRootView();
    checkFeedback();
    showFirstRunPages();
}

// The consent page first, the prompt over it: the prompt is answered first.
void VLBrowserController::showFirstRunPages()
{
    if (!m_rootView)
        return;
    if (UIUEStatisticsUtils::ifShowUIUE()) {
        auto *consent = new UIUEViewController(this, m_rootView);
        consent->setProperty("fillsBrowserView", true);
        consent->show();
        consent->raise();
        ChromeCover::cover(consent, { m_chrome->tabBarView(), m_chrome->navBarView() });
    }
    if (VL4PromptViewController::ifShowPrompt()) {
        auto *prompt = new VL4PromptViewController(this, m_rootView);
        prompt->setProperty("fillsBrowserView", true);
        prompt->show();
        prompt->raise();
        ChromeCover::cover(prompt, { m_chrome->tabBarView(), m_chrome->navBarView() });
    }
    if (m_dimmingLayer)
        m_dimmingLayer->raise();
}

void VLBrowserController::checkFeedback()
{
    const QPointer<VLBrowserController> self(this);
    VLFeedBack::checkFeedback([self](const QVariant &answer) {
        const int replies = answer.toMap().value(QStringLiteral("messages")).toInt();
        if (!self || !self->m_mainView || replies <= 0)
            return;
        VLMessageBar::showMessageTextUrlMainViewBrowserControllerAnimeType(infoIcon(),
            VLStringWithFormat(
                VLLocalizedString(QStringLiteral("msg_bar_feedback")), { QString::number(replies) }),
            VLFeedBack::feedbackUrl(2), self->m_mainView, self, 1);
    });
}

void VLBrowserController::layoutRootView()
{
    if (!m_rootView || !m_mainView)
        return;
    m_sidePanel->layout();
    const QRect bounds = m_rootView->rect();
    for (QWidget *child : m_rootView->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->property("fillsBrowserView").toBool())
            child->setGeometry(bounds);
    }
    if (m_dimmingLayer) {
        m_dimmingLayer->setGeometry(bounds);
        m_dimmingLayer->raise();
    }
    followViewOrientation();
}

// ---- rotation ----

void VLBrowserController::followViewOrientation()
{
    if (!m_rootView || !m_shouldAutorotate || m_rootView->size().isEmpty())
        return;
    const int orientation = VLInterfaceOrientationForSize(m_rootView->size());
    const int from = interfaceOrientation();
    if (orientation == from)
        return;
    willRotateToInterfaceOrientationDuration(orientation, 0);
    willAnimateRotationToInterfaceOrientationDuration(orientation, 0);
    didRotateFromInterfaceOrientation(from);
}

void VLBrowserController::willRotateToInterfaceOrientationDuration(int orientation, double duration)
{
    if (m_selectedController)
        m_selectedController->willRotateToInterfaceOrientationDuration(orientation, duration);
}

void VLBrowserController::willAnimateRotationToInterfaceOrientationDuration(int orientation, double duration)
{
    VLNotificationCenter::defaultCenter().post(
        VLAutorotateNotification, {}, { { VLOrientationKey, orientation } });
    // The bar and the chrome's tools menu follow through the orientation-changed signal.
    changeInterfaceOrientationTo(orientation);
    // A timed tip keeps its place relative to the new shape.
    VLTipViewManager *tips = VLTipViewManager::sharedInstance();
    if (QWidget *tip = tips->tipTimerView(); tip && !tips->tipCloseAllTagsView() && m_mainView) {
        tip->move(int((m_mainView->width() - tip->width()) * 0.5), m_mainView->height() * 600 / 768);
    }
    // A download tip points at the new place of the menu button, a little lower than at first.
    if (VLTipView *download = tips->tipDownloadView(); download && m_mainView) {
        download->setParent(nullptr);
        download->showClippedTipAtPointInView(QPoint(m_mainView->width() - 23, 75), m_mainView);
    }
    if (m_contextMenu) {
        m_contextMenu->dismissMenuAnimated(false);
        m_reDisplayContextMenu = true;
    }
    if (m_selectedController)
        m_selectedController->willAnimateRotationToInterfaceOrientationDuration(orientation, duration);
    VLCustomStatusBarManager::sharedInstance()->showOrHide();
}

void VLBrowserController::didRotateFromInterfaceOrientation(int fromOrientation)
{
    if (m_selectedController) {
        m_selectedController->changeInterfaceOrientationTo(interfaceOrientation());
        m_selectedController->didRotateFromInterfaceOrientation(fromOrientation);
    }
    if (m_reDisplayContextMenu) {
        m_reDisplayContextMenu = false;
        showContextMenuAboutTag();
    }
}

void VLBrowserController::updateLayoutForNewOrientation()
{
    const int orientation = interfaceOrientation() ? interfaceOrientation() : 3;
    layoutNavigationBarWithOrientation(orientation);
    layoutTabBar();
    if (m_selectedController && isHomePage(m_selectedController->url()))
        m_selectedController->willAnimateRotationToInterfaceOrientationDuration(orientation, 0);
}

// ---- brightness ----

void VLBrowserController::setBrightness(float brightness)
{
    m_brightness = qBound(0.0f, brightness, 1.0f);
    if (auto *layer = static_cast<DimmingLayer *>(m_dimmingLayer.data())) {
        layer->setDimming(0.7 * (1.0 - m_brightness));
        layer->raise();
    }
}

// ---- page picture ----

void VLBrowserController::snapPage()
{
    auto *page = qobject_cast<VLWebViewController *>(m_selectedController.data());
    VLWebView *webView = page ? page->webView() : nullptr;
    if (m_snapshotRunning)
        return; // the picture under way answers
    if (!webView || !webView->page()) {
        saveSnapshot(QImage(), QStringLiteral("snapshot_not_a_page"));
        return;
    }
    m_snapshotRunning = true;
    const QPointer<VLBrowserController> self(this);
    const QPointer<VLWebView> view(webView);
    // The document's own measure: the view knows the page's size only once it has painted it.
    webView->page()->runJavaScript(
        QStringLiteral(
            "[document.documentElement.scrollWidth, Math.max(document.documentElement.scrollHeight,"
            " document.body ? document.body.scrollHeight : 0)]"),
        [self, view](const QVariant &measured) {
            if (!self)
                return;
            const QVariantList sizes = measured.toList();
            const QSize content
                = sizes.size() == 2 ? QSize(sizes.at(0).toInt(), sizes.at(1).toInt()) : QSize();
            const QString refusal
                = view ? PageSlicer::refusal(content, view->height()) : QStringLiteral("snapshot_not_a_page");
            if (!refusal.isEmpty()) {
                self->m_snapshotRunning = false;
                self->saveSnapshot(QImage(), refusal);
                return;
            }
            auto *slicer = new PageSlicer(view, [self](const QImage &picture, const QString &failureKey) {
                if (!self)
                    return;
                self->m_snapshotRunning = false;
                self->saveSnapshot(picture, failureKey);
            });
            // A tab closed meanwhile takes the slicer with its view: the next picture may start.
            connect(slicer, &QObject::destroyed, self, [self] {
                if (self)
                    self->m_snapshotRunning = false;
            });
            slicer->start(content);
        });
}

void VLBrowserController::saveSnapshot(const QImage &picture, const QString &failureKey)
{
    auto tell = [this](const QString &key) {
        auto *alert = new VLAlertView(
            m_mainView, QString(), VLLocalizedString(key), VLLocalizedString(QStringLiteral("ok")));
        alert->show([](int) {});
    };
    if (picture.isNull()) {
        tell(failureKey.isEmpty() ? QStringLiteral("save_picture_failed") : failureKey);
        return;
    }
    // A whole page's picture takes long to encode: off the main thread, as is its write.
    VLPhotoAlbum::saveImageInBackground(picture, this, [tell](const QString &saved, const QString &error) {
        if (saved.isEmpty())
            qWarning() << "page picture not saved:" << error;
        tell(
            saved.isEmpty() ? QStringLiteral("save_picture_failed") : QStringLiteral("save_picture_success"));
    });
}
