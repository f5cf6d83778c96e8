#pragma once

class QLineEdit;

// What assistive technology is told beyond what each widget says of itself.
//
// - The application offers only its windows on screen as its windows: the web engine keeps
//   hidden windows of its own ("Offscreen", one for each view), and a hidden window is none a
//   person can go to.
// - The browser's window (VLWindow) is a window, named by its title: Qt tells a plain top-level
//   widget as a filler.
// - A text field's clear button says what it does, in the interface's language: Qt's has no name.
//
// GUI thread.
class VLAccessibility {
public:
    // Installs the first two, once. Call it before the application object is made: assistive
    // technology may ask for the application as soon as it exists.
    static void install();
    // Shows the field's clear button (while it holds text), named.
    static void addClearButton(QLineEdit *field);
};
