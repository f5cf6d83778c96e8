#include "app/QuickAccess/QDHistoryView.h"

#include "app/QuickAccess/QDContentView.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/Utils/VLShownHost.h"
#include "platform/VLAlertView.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

QDHistoryView::QDHistoryView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(76, 70, 76, 60);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setAccessibleName(VLLocalizedString(QStringLiteral("qd_history")));
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const QString url = item->data(Qt::UserRole).toString();
        if (!url.isEmpty())
            VLNotificationCenter::defaultCenter().post(
                VLOpenQDURLNotification, {}, { { QStringLiteral("qd_url"), url } });
        m_list->clearSelection();
    });
}

void QDHistoryView::refreshHistory()
{
    m_list->clear();
    for (const QDItemInfo &record : QDDataBaseUtils::getHistory()) {
        if (!record.url().trimmed().isEmpty()) {
            const QString shown = VLShownHost::addressText(record.url());
            // A page without a title was kept without one, or under its address.
            const bool untitled = record.title().isEmpty() || record.title() == record.url();
            auto *row = new QListWidgetItem(untitled ? shown : record.title(), m_list);
            row->setToolTip(shown);
            row->setData(Qt::UserRole, record.url());
            continue;
        }
        // Only the store's two markers start a section: a visit without an address (a damaged
        // row) opens nothing and must not pass for one, with a clear button of its own.
        const bool today = record.url().isNull() && record.title() == QLatin1String("Today");
        const bool before = record.url().isNull() && record.title() == QLatin1String("Before");
        if (!today && !before)
            continue;
        // A section: its title and the button that clears it.
        auto *row = new QListWidgetItem(m_list);
        row->setFlags(Qt::ItemIsEnabled);
        auto *header = new QWidget;
        auto *line = new QHBoxLayout(header);
        line->setContentsMargins(4, 2, 4, 2);
        auto *title = new QLabel(VLLocalizedString(
            today ? QStringLiteral("qd_history_today") : QStringLiteral("qd_history_before")));
        title->setStyleSheet(QStringLiteral("font-weight: bold;"));
        auto *clear = new QPushButton(VLLocalizedString(QStringLiteral("qd_history_clear")));
        clear->setObjectName(today ? QStringLiteral("clearToday") : QStringLiteral("clearBefore"));
        line->addWidget(title);
        line->addStretch();
        line->addWidget(clear);
        row->setSizeHint(header->sizeHint());
        m_list->setItemWidget(row, header);
        connect(clear, &QPushButton::clicked, this, [this, today] { clickClearButton(today); });
    }
}

void QDHistoryView::clickClearButton(bool today)
{
    if (m_alert)
        return; // one question at a time
    m_alert = new VLAlertView(this, VLLocalizedString(QStringLiteral("settings_clear_history")),
        VLLocalizedString(QStringLiteral("qa_clear_history_alert_message")),
        VLLocalizedString(QStringLiteral("cancel")), { VLLocalizedString(QStringLiteral("ok")) });
    m_alert->show([this, today](int index) {
        m_alert = nullptr; // answered: the next clear may ask again
        if (index == 0)
            return;
        if (today)
            QDDataBaseUtils::deleteTodayHistory();
        else
            QDDataBaseUtils::deleteBeforeHistory();
        // Later: the list's rows, this button's among them, are rebuilt.
        QMetaObject::invokeMethod(this, &QDHistoryView::refreshHistory, Qt::QueuedConnection);
    });
}
