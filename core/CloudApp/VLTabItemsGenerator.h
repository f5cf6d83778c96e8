#pragma once

#include "core/CloudApp/VLUICloudAppTabItem.h"
#include "core/Core/CloudAppTabItem.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CloudAppDelegate;
struct BlockContainer;

// The tabs every device of the user published (the tab app "tbsc" of the cloud facade), each with
// the name of the device it came from (the facade's list of the user's devices). The list is kept
// until invalidCurrentTabItems(). Nothing in the browser creates one: it is library code for a list
// of the user's tabs. The facade is not owned and must outlive the generator. Main thread only.
class VLTabItemsGenerator {
public:
    using ReturnBlock = std::function<void(int code, const QList<VLUICloudAppTabItem> &items)>;

    // The code of a fetch whose tab list or device list failed.
    static constexpr int Failed = -1;

    explicit VLTabItemsGenerator(CloudAppDelegate *cloudAppDelegate);
    ~VLTabItemsGenerator();
    VLTabItemsGenerator(const VLTabItemsGenerator &) = delete;
    VLTabItemsGenerator &operator=(const VLTabItemsGenerator &) = delete;

    // The kept list at once (inside this call) with 0. Otherwise the published tabs and the
    // user's devices are asked for side by side; once both answered, the items are made
    // (changeTabItemsWithDeviceIDDicWithReturnBlock) and block gets (0, items) on a later turn, or
    // (Failed, []) when either request failed. block runs once; never after the generator is gone.
    void getCurrentTabItemsWithReturnBlock(ReturnBlock block);
    // One item per tab whose record path has a component: its title, address and path, the first
    // component as the device id and deviceNames' name for it. The items are kept and block gets
    // (0, items) inside this call.
    void changeTabItemsWithDeviceIDDicWithReturnBlock(const QList<CloudAppTabItem> &tabs,
        const QHash<QString, QString> &deviceNames, const ReturnBlock &block);
    // Forgets the kept list: the next request asks again.
    void invalidCurrentTabItems() { m_currentTabItems.reset(); }

    std::optional<QList<VLUICloudAppTabItem>> currentTabItems() const { return m_currentTabItems; }
    CloudAppDelegate *cloudAppDelegate() const { return m_cloudAppDelegate; }

private:
    // Both halves have answered (or one failed): the caller hears once.
    void joinIfComplete(const std::shared_ptr<BlockContainer> &container, const ReturnBlock &block);

    CloudAppDelegate *m_cloudAppDelegate;
    std::optional<QList<VLUICloudAppTabItem>> m_currentTabItems;
    // Expires with the generator, so that an answer arriving later reaches nobody.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
