#pragma once

#include <QWidget>

class VLActivityIndicatorView;

// A grey, half-transparent cover with a large white spinner that keeps touches from the view it
// covers while work is under way. Made with new; showInView() adds it (the view owns it) and
// dismiss() takes it away and lets it go. GUI thread.
class VLModalWaitingView : public QWidget {
    Q_OBJECT
public:
    VLModalWaitingView();

    void showInView(QWidget *view);
    void dismiss();
    VLActivityIndicatorView *waitingIndicator() const { return m_waitingIndicator; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    VLActivityIndicatorView *m_waitingIndicator = nullptr;
};
