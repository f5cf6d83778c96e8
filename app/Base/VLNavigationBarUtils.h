#pragma once

#include <QString>

#include <functional>

class QObject;
class QWidget;
class VL4Label;
class VLButton;

// The navigation-bar buttons and titles of the screens over the browser. Each result is a new
// widget without parent that the caller places in its bar (VLNavigationController's right bar
// widget, or a bar of its own). action runs on a click while target (its context) lives.
// GUI thread.
class VLNavigationBarUtils {
public:
    VLNavigationBarUtils() = delete;

    // 36 x 36: the "Topbar_Icon_Back" arrow, the "NavBar_Btn_Pressed" background when pressed.
    static VLButton *createBackButtonWithTargetClickAction(QObject *target, std::function<void()> action);
    // The back button turned half a turn: the arrow points forward.
    static VLButton *createGoOnButtonWithTargetClickAction(QObject *target, std::function<void()> action);
    // A 52 x 32 holder (meant for y 6) with a button filling it ("NavBar_Button_Normal" and
    // "NavBar_Button_Pressed") and over it a relief title at (1, 1, 48, 30), size 16, grey 71.
    static QWidget *getRightButtonWithTitleTargetClickAction(
        const QString &title, QObject *target, std::function<void()> action);
    // The screen's title becomes the title and its bar shows it as a relief label, which is
    // returned (null when the screen is in no navigation stack).
    static VL4Label *setNavigationBarWithTitle(QWidget *screen, const QString &title);
};
