/*
 * Gives the settings screens their shared look. Backgrounds are set through the widget's palette,
 * and both bar buttons come from barButton(), differing in picture, tag, text and side. Styling
 * the bar and popping a screen first look up the navigation controller that holds the screen, so
 * they take effect only once the screen is on a stack.
 */
#include "app/Settings/VLSettingsStyle.h"

#include "app/Base/VLBaseScreenSupport.h"
#include "app/Base/VLButton.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace {

// Fills the widget with the picture repeated (a bar picture is the same along its width, so
// repeating it sideways stretches it).
void fillWithPattern(QWidget *widget, const QString &fileName)
{
    const VLImage image = VLImage::named(fileName);
    // A picture that cannot be loaded leaves the widget's palette and fill setting as they were.
    if (image.isNull())
        return;
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(image.image())));
    widget->setPalette(palette);
    // Qt paints the Window brush of a child widget only with this on; the palette alone would show
    // nothing.
    widget->setAutoFillBackground(true);
}

VLButton *barButton(QWidget *screen, const QString &imageFileName, int tag, const QString &text,
    const std::function<void(int tag)> &clicked)
{
    auto *button = new VLButton(screen);
    button->setFixedSize(34, 35);
    button->setProperty("tag", tag);
    button->setToolTip(text);
    button->setAccessibleName(text);
    const VLImage picture = VLImage::named(imageFileName);
    button->setImageForState(picture, VLButton::Normal);
    // The icon stays the same when pressed; the glow comes from the background picture set below.
    button->setImageForState(picture, VLButton::Highlighted);
    if (!picture.isNull()) {
        // A button that cannot be used shows its picture faded.
        QImage faded(picture.image().size(), QImage::Format_ARGB32_Premultiplied);
        // Keeps the faded copy the same size on screen: 40 x 40 pixels at scale 2 cover 20 x 20
        // points.
        faded.setDevicePixelRatio(picture.scale());
        // A new QImage holds uninitialised pixels, which would show through the 35% picture.
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(0.35);
        painter.drawImage(QPoint(0, 0), picture.image());
        // Ended before the image is passed on, so that it is not copied while still being painted.
        painter.end();
        button->setImageForState(VLImage(faded), VLButton::Disabled);
    }
    button->setBackgroundImageForState(
        VLImage::named(QStringLiteral("SideBar_Nav_Pressed_BG.png")), VLButton::Highlighted);
    // With the screen as context the connection ends when the screen is destroyed, so a callback
    // that captured it is not run afterwards. The callback is captured by copy because the
    // reference need not outlive this call.
    QObject::connect(button, &QAbstractButton::clicked, screen, [clicked, tag] { clicked(tag); });
    return button;
}

} // namespace

namespace VLSettingsStyle {

void applySideBarBackground(QWidget *screen)
{
    fillWithPattern(screen, QStringLiteral("SideBar_Bg.png"));
}

void applySideBarNavigationBar(QWidget *screen)
{
    VLNavigationController *nav = VLBaseScreenSupport::navigationControllerOf(screen);
    if (!nav)
        return;
    // The bar and title label are the stack's, so these changes outlast the screen until something
    // styles them again.
    fillWithPattern(nav->navigationBar(), QStringLiteral("SideBar_Navigation_Bg.png"));
    QLabel *title = nav->titleLabel();
    QFont font = title->font();
    font.setBold(true);
    font.setPixelSize(18);
    title->setFont(font);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(palette);
}

VLButton *addBackButton(QWidget *screen, const std::function<void(int tag)> &clicked)
{
    VLButton *button = barButton(screen, QStringLiteral("SideBar_Nav_Icon_Back.png"), kBackButtonTag,
        VLLocalizedString(QStringLiteral("back")), clicked);
    button->setObjectName(QStringLiteral("backButton"));
    // The button is attached to the screen, not to a controller, so this needs no lookup and works
    // in the screen's constructor.
    VLNavigationController::setLeftBarWidget(screen, button);
    return button;
}

VLButton *addSaveButton(QWidget *screen, const std::function<void(int tag)> &clicked)
{
    VLButton *button = barButton(screen, QStringLiteral("SideBar_Nav_Icon_Ok.png"), kSaveButtonTag,
        VLLocalizedString(QStringLiteral("save")), clicked);
    button->setObjectName(QStringLiteral("saveButton"));
    VLNavigationController::setRightBarWidget(screen, button);
    return button;
}

void popScreen(QWidget *screen)
{
    if (VLNavigationController *nav = VLBaseScreenSupport::navigationControllerOf(screen))
        nav->popViewController();
}

QWidget *sectionHeader(const QString &text, int height, int labelY, QWidget *parent)
{
    // With a null parent the caller must take ownership; VLSettingsTable::addSection() does so by
    // putting the header in its layout.
    auto *header = new QWidget(parent);
    header->setFixedHeight(height);
    auto *label = new QLabel(header);
    label->setObjectName(QStringLiteral("sectionHeaderLabel"));
    // Keeps text that contains tags from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // Placed by hand, without a layout: with height 40 and labelY 5 the label covers 5 to 35,
    // leaving 5 points below it.
    label->setGeometry(20, labelY, 300, 30);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kHeaderTextColor);
    label->setPalette(palette);
    return header;
}

} // namespace VLSettingsStyle
