/*
 * Holds the helpers the account screens share. One group builds and styles widgets, with the three
 * coloured buttons all going through formButton. Another reads the result maps of account requests
 * and turns failures into localized text, checking for a network failure before looking at any
 * server code or word. The last finds a screen's navigation controller and browser by walking up
 * its parents, so it gives useful answers only once the screen has been placed in a navigation
 * controller.
 */
#include "app/Account/VLAccountScreenSupport.h"

#include "app/Account/VLSetNavController.h"
#include "app/Base/VLApplicationServices.h"
#include "app/Base/VLBrowserHost.h"
#include "app/Base/VLButton.h"
#include "app/Base/VLNavigationBarUtils.h"
#include "core/Account/VLAccountManager.h"
#include "core/Utils/NinePatchImage.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"

#include <QLabel>
#include <QLineEdit>

namespace VLAccountScreenSupport {

VLImage picture(const QString &name)
{
    return VLImage::named(name);
}

VLImage ninePatch(const QString &name)
{
    return NinePatchImage::imageWithName(name);
}

void prepareScreen(QWidget *screen, const QString &name, const QString &titleKey)
{
    screen->setObjectName(name);
    screen->setWindowTitle(VLLocalizedString(titleKey));
    // Without this a child widget does not paint the palette's window colour set below.
    screen->setAutoFillBackground(true);
    QPalette palette = screen->palette();
    palette.setColor(QPalette::Window, QColor(0xF4, 0xF5, 0xF7));
    screen->setPalette(palette);
}

void setPopBackButton(QWidget *screen)
{
    VLNavigationController::setLeftBarWidget(
        screen, VLNavigationBarUtils::createBackButtonWithTargetClickAction(screen, [screen] {
            // Looked up at the click and not when the button is made, because the screen may not
            // be in a navigation controller yet at that time.
            if (VLNavigationController *navigation = navigationOf(screen))
                navigation->popViewController();
        }));
}

void layoutBannerAndColumn(const QWidget *screen, QWidget *banner, QWidget *column)
{
    banner->setGeometry(0, 0, screen->width(), kBannerHeight);
    // The column is centred and takes all the height under the banner. Both come from the screen's
    // current size, so this has to be called again after a resize.
    column->setGeometry(
        (screen->width() - kColumnWidth) / 2, kBannerHeight, kColumnWidth, screen->height() - kBannerHeight);
}

// A button used as a plain picture, because it can draw a VLImage as its background. It ignores
// the mouse and cannot take the focus, so it never acts as a button.
VLButton *imageView(const VLImage &image, QWidget *parent)
{
    auto *view = new VLButton(parent);
    view->setBackgroundImageForState(image, VLButton::Normal);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setFocusPolicy(Qt::NoFocus);
    return view;
}

static VLButton *formButton(
    const QString &title, const char *normal, const char *pressed, const QColor &colour, QWidget *parent)
{
    auto *button = new VLButton(parent);
    button->setText(title);
    button->setBackgroundImageForState(ninePatch(QLatin1String(normal)), VLButton::Normal);
    // A null name means that no separate pressed picture is set, as for the white button.
    if (pressed)
        button->setBackgroundImageForState(ninePatch(QLatin1String(pressed)), VLButton::Highlighted);
    button->setTitleColorForState(colour, VLButton::Normal);
    button->setTitleColorForState(QColor(200, 200, 200), VLButton::Disabled);
    QFont font = button->font();
    font.setPixelSize(17);
    font.setBold(true);
    button->setFont(font);
    return button;
}

VLButton *blueButton(const QString &title, QWidget *parent)
{
    return formButton(title, "Btn_Blue_Normal", "Btn_Blue_Pressed", Qt::white, parent);
}

VLButton *whiteButton(const QString &title, QWidget *parent)
{
    return formButton(title, "Btn_White_Normal", nullptr, QColor(60, 60, 60), parent);
}

VLButton *redButton(const QString &title, QWidget *parent)
{
    return formButton(title, "Button_Red_Normal", "Button_Red_Pressed", Qt::white, parent);
}

QLineEdit *textField(const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    // Frame and background are removed so that whatever the screen draws behind the field shows
    // through.
    field->setFrame(false);
    field->setPlaceholderText(placeholder);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; font-size: 17px; }"));
    return field;
}

