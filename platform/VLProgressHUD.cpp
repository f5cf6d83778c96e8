/*
 * Draws a dark rounded panel over its parent and runs its show and hide cycle. Changes to the
 * label, the custom view or the parent's size go through place(), which refits and recentres the
 * panel. show() and hide() raise m_hideGeneration, and a fading or delayed hide takes effect only
 * if the number it captured is still current. Both ways of hiding end in finishHiding().
 */
#include "platform/VLProgressHUD.h"

#include "platform/VLAnimation.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr double kFadeSeconds = 0.2;

} // namespace

VLProgressHUD::VLProgressHUD(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(8);
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    layout->addWidget(m_label);
    QWidget::hide();
    // The parent's resize events reach this child only through an event filter.
    if (parent)
        parent->installEventFilter(this);
}

QString VLProgressHUD::labelText() const
{
    return m_label->text();
}

void VLProgressHUD::setLabelText(const QString &text)
{
    m_label->setText(text);
    place();
}

void VLProgressHUD::setCustomView(QWidget *view)
{
    // Deleting the former view also takes it out of the layout, so a null view leaves just the
    // label.
    delete m_customView;
    m_customView = view;
    if (view)
        static_cast<QVBoxLayout *>(layout())->insertWidget(0, view, 0, Qt::AlignHCenter);
    place();
}

void VLProgressHUD::show(bool animated)
{
    ++m_hideGeneration; // a pending delayed hide no longer applies
    place();
    raise();
    QWidget::show();
    if (animated) {
        // The zero-length step puts the opacity at 0 first, so that the fade starts from
        // transparent.
        VLAnimation::animateOpacity(this, 0, 0);
        VLAnimation::animateOpacity(this, 1, kFadeSeconds);
    } else {
        // An earlier fade-out may have left the opacity at 0.
        VLAnimation::animateOpacity(this, 1, 0);
    }
}

void VLProgressHUD::hide(bool animated)
{
    if (!isVisible())
        return;
    const int generation = ++m_hideGeneration;
    if (!animated) {
        finishHiding();
        return;
    }
    QPointer<VLProgressHUD> self(this);
    // A show() during the fade raises the counter, and this completion then leaves the panel up.
    VLAnimation::animateOpacity(this, 0, kFadeSeconds, [self, generation](bool) {
        if (self && self->m_hideGeneration == generation)
            self->finishHiding();
    });
}

void VLProgressHUD::hideAfterDelay(bool animated, double seconds)
{
    // The counter is read but not raised here: of two waiting delays, the first to hide the panel
    // voids the other.
    const int generation = m_hideGeneration;
    QTimer::singleShot(int(seconds * 1000), this, [this, animated, generation] {
        if (m_hideGeneration == generation)
            hide(animated);
    });
}

void VLProgressHUD::finishHiding()
{
    QWidget::hide();
    if (hudWasHidden)
        hudWasHidden(this);
}

void VLProgressHUD::place()
{
    adjustSize();
    // A panel 120 wide in a parent 400 wide goes to x = 140.
    if (QWidget *p = parentWidget())
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
}

void VLProgressHUD::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, QColor(0, 0, 0, 204));
}

bool VLProgressHUD::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}
