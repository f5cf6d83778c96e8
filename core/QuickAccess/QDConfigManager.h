#pragma once

#include "core/QuickAccess/QDItemInfo.h"
#include "core/Settings/VLConfig.h" // VLConfigName, VLCheckConfigNewVersionNotification
#include "core/Utils/VLSingleton.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

// Notifications of the quick-access configuration (posted with no object, on the main thread).
extern const QString VLQDIconsUpdateNotification; // "vl:quickdial_icons_update" {"vl:key:iteminfo"}
extern const QString VLAlreadyTheNewestVersionNotification; // "vl:already_the_newest_version"
extern const QString VLHasNewVersionToUpdateNotification; // "vl:has_new_version_to_update"
// "vl:version_check_failed": a check the user asked for could not fetch or read the document.
extern const QString VLVersionCheckFailedNotification;
extern const QString VLItemInfoKey; // "vl:key:iteminfo": a QDItemInfo (QVariant of QDItemInfo)
// Notifications of the home page's tiles (records under VLItemInfoKey).
extern const QString VLOpenQDURLNotification; // "vl:open_qd_url" {"qd_url": address}
extern const QString VLFinishAddNotification; // "vl:finish_add": a tile to add
extern const QString VLFinishDeleteNotification; // "vl:finish_delete": a tile to delete
// The broker result names the manager requests under.
extern const QString QDConfigManagerDownloadedNotification; // "vl:configuration_downloaded"
extern const QString VLSubConfigurationDownloadedNotification; // "vl:sub_configuration_downloaded"
extern const QString VLQDIconsDownloadedNotification; // "vl:quickdial_downloaded"
extern const QString VLNewVersionTxtNotification; // "vl:new_version_txt"

// One resource item of an update document: its name and version.
struct ConfigInfo {
    int version = 0;
    QString url; // never filled
    QString name;
};

// Keeps the server-supplied configuration current (the update document "config.xml" and the
// resource files it names, in the configuration folder), fetches the default tiles' icons and
// seeds the default tiles into a user's new quick-access table, and announces a newer version of
// the browser: automatically at most once a day, and whenever the user asks.
//
// Only bodies of successful (2xx) answers are stored, each written atomically, and a resource or
// icon only under a name that stays inside its folder; an icon only when it decodes as an image.
// The service's tiles are announced ("vl:quickdial_icons_update") in the order of its document,
// each once its icon is on disk: the grid gives announced tiles the next free slot, so a tile
// whose icon came early waits for the tiles before it. A tile whose icon fails is not announced
// and holds back none after it.
// A check the user asks for always ends in exactly one of "vl:has_new_version_to_update",
// "vl:already_the_newest_version" or "vl:version_check_failed".
//
// Main thread only: the entry points are called there and the request broker answers there.
class QDConfigManager : public VLSingleton {
    VL_SINGLETON(QDConfigManager)
public:
    // At start-up: fetches what is missing, then checks for a new version (not on the first run).
    void checkConfiguration();
    // Fetches the update document and announces a newer version; `asked` when the user asked.
    void checkNewVersion(bool asked);
    // After a change of user: seeds the new user's empty table with the default tiles. Nothing
    // when the user is the one the manager already serves (the user when it was made, or of the
    // last configuration run).
    void accountDidChange();

    QString getConfigurationURL() const;
    static QList<ConfigInfo> parseConfigXml(const QByteArray &document);
    // The once-a-day test over "updateVersion.xml": true when today already had an announcement,
    // otherwise records today and answers false.
    bool whetherHasCheckedVersionToday();
    bool whetherToUpdateQuickAccessDatabase() const;
    void recordCurrentUserQuickAccessOperation();
    QString rootConfigPath() const { return m_rootConfigPath; }
    void setRootConfigPath(const QString &path) { m_rootConfigPath = path; }

    // Whether a resource name from the service may name a file ([A-Za-z0-9._-], not "." or "..").
    static bool isPlainFileName(const QString &name);

    // The build number and the day the version tests use; tests set them (null: the real ones).
    void setBuildNumberForTesting(std::optional<int> build) { m_buildOverride = build; }
    void setTodayForTesting(std::optional<QDate> day) { m_todayOverride = day; }

    // The version announcement over a document (the older checker's entry): `asked` as for
    // checkNewVersion(). Its message text comes back to this manager.
    void announceVersion(const QByteArray &document, bool asked);

    bool needUpdate() const { return m_needUpdate; }
    bool first() const { return m_first; }

private:
    QDConfigManager();
    ~QDConfigManager() override = default;
    void singletonDealloc() override;

    int request(const QString &name, const QString &url, const QVariantMap &info);
    void insertNecessaryQuickAccessItems();
    void downloadConfig();
    void downloadSubConfig();
    void downloadQDIcons();
    void updateItemView(const QDItemInfo &record);
    // Announces the tiles at the head of m_tilesInOrder that no longer wait for their icon.
    void announceTilesInOrder();
    // The announcement; returns whether a version item reached the "browser"/"message" steps.
    bool parseSoftwareVersionXml(const QByteArray &document);
    int buildNumber() const;
    QString todayText() const;

    void configXmlDidFinishDL(const QVariantMap &result);
    void subConfigFileDidFinishDL(const QVariantMap &result);
    void QDIconsDidFinishDL(const QVariantMap &result);
    // Writes the icon of a successful answer that is a picture; false when nothing was stored.
    bool storeQDIcon(const QVariantMap &result);
    void compareConfigDidFinishDL(const QVariantMap &result);
    void newVersionTxtDidFinishDL(const QVariantMap &result);

    bool m_needUpdate = false;
    bool m_first = false;
    bool m_changeAccount = false;
    bool m_isUpdateNewVersion = false;
    QString m_rootConfigPath;
    QString m_configuredUserPath; // the folder of the user the configuration serves
    std::optional<int> m_buildOverride;
    std::optional<QDate> m_todayOverride;
    QHash<int, QVariantMap> m_askedMessageRequests; // request number -> version info
    QSet<int> m_requests; // numbers of the requests still awaiting their answer
    // The service's tiles not announced yet, in document order (walk after walk).
    struct TileInOrder {
        QDItemInfo record;
        std::optional<int> iconRequest; // the icon's request while it is awaited
        bool announce = false; // once settled: announced when its turn comes, else dropped
    };
    QList<TileInOrder> m_tilesInOrder;
};
