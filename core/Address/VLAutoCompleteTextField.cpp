/*
 * Turns edits of a line edit into a list of suggestions. An edit reaches handleTextChange(), which
 * queues the text on the worker; the subclass filters there and publishes, and the result crosses
 * to the main thread, where it refills the table and shows the popover if the field has the focus.
 * The rows and m_list are refilled together, so a row number picks the entry at the same index.
 * Staleness is tested twice: by generation on the worker, then by comparing texts on the main
 * thread.
 */
#include "core/Address/VLAutoCompleteTextField.h"

#include "platform/VLDispatch.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPopover.h"

#include <QApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QListWidget>

const QString VLStartSearchNotification = QStringLiteral("StartSearchNotification");
const QString VLStartSearchNotificationDidChanged = QStringLiteral("StartSearchNotificationDidChanged");

namespace {
constexpr int kRowHeight = 44;
}

VLAutoCompleteTextField::VLAutoCompleteTextField(QWidget *parent)
    : QLineEdit(parent)
{
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    center.addObserver(this, VLStartSearchNotification, [this](const VLNotification &) { quitSearch(); });
    center.addObserver(
        this, VLStartSearchNotificationDidChanged, [this](const VLNotification &) { handleTextChange(); });
    // textEdited comes from the user's edits only; textChanged would also fire for setText() and
    // queue a job for a suggestion just picked.
    connect(this, &QLineEdit::textEdited, this, &VLAutoCompleteTextField::handleTextChange);
}

QListWidget *VLAutoCompleteTextField::tableView() const
{
    // Made at the first suggestions: a window opens with its fields long before.
    if (!m_table) {
        auto *table = new QListWidget;
        table->setObjectName(QStringLiteral("suggestionTable"));
        table->setFocusPolicy(Qt::NoFocus);
        table->setUniformItemSizes(true);
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *field = const_cast<VLAutoCompleteTextField *>(this);
        connect(table, &QListWidget::itemClicked, field,
            [field, table](QListWidgetItem *item) { field->selectRow(table->row(item)); });
        m_table = table;
    }
    return m_table;
}

VLAutoCompleteTextField::~VLAutoCompleteTextField()
{
    // The worker's filter uses this field: it ends before anything else goes.
    m_worker.reset();
    VLNotificationCenter::defaultCenter().removeObserver(this);
    // Without a popover the table has no parent, so nothing else would delete it.
    if (!m_popover)
        delete m_table;
}

void VLAutoCompleteTextField::handleTextChange()
{
    // This field observes the notification as well; quitSearch() leaves its list open as long as
    // it has the focus.
    VLNotificationCenter::defaultCenter().post(VLStartSearchNotification);
    if (!m_worker) {
        m_worker = std::make_unique<VLFilterWorker>(
            [this](const VLFilterWorker::Job &job, const VLFilterWorker::IsStale &isStale) {
                performFiltering(job, isStale);
            });
    }
    m_worker->submit(text(), hasFocus());
}

void VLAutoCompleteTextField::publishFilterResult(
    const QString &filterString, const VLUrlDataList &list, const VLFilterWorker::IsStale &isStale)
{
    // An edit can still arrive between this test and the main queue, so
    // reloadDataWithFilterString() compares the texts again.
    if (isStale())
        return;
    VLDispatch::mainAsync([field = m_self, filterString, list] {
        if (field)
            field->reloadDataWithFilterString(filterString, list);
    });
}

void VLAutoCompleteTextField::reloadDataWithFilterString(
    const QString &filterString, const VLUrlDataList &list)
{
    // If "abc" was typed while the result for "ab" waited in the queue, the texts differ and the
    // old list is dropped.
    if (filterString != text())
        return;
    m_list = list;
    QListWidget *table = tableView();
    table->clear();
    for (const VLUrlData &entry : m_list) {
        auto *item = new QListWidgetItem(
            entry.description.isEmpty() ? entry.title : entry.title + QLatin1Char('\n') + entry.description,
            table);
        item->setSizeHint(QSize(0, kRowHeight));
        item->setToolTip(entry.description);
    }
    ensurePopover();
    if (hasFocus())
        showPopover();
    emit filterResultInstalled(filterString);
}

