#pragma once

#include "app/Base/VLBrowserHost.h"

#include <QWidget>

class QLabel;
class QPushButton;

// The one-time prompt laid over the browser at a first start, inviting the user to try the
// account now ("try", b1) or not ("no", b2). Answered once: the user default "promptShow" holds
// it. Its buttons follow the rotation notice and stay inside the window. It owns the keyboard
// while it is up (VLOverlayStack): Escape answers "no", Return the default "try", Tab goes between
// the two, and none of the window's shortcuts reaches the page behind it. GUI thread.
class VL4PromptViewController : public QWidget {
    Q_OBJECT
public:
    VL4PromptViewController(VLBrowserHost *browser, QWidget *parent);
    ~VL4PromptViewController() override;

    static bool ifShowPrompt();
    static void writeShowPrompt();

    void layoutToOrientation(int orientation);
    void tryPress();
    void noPress();

    QPushButton *b1() const { return m_b1; }
    QPushButton *b2() const { return m_b2; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Hands the keyboard on (VLOverlayStack::pop) and goes.
    void leave();

    VLBrowserHostPointer m_browser;
    QLabel *m_backImage = nullptr;
    QPushButton *m_b1 = nullptr;
    QPushButton *m_b2 = nullptr;
};
