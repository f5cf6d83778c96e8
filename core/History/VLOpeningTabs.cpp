/*
 * Saves the open tabs as a property list and, at the next start, turns what was saved back into a
 * list of tabs to open. write() and read() share the path and the two dictionary keys, so that
 * what one stores the other finds. read() reports the file's entries without judging their
 * addresses; restorePlan() touches no file, takes such entries and decides which of them to open.
 */
#include "core/History/VLOpeningTabs.h"

#include "core/Settings/VLPreferences.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLFileSaveNotice.h"
#include "platform/VLPropertyList.h"
#include "platform/VLStringFormat.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QVariantList>
#include <QVariantMap>

namespace {

const QString kUrlKey = QStringLiteral("url");
const QString kSelectedKey = QStringLiteral("selected");

QString freeAsideName(const QString &path)
{
    const QString base = path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    // The stamp counts whole seconds, so a second file set aside within the same second finds its
    // name taken and gets "-1", then "-2"; each try starts again from base, so the numbers don't
    // pile up.
    for (int n = 1; QFileInfo::exists(name); ++n)
        name = base + QStringLiteral("-%1").arg(n);
    return name;
}

} // namespace

QString VLOpeningTabs::filePath()
{
    return AppUtils::VLFilesPath() + QStringLiteral("/OpeningTabs.xml");
}

bool VLOpeningTabs::write(const QList<Entry> &entries)
{
    QVariantList array;
    for (const Entry &entry : entries) {
        if (VLIsBlank(entry.url))
            continue;
        array.append(QVariantMap { { kUrlKey, entry.url }, { kSelectedKey, entry.selected } });
    }
    const QString path = filePath();
    // Synced off the main thread; a write the disk refuses is told to the person.
    if (!VLPropertyList::writeInBackground(
            array, path, VLFileSaveNotice::onFailure(VLFileSaveNotice::What::OpenTabs))) {
        qWarning().noquote() << "Open tabs: could not write" << path;
        return false;
    }
    return true;
}

VLOpeningTabs::ReadResult VLOpeningTabs::read()
{
    ReadResult result;
    const QString path = filePath();
    if (!VLPropertyList::exists(path))
        return result;
    const QVariant value = VLPropertyList::read(path);
    if (value.typeId() != QMetaType::QVariantList) {
        result.status = ReadStatus::Damaged;
        const QString aside = freeAsideName(path);
        // When the rename fails the status is still Damaged, but movedAsidePath stays empty, which
        // is how a caller tells the two outcomes apart.
        if (QFile::rename(path, aside)) {
            result.movedAsidePath = aside;
            qWarning().noquote() << "Open tabs: unreadable" << path << "kept as" << aside;
        } else {
            qWarning().noquote() << "Open tabs: unreadable" << path << "and it could not be moved aside";
        }
        return result;
    }
    result.status = ReadStatus::Read;
    for (const QVariant &item : value.toList()) {
        const QVariantMap entry = item.toMap();
        const QVariant url = entry.value(kUrlKey);
        // An entry whose url is not text keeps its place here; restorePlan() drops it later as
        // blank.
        result.entries.append({ url.typeId() == QMetaType::QString ? url.toString() : QString(),
            entry.value(kSelectedKey).toBool() });
    }
    return result;
}

QList<VLOpeningTabs::Entry> VLOpeningTabs::restorePlan(
    const QList<Entry> &saved, bool showLastPage, const QString &homePage)
{
    QList<Entry> plan;
    if (showLastPage) {
        for (const Entry &entry : saved) {
            if (!VLIsBlank(entry.url))
                plan.append(entry);
        }
    } else if (saved.size() > 1) {
        plan.append({ QStringLiteral("vl://home#0"), true });
    }
    // For example, one saved tab with showLastPage false leaves the plan empty up to here.
    if (plan.isEmpty())
        plan.append({ VLIsBlank(homePage) ? VLPreferredHomePage : homePage, true });
    return plan;
}
