/*
 * Shows a one-line message strip across the top of the application's window and passes clicks, the
 * end of its timer and its dismissal to a delegate. With a host window the strip is a child widget
 * that watches the host's events to keep its width and stay on top; without one it is a small
 * window of its own at the top of the screen. The timer does not hide the strip: what follows is
 * up to the delegate.
 */
#include "app/Utils/VLCustomStatusBar.h"

#include "platform/VLLocalization.h"
#include "platform/VLWindow.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

// For the time without a host window: the strip floats above other windows, has no frame and does
// not take the keyboard focus.
constexpr Qt::WindowFlags kStandaloneFlags
    = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;

} // namespace

// The rectangle passed in is ignored; statusBarFrame() decides the geometry.
VLCustomStatusBar::VLCustomStatusBar(const QRect &)
    : QWidget(nullptr, kStandaloneFlags)
{
    setObjectName(QStringLiteral("VLCustomStatusBar"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setGeometry(statusBarFrame());

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("VLCustomStatusBarLabel"));
    m_statusLabel->setAutoFillBackground(true);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setTextFormat(Qt::PlainText);
    QPalette palette = m_statusLabel->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    m_statusLabel->setPalette(palette);
    QFont font = QApplication::font();
    font.setPixelSize(12);
    font.setBold(true);
    m_statusLabel->setFont(font);

    // Created after the label, so it lies above it and receives the clicks.
    m_statusButton = new QPushButton(this);
    m_statusButton->setObjectName(QStringLiteral("VLCustomStatusBarButton"));
    m_statusButton->setFlat(true);
    m_statusButton->setFocusPolicy(Qt::NoFocus);
    m_statusButton->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    // The button has no text of its own: a screen reader names it after the message a press acts
    // on, and before the first one, hidden as it is, after what it is.
    m_statusButton->setAccessibleName(VLLocalizedString(QStringLiteral("msg_strip_accessible")));
    connect(m_statusButton, &QPushButton::clicked, this, &VLCustomStatusBar::handleClick);
    resizeLabelAndButton();
    // Names the base class because the strip's own hide() also reports a dismissal, and nothing
    // has been shown yet.
    QWidget::hide();
}

VLCustomStatusBar::~VLCustomStatusBar() = default;

// Returns the first visible VLWindow, or else the first visible plain window, or null. The strip
// skips itself, being a top-level widget while it has no host, and the window type test leaves out
// dialogs, popups and tool windows.
QWidget *VLCustomStatusBar::hostWindow()
{
    // The application's own window: the browser's when there is one.
    QWidget *fallback = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || qobject_cast<VLCustomStatusBar *>(widget))
            continue;
        if (qobject_cast<VLWindow *>(widget))
            return widget;
        if (!fallback && widget->isWindow() && widget->windowType() == Qt::Window)
            fallback = widget;
    }
    return fallback;
}

// In a host the origin is the parent's corner: a host 1200 wide gives (0, 0, 1200, kHeight).
// Without a host the rectangle is in screen coordinates, and 1024 x 768 stands in when there is no
// screen.
QRect VLCustomStatusBar::statusBarFrame()
{
    if (QWidget *host = hostWindow())
        return QRect(0, 0, host->width(), kHeight);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    return QRect(area.topLeft(), QSize(area.width(), kHeight));
}

void VLCustomStatusBar::followHostWindow()
{
    QWidget *host = hostWindow();
    if (host != m_host) {
        // setParent() hides a widget, so the visibility is noted first and restored after the
        // move.
        const bool visible = isVisible();
        // Otherwise the former host would go on sending its events to this filter.
        if (m_host)
            m_host->removeEventFilter(this);
        m_host = host;
        if (host) {
            setParent(host);
            host->installEventFilter(this);
        } else {
            setParent(nullptr, kStandaloneFlags);
        }
        setVisible(visible);
    }
    setGeometry(statusBarFrame());
    resizeLabelAndButton();
    raise();
}

bool VLCustomStatusBar::eventFilter(QObject *watched, QEvent *event)
{
    // The strip is in no layout, so it has to follow the host's width itself.
    if (watched == m_host && event->type() == QEvent::Resize) {
        setGeometry(statusBarFrame());
        resizeLabelAndButton();
    }
    // Whatever comes into the window later lies below the strip.
    if (watched == m_host && event->type() == QEvent::ChildAdded && isVisible())
        QTimer::singleShot(0, this, [this] { raise(); });
    return QWidget::eventFilter(watched, event);
}

void VLCustomStatusBar::showWithStatusMessage(const QString &message)
{
    // A null string is ignored, but an empty one that is not null still shows the strip, without
    // text.
    if (message.isNull())
        return;
    m_statusLabel->setText(message);
    m_statusButton->setAccessibleName(message);
    // A host is looked up here just while none is set; to move to another window,
    // followHostWindow() has to be called.
    if (!m_host)
        followHostWindow();
    show();
    raise();
}

// QWidget::hide() is not virtual, so a call through a QWidget pointer hides the strip without
// telling the delegate. The delegate is told even if the strip was already hidden.
void VLCustomStatusBar::hide()
{
    QWidget::hide();
    if (m_delegate)
        m_delegate->customStatusBarDismissed();
}

void VLCustomStatusBar::createTimer(float seconds)
{
    // A new call replaces the running timer, so one timeout at most is pending.
    delete m_timer;
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &VLCustomStatusBar::handleTimer);
    // Fractions count down to the millisecond: 2.5 seconds become 2500.
    m_timer->start(int(seconds * 1000));
}

void VLCustomStatusBar::handleTimer()
{
    if (m_delegate)
        m_delegate->customStatusBarTimerEnd();
}

void VLCustomStatusBar::handleClick()
{
    if (m_delegate)
        m_delegate->customStatusBarDidClicked();
}

// The button covers the whole label, so a press anywhere on the strip counts as a click. Needed
// after each change of geometry, as no layout places the two.
void VLCustomStatusBar::resizeLabelAndButton()
{
    m_statusLabel->setGeometry(rect());
    m_statusButton->setGeometry(rect());
}
