/*
 * Keeps a stack of page widgets under a bar that is rebuilt from the top page at each change.
 * Pushing, popping, a page's title change and newly set bar widgets all end in updateBar(), which
 * reads window titles and the bar widgets stored as properties on the page. m_pages gives the
 * order of the pages, while the stacked widget shows the current one, so both must change
 * together. Presenting as a sheet moves the whole controller into a dialog, and dismissing takes
 * it out before that dialog is deleted.
 */
#include "platform/VLNavigationController.h"

#include "platform/VLKeyboardReturn.h"
#include "platform/VLWindow.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Names of the dynamic properties in which a page carries its bar widgets. As they live on the
// page, they can be set before it is pushed onto any stack.
const char *const kRightBarWidget = "_vl_right_bar_widget_";
const char *const kLeftBarWidget = "_vl_left_bar_widget_";
constexpr int kBarHeight = 44;
const QSize kFormSheetSize(540, 620);

} // namespace

VLNavigationController::VLNavigationController(QWidget *rootPage, QWidget *parent)
    : QWidget(parent)
{
    m_bar = new QWidget(this);
    m_bar->setFixedHeight(kBarHeight);
    m_back = new QToolButton(m_bar);
    m_back->setArrowType(Qt::LeftArrow);
    m_back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_title = new QLabel(m_bar);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextFormat(Qt::PlainText); // page titles may be names a person or a page chose
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_rightSlot = new QWidget(m_bar);
    new QHBoxLayout(m_rightSlot);
    m_rightSlot->layout()->setContentsMargins(0, 0, 0, 0);

    m_leftSlot = new QWidget(m_bar);
    new QHBoxLayout(m_leftSlot);
    m_leftSlot->layout()->setContentsMargins(0, 0, 0, 0);
    // The back button and the left slot share one container, so the bar has three parts with
    // stretch 1 : 2 : 1, which keeps the title near the middle whichever of the two is shown.
    auto *leftSide = new QWidget(m_bar);
    auto *leftLayout = new QHBoxLayout(leftSide);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(m_back);
    leftLayout->addWidget(m_leftSlot);
    leftLayout->addStretch();

    auto *barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(8, 0, 8, 0);
    barLayout->addWidget(leftSide, 1, Qt::AlignLeft);
    barLayout->addWidget(m_title, 2);
    barLayout->addWidget(m_rightSlot, 1, Qt::AlignRight);

    m_stack = new QStackedWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_stack, 1);

    connect(m_back, &QToolButton::clicked, this, [this] { popViewController(); });
    // Without a root page the bar is still updated, so that the back button starts hidden.
    if (rootPage)
        pushViewController(rootPage);
    else
        updateBar();
}

// Destroyed while still presented, the stack takes its dialog along, so no empty sheet stays open.
// After dismissFormSheet() the pointer is null and there is nothing to do.
VLNavigationController::~VLNavigationController()
{
    if (m_sheet)
        m_sheet->deleteLater();
}

void VLNavigationController::pushViewController(QWidget *page)
{
    if (!page)
        return;
    page->installEventFilter(this); // a changed window title retitles the bar
    m_pages.emplace_back(page);
    // Adding the page makes it a child of the stacked widget, which is how the stack comes to own
    // it. The signal goes out last, when page and bar already agree.
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    updateBar();
    emit topViewControllerChanged(page);
}

// The root page is never popped. The returned pointer stays usable only until the event loop
// carries out the deferred deletion, so a caller must not keep it.
QWidget *VLNavigationController::popViewController()
{
    if (m_pages.size() < 2)
        return nullptr;
    QWidget *page = m_pages.back();
    m_pages.pop_back();
    // Null when the page was deleted elsewhere; its entry is still dropped, and the page below
    // comes up as usual.
    if (page) {
        page->removeEventFilter(this);
        m_stack->removeWidget(page);
        // removeWidget() takes the page out of the layout but leaves it a child of the stacked
        // widget, so it has to be hidden here.
        page->hide();
        page->deleteLater();
    }
    if (QWidget *top = topViewController())
        m_stack->setCurrentWidget(top);
    updateBar();
    emit topViewControllerChanged(topViewController());
    return page;
}

void VLNavigationController::popToRootViewController()
{
    // Each step emits topViewControllerChanged: from three pages the listeners hear it twice, the
    // middle page first and then the root.
    while (m_pages.size() > 1)
        popViewController();
}

QWidget *VLNavigationController::topViewController() const
{
    return m_pages.empty() ? nullptr : m_pages.back().data();
}

