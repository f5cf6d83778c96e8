#pragma once

#include <QColor>
#include <QWidget>

// A spinning activity indicator: twelve spokes fading round a circle, turning while animating
// and hidden when stopped (unless told otherwise). Every indicator turns on one clock, in step
// with the others: each step of a window's indicators is one repaint of the window, however many
// there are (a strip of loading tabs). GUI thread.
class VLActivityIndicatorView : public QWidget {
    Q_OBJECT
public:
    explicit VLActivityIndicatorView(QWidget *parent = nullptr);
    ~VLActivityIndicatorView() override;

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color = QColor(128, 128, 128);
    bool m_animating = false;
};
