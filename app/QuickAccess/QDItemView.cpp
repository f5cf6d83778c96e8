/*
 * Draws one tile and turns mouse, keyboard and assistive presses into calls on its delegate. A
 * record enters through setItemViewInfo(), which settles the label first, then the names and badge
 * taken from it, then the picture. A press ends as a tap, which goes through activate() like the
 * keys and assistive technology, or becomes a drag once the long-press timer fires. A drag that
 * began is closed by one ended or cancelled call. The address in m_info decides much of the rest:
 * without one there is no drag, no badge and no picture.
 */
#include "app/QuickAccess/QDItemView.h"

#include "app/Base/VLPressableAccessible.h"
#include "app/QuickAccess/QDContentView.h"
#include "app/QuickAccess/QDWebViewSnapshot.h"
#include "app/QuickAccess/VLFavIcons.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "platform/VLAnimation.h"
#include "platform/VLFileWriter.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLScaleEffect.h"
#include "platform/VLStringFormat.h"

#include <QAccessible>
#include <QByteArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QToolButton>

#include <optional>

namespace {

constexpr int kLongPressMs = 500;
// Both the origin of the drag scaling and the point that m_home refers to, so a tile's top left
// corner is its home minus (100, 75).
constexpr QPoint kFrameCentre(100, 75); // of the 200 x 150 frame

// Assistive technology hears a tile as a button whose press does what a tap does.
QAccessibleInterface *tileInterface(const QString &className, QObject *object)
{
    auto *tile = qobject_cast<QDItemView *>(object);
    // Qt asks installed factories about a class and then its base classes; null for any other name
    // lets it go on looking.
    if (!tile || className != QLatin1String(QDItemView::staticMetaObject.className()))
        return nullptr;
    return new VLPressableAccessible(tile, QAccessible::Button, [tile] { tile->activate(); });
}

} // namespace

QDItemView::QDItemView(QWidget *parent)
    : QWidget(parent)
{
    resize(200, 172);
    // Factories serve the whole application, so the first tile built installs this one and later
    // tiles skip it.
    static const bool accessible = [] {
        QAccessible::installFactory(tileInterface);
        return true;
    }();
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::TabFocus);
    m_title = new QLabel(this);
    m_title->setGeometry(15, 150, 170, 20);
    // Titles can come from web pages; plain text keeps markup in them from being rendered.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(QStringLiteral("color: rgb(34, 34, 34); font-size: 12px;"));
    m_editLabel = new QLabel(VLLocalizedString(QStringLiteral("qd_item_edit")), this);
    m_editLabel->setGeometry(60, 46, 80, 60);
    m_editLabel->setAlignment(Qt::AlignCenter);
    m_editLabel->setStyleSheet(
        QStringLiteral("color: white; background: rgba(0, 0, 0, 180); border-radius: 6px;"));
    // The label covers the middle of the frame, so presses on it must fall through to the tile.
    m_editLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_editLabel->hide();
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kLongPressMs);
    connect(&m_longPress, &QTimer::timeout, this, &QDItemView::longPressed);
}

void QDItemView::setItemViewInfo(const QDItemInfo &info, bool fetchIcon)
{
    m_info = info;
    if (hasAddress()) {
        // A title of blanks counts as none, and the address is shown instead.
        m_title->setText(m_info.title().trimmed().isEmpty() ? m_info.url() : m_info.title());
    } else {
        m_title->clear();
        m_editLabel->hide();
    }
    // Has to follow the label change, because the names are read from m_title.
    updateNames();
    refreshIcon(fetchIcon);
}

void QDItemView::updateNames()
{
    // What assistive technology hears: the tile by its title (the empty one by what it does), the
    // badge by what it deletes; the drawn "+" and cross say nothing.
    setAccessibleName(hasAddress() ? m_title->text() : VLLocalizedString(QStringLiteral("qd_item_add_site")));
    setAccessibleDescription(hasAddress() ? m_info.url() : QString());
    // Only a tile with a site has a badge: on the empty one it would be heard, hidden as it is,
    // as deleting nothing.
    if (!hasAddress()) {
        if (m_delete) {
            m_delete->hide();
            m_delete->deleteLater(); // it may be the one being clicked
            m_delete = nullptr;
        }
        return;
    }
    if (!m_delete)
        makeDeleteButton();
    m_delete->setToolTip(
        VLStringWithFormat(VLLocalizedString(QStringLiteral("qd_item_delete_named")), { m_title->text() }));
    m_delete->setAccessibleName(m_delete->toolTip());
}

