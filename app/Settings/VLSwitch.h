#pragma once

#include "platform/VLImage.h"

#include <QPointer>
#include <QWidget>

class QVariantAnimation;
class VLSwitchDelegate;

// The on/off control of the settings rows, drawn from pictures: a strip holding the "on" face,
// the knob and the "off" face slides inside a rounded window of 78 x 26 points. The strip sits at
// x 0 when on and -39 when off.
//
// A click toggles it; a horizontal drag moves the strip with the pointer (never beyond either end)
// and on release settles on the side that is more than half visible. After every click and every
// release the delegate hears of it, even when the state stayed. setOn() alone never tells the
// delegate: screens use it to show a stored value. The strip slides to a new state in 0.25 s.
// GUI thread.
class VLSwitch : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 78;
    static constexpr int kHeight = 26;
    // How far the strip travels between its two rests.
    static constexpr int kTravel = 39;

    explicit VLSwitch(const QRect &frame = QRect(0, 0, kWidth, kHeight), QWidget *parent = nullptr);
    ~VLSwitch() override;

    bool isOn() const { return m_on; }
    // Stores the state and slides the strip there; the delegate is not told.
    void setOn(bool on);
    // setOn(), then the delegate is told.
    void setOnAnimated(bool on, bool animated);

    // Not owned.
    VLSwitchDelegate *delegate() const { return m_delegate; }
    void setDelegate(VLSwitchDelegate *delegate) { m_delegate = delegate; }

    // The strip's horizontal place: 0 (on) to -kTravel (off).
    qreal stripOffset() const { return m_offset; }
    QSize sizeHint() const override { return { kWidth, kHeight }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void slideTo(qreal offset);
    void setOffset(qreal offset);

    VLImage m_onBackground;
    VLImage m_onIcon;
    VLImage m_offBackground;
    VLImage m_offIcon;
    VLImage m_knob;
    bool m_on = true;
    qreal m_offset = 0;
    VLSwitchDelegate *m_delegate = nullptr;
    QPointer<QVariantAnimation> m_slide;
    // The pointer's last place while a button is down; whether the press became a drag.
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressPoint;
    qreal m_lastX = 0;
};