void VLNavigationController::setRightBarWidget(QWidget *page, QWidget *barWidget)
{
    setBarWidget(page, kRightBarWidget, barWidget);
}

void VLNavigationController::setLeftBarWidget(QWidget *page, QWidget *barWidget)
{
    setBarWidget(page, kLeftBarWidget, barWidget);
}

void VLNavigationController::setBarWidget(QWidget *page, const char *slot, QWidget *barWidget)
{
    if (!page)
        return;
    // A null bar widget is stored too, which clears the slot at the next update.
    page->setProperty(slot, QVariant::fromValue(barWidget));
    // A page that builds its bar widgets late (when first shown) is already on top of its
    // stack: the bar must show them now, not only at the next push or pop.
    for (QWidget *w = page->parentWidget(); w; w = w->parentWidget()) {
        // Only the nearest controller above the page is considered. If the page is not on top
        // there, the property waits until it is.
        if (auto *nav = qobject_cast<VLNavigationController *>(w)) {
            if (nav->topViewController() == page)
                nav->updateBar();
            break;
        }
    }
}

void VLNavigationController::updateBar()
{
    QWidget *top = topViewController();
    m_title->setText(top ? top->windowTitle() : QString());
    const bool canGoBack = m_pages.size() > 1;
    if (canGoBack) {
        const QWidget *below = m_pages[m_pages.size() - 2];
        const QString title = below ? below->windowTitle() : QString();
        m_back->setText(title.isEmpty() ? QStringLiteral("Back") : title);
    }
    // A page without the property yields null, and the back button keeps its place.
    QWidget *left = top ? top->property(kLeftBarWidget).value<QWidget *>() : nullptr;
    m_back->setVisible(canGoBack && !left);

    // The slots show only the top page's bar widgets; the others wait hidden in their pages.
    for (QWidget *slot : { m_leftSlot, m_rightSlot }) {
        // Direct children only: a part hidden explicitly inside a bar widget would stay hidden
        // when the widget itself is shown again.
        for (QWidget *shown : slot->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            slot->layout()->removeWidget(shown);
            shown->hide();
        }
    }
    if (left) {
        // Adding it to the layout moves the widget into the slot; show() is needed because an
        // earlier update may have hidden it explicitly.
        m_leftSlot->layout()->addWidget(left);
        left->show();
    }
    if (top) {
        if (auto *item = top->property(kRightBarWidget).value<QWidget *>()) {
            m_rightSlot->layout()->addWidget(item);
            item->show();
        }
    }
}

void VLNavigationController::presentFormSheet(QWidget *parentWindow)
{
    // A second call while the sheet exists reuses the dialog and its first parent window; only the
    // size is worked out again.
    if (!m_sheet) {
        m_sheet = new QDialog(parentWindow ? parentWindow->window() : nullptr);
        m_sheet->setWindowModality(Qt::WindowModal);
        auto *layout = new QVBoxLayout(m_sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(this);
    }
    // Within the screen's available area with room for a window manager's frame. The dialog
    // centres itself over its window when shown and keeps its frame on the screen.
    const QScreen *screen = m_sheet->screen();
    m_sheet->resize(formSheetSizeFor(screen ? screen->availableGeometry() : QRect()));
    // A change of parent hides a widget, so the stack is shown explicitly. The keyboard watcher is
    // installed before the dialog opens, and open() returns without waiting for the sheet to
    // close.
    show();
    VLKeyboardReturn::install();
    m_sheet->open();
}

QSize VLNavigationController::formSheetSizeFor(const QRect &available)
{
    if (available.isEmpty())
        return kFormSheetSize;
    // Width and height are limited separately: if 800 x 440 is left after the frame allowance, the
    // sheet is 540 x 440.
    return kFormSheetSize.boundedTo(available.size() - VLWindow::kFrameAllowance);
}

void VLNavigationController::dismissFormSheet()
{
    if (!m_sheet)
        return;
    QDialog *sheet = m_sheet;
    // Cleared before the dialog hides, so a call to dismissFormSheet() made during that returns at
    // once. The stack must leave the dialog before its deletion, which would otherwise delete the
    // stack as a child.
    m_sheet = nullptr;
    setParent(nullptr); // the stack outlives its sheet
    sheet->hide();
    sheet->deleteLater();
}

// The filter sits on each page in the stack, not just the top one, because the title of the page
// below names the back button. The event is passed on, not consumed.
bool VLNavigationController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowTitleChange && watched->isWidgetType())
        updateBar();
    return QWidget::eventFilter(watched, event);
}
