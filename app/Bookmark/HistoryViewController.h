#pragma once

#include "app/Base/VLBaseViewController.h"
#include "core/History/Day.h"
#include "core/History/HistoryRecord.h"

#include <QList>

#include <optional>
#include <variant>

class QListWidget;
class QPushButton;

// The popover's history list. The top level shows today's visits one by one, then one row per
// earlier day; a day row opens that day's visits. Rows delete singly; the top level also clears
// the whole history after a confirmation. Reloads each time it comes on screen. GUI thread; the
// store is the current user's database.
class HistoryViewController : public VLBaseViewController {
    Q_OBJECT
public:
    using Item = std::variant<HistoryRecord, Day>;

    // No day: the top level.
    explicit HistoryViewController(std::optional<Day> day = std::nullopt, QWidget *parent = nullptr);

    const QList<Item> &historyItems() const { return m_items; }
    // The title, then the address (a record) or nothing (a day).
    QStringList rowTexts(int row) const;
    QListWidget *listView() const { return m_list; }
    QPushButton *clearButton() const { return m_clear; } // null for a day's list

    void loadItems();
    void selectRow(int row);
    void deleteRow(int row);
    // Asks first; the destructive answer empties the history and tells the home page.
    void clearAllHistory();

    void viewWillAppear(bool animated) override;

signals:
    void openURLInNewTab(const QString &url);

private:
    void reloadRows();

    const std::optional<Day> m_day;
    QList<Item> m_items;
    QListWidget *m_list = nullptr;
    QPushButton *m_clear = nullptr;
};
