/*
 * Fetches the update document through the network broker, compares its resource items with those
 * of the stored copy, then replaces that copy. checkVLConfig sends the request and keeps its
 * number; the broker later posts a notification, which the constructor's observer passes to
 * compareVLConfig, and the delegate hears the outcome. The address and the reading of items come
 * from functions shared by all instances, so setConfigSource must run before a check can fetch
 * anything.
 */
#include "core/Settings/VLConfig.h"

#include "core/Settings/VLNetworkManager.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLXmlPath.h"
#include "platform/VLFileSaveNotice.h"
#include "platform/VLFileWriter.h"
#include "platform/VLNotificationCenter.h"

#include <optional>

const QString VLConfigName = QStringLiteral("config.xml");
const QString VLCheckConfigNewVersionNotification = QStringLiteral("vl:check_config_new_version");

namespace {

VLConfigSource &source()
{
    static VLConfigSource installed;
    return installed;
}

QString storedPath()
{
    return AppUtils::configurationFilePath() + QLatin1Char('/') + VLConfigName;
}

} // namespace

VLConfig::VLConfig()
{
    // The handler captures this, so the registration must not outlive the object; the destructor
    // removes it.
    VLNotificationCenter::defaultCenter().addObserver(this, VLCheckConfigNewVersionNotification,
        [this](const VLNotification &note) { compareVLConfig(note.userInfo); });
}

VLConfig::~VLConfig()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

QString VLConfig::getConfigUrl() const
{
    return source().configurationURL ? source().configurationURL() : QString();
}

void VLConfig::checkVLConfig()
{
    const QString address = getConfigUrl();
    if (address.isEmpty())
        return;
    // Only the latest number is kept: a second check before the first answer makes compareVLConfig
    // ignore that first answer.
    m_request = VLNetworkManager::sharedInstance()->createGetRequest(
        { { VLNetworkNotificationType, VLCheckConfigNewVersionNotification },
            { VLNetworkRequestURL, address },
            { VLNetworkRequestInfo,
                QVariantMap { { QStringLiteral("filename"), VLConfigName },
                    { QStringLiteral("filepath"), storedPath() } } } });
}

QList<ConfigItem> VLConfig::parseConfigXml(const QByteArray &document)
{
    return source().resourceItems ? source().resourceItems(document) : QList<ConfigItem>();
}

void VLConfig::setConfigSource(VLConfigSource installed)
{
    source() = std::move(installed);
}

const VLConfigSource &VLConfig::configSource()
{
    return source();
}

void VLConfig::compareVLConfig(const QVariantMap &result)
{
    // A result without an index reads as 0, which matches neither the initial -1 nor a broker
    // number, as those start at 1.
    if (result.value(VLNetworkRequestIndex).toInt() != m_request
        || result.value(VLNetworkNotificationType).toString() != VLCheckConfigNewVersionNotification)
        return;
    const QByteArray body = result.value(VLNetworkRequestData).toByteArray();
    // Only a successful answer that reads as an update document replaces the stored one.
    if (!result.value(VLNetworkRequestSuccess).toBool() || body.isEmpty()
        || !VLXmlPath::elementAttributes(body, QStringLiteral("update")))
        return;
    // Stays 2 when nothing is stored. The comparison has to come before the write below, which
    // replaces the document it reads.
    int outcome = 2;
    // The stored document as a reader sees it: one still on its way to the disk counts.
    if (const std::optional<QByteArray> stored = VLFileWriter::contentOf(storedPath())) {
        outcome = 1;
        const QList<ConfigItem> fresh = parseConfigXml(body);
        const QList<ConfigItem> old = parseConfigXml(*stored);
        // Items are paired by position, up to the shorter list. Stored versions 1 and 2 against
        // fetched 1 and 3 give 2 at k = 1, provided the names there are equal.
        for (int k = 0; k < fresh.size() && k < old.size(); ++k) {
            if (old.at(k).version < fresh.at(k).version && old.at(k).name == fresh.at(k).name) {
                outcome = 2;
                break;
            }
        }
    }
    // Synced off the main thread; a write the disk refuses is told to the person.
    VLFileWriter::write(
        storedPath(), body, VLFileSaveNotice::onFailure(VLFileSaveNotice::What::UpdateInformation));
    // Reached only for an accepted document; a failed or unreadable answer returned earlier
    // without a call to the delegate.
    if (m_delegate)
        m_delegate->checkVLConfigResult(outcome);
}
