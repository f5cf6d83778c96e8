/*
 * Shows one notice at a time over a window. The static show finds the window's notice by its
 * object name or creates one, and present then switches its content, mouse handling, cursor and
 * timer to the new kind. Spinners stay until replaced; the other kinds start a timer that hides
 * and deletes the widget. The notice covers its whole host and follows its size through an event
 * filter. The application's override cursor is shared state, so m_busyCursor records whether this
 * notice has set it.
 */
#include "app/Account/VLAccountHUD.h"

#include "app/Account/VLAccountScreenSupport.h"
#include "app/Base/VLActivityIndicatorView.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const char *const kHudName = "vlAccountHUD";
}

// The program's own busy pointer, drawn once: the toolkit's is read from the cursor theme on the
// disk at its first use, on the main thread, while the person waits for the sign-in. An arrow
// with a turning ring beside it, as the desktop's own.
const QCursor &VLAccountHUD::busyCursor()
{
    // Never destroyed: the toolkit may be gone before the statics.
    static const QCursor *const cursor = [] {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPolygonF arrow(
            { { 1.5, 1.5 }, { 1.5, 18 }, { 5.5, 14 }, { 8.5, 21 }, { 11, 20 }, { 8, 13 }, { 13.5, 13 } });
        painter.setPen(QPen(Qt::white, 1.2));
        painter.setBrush(Qt::black);
        painter.drawPolygon(arrow);
        painter.setBrush(Qt::NoBrush);
        // A wider white ring under the blue arc gives it an outline on dark backgrounds.
        painter.setPen(QPen(Qt::white, 4));
        painter.drawEllipse(QRectF(17, 17, 11, 11));
        painter.setPen(QPen(QColor(40, 120, 230), 2.2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock: this one
        // starts at the top and covers 270 degrees, leaving the upper right quarter open.
        painter.drawArc(QRectF(17, 17, 11, 11), 90 * 16, 270 * 16);
        painter.end();
        // The hot spot (1, 1) lies at the arrow's tip.
        return new QCursor(pixmap, 1, 1);
    }();
    return *cursor;
}

VLAccountHUD::VLAccountHUD(QWidget *host)
    : QWidget(host)
{
    setObjectName(QLatin1String(kHudName));
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("hudPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(
        QStringLiteral("#hudPanel { background: rgba(0, 0, 0, 200); border-radius: 10px; }"));
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(10);
    m_icon = new QLabel(m_panel);
    m_icon->setAlignment(Qt::AlignCenter);
    m_spinner = new VLActivityIndicatorView(m_panel);
    m_spinner->setColor(Qt::white);
    m_spinner->setFixedSize(37, 37);
    m_label = new QLabel(m_panel);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: bold;"));
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    layout->addWidget(m_label);
    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, [this] {
        hide();
        deleteLater();
        // deleteLater runs only back in the event loop. Without its name the dying notice is not
        // found by current(), so a show() in between makes a new one.
        setObjectName(QString());
    });
    host->installEventFilter(this);
}

VLAccountHUD::~VLAccountHUD()
{
    // Override cursors form a stack in QApplication; a notice destroyed while spinning, for
    // instance with its window, must take its own off or the busy pointer would stay.
    if (m_busyCursor)
        QApplication::restoreOverrideCursor();
}

VLAccountHUD *VLAccountHUD::current(const QWidget *over)
{
    if (!over)
        return nullptr;
    // Searches from the window, so every widget in the same window finds the same notice.
    return over->window()->findChild<VLAccountHUD *>(QLatin1String(kHudName), Qt::FindDirectChildrenOnly);
}

void VLAccountHUD::show(QWidget *over, Kind kind, const QString &text)
{
    if (!over)
        return;
    VLAccountHUD *hud = current(over);
    if (!hud)
        hud = new VLAccountHUD(over->window());
    hud->present(kind, text);
}

QString VLAccountHUD::text() const
{
    return m_label->text();
}

void VLAccountHUD::present(Kind kind, const QString &text)
{
    m_kind = kind;
    m_label->setText(text);
    const bool spinner = kind == Kind::Spinner;
    m_spinner->setVisible(spinner);
    if (spinner)
        m_spinner->startAnimating();
    else
        m_spinner->stopAnimating();
    m_icon->setVisible(!spinner);
    if (!spinner) {
        const char *name = kind == Kind::Success ? "Account_Notice_Success"
            : kind == Kind::Failure              ? "Account_Notice_Failure"
                                                 : "Account_Notice_No_Network";
        m_icon->setPixmap(QPixmap::fromImage(VLAccountScreenSupport::picture(QLatin1String(name)).image()));
    }
    // Touches reach the screen beneath only through the no-network notice.
    setAttribute(Qt::WA_TransparentForMouseEvents, kind == Kind::NoNetwork);
    // Acts only on a change, which keeps one push to one restore: a spinner that replaces a
    // spinner does not push the cursor twice.
    if (spinner != m_busyCursor) {
        if (spinner)
            QApplication::setOverrideCursor(busyCursor());
        else
            QApplication::restoreOverrideCursor();
        m_busyCursor = spinner;
    }
    // A spinner may take over a notice whose timer is running; without the stop it would vanish
    // within the second. For the other kinds start() begins the full second again.
    if (spinner)
        m_hideTimer->stop();
    else
        m_hideTimer->start(1000);
    place();
    QWidget::show();
    raise();
}

void VLAccountHUD::place()
{
    if (QWidget *host = parentWidget())
        setGeometry(host->rect());
    m_label->setMaximumWidth(260);
    m_panel->adjustSize();
    // At least 140 x 110, larger if the text needs it. In a 540 x 620 window the smallest panel is
    // placed at (200, 255).
    const QSize size = m_panel->sizeHint().expandedTo(QSize(140, 110));
    m_panel->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

bool VLAccountHUD::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches: the event is passed on, so the host still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}
