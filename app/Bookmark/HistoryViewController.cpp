/*
 * Loads either days and visits or the visits of one day into m_items and shows one text row per
 * item. List rows and m_items share their numbering, so loadItems() replaces both and deleteRow()
 * removes from both. The type held in an item decides what a click does: a visit emits its
 * address, a day pushes another controller of this same class built for that day. The pushed
 * list's openURLInNewTab is chained to this one's, so a listener on the top level hears the day
 * lists as well.
 */
#include "app/Bookmark/HistoryViewController.h"

#include "app/Base/VLBaseScreenSupport.h"
#include "app/Bookmark/VLBookmarkStoreAccess.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/History/HistoryUtils.h"
#include "core/History/VLBrowsingHistory.h"
#include "core/Library/Database/VLDatabase.h"
#include "platform/VLAlertView.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLNotificationCenter.h"

#include <QDateTime>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

HistoryViewController::HistoryViewController(std::optional<Day> day, QWidget *parent)
    : VLBaseViewController(parent)
    , m_day(std::move(day))
{
    setFixedSize(320, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("historyList"));
    connect(m_list, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { selectRow(m_list->row(item)); });
    layout->addWidget(m_list);
    if (!m_day) {
        m_clear = new QPushButton(VLLocalizedString("bookmark_clear_history_button"), this);
        m_clear->setObjectName(QStringLiteral("clearHistoryButton"));
        connect(m_clear, &QPushButton::clicked, this, &HistoryViewController::clearAllHistory);
        VLNavigationController::setRightBarWidget(this, m_clear);
    }
}

void HistoryViewController::viewWillAppear(bool animated)
{
    VLBaseViewController::viewWillAppear(animated);
    loadItems();
}

void HistoryViewController::loadItems()
{
    // Collected aside and assigned after the read. When the read fails, the list shows what had
    // been gathered by then, which may be nothing.
    QList<Item> items;
    const bool read = VLBookmarkStoreAccess::run([&](VLDatabase *db) {
        if (m_day) {
            for (const HistoryRecord &record : HistoryUtils::selectHistoryInDayDb(*m_day, db))
                items << record;
            return true;
        }
        const Day today = Day::dayFromInterval(double(QDateTime::currentSecsSinceEpoch()));
        for (const Day &day : HistoryUtils::selectDaysInDB(db)) {
            // Today's entry is replaced, in its place, by its single visits. With today and
            // yesterday in the store and three visits today, the result is three visit rows and
            // one day row.
            if (day != today) {
                items << day;
                continue;
            }
            for (const HistoryRecord &record : HistoryUtils::selectHistoryInDayDb(today, db))
                items << record;
        }
        return true;
    });
    if (!read)
        VLBookmarkStoreAccess::showStoreError(this);
    m_items = items;
    reloadRows();
}

void HistoryViewController::reloadRows()
{
    m_list->clear();
    // Title and address become two lines of one item; a day gives a single line.
    for (int row = 0; row < m_items.size(); ++row)
        m_list->addItem(rowTexts(row).join(QLatin1Char('\n')));
}

// The row must be valid, as at() does not accept one out of range.
QStringList HistoryViewController::rowTexts(int row) const
{
    const Item &item = m_items.at(row);
    if (const auto *record = std::get_if<HistoryRecord>(&item))
        return { record->title, record->url };
    return { std::get<Day>(item).title() };
}

void HistoryViewController::selectRow(int row)
{
    if (row < 0 || row >= m_items.size())
        return;
    // A copy, because a listener to the signal may cause a reload that replaces m_items while the
    // record is still in use.
    const Item item = m_items.at(row);
    if (const auto *record = std::get_if<HistoryRecord>(&item)) {
        emit openURLInNewTab(record->url);
        return;
    }
    // Looked up before the new list is made, so that no controller is created without a stack to
    // take it.
    VLNavigationController *nav = VLBaseScreenSupport::navigationControllerOf(this);
    if (!nav)
        return;
    const Day day = std::get<Day>(item);
    auto *list = new HistoryViewController(day);
    list->setWindowTitle(day.title());
    connect(list, &HistoryViewController::openURLInNewTab, this, &HistoryViewController::openURLInNewTab);
    nav->pushViewController(list);
}

void HistoryViewController::deleteRow(int row)
{
    if (row < 0 || row >= m_items.size())
        return;
    const Item item = m_items.at(row);
    bool deleted = false;
    // A visit is a single delete, while a day can stand for many visits and so goes through a
    // transaction.
    if (const auto *record = std::get_if<HistoryRecord>(&item)) {
        deleted = VLBookmarkStoreAccess::run(
            [&](VLDatabase *db) { return HistoryUtils::deleteHistoryRecordDb(*record, db); });
    } else {
        deleted = VLBookmarkStoreAccess::runInTransaction(
            [&](VLDatabase *db) { return HistoryUtils::deleteHistoryInDayDb(std::get<Day>(item), db); });
    }
    // The rows change only after the store has confirmed the delete; on failure the row stays.
    if (!deleted) {
        VLBookmarkStoreAccess::showStoreError(this);
        return;
    }
    // Both sides lose the same row, which keeps the numbering aligned without reading the store
    // again. takeItem() gives the item up to the caller, so it has to be deleted here.
    m_items.removeAt(row);
    delete m_list->takeItem(row);
}

void HistoryViewController::clearAllHistory()
{
    auto *sheet = new VLAlertView(this, QString(), VLLocalizedString("settings_clear_history_alert_message"),
        VLLocalizedString("cancel"), { VLLocalizedString("history_actionsheet_button_title_clear_history") });
    // The sheet can outlive this list; the guarded pointer turns null then and the answer is
    // dropped.
    QPointer<HistoryViewController> self(this);
    sheet->show([self](int button) {
        // Button 1 is the single action offered; other answers leave the history alone.
        if (!self || button != 1)
            return;
        if (!VLBrowsingHistory::clearHistory(VLDatabaseUtils::currentUserDatabaseQueue()))
            VLBookmarkStoreAccess::showStoreError(self);
        // Read again after a failure too, so the rows show what the store still holds.
        self->loadItems();
    });
}
