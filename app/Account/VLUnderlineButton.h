#pragma once

#include <QAbstractButton>

// The link-style button of the account forms: a blue title with a 1-point line under it, light
// grey behind while pressed, rounded corners of radius 3; disabled, plain grey text without the
// line or the hand pointer. GUI thread.
class VLUnderlineButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit VLUnderlineButton(const QString &title = QString(), QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // Where the title is drawn, right-aligned in the button.
    QRect titleRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
};
