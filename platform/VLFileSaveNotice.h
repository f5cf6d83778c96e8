#pragma once

#include "platform/VLFileWriter.h"

#include <QString>
#include <QVariantMap>

// Posted (VLNotificationCenter, on the main thread) when something the person keeps could not be
// saved, so that they are told instead of finding it gone at the next start. userInfo:
// VLFileSaveNoticeWhatKey (a What, as an int), VLFileSaveNoticeReasonKey (the system's reason) and
// VLFileSaveNoticeDiskFullKey (bool). The browser shows message() in its message strip.
extern const QString VLFileNotSavedNotification; // "vl:file_not_saved"
extern const QString VLFileSaveNoticeWhatKey; // "vl:key:file_not_saved_what"
extern const QString VLFileSaveNoticeReasonKey; // "vl:key:file_not_saved_reason"
extern const QString VLFileSaveNoticeDiskFullKey; // "vl:key:file_not_saved_disk_full"

class VLFileSaveNotice {
public:
    // What could not be saved, as the person knows it; each has its own sentence.
    enum class What { Settings, QuickAccess, OpenTabs, AccountPicture, History, SignIn, UpdateInformation };

    // An answer for VLFileWriter::write() that posts the notice when the write failed.
    static VLFileWriter::Answer onFailure(What what);
    // Posts the notice of a failed write (nothing for a written one). Main thread.
    static void post(What what, const VLFileWriter::Outcome &outcome);
    // The localised sentence of a notice's user info: "The settings could not be saved: the disk
    // is full".
    static QString message(const QVariantMap &userInfo);
};
