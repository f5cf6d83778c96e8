#include "app/QuickAccess/QDHistoryView.h"

#include "app/QuickAccess/QDContentView.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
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
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this, [](QListWidgetItem *item) {
        const QString url = item->data(Qt::UserRole).toString();
        if (!url.isEmpty())
            VLNotificationCenter::defaultCenter().post(
                VLOpenQDURLNotification, {}, { { QStringLiteral("qd_url"), url } });
    });
}

void QDHistoryView::refreshHistory()
{
    m_list->clear();
    for (const QDItemInfo &record : QDDataBaseUtils::getHistory()) {
        if (!record.url().isNull()) {
            auto *row = new QListWidgetItem(record.title().isEmpty() ? record.url() : record.title(), m_list);
            row->setToolTip(record.url());
            row->setData(Qt::UserRole, record.url());
            continue;
        }
        // A section: its title and the button that clears it.
        const bool today = record.title() == QLatin1String("Today");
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
        connect(clear, &QPushButton::clicked, this, [this, today] {
            if (today)
                QDDataBaseUtils::deleteTodayHistory();
            else
                QDDataBaseUtils::deleteBeforeHistory();
            QMetaObject::invokeMethod(this, &QDHistoryView::refreshHistory, Qt::QueuedConnection);
        });
    }
}
