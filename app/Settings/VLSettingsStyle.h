#pragma once

#include "platform/VLImage.h"

#include <QColor>
#include <QString>

#include <functional>

class QWidget;
class VLButton;

// The look the screens of the settings panel share: the dark side-panel background, the panel's
// navigation bar with its white title, the bar's small picture buttons and the grey section
// headers. GUI thread.
namespace VLSettingsStyle {

// The side panel's full width.
inline constexpr int kSideBarFullWidth = 311;
// Bar button tags: the way back and saving.
inline constexpr int kBackButtonTag = 4096;
inline constexpr int kSaveButtonTag = 4097;
// The row texts and the header texts.
inline const QColor kCellTextColor(185, 185, 185);
inline const QColor kHeaderTextColor(140, 140, 140);

// The screen's background: the "SideBar_Bg.png" pattern.
void applySideBarBackground(QWidget *screen);
// The navigation bar of the stack holding the screen (nothing when there is none): the
// "SideBar_Navigation_Bg.png" background and a white bold 18-point title.
void applySideBarNavigationBar(QWidget *screen);

// The 34 x 35 picture buttons of a pushed screen's bar: back on the left (tag kBackButtonTag,
// named "backButton"), save on the right (tag kSaveButtonTag, named "saveButton"), pressed with
// a glow, faded while disabled. A click calls clicked with the button's tag.
VLButton *addBackButton(QWidget *screen, const std::function<void(int tag)> &clicked);
VLButton *addSaveButton(QWidget *screen, const std::function<void(int tag)> &clicked);
// Takes the screen off its navigation stack (nothing when it is in none).
void popScreen(QWidget *screen);

// A section header: a clear view of the given height with a grey, left-aligned label at
// (20, labelY, 300, 30).
QWidget *sectionHeader(const QString &text, int height, int labelY, QWidget *parent = nullptr);

} // namespace VLSettingsStyle
