/*
 * Builds a popover holding two lists, each the root of its own navigation stack, and a pair of
 * buttons that choose which stack a stacked widget shows. A button's group id, its title key and
 * its stack's page number are the same index, so all three must be added in the same order.
 * Signals from both lists are passed on as this object's own signals. A set m_popover means a
 * panel is up: it blocks a second presentation, and dismissal clears it.
 */
#include "app/Bookmark/BookmarkHistoryPopover.h"

#include "app/Bookmark/BookmarkViewController.h"
#include "app/Bookmark/HistoryViewController.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLPopover.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

BookmarkHistoryPopover::BookmarkHistoryPopover(QObject *parent)
    : QObject(parent)
{ }

BookmarkHistoryPopover::~BookmarkHistoryPopover()
{
    delete m_popover;
}

void BookmarkHistoryPopover::presentFromWidget(QWidget *anchor)
{
    if (m_popover)
        return;
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *switchBar = new QWidget(content);
    auto *switchLayout = new QHBoxLayout(switchBar);
    m_segment = new QButtonGroup(switchBar);
    const char *keys[] = { "left_side_bar_bookmark", "left_side_bar_history" };
    for (int index = 0; index < 2; ++index) {
        auto *button = new QPushButton(VLLocalizedString(keys[index]), switchBar);
        button->setCheckable(true);
        m_segment->addButton(button, index);
        switchLayout->addWidget(button);
    }
    // idClicked answers user clicks only, so the setChecked() calls further down do not lead back
    // into changeController().
    connect(m_segment, &QButtonGroup::idClicked, this, &BookmarkHistoryPopover::changeController);
    layout->addWidget(switchBar);

    m_bookmark = new BookmarkViewController(0);
    m_bookmark->setWindowTitle(VLLocalizedString(keys[0]));
    m_history = new HistoryViewController;
    m_history->setWindowTitle(VLLocalizedString(keys[1]));
    connect(
        m_bookmark, &BookmarkViewController::openURLInNewTab, this, &BookmarkHistoryPopover::openURLInNewTab);
    connect(m_bookmark, &BookmarkViewController::accountScreenRequested, this,
        &BookmarkHistoryPopover::accountScreenRequested);
    connect(
        m_history, &HistoryViewController::openURLInNewTab, this, &BookmarkHistoryPopover::openURLInNewTab);
    // One navigation stack per list; the switch shows one of them, back at its top level.
    m_stacks = new QStackedWidget(content);
    m_stacks->addWidget(new VLNavigationController(m_bookmark));
    m_stacks->addWidget(new VLNavigationController(m_history));
    layout->addWidget(m_stacks, 1);

    m_popover = new VLPopover(content, anchor ? anchor->window() : nullptr);
    m_popover->setPopoverContentSize(QSize(320, 520));
    // The popover is still emitting here, so its deletion is deferred; clearing the pointer at
    // once lets presentFromWidget() build a new panel before that deletion has run.
    connect(m_popover, &VLPopover::dismissed, this, [this] {
        if (m_popover)
            m_popover->deleteLater();
        m_popover = nullptr;
    });
    m_segment->button(0)->setChecked(true);
    m_popover->presentFromWidget(anchor);
}

void BookmarkHistoryPopover::dismiss()
{
    if (m_popover)
        m_popover->dismiss();
}

void BookmarkHistoryPopover::changeController(int index)
{
    if (!m_stacks || index < 0 || index > 1)
        return;
    // The cast holds because presentFromWidget() puts nothing but navigation controllers into the
    // stack.
    auto *chosen = static_cast<VLNavigationController *>(m_stacks->widget(index));
    chosen->popToRootViewController();
    m_stacks->setCurrentIndex(index);
    // A click has already checked its button; a call from code has not, and this keeps the switch
    // in step with the page.
    m_segment->button(index)->setChecked(true);
}

VLNavigationController *BookmarkHistoryPopover::navigation() const
{
    return m_stacks ? static_cast<VLNavigationController *>(m_stacks->currentWidget()) : nullptr;
}
