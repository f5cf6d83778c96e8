/*
 * Makes the widgets that screens put in a navigation bar: arrow buttons, a titled button and a
 * relief title label. The buttons are returned without a parent, so the caller has to place them
 * in a bar or own them. The title label belongs to the bar instead, where it is created at the
 * first use and given new text after that.
 */
#include "app/Base/VLNavigationBarUtils.h"

#include "app/Base/VL4Label.h"
#include "app/Base/VLButton.h"
#include "core/Utils/NinePatchImage.h"
#include "core/Utils/VL_Extension.h"
#include "platform/VLImage.h"
#include "platform/VLNavigationController.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

VLButton *backButton(QObject *target, std::function<void()> action, bool forward)
{
    auto *button = new VLButton;
    button->setGeometry(0, 0, 36, 36);
    button->setFixedSize(36, 36);
    VLImage arrow = VLImage::named(QStringLiteral("Topbar_Icon_Back.png"));
    // The forward arrow is the back arrow turned by half a circle; a null image is not passed on
    // to be turned.
    if (forward && !arrow.isNull())
        arrow = VLImage(VL_Extension::imageRotatedByDegrees(arrow.image(), 180));
    button->setImageForState(arrow, VLButton::Normal);
    button->setImageForState(arrow, VLButton::Highlighted);
    button->setBackgroundImageForState(
        NinePatchImage::imageWithName(QStringLiteral("NavBar_Btn_Pressed")), VLButton::Highlighted);
    // The target is the connection's context, so the action stops being called once the target is
    // destroyed. An empty function is not connected, since calling one throws
    // std::bad_function_call.
    if (action)
        QObject::connect(button, &QAbstractButton::clicked, target ? target : button, std::move(action));
    return button;
}

} // namespace

VLButton *VLNavigationBarUtils::createBackButtonWithTargetClickAction(
    QObject *target, std::function<void()> action)
{
    return backButton(target, std::move(action), false);
}

VLButton *VLNavigationBarUtils::createGoOnButtonWithTargetClickAction(
    QObject *target, std::function<void()> action)
{
    return backButton(target, std::move(action), true);
}

QWidget *VLNavigationBarUtils::getRightButtonWithTitleTargetClickAction(
    const QString &title, QObject *target, std::function<void()> action)
{
    auto *holder = new QWidget;
    holder->setGeometry(0, 6, 52, 32);
    holder->setFixedSize(52, 32);
    auto *button = new VLButton(holder);
    button->setGeometry(0, 0, 52, 32);
    button->setBackgroundImageForState(
        VLImage::named(QStringLiteral("NavBar_Button_Normal.png")), VLButton::Normal);
    button->setBackgroundImageForState(
        VLImage::named(QStringLiteral("NavBar_Button_Pressed.png")), VLButton::Highlighted);
    // The visible title is in the label over the button, so the button itself has no text that
    // assistive tools could read.
    button->setAccessibleName(title);
    if (action)
        QObject::connect(button, &QAbstractButton::clicked, target ? target : button, std::move(action));
    VL4Label *label = VL4Label::reliefLabelWithFrameAndFontSizeAndTextColor(
        QRect(1, 1, 48, 30), 16, QColor(71, 71, 71), holder);
    label->setText(title);
    label->setAttribute(Qt::WA_TransparentForMouseEvents); // the button under it takes the click
    return holder;
}

VL4Label *VLNavigationBarUtils::setNavigationBarWithTitle(QWidget *screen, const QString &title)
{
    if (!screen)
        return nullptr;
    // Set even when no bar is found, in which case the result is null.
    screen->setWindowTitle(title);
    VLNavigationController *nav = nullptr;
    for (QWidget *w = screen->parentWidget(); w && !nav; w = w->parentWidget())
        nav = qobject_cast<VLNavigationController *>(w);
    if (!nav)
        return nullptr;
    // The relief label lies over the bar's own title, which keeps the text for accessibility.
    QLabel *plain = nav->titleLabel();
    // Only direct children are searched, and a label found is reused: a second screen in the same
    // bar changes the text instead of adding another label and layout.
    VL4Label *relief = plain->findChild<VL4Label *>(QString(), Qt::FindDirectChildrenOnly);
    if (!relief) {
        relief = VL4Label::reliefLabel(plain);
        relief->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *layout = new QHBoxLayout(plain); // the relief follows the bar's title area
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(relief);
    }
    relief->setText(title);
    plain->setStyleSheet(QStringLiteral("color: transparent"));
    relief->show();
    return relief;
}