void VLAutoCompleteTextField::ensurePopover()
{
    if (!m_popover) {
        m_popover = new VLPopover(tableView(), this);
        m_popover->setObjectName(QStringLiteral("suggestionPopover"));
    }
}

void VLAutoCompleteTextField::showPopover()
{
    QListWidget *table = tableView();
    // Three rows make 132 pixels plus the frame; twelve would make 528 and are held to 440, the
    // rest being scrolled to. No rows means there is nothing to show, so an open list closes.
    const int height = table->count() * kRowHeight;
    if (height <= 0) {
        dismissPopover();
        return;
    }
    ensurePopover();
    m_popover->setPopoverContentSize(
        QSize(width(), std::min(height + 2 * table->frameWidth(), 10 * kRowHeight)));
    if (!m_popover->isPopoverVisible())
        m_popover->presentFromWidget(this);
}

void VLAutoCompleteTextField::dismissPopover()
{
    if (m_popover && m_popover->isPopoverVisible())
        m_popover->dismiss();
}

bool VLAutoCompleteTextField::isPopoverVisible() const
{
    return m_popover && m_popover->isPopoverVisible();
}

void VLAutoCompleteTextField::quitSearch()
{
    if (!hasFocus())
        dismissPopover();
}

void VLAutoCompleteTextField::selectRow(int row)
{
    // Row -1, which the table reports when nothing is current, picks nothing, and neither does a
    // row past the end.
    if (row < 0 || row >= m_list.size())
        return;
    didSelectEntry(m_list.at(row));
}

void VLAutoCompleteTextField::returnWithText(const QString &text)
{
    dismissPopover();
    // The text is in place before the handler is asked, so the handler can read it from the field.
    // Without a handler the focus is given up.
    setText(text);
    if (m_shouldReturn && !m_shouldReturn(this))
        return;
    clearFocus();
}

void VLAutoCompleteTextField::keyPressEvent(QKeyEvent *event)
{
    if (isPopoverVisible()) {
        const int row = m_table->currentRow();
        switch (event->key()) {
        case Qt::Key_Down:
            // A fresh list has current row -1, so the first Down selects row 0; on the last row
            // Down stays there.
            m_table->setCurrentRow(std::min(row + 1, m_table->count() - 1));
            return;
        case Qt::Key_Up:
            m_table->setCurrentRow(std::max(row - 1, 0));
            return;
        case Qt::Key_Escape:
            dismissPopover();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return picks only a row that was selected. Otherwise the list closes and the key
            // goes on to QLineEdit, which handles it as Return on the typed text.
            if (row >= 0 && m_table->currentItem() && m_table->currentItem()->isSelected()) {
                selectRow(row);
                return;
            }
            dismissPopover();
            break;
        default:
            break;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void VLAutoCompleteTextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason && m_popover
        && QApplication::activeWindow() == m_popover) {
        // Some platforms activate the list's window when it shows; the typing stays here.
        window()->activateWindow();
        return;
    }
    // The keyboard goes with the focus; so does the list, unless a row is being tapped.
    if (!m_popover || !m_popover->underMouse())
        dismissPopover();
}

void VLAutoCompleteTextField::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    if (isPopoverVisible()) {
        // Dismissed first because showPopover() only resizes a visible popover; presenting it
        // again places it at the field's new position.
        m_popover->dismiss();
        showPopover();
    }
}

void VLAutoCompleteTextField::moveEvent(QMoveEvent *event)
{
    QLineEdit::moveEvent(event);
    if (isPopoverVisible()) {
        m_popover->dismiss();
        showPopover();
    }
}

void VLAutoCompleteTextField::inputMethodEvent(QInputMethodEvent *event)
{
    // Stored before the base class runs, since that may emit textEdited and a slot may read
    // markedText().
    m_markedText = event->preeditString();
    QLineEdit::inputMethodEvent(event);
}

void VLAutoCompleteTextField::commitMarkedText(const QString &text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    // The event carries no preedit text, so this call also empties m_markedText. The reset then
    // makes the platform's input method forget its own composition.
    inputMethodEvent(&commit);
    QGuiApplication::inputMethod()->reset();
}