QLabel *formLabel(const QString &text, int pointSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    // The value is used as pixels, despite the parameter's name.
    font.setPixelSize(pointSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(136, 136, 136));
    label->setPalette(palette);
    return label;
}

bool isSuccess(const QVariantMap &result)
{
    // A map without "result" counts as a failure, since an invalid QVariant converts to false.
    return result.value(QStringLiteral("result")).toBool();
}

bool isNetworkFailure(const QVariantMap &result)
{
    // A missing "errorSource" converts to 0 and so is not taken for a network failure.
    return result.value(QStringLiteral("errorSource")).toInt() == 2;
}

namespace {

// The text of a failure to reach the service: none is set up, or the network failed.
QString unreachedText(const QVariantMap &result)
{
    return VLLocalizedString(result.value(QStringLiteral("serviceNotSet")).toBool()
            ? QStringLiteral("account_service_not_set")
            : QStringLiteral("network_error"));
}

} // namespace

// Takes the first entry whose code matches. With the table in signInFailureText, 102 gives the
// password text, while 105 is not listed and gives the unknown server error.
QString failureTextForCode(
    const QVariantMap &result, std::initializer_list<std::pair<int, const char *>> codes)
{
    // Comes first because a request that never reached the service has no server code worth
    // looking up.
    if (isNetworkFailure(result))
        return unreachedText(result);
    const QVariant code = result.value(QStringLiteral("errorCode"));
    bool ok = false;
    const int value = code.toInt(&ok);
    // A missing code or one that is not a number would also read as 0; the check keeps it from
    // matching an entry for 0.
    if (code.isValid() && ok) {
        for (const auto &entry : codes) {
            if (entry.first == value)
                return VLLocalizedString(QLatin1String(entry.second));
        }
    }
    return VLLocalizedString(QStringLiteral("account_unknown_server_error"));
}

QString failureTextForWord(
    const QVariantMap &result, std::initializer_list<std::pair<const char *, const char *>> words)
{
    if (isNetworkFailure(result))
        return unreachedText(result);
    const QString word = result.value(QStringLiteral("errorMessage")).toString();
    for (const auto &entry : words) {
        // The whole word must match, including upper and lower case; anything else ends in the
        // unknown server error.
        if (word == QLatin1String(entry.first))
            return VLLocalizedString(QLatin1String(entry.second));
    }
    return VLLocalizedString(QStringLiteral("account_unknown_server_error"));
}

QString signInFailureText(const QVariantMap &result)
{
    return failureTextForCode(result,
        { { 6, "account_login_server_internal_error" }, { 7, "account_login_server_protocol_error" },
            { 102, "account_login_server_password_error" },
            { 103, "account_login_server_username_not_exist_error" },
            { 104, "account_login_server_client_version_error" },
            { 107, "account_login_server_other_domain_error" },
            { 108, "account_login_server_mobile_format_error" },
            { 109, "account_login_server_mobile_not_exist_error" } });
}

VLNavigationController *navigationOf(const QWidget *screen)
{
    // Starts at the parent, so a navigation controller passed in does not find itself. The nearest
    // one wins, and a null or parentless screen gives null.
    for (QWidget *w = screen ? screen->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *navigation = qobject_cast<VLNavigationController *>(w))
            return navigation;
    }
    return nullptr;
}

VLBrowserHost *browserOf(const QWidget *screen)
{
    // The sheet's own browser is preferred, so a page acts on the window it was opened from. A
    // screen outside such a sheet, or a sheet without a browser, falls back to the current
    // browser, which may also be null.
    if (auto *sheet = qobject_cast<VLSetNavController *>(navigationOf(screen))) {
        if (sheet->browser())
            return sheet->browser();
    }
    return VLApplicationServices::currentBrowserHost();
}

void openInNewTab(const QWidget *screen, const QString &address)
{
    // With no browser to be found the address is dropped silently.
    if (VLBrowserHost *browser = browserOf(screen))
        browser->loadUrlOrSearchKeywordInNewTabSetSelected(address, true);
}

QString languageRegion()
{
    return VLAccountManager::regionForSignIn(QString());
}

} // namespace VLAccountScreenSupport
