#pragma once

#include "core/Utils/VLSingleton.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QDItemView;

// The request broker's result name of a site-icon fetch: "vl:update_itemview_favicon".
extern const QString VLUpdateItemViewFavIconNotification;

// Fetches the site icon of a quick-access tile ("/favicon.ico" of the host of the tile's address)
// and stores it as the tile's favicon: a "%d.png" file of its own in the favicon folder (written
// atomically, 0600), the tile's record and row, then a redraw of the tile. Only a successful (2xx)
// answer whose body decodes as an image is stored; the file is the decoded picture as PNG. The
// favicon it replaces is deleted (inside the favicon folder only).
//
// A request holds its tile weakly: a tile destroyed before the answer, or one that shows another
// address by then, is left alone and nothing is stored or written back for it.
//
// The tile's refreshFavIcon(true) is the only entry point. Main thread only: the broker answers
// there.
class VLFavIcons : public VLSingleton {
    VL_SINGLETON(VLFavIcons)
public:
    static VLFavIcons *shareInstance() { return sharedInstance(); }

    // "http://" + the host part of the address as written (the third "/" component, with any port
    // or user part) + "/favicon.ico", whatever the page's own scheme; empty when the address has
    // fewer than three "/" components or an empty third one.
    static QString favIconAddress(const QString &pageAddress);

    // Asks for the tile's site icon; false when its address names no host (nothing is asked).
    bool updateFavIconForItemView(QDItemView *itemView);
    // The broker's result of one of this fetcher's requests.
    void favIconDLFinished(const QVariantMap &result);
    // Redraws the tile from its record.
    static void updateItemView(QDItemView *itemView);

private:
    VLFavIcons();
    ~VLFavIcons() override = default;
    void singletonDealloc() override;

    struct Request {
        QPointer<QDItemView> tile;
        QString address; // the tile's address when asked
    };
    QHash<int, Request> m_requests; // by the broker's request number
};
