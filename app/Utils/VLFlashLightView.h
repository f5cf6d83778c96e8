#pragma once

#include <QTimer>
#include <QWidget>

// The small round indicator on the menu button and on the tools menu's downloads cell: blue (state
// 0) or red (state 1), and, while a transfer runs, pulsing (the opacity falls to 0 and rises to 1
// again by 0.6 a second, in 15 steps a second at most). Each step repaints the indicator alone, and
// only while it is shown: on a window that holds web pages every repaint composes and flushes the
// whole window. It takes no touches. GUI thread.
class VLFlashLightView : public QWidget {
    Q_OBJECT
public:
    explicit VLFlashLightView(QWidget *parent = nullptr);

    // 0 blue, 1 red; any other value changes nothing.
    void setFlashLightState(int state);
    int flashLightState() const { return m_state; }
    // Resumes the pulse from where it stopped.
    void startBlink();
    // Pauses the pulse and shows the indicator fully opaque meanwhile.
    void stopBlink();
    bool isBlinking() const { return m_blinking; }
    // One step of the pulse (pulseStep()).
    void handleTimer();
    static float pulseStep();
    float colorAlpha() const { return m_colorAlpha; }
    // The opacity the indicator is painted with.
    float shownAlpha() const { return m_shownAlpha; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The pulse's timer runs while the indicator blinks and is shown.
    void followVisibility();

    QTimer m_timer;
    bool m_blinking = true;
    int m_state = 0;
    bool m_reverseColor = false;
    float m_colorAlpha = 1.0f;
    float m_shownAlpha = 1.0f;
};
