/*
 * Builds one tab as a plain widget holding two buttons, a face that fills it and shows the title
 * and a close button above that, and turns clicks on them into calls on the strip. A click on the
 * face selects the tab through the strip; a click on the close button only passes the request on,
 * and the tab stays until the strip removes it. Selection, closeability and the waiting spinner
 * all change what covers the face, so each of these paths ends by recomputing the title's insets.
 * The widget is owned here, even while it sits inside the strip's scroll view.
 */
#include "app/MainPage/VLTabBarItem.h"

#include "app/Base/VLActivityIndicatorView.h"
#include "app/Base/VLButton.h"
#include "app/MainPage/VLTabBar.h"
#include "app/MainPage/VLTabBarItemAccessible.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/NinePatchImage.h"
#include "platform/VLAnimation.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"

#include <QWidget>

namespace {

constexpr int kCloseButtonSize = 36;
constexpr int kCloseButtonTop = 2;
constexpr int kCloseButtonRightMargin = 6;
// Spans x 20 to 50, which is why the title's left inset becomes 50 while the spinner shows.
const QRect kWaitingViewFrame(20, 5, 30, 30);
constexpr int kTitleFontSize = 14;

// Keeps the face filling the tab and the close button at its distance from the right edge,
// whatever frame the strip gives the tab.
class VLTabBarItemView : public QWidget {
public:
    using QWidget::QWidget;
    VLButton *face = nullptr;
    VLButton *closeButton = nullptr;

protected:
    // Both pointers are null until the constructor has filled them in. For a tab 188 wide the
    // close button lands at x = 188 - 6 - 36 = 146.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (face)
            face->setGeometry(rect());
        if (closeButton)
            closeButton->move(width() - kCloseButtonRightMargin - kCloseButtonSize, kCloseButtonTop);
    }
};

} // namespace

VLTabBarItem::VLTabBarItem(QObject *parent)
    : QObject(parent)
{
    auto *view = new VLTabBarItemView;
    m_view = view;

    m_titleView = new VLButton(view);
    m_titleView->setBackgroundImageForState(
        NinePatchImage::imageCacheWithName(QStringLiteral("TabBar_Tab_Background")), VLButton::Normal);
    m_titleView->setBackgroundImageForState(
        NinePatchImage::imageCacheWithName(QStringLiteral("TabBar_Tab_Current")), VLButton::Selected);
    m_titleView->setBackgroundImageForState(
        NinePatchImage::imageCacheWithName(QStringLiteral("TabBar_Tab_Background_Pressed")),
        VLButton::Highlighted);
    // Selected and pressed together is a state of its own, so a press on the current tab keeps the
    // look of a current tab.
    m_titleView->setBackgroundImageForState(
        NinePatchImage::imageCacheWithName(QStringLiteral("TabBar_Tab_Current_Pressed")),
        VLButton::Selected | VLButton::Highlighted);
    QFont font = m_titleView->font();
    font.setPixelSize(kTitleFontSize);
    m_titleView->setFont(font);
    m_titleView->setTitleColorForState(QColor(0, 0, 0, 178), VLButton::Normal);
    m_titleView->setTitleColorForState(QColor(72, 72, 72, 255), VLButton::Selected);
    m_titleView->setTitleEdgeInsets(VLEdgeInsets { 0, 32, 0, 32 });
    view->face = m_titleView;
    VLTabBarItemAccessible::markFace(m_titleView);

    m_closeButton = new VLButton(view);
    m_closeButton->setObjectName(QStringLiteral("closeTabButton"));
    m_closeButton->setToolTip(VLLocalizedString("browser_tooltip_close_tab"));
    m_closeButton->setAccessibleName(m_closeButton->toolTip());
    m_closeButton->setImageForState(
        VLImage::named(QStringLiteral("TabBar_Tab_CloseButton_Normal")), VLButton::Normal);
    m_closeButton->setImageForState(
        VLImage::named(QStringLiteral("TabBar_Tab_CloseButton_Pressed")), VLButton::Highlighted);
    // The x position here is the resize formula for a width of 0; resizeEvent() puts the button in
    // place once the tab gets its frame.
    m_closeButton->setGeometry(
        -kCloseButtonRightMargin - kCloseButtonSize, kCloseButtonTop, kCloseButtonSize, kCloseButtonSize);
    m_closeButton->hide();
    m_closeButton->raise();
    view->closeButton = m_closeButton;

    connect(
        m_titleView, &QAbstractButton::clicked, this, [this] { handleTouchUpInsideEventFrom(m_titleView); });
    connect(m_closeButton, &QAbstractButton::clicked, this,
        [this] { handleTouchUpInsideEventFrom(m_closeButton); });

    m_tabID = AppUtils::UUIDString();
}

// m_view turns null if a parent widget destroyed the view first, and the delete then does nothing.
// Otherwise the buttons and any spinner go with the view as its children.
VLTabBarItem::~VLTabBarItem()
{
    // The view may sit in the strip's scroll view; it goes with the tab.
    delete m_view.data();
}

QString VLTabBarItem::title() const
{
    return m_titleView ? m_titleView->text() : QString();
}

void VLTabBarItem::setTitle(const QString &title)
{
    if (m_titleView) {
        m_titleView->setText(title);
        m_titleView->setToolTip(title);
    }
}

bool VLTabBarItem::isSelected() const
{
    return m_titleView && m_titleView->isSelected();
}

