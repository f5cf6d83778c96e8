/*
 * Runs a chain of downloads in which each answer starts the next stage: the update document names
 * resource files, one of them lists the default tiles, and the tiles name their icons. Requests go
 * out through request(), and answers come back as notifications that the constructor routes to the
 * DidFinishDL handlers. A separate version check fetches the same document, announces a newer
 * build and restarts the resource stage when an item's version rose. The stages share m_needUpdate
 * (refetch stored files), m_requests (numbers still awaited) and m_tilesInOrder (tiles waiting to
 * be announced).
 */
#include "core/QuickAccess/QDConfigManager.h"

#include "core/History/Day.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/Settings/VLNetworkManager.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLProjectConfig.h"
#include "core/Utils/VLXmlPath.h"
#include "platform/VLDispatch.h"
#include "platform/VLFileSaveNotice.h"
#include "platform/VLFileWriter.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPropertyList.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLStringFormat.h"

#include <QDateTime>
#include <QImage>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

const QString VLQDIconsUpdateNotification = QStringLiteral("vl:quickdial_icons_update");
const QString VLAlreadyTheNewestVersionNotification = QStringLiteral("vl:already_the_newest_version");
const QString VLHasNewVersionToUpdateNotification = QStringLiteral("vl:has_new_version_to_update");
const QString VLVersionCheckFailedNotification = QStringLiteral("vl:version_check_failed");
const QString VLItemInfoKey = QStringLiteral("vl:key:iteminfo");
const QString VLOpenQDURLNotification = QStringLiteral("vl:open_qd_url");
const QString VLFinishAddNotification = QStringLiteral("vl:finish_add");
const QString VLFinishDeleteNotification = QStringLiteral("vl:finish_delete");
// This name and the three after it are given to the broker as request types, and the answers
// arrive as notifications of the same name.
const QString QDConfigManagerDownloadedNotification = QStringLiteral("vl:configuration_downloaded");
const QString VLSubConfigurationDownloadedNotification = QStringLiteral("vl:sub_configuration_downloaded");
const QString VLQDIconsDownloadedNotification = QStringLiteral("vl:quickdial_downloaded");
const QString VLNewVersionTxtNotification = QStringLiteral("vl:new_version_txt");

namespace {

Q_LOGGING_CATEGORY(lcQuickAccessConfig, "vl.core.quickaccess.config")

const QString kFileName = QStringLiteral("filename");
// Travels in a request's info and comes back with the answer, so a handler knows where to store
// the body.
const QString kFilePath = QStringLiteral("filepath");
const QString kQuickDialName = QStringLiteral("quickdial.xml");

// The file as a reader sees it: content still on its way to the disk counts.
QByteArray readFile(const QString &path)
{
    return VLFileWriter::contentOf(path).value_or(QByteArray());
}

// Hands the file to the file writer, which replaces it in one step (a reader never sees half a
// file), private to the user, off the main thread; readFile() answers it at once. A write the disk
// refuses is told to the person.
void writeAtomically(const QString &path, const QByteArray &bytes)
{
    VLFileWriter::write(path, bytes, VLFileSaveNotice::onFailure(VLFileSaveNotice::What::QuickAccess));
}

// A refused write reaches the user through the notice, which is why both callers ignore the
// result.
bool writeRecord(const QVariantMap &record, const QString &path)
{
    return VLPropertyList::writeInBackground(
        record, path, VLFileSaveNotice::onFailure(VLFileSaveNotice::What::QuickAccess));
}

// Built anew on each call, so it follows a change of user.
QString userRecordPath()
{
    return AppUtils::currentUserPath() + QStringLiteral("/QuickAccessOperatingRecords.xml");
}

} // namespace

