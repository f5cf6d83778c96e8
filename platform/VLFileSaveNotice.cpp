/*
 * Turns a failed write into a notification and, later, into the sentence shown for it. onFailure()
 * wraps post() as an answer for the writer; post() packs the kind, the error and the disk-full
 * flag into a map, and message() reads them back by the same keys. The sentence is therefore
 * localised when it is read, not when it is posted.
 */
#include "platform/VLFileSaveNotice.h"

#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStringFormat.h"

const QString VLFileNotSavedNotification = QStringLiteral("vl:file_not_saved");
const QString VLFileSaveNoticeWhatKey = QStringLiteral("vl:key:file_not_saved_what");
const QString VLFileSaveNoticeReasonKey = QStringLiteral("vl:key:file_not_saved_reason");
const QString VLFileSaveNoticeDiskFullKey = QStringLiteral("vl:key:file_not_saved_disk_full");

VLFileWriter::Answer VLFileSaveNotice::onFailure(What what)
{
    // Captures just the enum value, so the answer can outlive its caller.
    return [what](const VLFileWriter::Outcome &outcome) { post(what, outcome); };
}

void VLFileSaveNotice::post(What what, const VLFileWriter::Outcome &outcome)
{
    if (outcome.written)
        return;
    VLNotificationCenter::defaultCenter().post(VLFileNotSavedNotification, {},
        { { VLFileSaveNoticeWhatKey, int(what) }, { VLFileSaveNoticeReasonKey, outcome.error },
            { VLFileSaveNoticeDiskFullKey, outcome.diskFull } });
}

QString VLFileSaveNotice::message(const QVariantMap &userInfo)
{
    // Stays in use when the map lacks the kind (a missing value reads as 0, Settings) or holds a
    // number outside the enum.
    const char *sentence = "file_not_saved_settings";
    switch (What(userInfo.value(VLFileSaveNoticeWhatKey).toInt())) {
    case What::Settings:
        break;
    case What::QuickAccess:
        sentence = "file_not_saved_quick_access";
        break;
    case What::OpenTabs:
        sentence = "file_not_saved_open_tabs";
        break;
    case What::AccountPicture:
        sentence = "file_not_saved_account_picture";
        break;
    case What::History:
        sentence = "file_not_saved_history";
        break;
    case What::SignIn:
        sentence = "file_not_saved_sign_in";
        break;
    case What::UpdateInformation:
        sentence = "file_not_saved_update_information";
        break;
    }
    // A full disk takes precedence: the system's own reason is then left out.
    const QString reason = userInfo.value(VLFileSaveNoticeDiskFullKey).toBool()
        ? VLLocalizedString("file_not_saved_disk_full")
        : userInfo.value(VLFileSaveNoticeReasonKey).toString();
    return VLStringWithFormat(VLLocalizedString(sentence), { reason });
}