void VLTabBarItem::setSelected(bool selected)
{
    if (m_titleView && m_titleView->isSelected() != selected) {
        m_titleView->setSelected(selected);
        VLTabBarItemAccessible::selectionChanged(m_titleView);
    }
    // Runs even when the selection did not change: selecting the current tab again thus re-enables
    // a close button that an earlier click had disabled.
    setCloseButtonVisible(selected && m_closeable);
}

void VLTabBarItem::setRemoveable(bool removeable)
{
    m_closeable = removeable;
    setCloseButtonVisible(removeable && isSelected());
}

void VLTabBarItem::setCloseButtonVisible(bool visible)
{
    if (m_closeButton) {
        if (visible) {
            // Undoes the disabling done by a click on the close button, for a tab that stayed
            // after all.
            m_closeButton->setEnabled(true);
            m_closeButton->show();
        } else {
            m_closeButton->hide();
        }
    }
    setTitleEdgeInsets();
}

void VLTabBarItem::startWaitingView()
{
    // Starts do not nest: a second one is ignored, and a single stopWaitingView() ends the
    // waiting.
    if (m_waitingView || !m_view)
        return;
    auto *holder = new QWidget(m_view);
    // Lets clicks on the spinner reach the face beneath, so the tab can still be selected there.
    holder->setAttribute(Qt::WA_TransparentForMouseEvents);
    holder->setGeometry(kWaitingViewFrame);
    auto *spinner = new VLActivityIndicatorView(holder);
    spinner->setGeometry(0, 0, kWaitingViewFrame.width(), kWaitingViewFrame.height());
    spinner->setColor(QColor(128, 128, 128));
    spinner->startAnimating();
    // A child added to a widget that is already visible stays hidden until it is shown explicitly.
    holder->show();
    holder->raise();
    // Must be set before the insets are computed, since they test this pointer.
    m_waitingView = holder;
    setTitleEdgeInsets();
}

void VLTabBarItem::stopWaitingView()
{
    if (!m_waitingView)
        return;
    delete m_waitingView.data();
    m_waitingView = nullptr;
    setTitleEdgeInsets();
}

void VLTabBarItem::setTitleEdgeInsets()
{
    if (!m_titleView)
        return;
    // isHidden() reflects the button's own hide() and show(); isVisible() would also be false
    // whenever the tab or the strip is not on screen.
    const bool closeShown = m_closeButton && !m_closeButton->isHidden();
    // The close button takes 36 + 6 = 42 at the right edge, so 46 leaves a gap of 4. In a tab 188
    // wide the title gets 188 - 32 - 32 = 124, or 188 - 50 - 46 = 92 with both spinner and close
    // button.
    m_titleView->setTitleEdgeInsets(
        VLEdgeInsets { 5, m_waitingView ? 50.0f : 32.0f, 0, closeShown ? 46.0f : 32.0f });
}

VLEdgeInsets VLTabBarItem::titleEdgeInsets() const
{
    return m_titleView ? m_titleView->titleEdgeInsets() : VLEdgeInsets();
}

QWidget *VLTabBarItem::waitingView() const
{
    return m_waitingView;
}

QWidget *VLTabBarItem::view() const
{
    return m_view;
}

VLButton *VLTabBarItem::titleView() const
{
    return m_titleView;
}

VLButton *VLTabBarItem::closeButton() const
{
    return m_closeButton;
}

VLTabBar *VLTabBarItem::tabbar() const
{
    return m_tabbar;
}

void VLTabBarItem::setTabbar(VLTabBar *tabbar)
{
    m_tabbar = tabbar;
}

void VLTabBarItem::setFrame(const QRectF &frame)
{
    setFrameAnimated(frame, 0);
}

void VLTabBarItem::setFrameAnimated(const QRectF &frame, double seconds)
{
    // Holds the target at once, while the widget may still be moving there. The widget's rectangle
    // is rounded outwards to whole pixels: x 10.5 with width 188 becomes x 10 with width 189.
    m_frame = frame;
    if (m_view)
        VLAnimation::animateGeometry(m_view, frame.toAlignedRect(), seconds);
}

void VLTabBarItem::handleTouchUpInsideEventFrom(QObject *sender)
{
    // Without a strip a click selects nothing, but its usage event is still recorded.
    if (sender == m_titleView) {
        if (m_tabbar)
            m_tabbar->setSelectedItem(this);
        UIUEStatisticsUtils::uiueStatisticsWith(
            { QStringLiteral("ui"), QStringLiteral("browser"), QStringLiteral("tab"), QStringLiteral("tab"),
                QStringLiteral("tab"), QStringLiteral("choose"), QVariant(), -1, false });
    } else if (sender == m_closeButton) {
        UIUEStatisticsUtils::uiueStatisticsWith(
            { QStringLiteral("ui"), QStringLiteral("browser"), QStringLiteral("tab"), QStringLiteral("tab"),
                QStringLiteral("tab"), QStringLiteral("close"), QVariant(), -1, false });
        m_closeButton->setEnabled(false); // against a second tap while the tab goes
        if (m_tabbar)
            m_tabbar->fireRemoveTabEventFrom(this);
    }
}

// Asks the strip for removal as the close button does, but leaves the button enabled and records
// no usage event here.
void VLTabBarItem::handleTouchDownRepeatEventFrom(QObject *)
{
    if (m_tabbar)
        m_tabbar->fireRemoveTabEventFrom(this);
}
