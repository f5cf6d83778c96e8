/*
 * Puts a line of text on a half-transparent plate over a parent view and hides it again by a
 * single-shot timer. addInfoShouldBlock() and disappear() both stop the timer first, so a timeout
 * left from an earlier text cannot cut a later one short. The banner starts hidden and appears
 * with the first text, provided a parent view is set and still alive.
 */
#include "app/Bookmark/InfoView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTimer>

namespace {

// The translucent black plate behind the text, clipped to the banner's rounded corners.
class InfoPlate : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, QColor(0, 0, 0, 128));
    }
};

} // namespace

InfoView::InfoView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    // Clicks pass through to the view below, which stays usable under the banner.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *plate = new InfoPlate(this);
    plate->setGeometry(rect());
    m_label = new QLabel(this);
    m_label->setGeometry(rect());
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(kDisplayMilliseconds);
    connect(m_timer, &QTimer::timeout, this, &InfoView::disappear);
    hide();
}

InfoView::~InfoView() = default;

void InfoView::addInfoShouldBlock(const QString &text, bool sticky)
{
    m_label->setText(text);
    m_timer->stop();
    // setParent() hides a widget, so show() has to follow it. A banner already shown skips both
    // and only changes its text.
    if (!isShown() && m_parentView) {
        setParent(m_parentView);
        show();
    }
    raise();
    if (!sticky)
        m_timer->start();
}

void InfoView::disappear()
{
    m_timer->stop();
    if (!isShown())
        return;
    hide();
}

bool InfoView::isShown() const
{
    // isHidden() reads the banner's own state, so it counts as shown even while its parent is off
    // screen.
    return parentWidget() && !isHidden();
}
