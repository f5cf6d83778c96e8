/*
 * Shows a queue of messages in one bar that slides inside a clipping container on the main view.
 * The class-wide settings must name a main view first, or showing a message does nothing.
 * showMessageTextUrl() reuses the bar that is up or makes a new one, then appends the message and
 * lays out the content. Closing steps through the queue, and with one message left the bar
 * animates out and its container is deleted with it.
 */
#include "app/Message/VLMessageBar.h"

#include "app/Base/VLBrowserHost.h"
#include "platform/VLAnimation.h"
#include "platform/VLLocalization.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QtMath>

namespace {

struct Settings {
    // Becomes null when the view is destroyed, and messages are then dropped.
    QPointer<QWidget> mainView;
    VLBrowserHostPointer browser;
    int type = 1;
};

Settings &settings()
{
    static Settings s;
    return s;
}

constexpr int kContainerTop = 80;
constexpr int kCloseWidth = 43;
constexpr int kLinkLeft = 46;

} // namespace

void VLMessageBar::initWithMainViewBrowserControllerAnimeType(
    QWidget *mainView, VLBrowserHost *browser, int animeType)
{
    // A bar that is already up keeps the browser and type it was made with; new values for these
    // reach the next bar.
    settings().mainView = mainView;
    settings().browser = browser;
    settings().type = animeType;
}

void VLMessageBar::showMessageTextUrlMainViewBrowserControllerAnimeType(const QPixmap &icon,
    const QString &text, const QString &url, QWidget *mainView, VLBrowserHost *browser, int animeType)
{
    initWithMainViewBrowserControllerAnimeType(mainView, browser, animeType);
    showMessageTextUrl(icon, text, url);
}

VLMessageBar *VLMessageBar::currentBar()
{
    QWidget *mainView = settings().mainView;
    if (!mainView)
        return nullptr;
    // The search is recursive, as the bar is a child of the container and not of the main view. A
    // leaving bar is passed over, so a message that arrives during the slide-out gets a new bar
    // instead of joining one about to be deleted.
    for (VLMessageBar *bar : mainView->findChildren<VLMessageBar *>()) {
        if (!bar->m_leaving)
            return bar;
    }
    return nullptr;
}

void VLMessageBar::showMessageTextUrl(const QPixmap &icon, const QString &text, const QString &url)
{
    QWidget *mainView = settings().mainView;
    if (!mainView)
        return;
    VLMessageBar *bar = currentBar();
    const bool needsAnime = bar == nullptr;
    if (!bar) {
        const int width = mainView->width();
        // The container is as high as the bar and clips it, so a type 1 bar starting at y = -44 is
        // out of sight until it slides down.
        auto *container = new QWidget(mainView);
        container->setObjectName(QStringLiteral("messageBarContainer"));
        container->setGeometry(0, kContainerTop, width, barHeight);
        bar = new VLMessageBar(container, settings().type, settings().browser);
        // Lets the bar hear the main view's resizes; Qt drops the filter when the bar is
        // destroyed.
        mainView->installEventFilter(bar);
        container->show();
        container->raise();
    }
    bar->append({ icon, text, url, false });
    bar->layoutContent();
    // A bar that is already up just changes its content, without a second slide.
    if (needsAnime) {
        const QRect shown(0, 0, bar->width(), barHeight);
        bar->show();
        VLAnimation::animateGeometry(bar, shown, animationSeconds);
    }
}

VLMessageBar::VLMessageBar(QWidget *container, int type, VLBrowserHost *browser)
    : QWidget(container)
    , m_type(type)
    , m_browserController(browser)
{
    setObjectName(QStringLiteral("messageBar"));
    setProperty("tag", barTag);
    const int width = container->width();
    // This start geometry is also the one closeByItself() animates back to, so the two must be
    // changed together.
    setGeometry(type == 1 ? QRect(0, -barHeight, width, barHeight) : QRect(0, 0, width, 0));

    m_bg = new QLabel(this);
    m_bg->setGeometry(0, 0, width, barHeight);
    m_bg->setAutoFillBackground(true);
    m_bg->setStyleSheet(
        QStringLiteral("background: rgb(255, 244, 200); border-bottom: 1px solid rgb(220, 200, 140);"));
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("icon"));
    m_icon->setGeometry(10, 8, 31, 31);
    m_icon->setScaledContents(true);

    m_viewInfo = new QPushButton(VLLocalizedString(QStringLiteral("msg_bar_view")), this);
    m_viewInfo->setObjectName(QStringLiteral("viewInfo"));
    QFont font = m_viewInfo->font();
    font.setPixelSize(16);
    m_viewInfo->setFont(font);
    m_viewInfo->setStyleSheet(QStringLiteral("QPushButton { color: rgb(135, 103, 48); background: rgb(250, "
                                             "236, 190); border: 1px solid rgb(210, 180, "
                                             "110); border-radius: 4px; padding: 0 16px; } "
                                             "QPushButton:pressed { background: rgb(235, 215, 160); }"));
    // The text counts for at most 100, and 32 is the style's padding of 16 on each side: a text 40
    // wide gives a button 72 wide.
    const int textWidth = qMin(QFontMetrics(font).horizontalAdvance(m_viewInfo->text()), 100);
    m_viewInfo->setGeometry(0, 6, textWidth + 32, 35);
    connect(m_viewInfo, &QPushButton::clicked, this, &VLMessageBar::viewMessage);

    m_link = new QLabel(this);
    m_link->setObjectName(QStringLiteral("link"));
    QFont linkFont = m_link->font();
    linkFont.setPixelSize(16);
    m_link->setFont(linkFont);
    m_link->setStyleSheet(QStringLiteral("color: rgb(105, 69, 7); background: transparent;"));
    m_link->setGeometry(kLinkLeft, 0, width - kCloseWidth - m_viewInfo->width() - 20, 50);

    m_close = new QPushButton(QStringLiteral("\u2715"), this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setFlat(true);
    m_close->setGeometry(width - kCloseWidth, 0, kCloseWidth, 43);
    connect(m_close, &QPushButton::clicked, this, &VLMessageBar::closeByItself);
}

