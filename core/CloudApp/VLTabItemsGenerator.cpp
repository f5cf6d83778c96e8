/*
 * Joins two independent answers, the published tabs and the device names, into one list and keeps
 * it for later requests. Each request that finds no kept list starts both fetches with a shared
 * container that collects their results. Whichever answer arrives last completes the join, while a
 * failure of either ends it at once.
 */
#include "core/CloudApp/VLTabItemsGenerator.h"

#include "core/CloudApp/BlockContainer.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/VLDevice.h"

#include <QStringList>

VLTabItemsGenerator::VLTabItemsGenerator(CloudAppDelegate *cloudAppDelegate)
    : m_cloudAppDelegate(cloudAppDelegate)
{ }

VLTabItemsGenerator::~VLTabItemsGenerator() = default;

void VLTabItemsGenerator::getCurrentTabItemsWithReturnBlock(ReturnBlock block)
{
    // Tests whether a list is kept, not whether it has items: an empty list is a valid result and
    // is not fetched again.
    if (m_currentTabItems) {
        if (block)
            block(0, *m_currentTabItems);
        return;
    }
    auto container = std::make_shared<BlockContainer>();
    // The callbacks check this before touching this generator, since they may outlive it.
    const std::weak_ptr<int> alive = m_alive;
    m_cloudAppDelegate->getRegisteredDeviceWithReturnBlock(
        [this, alive, container, block](const std::optional<QList<VLDevice>> &devices) {
            // The device list may answer twice: the first answer counts.
            if (!alive.lock() || container->deviceNames || container->finished)
                return;
            if (!devices) {
                container->failed = true;
            } else {
                // If a device id occurs twice, the later name wins.
                QHash<QString, QString> names;
                for (const VLDevice &device : *devices)
                    names.insert(device.deviceID, device.deviceName);
                container->deviceNames = std::move(names);
            }
            joinIfComplete(container, block);
        });
    m_cloudAppDelegate->getAllCloudTabsWithReturnBlock(
        [this, alive, container, block](const CloudResult &result, const QList<CloudAppTabItem> &tabs) {
            // A flag is needed because an empty tab list is a proper answer and could not be told
            // from no answer.
            if (!alive.lock() || container->tabsAnswered || container->finished)
                return;
            container->tabsAnswered = true;
            if (!result.ok())
                container->failed = true;
            else
                container->tabItems = tabs;
            joinIfComplete(container, block);
        });
}

void VLTabItemsGenerator::joinIfComplete(
    const std::shared_ptr<BlockContainer> &container, const ReturnBlock &block)
{
    if (container->failed) {
        // Makes the other half's later answer return early, so block is not called twice. Nothing
        // is kept, so the next request fetches again.
        container->finished = true;
        if (block)
            block(Failed, {});
        return;
    }
    if (!container->tabsAnswered || !container->deviceNames)
        return;
    container->finished = true;
    changeTabItemsWithDeviceIDDicWithReturnBlock(container->tabItems, *container->deviceNames, block);
}

void VLTabItemsGenerator::changeTabItemsWithDeviceIDDicWithReturnBlock(
    const QList<CloudAppTabItem> &tabs, const QHash<QString, QString> &deviceNames, const ReturnBlock &block)
{
    QList<VLUICloudAppTabItem> items;
    for (const CloudAppTabItem &tab : tabs) {
        // Empty parts are skipped, so "/dev1/tabs/a" yields "dev1" as the device id despite its
        // leading slash, while "" and "/" yield no parts and the tab is left out.
        const QStringList components = tab.filePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (components.isEmpty())
            continue;
        VLUICloudAppTabItem item;
        item.title = tab.title;
        item.url = tab.url;
        item.filePath = tab.filePath;
        item.fromDeviceID = components.first();
        item.fromDeviceName = deviceNames.value(item.fromDeviceID);
        items.append(item);
    }
    // Stored before block runs, so a request made from inside block is answered from the kept
    // list.
    m_currentTabItems = items;
    if (block)
        block(0, items);
}
