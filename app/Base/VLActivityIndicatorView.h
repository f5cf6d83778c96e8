#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// A spinning activity indicator: twelve spokes fading round a circle, turning while animating
// and hidden when stopped (unless told otherwise). GUI thread.
class VLActivityIndicatorView : public QWidget {
    Q_OBJECT
public:
    explicit VLActivityIndicatorView(QWidget *parent = nullptr);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer = nullptr;
    QColor m_color = QColor(128, 128, 128);
    int m_step = 0;
};
