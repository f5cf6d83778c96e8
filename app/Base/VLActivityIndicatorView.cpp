#include "app/Base/VLActivityIndicatorView.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kSpokes = 12;
constexpr int kStepMilliseconds = 80;
} // namespace

VLActivityIndicatorView::VLActivityIndicatorView(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(kStepMilliseconds);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
    hide();
}

void VLActivityIndicatorView::startAnimating()
{
    m_timer->start();
    show();
}

void VLActivityIndicatorView::stopAnimating()
{
    m_timer->stop();
    hide();
}

bool VLActivityIndicatorView::isAnimating() const
{
    return m_timer->isActive();
}

void VLActivityIndicatorView::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void VLActivityIndicatorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QPen pen;
    pen.setWidthF(std::max<qreal>(1.5, side / 12));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is the darkest; the ones behind it fade out.
        const int age = (m_step - i + kSpokes) % kSpokes;
        QColor color = m_color;
        color.setAlphaF(m_color.alphaF() * (1.0 - age / qreal(kSpokes)));
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(i * 360.0 / kSpokes);
        painter.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.42));
        painter.restore();
    }
}
