#include "core/QuickAccess/QDUtils.h"

#include "core/Utils/AppUtils.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcQuickAccessUtils, "vl.core.quickaccess.utils")

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool staysInAddress(char c)
{
    static const QByteArray kept = QByteArrayLiteral("-._~!#$&'()*+,/:;=?@[]");
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kept.contains(c);
}

// Attempts at most this many names after now before giving up (a folder full of future names).
constexpr int kMaxNameAttempts = 1000;

} // namespace

QString QDUtils::checkStringIsURLFormat(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QString();
    QString cleaned = text;
    cleaned.remove(QLatin1Char(' '));
    const QByteArray utf8 = cleaned.trimmed().toUtf8();
    QByteArray out;
    for (int i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        const bool escape
            = c == '%' && i + 2 < utf8.size() && isHexDigit(utf8.at(i + 1)) && isHexDigit(utf8.at(i + 2));
        if (staysInAddress(c) || escape)
            out.append(c);
        else
            out.append('%').append(QByteArray(1, c).toHex().toUpper());
    }
    return QString::fromLatin1(out);
}

QString QDUtils::getIconPathAccordToTimestamp()
{
    return reserveTimestampedFile(AppUtils::configurationIconFilePath());
}

QString QDUtils::getFavIconPathAccordToTimestamp()
{
    return reserveTimestampedFile(AppUtils::favIconFilePath());
}

QString QDUtils::reserveTimestampedFile(const QString &folder)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int k = 0; k < kMaxNameAttempts; ++k) {
        const QString path = folder + QLatin1Char('/') + QString::number(now + k) + QStringLiteral(".png");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return path;
        }
        if (!file.exists()) {
            qCWarning(lcQuickAccessUtils)
                << "cannot create a picture file in" << folder << file.errorString();
            return QString();
        }
    }
    qCWarning(lcQuickAccessUtils) << "no free picture name in" << folder;
    return QString();
}
