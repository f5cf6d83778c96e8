#pragma once

#include "core/CloudApp/CloudApp.h"
#include "core/Core/CloudAppTabItem.h"

#include <QHash>
#include <QList>

#include <functional>

// Where this device publishes its open tabs for the user's other devices: the engine app "tbsc",
// in patch mode, rooted at "<work folder>/tabdir". Each tab is a small JSON record at
// "/<formatted device id>/<window id>/<tab id>": an array of {"url", "title", "current"}, the
// first element current. Every completion runs once, on a later turn; a write to a path whose
// earlier write is pending answers VL_CS_ERROR_CODE_TASK_EXISTS (-39). Main thread only.
class TabSyncCloudApp : public CloudApp {
public:
    static const QString kAppName; // "tbsc"

    using CodeBlock = std::function<void(int code)>;
    using TabsBlock = std::function<void(int code, const QList<CloudAppTabItem> &tabs)>;

    // No patch block.
    TabSyncCloudApp(CloudAppManager *manager, const QString &appRootPath);

    // "/<formatted id>/<windowID>/<tabID>"
    QString generatePathWithWindowIDAndTabID(const QString &windowID, const QString &tabID) const;
    // "<formatted id>/<windowID>" (no leading "/")
    QString generatePathWithWindowID(const QString &windowID) const;
    // The record's bytes: compact UTF-8 JSON, a missing title or address left out.
    static QByteArray tabsRecord(const QList<CloudAppTabItem> &tabs);

    void sendTabsWithWindowIDWithTabIDWithReturnBlock(
        const QList<CloudAppTabItem> &tabs, const QString &windowID, const QString &tabID, CodeBlock block);
    void sendTabsActionWithPathWithReturnBlock(
        const QList<CloudAppTabItem> &tabs, const QString &path, CodeBlock block);
    void closeTabWithWindowIDWithTabIDWithReturnBlock(
        const QString &windowID, const QString &tabID, CodeBlock block);
    // Deletes the window folder of this device with everything in it.
    void closeTabsWithWindowIDWithReturnBlock(const QString &windowID, CodeBlock block);
    // Every tab the user's devices published, in listing order, each with its record's path and,
    // when the record could be read, its title and address: (0, tabs), (0, []) with none; a failed
    // listing's code and no tab. Answered on a later turn, never while the app is gone.
    void getAllCloudTabsWithReturnBlock(TabsBlock block);

private:
    // Reads every listed record, then answers block with the tabs (code and no tab when the listing
    // failed or found none).
    void readTabRecords(int code, const QList<CloudAppTabItem> &items, const TabsBlock &block);
    // Reads one record; a listing that asks while another's read of the same record is under way
    // waits for that read's answer instead of getting "task exists" and an empty tab.
    void readTabRecord(const QString &path, CloudAppReturnBlock block);
    QString formattedDeviceID() const;

    // The reads of records under way: the engine task's key and the listings waiting for it.
    struct RecordRead {
        QString task;
        QList<CloudAppReturnBlock> waiting;
    };
    QHash<QString, RecordRead> m_recordReads;
};
