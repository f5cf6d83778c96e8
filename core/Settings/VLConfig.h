#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

// The update document's stored name and the broker result name it is requested under (by this
// checker and by the configuration manager alike).
extern const QString VLConfigName; // "config.xml"
extern const QString VLCheckConfigNewVersionNotification; // "vl:check_config_new_version"

// One resource item of an update document, as the older checker compares it.
struct ConfigItem {
    int version = 0;
    QString url; // never filled
    QString name;
};

class VLConfigDelegate {
public:
    virtual ~VLConfigDelegate() = default;
    // 1: a stored document existed and no resource item is newer; 2: an item is newer, or no
    // document was stored.
    virtual void checkVLConfigResult(int result) = 0;
};

// What the checkers ask of the configuration manager (QDConfigManager, above the settings): the
// address of the update document, its reading of a document's resource items, and its
// announcement of a newer version from a stored document. Installed at the library's start
// (VLCoreClasses); an empty member stands for "nothing": no address, no items, no announcement.
struct VLConfigSource {
    std::function<QString()> configurationURL;
    std::function<QList<ConfigItem>(const QByteArray &document)> resourceItems;
    std::function<void(const QByteArray &document, bool manual)> announceVersion;
};

// The older checker of the update document: fetches it, compares its resource items with the
// stored "config.xml" and replaces that file. It only handles the answer to its own request (the
// newer configuration manager asks under the same name). Kept as a library piece; the browser uses
// QDConfigManager. Main thread only.
class VLConfig {
public:
    VLConfig();
    ~VLConfig();
    VLConfig(const VLConfig &) = delete;
    VLConfig &operator=(const VLConfig &) = delete;

    void setDelegate(VLConfigDelegate *delegate) { m_delegate = delegate; }
    QString getConfigUrl() const;
    void checkVLConfig();
    static QList<ConfigItem> parseConfigXml(const QByteArray &document);

    static void setConfigSource(VLConfigSource source);
    static const VLConfigSource &configSource();

private:
    void compareVLConfig(const QVariantMap &result);

    VLConfigDelegate *m_delegate = nullptr; // not owned
    int m_request = -1;
};
