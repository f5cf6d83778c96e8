#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

// Told of what happens to the message strip.
class VLCustomStatusBarDelegate {
public:
    virtual ~VLCustomStatusBarDelegate() = default;
    virtual void customStatusBarDismissed() = 0;
    virtual void customStatusBarTimerEnd() = 0;
    virtual void customStatusBarDidClicked() = 0;
};

// The strip that shows one short message: white bold text centred on black, a transparent button
// over all of it. There is no system status bar to lie over, so the strip lies over the top edge
// of the application's window (statusBarFrame()); without a window it is a frameless window at the
// top of the screen. It starts hidden. GUI thread.
class VLCustomStatusBar : public QWidget {
    Q_OBJECT
public:
    // How tall the strip is, in points.
    static constexpr int kHeight = 20;

    explicit VLCustomStatusBar(const QRect &frame = QRect());
    ~VLCustomStatusBar() override;

    // Not owned; the owner clears it before it goes.
    VLCustomStatusBarDelegate *delegateCustomBar() const { return m_delegate; }
    void setDelegateCustomBar(VLCustomStatusBarDelegate *delegate) { m_delegate = delegate; }

    // A null message leaves the strip as it is.
    void showWithStatusMessage(const QString &message);
    void hide();
    // One timer after which the delegate is told customStatusBarTimerEnd().
    void createTimer(float seconds);
    void handleTimer();
    void handleClick();
    // Lays the label and the button over the whole strip.
    void resizeLabelAndButton();

    // Where the strip goes: over the top edge of the application's window, as a child of it, when
    // there is one; the top of the primary screen otherwise.
    static QWidget *hostWindow();
    static QRect statusBarFrame();
    // Moves the strip to statusBarFrame(), into the host window when there is one.
    void followHostWindow();

    QLabel *statusLabel() const { return m_statusLabel; }
    QPushButton *statusButton() const { return m_statusButton; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_statusButton = nullptr;
    QTimer *m_timer = nullptr;
    VLCustomStatusBarDelegate *m_delegate = nullptr;
    QPointer<QWidget> m_host;
};