QDConfigManager::QDConfigManager()
    : m_rootConfigPath(AppUtils::configurationFilePath())
    , m_configuredUserPath(AppUtils::currentUserPath())
{
    auto &center = VLNotificationCenter::defaultCenter();
    // The type test stands before remove(), so a notification of another type does not use up a
    // number. remove() is true once per number, so a repeated answer is dropped and its handler
    // does not run twice.
    const auto observe = [&](const QString &name, void (QDConfigManager::*handler)(const QVariantMap &)) {
        center.addObserver(this, name, [this, name, handler](const VLNotification &note) {
            // Only answers to this manager's own requests: the older checker asks under a name too.
            if (note.userInfo.value(VLNetworkNotificationType).toString() == name
                && m_requests.remove(note.userInfo.value(VLNetworkRequestIndex).toInt()))
                (this->*handler)(note.userInfo);
        });
    };
    observe(QDConfigManagerDownloadedNotification, &QDConfigManager::configXmlDidFinishDL);
    observe(VLSubConfigurationDownloadedNotification, &QDConfigManager::subConfigFileDidFinishDL);
    observe(VLQDIconsDownloadedNotification, &QDConfigManager::QDIconsDidFinishDL);
    observe(VLCheckConfigNewVersionNotification, &QDConfigManager::compareConfigDidFinishDL);
    observe(VLNewVersionTxtNotification, &QDConfigManager::newVersionTxtDidFinishDL);
}

// The observers hold a bare `this`, so they go before the base class tears the object down.
void QDConfigManager::singletonDealloc()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
    VLSingleton::singletonDealloc();
}

void QDConfigManager::checkConfiguration()
{
    m_needUpdate = false;
    m_first = false;
    // While this is false, downloadQDIcons() passes over tiles whose icon is already stored.
    m_changeAccount = false;
    m_configuredUserPath = AppUtils::currentUserPath();
    insertNecessaryQuickAccessItems();
    downloadConfig();
    // downloadConfig() sets m_first when no update document is stored. The fetch it starts then
    // already brings the current one, so a check would only ask for the same document again.
    if (!m_first)
        checkNewVersion(false);
}

void QDConfigManager::checkNewVersion(bool asked)
{
    // The answer comes later, so who asked is kept here for compareConfigDidFinishDL(). With no
    // address an automatic check ends silently.
    m_isUpdateNewVersion = asked;
    const QString address = getConfigurationURL();
    if (address.isEmpty()) {
        if (asked)
            VLNotificationCenter::defaultCenter().post(VLVersionCheckFailedNotification);
        return;
    }
    request(VLCheckConfigNewVersionNotification, address,
        { { kFileName, VLConfigName }, { kFilePath, m_rootConfigPath + QLatin1Char('/') + VLConfigName } });
}

void QDConfigManager::accountDidChange()
{
    // The announcement also comes when the sign-in at start-up ends with the guest it began with:
    // only a user other than the one this manager serves needs the configuration again.
    const QString user = AppUtils::currentUserPath();
    if (user == m_configuredUserPath)
        return;
    m_configuredUserPath = user;
    // Lets downloadQDIcons() seed tiles whose icons are already on disk; without it a new user
    // would get none of those. m_needUpdate is cleared so that the stored documents are reused and
    // not fetched again.
    m_changeAccount = true;
    m_needUpdate = false;
    m_first = false;
    insertNecessaryQuickAccessItems();
    downloadConfig();
}

// Returns an empty string when no host is configured, which callers take as a reason to send no
// request.
QString QDConfigManager::getConfigurationURL() const
{
    const QString host = VLServiceSettings::stringValue(QStringLiteral("updateConfigHost"));
    if (host.isEmpty())
        return QString();
    const bool phone = VLProjectConfig::currentProjectType() == 0;
    const QString language = AppUtils::currentPreferredLanguage();
    QString country = AppUtils::localeCountryCode();
    // A phone set to Traditional Chinese asks for either TW or HK: zh-Hant with country US is sent
    // as HK, with TW it stays TW. The other project types send the country unchanged.
    if (phone && language == QLatin1String("zh-Hant") && country != QLatin1String("TW"))
        country = QStringLiteral("HK");
    // arg() is applied to the query literal alone, so a percent sign in the host is left as it is.
    // The six values are filled in by one call, so a "%2" inside one of them is not replaced in
    // turn.
    return host + QStringLiteral("/vovuvuradu/update.jsp")
        + QStringLiteral("?source_type=%1&channelid=%2&version_code=%3&language=%4&country=%5&imei=%6")
              .arg(phone ? QStringLiteral("iphone") : QStringLiteral("ipad-browser"),
                  AppUtils::currentChannelID(), AppUtils::currentBuild(), language, country,
                  AppUtils::deviceId());
}

