#include "app/Base/VLActivityIndicatorView.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

constexpr int kSpokes = 12;
constexpr int kStepMilliseconds = 80;

// The one clock of every indicator. With a timer each, twenty loading tabs asked for a repaint
// each at its own moment: up to twenty compositions of the whole window a step, which on a
// software renderer held the main thread, and with it the pages' loads, for seconds.
struct SpinnerClock {
    QPointer<QTimer> timer;
    std::vector<VLActivityIndicatorView *> turning;
    int step = 0;
};

SpinnerClock &spinnerClock()
{
    static SpinnerClock clock;
    return clock;
}

void startTurning(VLActivityIndicatorView *view)
{
    SpinnerClock &clock = spinnerClock();
    if (!clock.timer) {
        // The application's: it goes with the application, never after it.
        clock.timer = new QTimer(QCoreApplication::instance());
        clock.timer->setInterval(kStepMilliseconds);
        QObject::connect(clock.timer, &QTimer::timeout, [] {
            SpinnerClock &clock = spinnerClock();
            clock.step = (clock.step + 1) % kSpokes;
            for (VLActivityIndicatorView *turning : clock.turning)
                turning->update();
        });
    }
    clock.turning.push_back(view);
    if (!clock.timer->isActive())
        clock.timer->start();
}

void stopTurning(VLActivityIndicatorView *view)
{
    SpinnerClock &clock = spinnerClock();
    clock.turning.erase(std::remove(clock.turning.begin(), clock.turning.end(), view), clock.turning.end());
    if (clock.turning.empty() && clock.timer)
        clock.timer->stop();
}

} // namespace

VLActivityIndicatorView::VLActivityIndicatorView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

VLActivityIndicatorView::~VLActivityIndicatorView()
{
    if (m_animating)
        stopTurning(this);
}

void VLActivityIndicatorView::startAnimating()
{
    if (!m_animating) {
        m_animating = true;
        startTurning(this);
    }
    show();
}

void VLActivityIndicatorView::stopAnimating()
{
    if (m_animating) {
        m_animating = false;
        stopTurning(this);
    }
    hide();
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
    const int step = spinnerClock().step;
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is the darkest; the ones behind it fade out.
        const int age = (step - i + kSpokes) % kSpokes;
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
