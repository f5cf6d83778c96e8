#pragma once

#include "core/Download/VLDownloadTransfer.h"

#include <QString>

#include <functional>
#include <memory>

// A download made for a send-to action, and the watcher of finished downloads: a download whose
// request carries a registered identifier (the header "x-vo-request-identifier") goes back to its
// action, finished or failed, and leaves the registry; any other finished download is uploaded to
// the user's cloud folder when "vl4browser_settings.autoFileToClould" is on, a user is signed in
// and the link is unmetered (Wi-Fi). A send-to download is never uploaded. Main thread only.
class SendFileItem {
public:
    // The action's end: the download's facts and its file, or an empty path when it failed (or
    // answered other than 200).
    using SendBlock = std::function<void(const VLDownloadTransferFacts &request, const QString &filePath)>;
    // Uploads a finished download: its file and its cloud name.
    using UploadBlock = std::function<void(const QString &filePath, const QString &name)>;

    QString filePath;
    VLDownloadTransferFacts requet;
    SendBlock sendBlock;

    // Starts watching finished downloads; upload does the automatic upload (the facade's
    // sendFileAtPathNamed). A second call replaces the upload.
    static void buildSendFileItems(UploadBlock upload);
    // Stops watching (tests, the end of the facade).
    static void stopWatching();
    static void addSendFileItemAtPath(const std::shared_ptr<SendFileItem> &item, const QString &identifier);
    static std::shared_ptr<SendFileItem> sendFileItemAtPath(const QString &identifier);
    static void removeAllSendFileItems();
    // One download notice (VLDownloadedNotification).
    static void startAutoUpload(const VLDownloadTransferFacts &facts);

    // Whether the link may carry automatic uploads: Wi-Fi (VLReachability). Replaceable by tests.
    static bool isUnmeteredLink();
    static void setUnmeteredLinkTestForTesting(std::function<bool()> test);
};
