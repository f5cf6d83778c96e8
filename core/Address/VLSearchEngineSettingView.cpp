/*
 * Shows the preferred search engine as an icon button and lets the user choose another from a
 * popover list. The preferences are the source of truth: reloadEngines() copies the engines, their
 * keys and the preferred key from them, and selectRow() writes only the picked key back, leaving
 * the icon to be refreshed when the change is reported. The rows follow m_seKeys, which is how a
 * row number leads to an engine. While the list is open, the view filters the application's events
 * to decide when to close it.
 */
#include "core/Address/VLSearchEngineSettingView.h"

#include "platform/VLDispatch.h"
#include "platform/VLImage.h"
#include "platform/VLPopover.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace {

constexpr int kListWidth = 200;
constexpr int kEngineRowHeight = 40;
// Qt::UserRole holds the engine's key, so the checked flag takes the next role.
constexpr int kCheckedRole = Qt::UserRole + 1;

QIcon iconNamed(const QString &name)
{
    if (name.isEmpty())
        return QIcon();
    // A null icon stands for a missing name or picture alike, which lets iconForEngine() go on to
    // its next choice.
    const QPixmap pixmap = VLImage::named(name).pixmap();
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

// The default icon: the engine's initial in a round badge, so that a change of engine shows even
// without its picture.
QIcon initialIcon(const QString &name)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(70, 110, 180));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(1, 1, 30, 30);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(18);
    font.setBold(true);
    painter.setFont(font);
    // An engine named "example" gets an "E"; an empty name leaves the badge bare.
    painter.drawText(pixmap.rect(), Qt::AlignCenter, name.left(1).toUpper());
    return QIcon(pixmap);
}

} // namespace

VLSearchEngineSettingView::VLSearchEngineSettingView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("engineChooser"));
    VLPreferences::sharedInstance()->addPreferencesObserver(this);
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("searchEngineSettingButton"));
    m_button->setAutoRaise(true);
    m_button->setFocusPolicy(Qt::NoFocus);
    connect(m_button, &QToolButton::clicked, this, &VLSearchEngineSettingView::buttonDidClick);
    m_arrow = new QLabel(QStringLiteral("\u25be"), this);
    m_arrow->setObjectName(QStringLiteral("selectionIndicatorView"));
    m_arrow->setAlignment(Qt::AlignCenter);
    // The arrow overlaps the button's right edge; clicks on it must pass through to the button.
    m_arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    reloadEngines();
}

VLSearchEngineSettingView::~VLSearchEngineSettingView()
{
    VLPreferences::sharedInstance()->removePreferenceObserver(this);
}

QIcon VLSearchEngineSettingView::iconForEngine(const QVariantMap &engine)
{
    // Three choices in order: the engine's own picture, the shared default picture, then a drawn
    // initial. The last needs no file, so the button is never without an icon.
    QIcon icon = iconNamed(engine.value(QStringLiteral("icon")).toString());
    if (icon.isNull())
        icon = iconNamed(QStringLiteral("NavBar_Search_Engine_Default"));
    if (icon.isNull())
        icon = initialIcon(engine.value(QStringLiteral("name")).toString());
    return icon;
}

void VLSearchEngineSettingView::preferencesValueDidChangeForKey(VLPreferences *, const QString &key)
{
    // A null key does not name a single preference, so it reloads just as the search engine's own
    // key does.
    if (!key.isNull() && key != VLPrefKeySearchEngine)
        return;
    if (VLDispatch::isMainThread()) {
        reloadEngines();
        return;
    }
    QPointer<VLSearchEngineSettingView> view(this);
    VLDispatch::mainAsync([view] {
        if (view)
            view->reloadEngines();
    });
}

void VLSearchEngineSettingView::reloadEngines()
{
    VLPreferences *preferences = VLPreferences::sharedInstance();
    m_optionalSearchEngines = preferences->optionalSearchEngines();
    m_seKeys = m_optionalSearchEngines.keys(); // a QVariantMap keeps its keys in ascending order
    const QVariantMap preferred = preferences->preferredSearchEngine();
    m_preferredSEKey = preferred.value(QStringLiteral("id")).toString();
    // With fewer than two engines there is nothing to choose between, so the arrow is hidden.
    m_arrow->setVisible(m_seKeys.size() >= 2);
    m_button->setIcon(iconForEngine(preferred));
    m_button->setToolTip(preferred.value(QStringLiteral("name")).toString());
    m_button->setAccessibleName(m_button->toolTip());
    // A closed list can stay as it is, because buttonDidClick() builds and fills a new one at each
    // opening.
    if (m_table && m_popover && m_popover->isPopoverVisible())
        reloadTable();
}

