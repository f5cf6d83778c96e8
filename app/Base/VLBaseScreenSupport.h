#pragma once

class QWidget;
class VLNavigationController;

// What the base screens do on appearing: the navigation bar of the stack holding the screen
// gets the stretchable "AddressBar_Bg" background (painted beneath the bar's own widgets).
// Nothing happens when the screen is in no navigation stack. GUI thread.
namespace VLBaseScreenSupport {

void applyNavigationBarBackground(QWidget *screen);
// The navigation stack holding the screen, or null.
VLNavigationController *navigationControllerOf(QWidget *screen);
// The navigation bar of the stack holding the screen, or null.
QWidget *navigationBarOf(QWidget *screen);

} // namespace VLBaseScreenSupport
