#include "app/Utils/VLCustomStatusBarManager.h"

#include <QDebug>

void VLCustomStatusBarManager::showMessage(const QString &message)
{
    if (message.isEmpty())
        return;
    qInfo().noquote() << "Status message:" << message;
}