// The number is recorded only after the broker has handed it out. An answer delivered from inside
// createGetRequest() would not be recognised, so answers must arrive later.
int QDConfigManager::request(const QString &name, const QString &url, const QVariantMap &info)
{
    const int index
        = VLNetworkManager::sharedInstance()->createGetRequest({ { VLNetworkNotificationType, name },
            { VLNetworkRequestURL, url }, { VLNetworkRequestInfo, info } });
    m_requests.insert(index);
    return index;
}

// Applies to project type 0 alone, the one getConfigurationURL() reports as the phone. The title
// is fixed in the language current at insertion; languages other than the two Chinese ones get the
// English title.
void QDConfigManager::insertNecessaryQuickAccessItems()
{
    if (VLProjectConfig::currentProjectType() != 0)
        return;
    const QString address = QDDataBaseUtils::appCenterAddress();
    if (address.isEmpty())
        return;
    const QString language = AppUtils::currentPreferredLanguage();
    QDItemInfo appCentre;
    appCentre.setTitle(language == QLatin1String("zh-Hans") ? QStringLiteral("应用中心")
            : language == QLatin1String("zh-Hant")          ? QStringLiteral("應用中心")
                                                            : QStringLiteral("App Center"));
    appCentre.setUrl(address);
    appCentre.setPrivateIconPath(QStringLiteral("QuickAddress_AppCenter.png"));
    QDDataBaseUtils::insertQDTableWithInfo(appCentre);
}

// A stored update document is used as it is unless m_needUpdate is set. A missing one marks the
// run as first, and the work goes on in configXmlDidFinishDL() once the document has come.
void QDConfigManager::downloadConfig()
{
    const QString path = m_rootConfigPath + QLatin1Char('/') + VLConfigName;
    if (VLFileWriter::exists(path)) {
        if (!m_needUpdate) {
            downloadSubConfig();
            return;
        }
    } else {
        m_first = true;
    }
    const QString address = getConfigurationURL();
    if (address.isEmpty())
        return;
    request(
        QDConfigManagerDownloadedNotification, address, { { kFileName, VLConfigName }, { kFilePath, path } });
}

bool QDConfigManager::isPlainFileName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
    // Slashes are outside the set and the two dot names are refused, so a path joined from a
    // folder and this name does not climb out of the folder. "icon-2.1" passes; "a/b" and the
    // empty name do not.
    return name != QLatin1String(".") && name != QLatin1String("..") && plain.match(name).hasMatch();
}