void VLSearchEngineSettingView::reloadTable()
{
    m_table->clear();
    // The order of m_seKeys must be kept here: selectRow() looks the key up by row number, so a
    // row sorted or left out would pick the wrong engine.
    for (const QString &key : std::as_const(m_seKeys)) {
        const QVariantMap engine = m_optionalSearchEngines.value(key).toMap();
        const bool checked = key == m_preferredSEKey;
        auto *item = new QListWidgetItem(iconForEngine(engine),
            engine.value(QStringLiteral("name")).toString()
                + (checked ? QStringLiteral("  \u2713") : QString()),
            m_table);
        item->setData(kCheckedRole, checked);
        item->setData(Qt::UserRole, key);
        // As wide as the list shows, never wider.
        item->setSizeHint(QSize(kListWidth - 2 * m_table->frameWidth(), kEngineRowHeight));
    }
}

void VLSearchEngineSettingView::buttonDidClick()
{
    // A click while the list is open only closes it, which makes the button a toggle.
    if (m_popover && m_popover->isPopoverVisible()) {
        m_popover->dismiss();
        return;
    }
    // The popover of the last opening was dismissed but still exists; it is deleted here before
    // its replacement is made.
    delete m_popover;
    m_table = new QListWidget;
    m_table->setObjectName(QStringLiteral("engineTable"));
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setFixedWidth(kListWidth);
    // The list is sized for its rows: no scroll bar takes room from the last one.
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_table, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { selectRow(m_table->row(item)); });
    m_popover = new VLPopover(m_table, this);
    m_popover->setObjectName(QStringLiteral("enginePopover"));
    // While open, the list watches the whole application for what closes it.
    connect(m_popover, &VLPopover::dismissed, this, [this] { qApp->removeEventFilter(this); });
    reloadTable();
    // Filled before it is measured, since the height comes from the row count: four engines give
    // 160 pixels plus the frame at top and bottom.
    m_popover->setPopoverContentSize(
        QSize(kListWidth, m_table->count() * kEngineRowHeight + 2 * m_table->frameWidth()));
    m_popover->presentFromWidget(this);
    // Installed after the popover is presented, so events delivered during the presenting do not
    // pass through the filter and close the list at once.
    qApp->installEventFilter(this);
}

void VLSearchEngineSettingView::dismissChooser()
{
    if (m_popover && m_popover->isPopoverVisible())
        m_popover->dismiss();
}

bool VLSearchEngineSettingView::eventFilter(QObject *watched, QEvent *event)
{
    // Events pass untouched unless the list is open. Below, only Escape is swallowed; the other
    // cases may close the list but still let the event go on to its receiver.
    if (!m_popover || !m_popover->isPopoverVisible())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Escape is the list's, not the window's shortcut (which would also close what lies below).
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // Accepting the override makes Qt deliver Escape as an ordinary key press instead of
            // firing a shortcut; the KeyPress case then closes the list.
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            dismissChooser();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin: {
        // A press outside the list and the icon closes it and goes on to where it was aimed; the
        // icon's own tap closes it as a toggle.
        auto *widget = qobject_cast<QWidget *>(watched);
        // The application filter also sees presses sent to objects that are not widgets, such as a
        // QWindow; the cast gives null for them and they are ignored. The isAncestorOf() tests
        // cover the rows in the list and the button and arrow in this view.
        if (widget && widget != m_popover && !m_popover->isAncestorOf(widget) && widget != this
            && !isAncestorOf(widget))
            dismissChooser();
        break;
    }
    case QEvent::WindowDeactivate: {
        // Another window took the keyboard (the list itself may, where the platform activates
        // every window it shows).
        const QWidget *active = QApplication::activeWindow();
        // Deactivation of an unrelated window is ignored, and so is the keyboard passing between
        // this view's window and the popover.
        if ((watched == window() || watched == m_popover) && active != window() && active != m_popover)
            dismissChooser();
        break;
    }
    case QEvent::ApplicationStateChange:
        if (QGuiApplication::applicationState() != Qt::ApplicationActive)
            dismissChooser();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void VLSearchEngineSettingView::selectRow(int row)
{
    // The engines may have been reloaded since the list was filled, so the row is checked against
    // the current keys.
    if (row < 0 || row >= m_seKeys.size())
        return;
    if (m_table) {
        for (int i = 0; i < m_table->count(); ++i)
            m_table->item(i)->setData(kCheckedRole, false);
    }
    // Closed first: the store's answer then finds no open list to rebuild under the tap.
    if (m_popover)
        m_popover->dismiss();
    VLPreferences::sharedInstance()->setPreferenceForKey(m_seKeys.at(row), VLPrefKeySearchEngine);
}

void VLSearchEngineSettingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    // In a view 40 wide and 30 high the button is 34 wide with a 26 pixel icon, and the arrow
    // starts at x 28, y 12, over the button's last six pixels.
    m_button->setGeometry(0, 0, w - 6, h);
    m_button->setIconSize(QSize(std::min(w - 10, h - 4), std::min(w - 10, h - 4)));
    m_arrow->setGeometry(w - 12, (h - 6) / 2, 16, 6);
}
