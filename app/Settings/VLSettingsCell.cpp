/*
 * Draws one settings row itself and keeps its accessory in place. The setters store the look in
 * members and ask for a repaint; paintEvent() then draws the background, the split line and the
 * title, in that order, so that the later ones lie on top. The accessory is a child widget, placed
 * when it is set and again when the row changes size, and the title's width is cut to end before
 * it.
 */
#include "app/Settings/VLSettingsCell.h"

#include "app/Settings/VLSettingsStyle.h"
#include "core/Utils/NinePatchImage.h"

#include <QLabel>
#include <QPainter>

namespace {

constexpr int kTextInset = 10;
// Also the limit by which placeAccessory() tells pictures from controls: something wider than this
// gets a right margin.
constexpr int kPictureAccessorySize = 44;
const QColor kResetTextColor(28, 28, 28);

// The label has no parent yet; setAccessoryView() makes the row its owner.
QLabel *pictureView(const QString &fileName, const char *objectName)
{
    auto *view = new QLabel;
    view->setObjectName(QString::fromLatin1(objectName));
    view->setFixedSize(kPictureAccessorySize, kPictureAccessorySize);
    view->setAlignment(Qt::AlignCenter);
    view->setPixmap(VLImage::named(fileName).pixmap());
    view->setAttribute(Qt::WA_TransparentForMouseEvents); // the row takes the click
    return view;
}

} // namespace

VLSettingsCell::VLSettingsCell(const QString &title, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kRowHeight);
    // Rows take the list's width, narrower when a scroll bar takes its share.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Gives the row valid pictures from the start; VLSettingsTable::addSection() sets them again
    // once its place is known.
    setSettingBackgroundAtRow(0, 1);
}

void VLSettingsCell::setSettingBackgroundAtRow(int row, int rowCount, bool reset)
{
    m_reset = reset;
    if (reset) {
        m_backgroundName = QStringLiteral("Settings_Reset_Btn");
        m_splitLine = false;
    } else {
        // With three rows, row 0 gets the top picture, 1 the middle and 2 the bottom, and rows 0
        // and 1 a split line. A single row matches the first test, so it gets the top picture,
        // without a line.
        if (row == 0)
            m_backgroundName = QStringLiteral("Settings_Top_Cell");
        else if (row == rowCount - 1)
            m_backgroundName = QStringLiteral("Settings_Bottom_Cell");
        else
            m_backgroundName = QStringLiteral("Settings_Middle_Cell");
        m_splitLine = row < rowCount - 1;
    }
    m_normal = NinePatchImage::imageCacheWithName(m_backgroundName + QStringLiteral("_Normal"));
    m_pressed = NinePatchImage::imageCacheWithName(m_backgroundName + QStringLiteral("_Pressed"));
    if (reset) {
        setTextAlignment(Qt::AlignCenter);
        setFixedHeight(kResetRowHeight);
    }
    update();
}

void VLSettingsCell::setAccessoryView(QWidget *view)
{
    // Setting the same widget again must stop here, or the code below would delete the accessory
    // being set. Null on a row without one ends here too.
    if (m_accessory == view)
        return;
    if (m_accessory) {
        m_accessory->hide();
        // Deleted later because the change may come from one of the old accessory's own signals;
        // hiding it makes it vanish at once.
        m_accessory->deleteLater();
    }
    m_accessory = view;
    if (view) {
        // setParent() hides a widget, so show() has to follow it.
        view->setParent(this);
        view->show();
        placeAccessory();
    }
    update();
}

void VLSettingsCell::setArrowAccessory()
{
    // Cleared so that hasCheckmark() does not go on reporting a mark the arrow has replaced.
    m_checked = false;
    setAccessoryView(pictureView(QStringLiteral("Settings_Cell_Arrow.png"), "arrowAccessory"));
}

void VLSettingsCell::setCheckmarkAccessory(bool checked)
{
    m_checked = checked;
    setAccessoryView(
        checked ? pictureView(QStringLiteral("Settings_Cell_Check.png"), "checkmarkAccessory") : nullptr);
}

void VLSettingsCell::setSelectable(bool selectable)
{
    m_selectable = selectable;
    update();
}

void VLSettingsCell::setTextAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void VLSettingsCell::setTextPixelSize(int size)
{
    QFont smaller = font();
    smaller.setPixelSize(size);
    setFont(smaller);
    update();
}

QSize VLSettingsCell::sizeHint() const
{
    // 311 - 18 = 293, the panel's width less the 9 points VLSettingsTable leaves on each side of a
    // row.
    return { VLSettingsStyle::kSideBarFullWidth - 18, height() };
}

void VLSettingsCell::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeAccessory();
}

void VLSettingsCell::placeAccessory()
{
    if (!m_accessory)
        return;
    // The arrow and the check mark are pictures with their own margin; a control keeps clear of
    // the edge.
    const QSize size = m_accessory->size();
    // In a row 293 wide, a 44-point picture sits at x = 249, flush with the edge, while a control
    // 60 wide sits at 293 - 60 - 10 = 223.
    m_accessory->move(width() - size.width() - (size.width() > kPictureAccessorySize ? kTextInset : 0),
        (height() - size.height()) / 2);
}

void VLSettingsCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool pressed = m_selectable && isDown();
    // Without a pressed picture the normal one stays, so the row does not go blank while held
    // down.
    const VLImage &background = pressed && !m_pressed.isNull() ? m_pressed : m_normal;
    background.draw(&painter, rect());
    if (m_splitLine) {
        const VLImage line = NinePatchImage::imageCacheWithName(QStringLiteral("SideBar_Cell_Split_Line"));
        const qreal lineHeight = line.isNull() ? 0 : line.size().height();
        line.draw(&painter, QRectF(0, height() - lineHeight, width(), lineHeight));
    }
    QRect textArea = rect().adjusted(kTextInset, 0, -kTextInset, 0);
    // Replaces the right inset rather than adding to it: with the accessory at x = 249 the text
    // area's right side is 245.
    if (m_accessory)
        textArea.setRight(m_accessory->x() - 4);
    painter.setFont(font());
    painter.setPen(m_reset ? kResetTextColor : VLSettingsStyle::kCellTextColor);
    painter.drawText(textArea, int(m_alignment),
        painter.fontMetrics().elidedText(text(), Qt::ElideRight, textArea.width()));
}
