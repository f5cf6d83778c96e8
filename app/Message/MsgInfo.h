#pragma once

#include <QPixmap>
#include <QString>

// One message of the message bar: an icon, a one-line text and the address "view" opens.
struct MsgInfo {
    QPixmap icon;
    QString text;
    QString url;
    bool hasRead = false;
};
