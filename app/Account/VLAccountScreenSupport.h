#pragma once

#include "platform/VLImage.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <initializer_list>
#include <utility>

class QLabel;
class QLineEdit;
class QWidget;
class VLBrowserHost;
class VLButton;
class VLNavigationController;

// What the account screens share: their pictures, the look of their buttons and fields, the
// choice of a failure text for a result dictionary, and the way back to the browser. GUI thread.
namespace VLAccountScreenSupport {

// The form column's width and the banner's height.
inline constexpr int kColumnWidth = 460;
inline constexpr int kBannerHeight = 100;
inline constexpr int kFieldHeight = 44;

// A plain picture of the resources ("<name>.png"); null when missing.
VLImage picture(const QString &name);
// A stretchable picture ("<name>.9.png"); null when missing.
VLImage ninePatch(const QString &name);

// Names and titles a form screen (title by key) and gives it the forms' background.
void prepareScreen(QWidget *screen, const QString &name, const QString &titleKey);
// Puts the back button in the screen's bar: it pops the screen off its stack.
void setPopBackButton(QWidget *screen);
// The banner across the top and the 460-wide column centred under it.
void layoutBannerAndColumn(const QWidget *screen, QWidget *banner, QWidget *column);

// A widget that only shows a picture, stretched to its size; clicks go through it.
VLButton *imageView(const VLImage &image, QWidget *parent);
// The blue (primary), white and red buttons of the forms, titled.
VLButton *blueButton(const QString &title, QWidget *parent);
VLButton *whiteButton(const QString &title, QWidget *parent);
VLButton *redButton(const QString &title, QWidget *parent);
// A frameless text field for a text background, with a placeholder.
QLineEdit *textField(const QString &placeholder, QWidget *parent);
// A grey label of the forms.
QLabel *formLabel(const QString &text, int pointSize, QWidget *parent);

// A result dictionary's parts.
bool isSuccess(const QVariantMap &result);
bool isNetworkFailure(const QVariantMap &result);
// The failure text: the network error for source 2, else the table's key for the code (codes) or
// the service word (words), else the unknown-error text. Localised.
QString failureTextForCode(
    const QVariantMap &result, std::initializer_list<std::pair<int, const char *>> codes);
QString failureTextForWord(
    const QVariantMap &result, std::initializer_list<std::pair<const char *, const char *>> words);
// The sign-in refusals by service code, shared by the sign-in and sign-up screens.
QString signInFailureText(const QVariantMap &result);

// The navigation stack the screen is in; null when none.
VLNavigationController *navigationOf(const QWidget *screen);
// The browser that presented the screen's sheet, else the application's; null when none.
VLBrowserHost *browserOf(const QWidget *screen);
// Opens the address in a new selected tab of that browser (nothing without one).
void openInNewTab(const QWidget *screen, const QString &address);
// "cn" when the preferred language is Simplified Chinese, else "com".
QString languageRegion();

} // namespace VLAccountScreenSupport