void QDItemView::makeDeleteButton()
{
    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("deleteBadge"));
    m_delete->setGeometry(0, 0, 26, 26);
    m_delete->setText(QStringLiteral("✕"));
    m_delete->setStyleSheet(QStringLiteral("QToolButton { color: white; background: rgb(200, 40, 40); "
                                           "border-radius: 13px; font-weight: bold; }"));
    // The edit mode is kept on empty tiles too, so a tile given a site during editing gets its
    // badge visible at once. Otherwise the explicit hide keeps the badge from appearing together
    // with the tile.
    m_delete->setVisible(m_editMode);
    connect(m_delete, &QToolButton::clicked, this, [this] {
        // Deleting only announces the record, after any thumbnail load is stopped. The
        // notification carries a copy of m_info, so the tile can be refilled while observers
        // handle it.
        if (m_snapShot)
            m_snapShot->stopWebViewLoading();
        VLNotificationCenter::defaultCenter().post(
            VLFinishDeleteNotification, {}, { { VLItemInfoKey, QVariant::fromValue(m_info) } });
    });
}

void QDItemView::refreshIcon(bool fetchIcon)
{
    const QString path = m_info.getPrivateIconPath();
    // A picture just taken may still be on its way to the disk.
    const std::optional<QByteArray> picture
        = hasAddress() && !path.isEmpty() ? VLFileWriter::contentOf(path) : std::nullopt;
    // Presence of the file counts, not whether it decodes: an unreadable picture leaves the tile
    // blank without starting a thumbnail.
    const bool exists = picture.has_value();
    m_picture = QPixmap();
    if (picture)
        m_picture.loadFromData(*picture);
    m_favIcon = QPixmap();
    update();
    if (hasAddress() && !exists && fetchIcon)
        getWebViewSnapshot();
}

void QDItemView::refreshFavIcon(bool fetch)
{
    const QString path = m_info.getPrivateFavIconPath();
    m_favIcon = QPixmap();
    if (const std::optional<QByteArray> icon = path.isEmpty() ? std::nullopt : VLFileWriter::contentOf(path))
        m_favIcon.loadFromData(*icon);
    if (m_favIcon.isNull()) {
        // A missing file, or one that is no picture, counts as no favicon.
        m_favIcon = VLImage::named(QStringLiteral("Icon_Default.png")).pixmap();
        // The default icon is already set here, so there is something to draw until an answer
        // comes.
        if (fetch)
            VLFavIcons::shareInstance()->updateFavIconForItemView(this);
    }
    update();
}

void QDItemView::getWebViewSnapshot()
{
    if (!m_snapShot)
        m_snapShot = new QDWebViewSnapshot(this);
    m_snapShot->getWebViewSnapshot(this);
}

// The first usable title wins: an untitled tile offered "News" and then "Sport" stays "News",
// since m_info has a title by then. Only the record in memory changes.
void QDItemView::refreshTitleLabel(const QString &title)
{
    if (!m_info.title().trimmed().isEmpty() || title.trimmed().isEmpty())
        return;
    m_info.setTitle(title);
    m_title->setText(title);
    updateNames();
}

QString QDItemView::shownTitle() const
{
    return m_title->text();
}

void QDItemView::refreshDB()
{
    QDDataBaseUtils::updatQDTableTag(m_tag, m_info.url());
}

void QDItemView::showDeleteButton(bool show)
{
    m_editMode = show;
    if (hasAddress()) {
        if (m_delete)
            m_delete->setVisible(show);
        m_editLabel->setVisible(show);
    }
}

void QDItemView::selectedLarger(bool larger)
{
    if (larger == m_isLarger)
        return;
    m_isLarger = larger;
    // The frame's colour depends on m_isLarger as well, apart from the scaling.
    update();
    if (!m_scale) {
        m_scale = new VLScaleEffect(kFrameCentre, this);
        m_scaleAnimation = new QPropertyAnimation(m_scale, "scale", this);
    }
    // No start value is set, so the animation leaves from the current scale: growth interrupted at
    // 1.06 shrinks from 1.06 without a jump.
    m_scaleAnimation->stop();
    m_scaleAnimation->setDuration(larger ? 200 : 100);
    m_scaleAnimation->setEndValue(larger ? 1.1 : 1.0);
    m_scaleAnimation->start();
}

