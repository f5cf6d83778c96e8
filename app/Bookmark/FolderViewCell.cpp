/*
 * Builds a row from an icon, a name and an accessory mark and places them by hand instead of
 * through a Qt layout. The constructor makes either the edit field or the label, and that choice
 * holds for the cell's life, so the other methods test m_field to find the widget that carries the
 * name. layoutParts() computes the geometry from the cell's size and level, and has to run again
 * whenever one of them changes.
 */
#include "app/Bookmark/FolderViewCell.h"

#include "core/Utils/NinePatchImage.h"
#include "platform/VLAccessibility.h"

#include <QLabel>
#include <QLineEdit>

FolderViewCell::FolderViewCell(bool editable, QWidget *parent)
    : QWidget(parent)
    , m_editable(editable)
{
    setMinimumHeight(44);
    m_icon = new QLabel(this);
    // The folder icon the bookmark screens already use.
    m_icon->setPixmap(QPixmap::fromImage(
        NinePatchImage::imageWithName(QStringLiteral("SideBar_Favorite_Icon_Folder")).image()));
    m_icon->setScaledContents(true);
    if (editable) {
        m_field = new QLineEdit(this);
        m_field->setObjectName(QStringLiteral("folderNameField"));
        VLAccessibility::addClearButton(m_field);
        m_field->setFrame(false);
    } else {
        m_titleLabel = new QLabel(this);
        m_titleLabel->setObjectName(QStringLiteral("folderNameLabel"));
        // Folder names are the user's text, never markup.
        m_titleLabel->setTextFormat(Qt::PlainText);
    }
    m_accessoryLabel = new QLabel(this);
    m_accessoryLabel->setTextFormat(Qt::PlainText);
    m_accessoryLabel->setAlignment(Qt::AlignCenter);
    layoutParts();
}

QString FolderViewCell::title() const
{
    return m_field ? m_field->text() : m_titleLabel->text();
}

void FolderViewCell::setTitle(const QString &title)
{
    if (m_field)
        m_field->setText(title);
    else
        m_titleLabel->setText(title);
}

void FolderViewCell::setEnable(bool enable)
{
    m_enable = enable;
    QWidget *view = m_field ? static_cast<QWidget *>(m_field) : m_titleLabel;
    view->setEnabled(enable);
    // A label draws with WindowText and a line edit with Text, so both roles are set. Without a
    // colour group the call covers the disabled group too, which is the one in use after
    // setEnabled(false).
    QPalette palette = view->palette();
    palette.setColor(QPalette::WindowText, enable ? QColor(Qt::black) : QColor(Qt::lightGray));
    palette.setColor(QPalette::Text, enable ? QColor(Qt::black) : QColor(Qt::lightGray));
    view->setPalette(palette);
}

void FolderViewCell::setIndentationLevel(int level)
{
    m_level = level;
    layoutParts();
}

void FolderViewCell::setAccessory(Accessory accessory)
{
    m_accessory = accessory;
    // Indexed by the enum's value: the order must match Accessory, and a new value needs its entry
    // here or the read runs past the array.
    static const QString marks[] = { QString(), QStringLiteral("\u2713"), QStringLiteral("\u203A") };
    m_accessoryLabel->setText(marks[accessory]);
}

void FolderViewCell::becomeFirstResponder()
{
    if (m_field)
        m_field->setFocus();
}

void FolderViewCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void FolderViewCell::layoutParts()
{
    const int accessoryWidth = 20;
    const int w = width() - accessoryWidth;
    const int h = height();
    const int l = m_level * IndentationWidth;
    m_icon->setGeometry(l + 8, (h - 16) / 2, 16, 16);
    QWidget *view = m_field ? static_cast<QWidget *>(m_field) : m_titleLabel;
    // In a cell 300 wide at level 2, w is 280 and l is 40: the icon starts at 48 and the name at
    // 72 with a width of 188. The qMax keeps a deep level in a narrow cell from giving a negative
    // width.
    view->setGeometry(l + 32, 0, qMax(0, w - (l + 32) - 20), h);
    m_accessoryLabel->setGeometry(w, 0, accessoryWidth, h);
}