void QDConfigManager::downloadSubConfig()
{
    const auto items = VLXmlPath::elementAttributes(
        readFile(m_rootConfigPath + QLatin1Char('/') + VLConfigName), QStringLiteral("update/resource/item"));
    if (!items)
        return;
    static const QRegularExpression extension(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    for (const VLXmlPath::Attributes &item : *items) {
        const QString url = item.value(QStringLiteral("url"));
        const QString name = item.value(QStringLiteral("name"));
        // The suffix is whatever follows the last dot of the whole address. An address ending in
        // "/list.xml" gives "xml", while "/list.xml?v=2" gives "xml?v=2", fails the pattern and
        // leaves the item out. The file on disk takes the item's name, not the address's: name
        // "quickdial" with suffix "xml" becomes kQuickDialName.
        const QString suffix = url.section(QLatin1Char('.'), -1);
        if (!url.contains(QLatin1Char('.')) || !isPlainFileName(name)
            || !extension.match(suffix).hasMatch()) {
            qCWarning(lcQuickAccessConfig) << "resource with an unusable name left out:" << name;
            continue;
        }
        const QString fileName = name + QLatin1Char('.') + suffix;
        const QString path = m_rootConfigPath + QLatin1Char('/') + fileName;
        // A stored file is kept, but a stored tile list is still walked, so icons that failed to
        // arrive earlier are requested again. With m_needUpdate set, every usable item is fetched
        // anew, not just the one whose version rose.
        if (VLFileWriter::exists(path) && !m_needUpdate) {
            if (fileName == kQuickDialName)
                downloadQDIcons();
            continue;
        }
        if (!url.isEmpty())
            request(VLSubConfigurationDownloadedNotification, url,
                { { kFileName, fileName }, { kFilePath, path } });
    }
}

// Works in two passes: the first reads the document and picks the tiles to insert, the second
// queues them for announcement after the rows are written. A list that cannot be read gives no
// tiles, yet the user's record is still written.
void QDConfigManager::downloadQDIcons()
{
    const auto items = VLXmlPath::elementAttributes(
        readFile(m_rootConfigPath + QLatin1Char('/') + kQuickDialName), QStringLiteral("quickdial/item"));
    const int count = QDDataBaseUtils::queryQDTableRowsNumber();
    const QString iconFolder = AppUtils::configurationIconFilePath();
    struct Tile {
        QDItemInfo record;
        QString iconName;
        QString iconPath;
        bool iconStored = false;
    };
    QList<Tile> tiles;
    QList<QDItemInfo> toInsert;
    // Stays unset until the first tile with a stored icon, then holds one answer for the whole
    // walk.
    std::optional<bool> seedStoredIcons;
    for (const VLXmlPath::Attributes &item : items.value_or(QList<VLXmlPath::Attributes>())) {
        Tile tile;
        tile.record.setTitle(item.value(QStringLiteral("title")));
        tile.record.setUrl(item.value(QStringLiteral("url")));
        tile.record.setIconUrl(item.value(QStringLiteral("iconurl")));
        tile.iconName = QDDataBaseUtils::iconFileName(tile.record.iconUrl());
        tile.iconPath = tile.iconName.isEmpty() ? QString() : iconFolder + QLatin1Char('/') + tile.iconName;
        tile.record.setPrivateIconPath(tile.iconPath);
        tile.iconStored = !tile.iconPath.isEmpty() && VLFileWriter::exists(tile.iconPath);
        if (tile.iconStored) {
            // Tiles with a stored icon go in again only after a change of user, with a table that
            // had no rows when counted above and no record file for that user. In other cases they
            // are skipped, so a default tile the user deleted does not return on the next start.
            if (!seedStoredIcons)
                seedStoredIcons = m_changeAccount && count < 1 && whetherToUpdateQuickAccessDatabase();
            if (!*seedStoredIcons)
                continue;
        }
        // Both lists grow together, so index k means the same tile in tiles, toInsert and
        // inserted.
        tiles.append(tile);
        toInsert.append(tile.record);
    }
    // One transaction for all of them: on a first run every tile is new, and each commit of its
    // own would wait for the disk's sync on the main thread.
    const QList<bool> inserted = QDDataBaseUtils::insertQDTableWithInfos(toInsert);
    for (qsizetype k = 0; k < tiles.size(); ++k) {
        const Tile &tile = tiles.at(k);
        if (!tile.iconStored && !tile.iconPath.isEmpty()) {
            const QVariantMap info { { kFileName, tile.iconName }, { kFilePath, tile.iconPath } };
            // The tile is announced once its icon is on disk: a tile shown before would find no
            // picture and take a thumbnail of its page, which would then replace the service's
            // icon in its row for good.
            m_tilesInOrder.append(
                { tile.record, request(VLQDIconsDownloadedNotification, tile.record.iconUrl(), info) });
            continue;
        }
        // Nothing is left to fetch here, because the icon is stored or the tile has none. The tile
        // still joins the queue, so it cannot overtake an earlier one that waits. A tile whose row
        // was not inserted is left out.
        if (inserted.at(k))
            m_tilesInOrder.append({ tile.record, std::nullopt, true });
    }
    // Comes after the walk has asked whetherToUpdateQuickAccessDatabase(); writing the record
    // earlier could turn off the seeding of this very run.
    recordCurrentUserQuickAccessOperation();
    announceTilesInOrder();
}

// Stops at the first tile still waiting. With A awaiting request 7, B ready and C awaiting request
// 9, nothing leaves; when 7 is answered A and B go, and C stays until 9 is answered. A settled
// tile with announce false is taken off without a notification.
void QDConfigManager::announceTilesInOrder()
{
    while (!m_tilesInOrder.isEmpty() && !m_tilesInOrder.first().iconRequest) {
        const TileInOrder tile = m_tilesInOrder.takeFirst();
        // A tile deleted while it waited is not brought back.
        if (tile.announce && QDDataBaseUtils::checkForSameUrl(tile.record.url()))
            updateItemView(tile.record);
    }
}

void QDConfigManager::updateItemView(const QDItemInfo &record)
{
    if (VLIsBlank(record.url()))
        return;
    // The lambda holds its own copy of the record, since the queue entry it came from is gone by
    // the time the post runs.
    VLDispatch::mainAsync([record] {
        VLNotificationCenter::defaultCenter().post(
            VLQDIconsUpdateNotification, {}, { { VLItemInfoKey, QVariant::fromValue(record) } });
    });
}

// The file's existence is the whole test; the "isFirst" value inside is not read here.
bool QDConfigManager::whetherToUpdateQuickAccessDatabase() const
{
    return !VLFileWriter::exists(userRecordPath());
}

void QDConfigManager::recordCurrentUserQuickAccessOperation()
{
    writeRecord(QVariantMap { { QStringLiteral("isFirst"), false } }, userRecordPath());
}

int QDConfigManager::buildNumber() const
{
    // toInt() gives 0 for text that is not a whole number, such as "1.2", and then every version
    // above 0 counts as newer.
    return m_buildOverride ? *m_buildOverride : AppUtils::currentBuild().toInt();
}

QString QDConfigManager::todayText() const
{
    if (m_todayOverride)
        return m_todayOverride->toString(QStringLiteral("yyyy-MM-dd"));
    // dayFromInterval() is given seconds, hence the division of the clock's milliseconds.
    return Day::dayFromInterval(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0).description();
}

// Asking changes the answer: the first call of a day writes the record and returns false, later
// ones return true. The days are compared as text for equality, so a clock set back also counts as
// a new day.
bool QDConfigManager::whetherHasCheckedVersionToday()
{
    const QString path = m_rootConfigPath + QStringLiteral("/updateVersion.xml");
    const QString today = todayText();
    if (VLPropertyList::readKeptDictionary(path).value(QStringLiteral("last_check_time")).toString() == today)
        return true;
    writeRecord(QVariantMap { { QStringLiteral("last_check_time"), today } }, path);
    return false;
}

// Each item yields an entry, even one without a usable version (it gets 0), so that positions in
// the list match positions in the document, as compareConfigDidFinishDL() needs. A document that
// cannot be read gives an empty list.
QList<ConfigInfo> QDConfigManager::parseConfigXml(const QByteArray &document)
{
    QList<ConfigInfo> list;
    const auto items = VLXmlPath::elementAttributes(document, QStringLiteral("update/resource/item"));
    for (const VLXmlPath::Attributes &item : items.value_or(QList<VLXmlPath::Attributes>())) {
        ConfigInfo info;
        info.version = item.value(QStringLiteral("version")).toInt();
        info.name = item.value(QStringLiteral("name"));
        list.append(info);
    }
    return list;
}

void QDConfigManager::announceVersion(const QByteArray &document, bool asked)
{
    // The walk reads this member and takes no parameter for it, so it has to be set first.
    m_isUpdateNewVersion = asked;
    parseSoftwareVersionXml(document);
}

// Walks the version items in document order and stops at the first one that does not qualify, so
// later items are not looked at. With build 100, an item of version 120 passes and one of version
// 100 ends the walk, since an equal version is not newer. "false" items count only when the user
// asked. An item whose autoupdate is neither "true" nor "false" goes through without a version
// test.
bool QDConfigManager::parseSoftwareVersionXml(const QByteArray &document)
{
    const auto items = VLXmlPath::elementAttributes(document, QStringLiteral("update/version/item"));
    if (!items)
        return false;
    const bool asked = m_isUpdateNewVersion;
    QVariantMap versionInfo;
    bool passed = false;
    bool messageRequested = false;
    // The day's record is read (and written) once per walk: asking it again for a second "true"
    // item would find the mark the first one just made and silence the announcement.
    std::optional<bool> checkedToday;
    for (const VLXmlPath::Attributes &item : *items) {
        const int version = item.value(QStringLiteral("version")).toInt();
        const QString autoupdate = item.value(QStringLiteral("autoupdate"));
        const QString name = item.value(QStringLiteral("name"));
        const QString url = item.value(QStringLiteral("url"));
        if (autoupdate == QLatin1String("false")) {
            if (!asked)
                break;
            if (buildNumber() >= version)
                break;
        } else if (autoupdate == QLatin1String("true")) {
            if (buildNumber() >= version)
                break;
            // The once-a-day limit binds automatic checks only.
            if (!asked) {
                if (!checkedToday)
                    checkedToday = whetherHasCheckedVersionToday();
                if (*checkedToday)
                    break;
            }
        }
        passed = true;
        if (name == QLatin1String("browser"))
            versionInfo.insert(QStringLiteral("browser-url"), url);
        if (name == QLatin1String("message") && !VLIsBlank(url)) {
            // versionInfo is sent along as it stands now, so a "browser" item must come before the
            // "message" item for its address to be in the announcement.
            const int index = request(VLNewVersionTxtNotification, url, versionInfo);
            // A failed answer carries no info: the user's question is remembered here.
            if (asked)
                m_askedMessageRequests.insert(index, versionInfo);
            messageRequested = true;
        }
    }
    // Once a message text is requested, newVersionTxtDidFinishDL() gives the answer, and posting
    // here too would answer twice. An automatic check posts nothing from this method; it is
    // announced only through its message text.
    if (asked) {
        // A user who asked always hears one answer.
        if (!passed)
            VLNotificationCenter::defaultCenter().post(VLAlreadyTheNewestVersionNotification);
        else if (!messageRequested)
            VLNotificationCenter::defaultCenter().post(VLHasNewVersionToUpdateNotification, {}, versionInfo);
    }
    return passed;
}

void QDConfigManager::configXmlDidFinishDL(const QVariantMap &result)
{
    const QByteArray body = result.value(VLNetworkRequestData).toByteArray();
    if (!result.value(VLNetworkRequestSuccess).toBool() || body.isEmpty())
        return;
    // A stored document is reused on later starts without a new fetch, so one that does not parse
    // must not reach the disk.
    if (!VLXmlPath::elementAttributes(body, QStringLiteral("update"))) {
        qCWarning(lcQuickAccessConfig) << "update document does not parse; not stored";
        return;
    }
    const QVariantMap info = result.value(VLNetworkRequestInfo).toMap();
    writeAtomically(info.value(kFilePath).toString(), body);
    // Reads the document back from its file at once; this works because readFile() also sees
    // content still waiting to be written.
    downloadSubConfig();
}

void QDConfigManager::subConfigFileDidFinishDL(const QVariantMap &result)
{
    const QByteArray body = result.value(VLNetworkRequestData).toByteArray();
    if (!result.value(VLNetworkRequestSuccess).toBool() || body.isEmpty())
        return;
    const QVariantMap info = result.value(VLNetworkRequestInfo).toMap();
    writeAtomically(info.value(kFilePath).toString(), body);
    // The tile list is the one resource with a next stage; the others are only stored.
    if (info.value(kFileName).toString() == kQuickDialName)
        downloadQDIcons();
}

void QDConfigManager::QDIconsDidFinishDL(const QVariantMap &result)
{
    const int index = result.value(VLNetworkRequestIndex).toInt();
    // A settled tile has an empty iconRequest, which equals no number, so only a waiting tile can
    // match.
    const auto tile = std::find_if(m_tilesInOrder.begin(), m_tilesInOrder.end(),
        [index](const TileInOrder &waiting) { return waiting.iconRequest == index; });
    if (tile == m_tilesInOrder.end())
        return;
    // Cleared on failure as well, or the tile would hold back all those behind it.
    tile->iconRequest.reset();
    tile->announce = storeQDIcon(result);
    announceTilesInOrder();
}

bool QDConfigManager::storeQDIcon(const QVariantMap &result)
{
    const QByteArray body = result.value(VLNetworkRequestData).toByteArray();
    if (!result.value(VLNetworkRequestSuccess).toBool() || body.isEmpty())
        return false;
    // Any other content, an HTML page for instance, would sit under the icon's name, and later
    // walks would take it for a stored icon.
    if (QImage::fromData(body).isNull()) {
        qCWarning(lcQuickAccessConfig) << "tile icon is not an image; not stored";
        return false;
    }
    writeAtomically(result.value(VLNetworkRequestInfo).toMap().value(kFilePath).toString(), body);
    return true;
}

// Handles the answer to a version check: announces first, then compares the new document with the
// stored one to decide whether the resources must be fetched again. An unreadable answer leaves
// the stored document alone and is reported only to a user who asked.
void QDConfigManager::compareConfigDidFinishDL(const QVariantMap &result)
{
    const QByteArray body = result.value(VLNetworkRequestData).toByteArray();
    const bool readable = result.value(VLNetworkRequestSuccess).toBool() && !body.isEmpty()
        && VLXmlPath::elementAttributes(body, QStringLiteral("update")).has_value();
    if (!readable) {
        if (m_isUpdateNewVersion)
            VLNotificationCenter::defaultCenter().post(VLVersionCheckFailedNotification);
        return;
    }
    parseSoftwareVersionXml(body);
    const QVariantMap info = result.value(VLNetworkRequestInfo).toMap();
    const QString path = info.value(kFilePath).toString();
    if (VLFileWriter::exists(path)) {
        const QList<ConfigInfo> fresh = parseConfigXml(body);
        const QList<ConfigInfo> stored = parseConfigXml(readFile(path));
        for (int k = 0; k < fresh.size() && !stored.isEmpty(); ++k) {
            if (k >= stored.size())
                continue;
            // Items are compared by position and must carry the same name. Stored version 3
            // against fresh version 4 of one name sets the flag; if the items changed places, the
            // names differ and the pair is passed over. Items beyond the stored list do not set
            // it.
            if (stored.at(k).version < fresh.at(k).version && stored.at(k).name == fresh.at(k).name) {
                m_needUpdate = true;
                break;
            }
        }
    } else {
        m_needUpdate = true;
    }
    // Must follow the comparison, because readFile() would answer the new content at once and the
    // document would be compared with itself. It must also precede downloadSubConfig(), which
    // takes its items from this file.
    writeAtomically(path, body);
    if (m_needUpdate)
        downloadSubConfig();
}

void QDConfigManager::newVersionTxtDidFinishDL(const QVariantMap &result)
{
    const int index = result.value(VLNetworkRequestIndex).toInt();
    const bool asked = m_askedMessageRequests.contains(index);
    // take() also removes the entry, so the hash holds only questions still open. For an automatic
    // check the version info comes back with the answer itself.
    QVariantMap info
        = asked ? m_askedMessageRequests.take(index) : result.value(VLNetworkRequestInfo).toMap();
    if (!result.value(VLNetworkRequestSuccess).toBool()) {
        // The user who asked still hears of the new version, without its text.
        if (asked)
            VLNotificationCenter::defaultCenter().post(VLHasNewVersionToUpdateNotification, {}, info);
        return;
    }
    const QByteArray body = result.value(VLNetworkRequestData).toByteArray();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work only on conversion to QString, so the text must be made before
    // hasError() is asked. The Stateless flag makes a character cut off at the end count as an
    // error. Text that is not valid UTF-8 is left out, and the new version is still announced.
    const QString text = decoder.decode(body);
    if (!decoder.hasError())
        info.insert(QStringLiteral("message"), text);
    VLNotificationCenter::defaultCenter().post(VLHasNewVersionToUpdateNotification, {}, info);
}