void VLMessageBar::append(const MsgInfo &message)
{
    m_messages.append(message);
    // The newest message is shown at once, even while older ones wait before it in the queue.
    showInfo(int(m_messages.size()) - 1);
}

void VLMessageBar::showInfo(int index)
{
    m_info = index;
    // An index outside the list gives an empty message, not a failure.
    const MsgInfo shown = m_messages.value(index);
    m_icon->setPixmap(shown.icon);
    // The full text is kept apart from the label's text, which layoutContent() may replace with a
    // shortened one; a later, wider layout needs the original.
    m_link->setProperty("fullText", shown.text);
    m_link->setText(shown.text);
}

// The text keeps to one line; the view button follows it 10 points to the right.
void VLMessageBar::layoutContent()
{
    const int width = this->width();
    const QFontMetricsF metrics(m_link->font());
    const QString text = m_link->property("fullText").toString();
    // Measured within the whole room, so that a longer text after a short one is not cut short;
    // the view button keeps 10 points from the text and from the close button.
    const int room = qMax(0, width - kLinkLeft - kCloseWidth - m_viewInfo->width() - 20);
    // The advance is fractional: the label takes it rounded up, or a text that fits would be
    // measured a fraction short of itself and lose its end to the ellipsis.
    const int needed = qCeil(metrics.horizontalAdvance(text));
    const bool fits = needed <= room;
    const int labelWidth = fits ? needed : room;
    m_link->setText(fits ? text : metrics.elidedText(text, Qt::ElideRight, labelWidth));
    m_link->resize(labelWidth, m_link->height());
    // A text 200 wide puts the label at 46 to 246 and the button at 256. With a bar 768 wide and a
    // button 72 wide, the text has room for 768 - 46 - 43 - 72 - 20 = 587.
    m_viewInfo->move(m_link->x() + labelWidth + 10, m_viewInfo->y());
    m_close->move(width - kCloseWidth, m_close->y());
    m_bg->resize(width, m_bg->height());
}

void VLMessageBar::viewMessage()
{
    // Read before closing, because closeByItself() may move on to another message.
    const QString url = info().url;
    if (m_browserController && !url.isEmpty())
        m_browserController->loadUrlOrSearchKeywordInSelectedTab(url);
    closeByItself();
}

void VLMessageBar::closeByItself()
{
    if (m_messages.size() >= 2) {
        showNext();
        return;
    }
    // Further clicks during the slide-out must not start a second animation and deletion.
    if (m_leaving)
        return;
    m_leaving = true;
    const QRect gone = m_type == 1 ? QRect(0, -barHeight, width(), barHeight) : QRect(0, 0, width(), 0);
    // The main view may destroy the container before the animation ends, so the callback checks a
    // guarded pointer. Deleting the container deletes the bar too.
    QPointer<QWidget> container = parentWidget();
    VLAnimation::animateGeometry(this, gone, animationSeconds, [container](bool) {
        if (container)
            container->deleteLater();
    });
}

void VLMessageBar::showNext()
{
    if (m_messages.size() < 2)
        return;
    // With A, B and C queued and C on show, this drops A and shows B, which is now at index 0.
    m_messages.removeFirst();
    showInfo(0);
    layoutContent();
}

bool VLMessageBar::eventFilter(QObject *watched, QEvent *event)
{
    // The holder and the bar keep the main view's width.
    if (watched == settings().mainView && event->type() == QEvent::Resize && parentWidget()) {
        auto *mainView = static_cast<QWidget *>(watched);
        parentWidget()->resize(mainView->width(), parentWidget()->height());
        // The new width reaches resizeEvent(), which lays out the content again.
        resize(mainView->width(), height());
    }
    return QWidget::eventFilter(watched, event);
}

void VLMessageBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // layoutContent() uses all the child widgets. The close button is the last one made, so once
    // it is set the others exist too.
    if (m_close)
        layoutContent();
}
