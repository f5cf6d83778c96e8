#pragma once

#include <QWidget>

#include <functional>

// The brightness slider of the tools menu, 232 x 25: a track, its filled part and a knob whose
// left edge runs from 0 to 208. Dragging the knob reports the brightness (left edge / 208); a
// press beside the knob does nothing.
class LightProgressView : public QWidget {
    Q_OBJECT
public:
    static constexpr int knobTravel = 208;

    LightProgressView(const QPoint &point, float brightness, QWidget *parent);

    void setBrightnessChanged(std::function<void(float)> changed) { m_changed = std::move(changed); }
    QWidget *knob() const { return m_knob; }
    QWidget *stateView() const { return m_stateView; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *m_track = nullptr;
    QWidget *m_stateView = nullptr;
    QWidget *m_knob = nullptr;
    qreal m_startX = 0; // the drag's last position; 0 while no drag runs
    std::function<void(float)> m_changed;
};
