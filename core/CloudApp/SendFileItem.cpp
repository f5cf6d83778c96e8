/*
 * Sorts download notices between two callbacks kept in one process-wide registry. Each notice runs
 * through startAutoUpload(), which looks up the request's identifier: a match ends that item
 * through its send block, and a finished download without a match may go to the upload block. An
 * item must therefore be registered before its download ends, or the file is treated as an
 * ordinary download and may be uploaded.
 */
#include "core/CloudApp/SendFileItem.h"

#include "core/Account/VLAccountManager.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Security/VLURLProtocol.h"
#include "core/Settings/VLPreferences.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLReachability.h"

#include <QFileInfo>
#include <QHash>

namespace {

struct Registry {
    QHash<QString, std::shared_ptr<SendFileItem>> items;
    SendFileItem::UploadBlock upload;
    std::function<bool()> unmetered;
    bool watching = false;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

// The notice's request identifier; header names are compared without case.
QString requestIdentifier(const VLDownloadTransferFacts &facts)
{
    const QByteArray wanted = VLURLProtocolHeaderFieldIdentifier.toLatin1();
    for (auto it = facts.requestHeaders.cbegin(); it != facts.requestHeaders.cend(); ++it) {
        if (it.key().compare(wanted, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(it.value());
    }
    return QString();
}

} // namespace

void SendFileItem::buildSendFileItems(UploadBlock upload)
{
    Registry &state = registry();
    state.upload = std::move(upload);
    // A second observer would run startAutoUpload() twice for one notice and upload the same file
    // twice, so a repeated call stops here.
    if (state.watching)
        return;
    state.watching = true;
    VLNotificationCenter::defaultCenter().addObserver(&state, VLDownloadedNotification,
        [](const VLNotification &notice) { startAutoUpload(notice.objectAs<VLDownloadTransferFacts>()); });
}

void SendFileItem::stopWatching()
{
    Registry &state = registry();
    VLNotificationCenter::defaultCenter().removeObserver(&state);
    state.watching = false;
    state.upload = {};
}

void SendFileItem::addSendFileItemAtPath(const std::shared_ptr<SendFileItem> &item, const QString &identifier)
{
    // An empty identifier is what requestIdentifier() gives for a request without the header, so
    // it must never become a key. A repeated identifier replaces the earlier item.
    if (item && !identifier.isEmpty())
        registry().items.insert(identifier, item);
}

std::shared_ptr<SendFileItem> SendFileItem::sendFileItemAtPath(const QString &identifier)
{
    return registry().items.value(identifier);
}

void SendFileItem::removeAllSendFileItems()
{
    registry().items.clear();
}

bool SendFileItem::isUnmeteredLink()
{
    const std::function<bool()> &test = registry().unmetered;
    if (test)
        return test();
    return VLReachability::isReachable() && VLReachability::isUnmetered();
}

void SendFileItem::setUnmeteredLinkTestForTesting(std::function<bool()> test)
{
    registry().unmetered = std::move(test);
}

void SendFileItem::startAutoUpload(const VLDownloadTransferFacts &facts)
{
    Registry &state = registry();
    const QString identifier = requestIdentifier(facts);
    const bool finished
        = facts.complete && !facts.destinationPath.isEmpty() && facts.responseStatusCode == 200;
    // Progress notices come with the transfer's status and no completion; a failure with none or
    // an error status.
    const bool failed
        = !finished && (facts.complete || facts.responseStatusCode == 0 || facts.responseStatusCode >= 300);
    // Progress keeps the item registered: status 200 without completion is neither finished nor
    // failed. Completion with 404, or with 200 but no destination path, counts as failed and ends
    // the item.
    if (!identifier.isEmpty() && state.items.contains(identifier)) {
        if (!finished && !failed)
            return;
        // Taken out before the block runs, so the block may register the same identifier again,
        // and a later notice cannot end this item twice. The local pointer keeps the item alive
        // during the call.
        const std::shared_ptr<SendFileItem> item = state.items.take(identifier);
        item->requet = facts;
        item->filePath = finished ? facts.destinationPath : QString();
        if (item->sendBlock)
            item->sendBlock(facts, item->filePath);
        return;
    }
    if (!finished)
        return;
    const std::optional<VLDownloadFileMsg> record
        = VLDownloadManager::sharedInstance()->getDownloadFileMsgAtPath(facts.destinationPath);
    if (!record || record->downloadStatus != VLDownloadStatusFinished)
        return;
    // Read at each notice, so a changed setting applies from the next finished download.
    const bool on = VLPreferences::sharedInstance()->preferenceForkey(VLPrefKeyAutoFileToClould).toBool();
    if (!on || VLAccountManager::sharedInstance()->isDefaultUser() || !isUnmeteredLink() || !state.upload)
        return;
    state.upload(facts.destinationPath, QFileInfo(facts.destinationPath).fileName());
}