// m_home is where the frame's centre belongs, not the corner. With home (300, 200) the corner goes
// to (200, 125); from (200, 525) that is 400 points, hence 0.2 s.
void QDItemView::goHome()
{
    const QPoint to = m_home - kFrameCentre;
    const double distance = QLineF(pos() + kFrameCentre, m_home).length();
    VLAnimation::animateGeometry(this, QRect(to, size()), distance * 0.0005);
}

void QDItemView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(1, 1, 198, 148);
    QPainterPath path;
    path.addRoundedRect(frame, 8, 8);
    // The pressed tint goes once the press has become a drag.
    painter.fillPath(path, m_pressed && !m_dragging ? QColor(225, 232, 240) : QColor(250, 250, 250));
    const bool marked = m_isLarger || hasFocus();
    painter.setPen(QPen(marked ? QColor(66, 139, 202) : QColor(200, 200, 200), marked ? 3 : 1));
    painter.drawPath(path);
    if (!hasAddress()) {
        painter.setPen(QPen(QColor(170, 170, 170), 6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(100, 50), QPointF(100, 100));
        painter.drawLine(QPointF(75, 75), QPointF(125, 75));
        return;
    }
    if (!m_picture.isNull()) {
        painter.setClipPath(path);
        painter.drawPixmap(QRect(5, 5, 190, 140), m_picture);
    }
    // Painted after the picture so that it lies on top of it.
    if (!m_favIcon.isNull())
        painter.drawPixmap(QRect(15, 119, 16, 16), m_favIcon);
}

void QDItemView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_pressGlobal = event->globalPosition().toPoint();
    // An empty tile never starts the timer, so it cannot be dragged, and even a long hold on it
    // ends as a tap.
    if (hasAddress())
        m_longPress.start();
    update();
}

void QDItemView::longPressed()
{
    if (!m_pressed)
        return;
    m_dragging = true;
    // The dragged tile must be drawn above its siblings.
    raise();
    if (m_delegate)
        m_delegate->itemViewTouchBegan(this);
}

void QDItemView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QPoint now = event->globalPosition().toPoint();
    // Global positions are used because the tile moves under the pointer, which would shift local
    // ones. m_pressGlobal then holds the last position. Movement before the timer fired is made up
    // in the first step: pressed at (500, 300) and now at (510, 302), the tile moves by (10, 2)
    // and stays under the pointer where it was grabbed.
    move(pos() + (now - m_pressGlobal));
    m_pressGlobal = now;
    if (m_delegate)
        m_delegate->itemViewTouchMoved(this);
}

void QDItemView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_longPress.stop();
    m_pressed = false;
    update();
    if (m_dragging) {
        // Cleared before the delegate is told, so hiding the tile during that call does not report
        // a cancelled drag as well.
        m_dragging = false;
        if (m_delegate)
            m_delegate->itemViewTouchEnded(this);
        return;
    }
    // Letting go outside the tile abandons the tap; the title strip below the frame still counts
    // as inside.
    if (!rect().contains(event->position().toPoint()))
        return;
    activate();
}

void QDItemView::activate()
{
    // An empty tile does nothing in edit mode. Otherwise the delegate gets the same call whether
    // the tile is to be opened or edited, and tells the cases apart itself.
    if (m_editMode && !hasAddress())
        return;
    if (!m_editMode)
        refreshIcon(true); // a tile without picture gets one while its page opens
    if (m_delegate)
        m_delegate->itemViewWillEdit(this);
}

void QDItemView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The keypad's Enter arrives with KeypadModifier set. Combinations such as Ctrl+Return go
        // on to QWidget.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            activate();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void QDItemView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void QDItemView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void QDItemView::hideEvent(QHideEvent *event)
{
    // A hidden tile may get no release, so the press ends here.
    cancelDrag();
    QWidget::hideEvent(event);
}

void QDItemView::cancelDrag()
{
    // Without this the timer could still fire after the press is gone. The delegate hears of it
    // only if a drag had begun; a plain press is dropped silently.
    m_longPress.stop();
    m_pressed = false;
    if (m_dragging) {
        m_dragging = false;
        if (m_delegate)
            m_delegate->itemViewTouchCancelled(this);
    }
}
