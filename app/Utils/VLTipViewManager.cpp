#include "app/Utils/VLTipViewManager.h"

#include <QLabel>
#include <QTimer>

QWidget *VLTipViewManager::createTipTimerViewWithStringsOnlyAlternativeGestureAtPointInView(
    const QString &text, const QPoint &point, QWidget *view)
{
    if (m_tipTimerView || !view)
        return nullptr;
    auto *tip = new QLabel(text, view);
    tip->setObjectName(QStringLiteral("VLTipTimerView"));
    tip->setStyleSheet(QStringLiteral(
        "QLabel { background: rgba(0, 0, 0, 190); color: white; border-radius: 6px; padding: 8px 14px; }"));
    tip->adjustSize();
    tip->move(point - QPoint(tip->width() / 2, tip->height() / 2));
    tip->show();
    tip->raise();
    QTimer::singleShot(timedTipMs, tip, &QObject::deleteLater);
    m_tipTimerView = tip;
    return tip;
}
