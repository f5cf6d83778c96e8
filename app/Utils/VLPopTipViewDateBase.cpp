/*
 * Turns a tip type into a dictionary key and keeps under it, in one property list, how often that
 * tip has ended. VLTipView's gesture and account factories read the number to decide whether to
 * build a tip, and its two ending methods store a new one. Reading and storing both start from
 * keyName(), so a type without a key drops out of counting altogether.
 */
#include "app/Utils/VLPopTipViewDateBase.h"

#include "core/Utils/AppUtils.h"
#include "platform/VLAppHome.h"
#include "platform/VLPropertyList.h"

#include <QVariantMap>
#include <algorithm>
#include <climits>

namespace {

constexpr int kAccountTipType = 1;
// Seen this often, a tip with a count is not shown again.
constexpr int kAccountTipSeen = 3;

} // namespace

QString VLPopTipViewDateBase::keyName(int type)
{
    // These strings are the names in the stored file: after changing one, counts kept under the
    // old name read as 0.
    switch (type) {
    case 0:
        return QStringLiteral("guideview");
    case 1:
        return QStringLiteral("poptipviewaccountview");
    case 2:
        return QStringLiteral("helptimeraddview");
    case 3:
        return QStringLiteral("helptimercloseview");
    case 4:
        return QStringLiteral("helptimernexttagview");
    case 5:
        return QStringLiteral("helptimerprevioustagview");
    default:
        return QString();
    }
}

QString VLPopTipViewDateBase::filePath()
{
    return AppUtils::VLFilesPath() + QStringLiteral("/helpviewdata.plist");
}

int VLPopTipViewDateBase::readNumber(int type)
{
    const QString key = keyName(type);
    if (key.isNull())
        return -1;
    if (!VLPropertyList::exists(filePath()))
        return 0;
    const QVariant value = VLPropertyList::read(filePath()).toMap().value(key);
    // A value that is not a number counts 0. A stored -5 is clamped to 0, so it cannot pass for
    // the -1 of a type without a key.
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    return ok ? int(std::clamp<qlonglong>(number, 0, INT_MAX)) : 0;
}

void VLPopTipViewDateBase::storeNumber(int type)
{
    const int current = readNumber(type);
    if (current < 0)
        return;
    VLAppHome::ensurePrivateFolder(AppUtils::VLFilesPath());
    // The write replaces the whole file, so the other tips' counts are read in and written back
    // with this one.
    QVariantMap counts = VLPropertyList::readKeptDictionary(filePath());
    // Adding in 64 bits keeps a count of INT_MAX from overflowing; the next read clamps it again.
    counts.insert(keyName(type), type == kAccountTipType ? kAccountTipSeen : qlonglong(current) + 1);
    // A count only spares the person a tip seen before: written off the main thread, and a
    // failure is only logged.
    VLPropertyList::writeInBackground(counts, filePath());
}
