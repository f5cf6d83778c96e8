/*
 * Turns a tile's address into a request for its icon and carries the answer back to the tile.
 * updateFavIconForItemView hands the request to the network broker and files tile and address in
 * m_requests under the number it gets. The broker's notification reaches favIconDLFinished through
 * the observer set up in the constructor; that takes the entry out, checks the answer and the
 * tile, stores the picture and queues the redraw.
 */
#include "app/QuickAccess/VLFavIcons.h"

#include "app/QuickAccess/QDItemView.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/QuickAccess/QDUtils.h"
#include "core/Settings/VLNetworkManager.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLNotificationCenter.h"

#include <QImage>
#include <QLoggingCategory>
#include <QStringList>

const QString VLUpdateItemViewFavIconNotification = QStringLiteral("vl:update_itemview_favicon");

namespace {

Q_LOGGING_CATEGORY(lcFavIcons, "vl.app.quickaccess.favicons")

} // namespace

VLFavIcons::VLFavIcons()
{
    VLNotificationCenter::defaultCenter().addObserver(this, VLUpdateItemViewFavIconNotification,
        [this](const VLNotification &note) { favIconDLFinished(note.userInfo); });
}

void VLFavIcons::singletonDealloc()
{
    // The observer's lambda holds a bare this, so it is withdrawn before the base class goes on
    // with the teardown.
    VLNotificationCenter::defaultCenter().removeObserver(this);
    m_requests.clear();
    VLSingleton::singletonDealloc();
}

QString VLFavIcons::favIconAddress(const QString &pageAddress)
{
    const QStringList parts = pageAddress.split(QLatin1Char('/'));
    if (parts.size() < 3 || parts.at(2).isEmpty())
        return QString();
    return QStringLiteral("http://") + parts.at(2) + QStringLiteral("/favicon.ico");
}

bool VLFavIcons::updateFavIconForItemView(QDItemView *itemView)
{
    if (!itemView)
        return false;
    const QString address = itemView->itemInfo().url();
    const QString request = favIconAddress(address);
    if (address.isEmpty() || request.isEmpty())
        return false;
    const int index = VLNetworkManager::sharedInstance()->createGetRequest(
        { { VLNetworkNotificationType, VLUpdateItemViewFavIconNotification },
            { VLNetworkRequestURL, request } });
    // The address is kept beside the weak pointer because the tile may live on and show another
    // site when the answer comes.
    m_requests.insert(index, { itemView, address });
    return true;
}

void VLFavIcons::favIconDLFinished(const QVariantMap &result)
{
    if (result.value(VLNetworkNotificationType).toString() != VLUpdateItemViewFavIconNotification)
        return;
    const auto found = m_requests.constFind(result.value(VLNetworkRequestIndex).toInt());
    if (found == m_requests.constEnd())
        return; // another fetcher's request under the same name
    // Copied before the erase, which ends the iterator. The entry goes whatever the outcome, so a
    // failed answer leaves nothing behind.
    const Request request = *found;
    m_requests.erase(found);

    const QByteArray body = result.value(VLNetworkRequestData).toByteArray();
    const int status = result.value(VLNetworkRequestStatusCode).toInt();
    if (!result.value(VLNetworkRequestSuccess).toBool() || body.isEmpty() || status < 200 || status > 299)
        return;
    QDItemView *tile = request.tile;
    if (!tile || tile->itemInfo().url() != request.address)
        return; // the tile went, or shows another site now
    const QImage icon = QImage::fromData(body);
    if (icon.isNull()) {
        qCWarning(lcFavIcons) << "site icon is not an image; not stored";
        return;
    }
    const QString path = QDUtils::storeImageAccordToTimestamp(icon, AppUtils::favIconFilePath());
    if (path.isEmpty())
        return;
    // The row is updated from the record, so the record must name the new file first.
    tile->itemInfo().setPrivateFavIconPath(path);
    QDDataBaseUtils::updateQDTableInfoByURL(tile->itemInfo(), QString());
    // The tile redraws on a later turn, after this handler has returned; not at all once it went.
    QMetaObject::invokeMethod(
        tile, [tile] { updateItemView(tile); }, Qt::QueuedConnection);
}

void VLFavIcons::updateItemView(QDItemView *itemView)
{
    if (itemView)
        itemView->refreshIcon(false);
}
