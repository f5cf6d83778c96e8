#pragma once

#include <QObject>

class QWindow;

// A window shown over another that has the keyboard (a sheet, a dialog, a message box, a form in a
// popover) gives the keyboard back when it hides: to the window it was shown over (its transient
// parent, or the nearest shown one below that), which hands it to the widget that had it there;
// unless another window of the application took it meanwhile. A window manager does that; without
// one (a kiosk, a bare X server) the X server gives it to nobody, and typing goes nowhere until a
// click. Watches every window of the application once installed. GUI thread.
class VLKeyboardReturn : public QObject {
    Q_OBJECT
public:
    // Installs it, once; the browser's window and whatever shows a sheet, a message box or a
    // popover call it.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit VLKeyboardReturn(QObject *parent);
    void windowHides(QWindow *hidden);
};
