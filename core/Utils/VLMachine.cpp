/*
 * Reports the machine's hardware identifier and model, and turns such a pair into a display name.
 * machineModel feeds deviceModel and machine into machineModelFor, which depends only on its two
 * arguments and a fixed table. The system is asked afresh on each call.
 */
#include "core/Utils/VLMachine.h"

#include <QFile>
#include <QHash>

#include <sys/utsname.h>

namespace {

QString readFirstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // readLine() keeps the line feed, which trimmed() removes along with any padding.
    return QString::fromUtf8(file.readLine()).trimmed();
}

} // namespace

namespace VLMachine {

QString machine()
{
    struct utsname info;
    if (uname(&info) != 0)
        return QString();
    return QString::fromUtf8(info.machine);
}

QString deviceModel()
{
    const QString vendor = readFirstLine(QStringLiteral("/sys/class/dmi/id/sys_vendor"));
    const QString product = readFirstLine(QStringLiteral("/sys/class/dmi/id/product_name"));
    // Either file may be missing or empty. Trimming then removes the joining blank, so a product
    // alone stands without a leading space, and two empty texts leave an empty model for the
    // fallback below.
    const QString model = (vendor + QLatin1Char(' ') + product).trimmed();
    return model.isEmpty() ? QStringLiteral("Linux") : model;
}

QString machineModel()
{
    return machineModelFor(deviceModel(), machine());
}

QString machineModelFor(const QString &model, const QString &identifier)
{
    // Keyed by model, then by identifier; built once, on the first call.
    static const QHash<QString, QHash<QString, QString>> table = {
        { QStringLiteral("iPad"),
            { { QStringLiteral("iPad1,1"), QStringLiteral("iPad") },
                { QStringLiteral("iPad2,1"), QStringLiteral("iPad 2 (WiFi)") },
                { QStringLiteral("iPad2,2"), QStringLiteral("iPad 2 3G (GSM)") },
                { QStringLiteral("iPad2,3"), QStringLiteral("iPad 2 3G (CDMA)") },
                { QStringLiteral("iPad3,1"), QStringLiteral("iPad 3 (WiFi)") },
                { QStringLiteral("iPad3,2"), QStringLiteral("iPad 3 4G (LTE)") },
                { QStringLiteral("iPad3,3"), QStringLiteral("iPad 3 4G (CDMA)") } } },
        { QStringLiteral("iPhone"),
            { { QStringLiteral("iPhone1,1"), QStringLiteral("iPhone 1G") },
                { QStringLiteral("iPhone1,2"), QStringLiteral("iPhone 3G") },
                { QStringLiteral("iPhone2,1"), QStringLiteral("iPhone 3GS") },
                { QStringLiteral("iPhone3,1"), QStringLiteral("iPhone 4") },
                { QStringLiteral("iPhone3,3"), QStringLiteral("iPhone 4 (vz)") },
                { QStringLiteral("iPhone4,1"), QStringLiteral("iPhone 4S") } } },
        { QStringLiteral("iPod touch"),
            { { QStringLiteral("iPod1,1"), QStringLiteral("iPod Touch 1G") },
                { QStringLiteral("iPod2,1"), QStringLiteral("iPod Touch 2G") },
                { QStringLiteral("iPod3,1"), QStringLiteral("iPod Touch 3G") },
                { QStringLiteral("iPod4,1"), QStringLiteral("iPod Touch 4G") } } },
    };
    const auto row = table.constFind(model);
    if (row == table.constEnd()) {
        // A model without a row normally gives the identifier, such as "aarch64". For these two
        // processor names the model is returned instead: "Linux" with "x86_64" gives "Linux".
        const bool simulator = identifier == QLatin1String("i386") || identifier == QLatin1String("x86_64");
        return simulator ? model : identifier;
    }
    // An identifier the row does not list comes back unchanged: "iPad" with "iPad9,9" gives
    // "iPad9,9".
    return row->value(identifier, identifier);
}

} // namespace VLMachine
