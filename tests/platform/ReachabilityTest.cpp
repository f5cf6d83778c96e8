#include "platform/VLDispatch.h"
#include "platform/VLReachability.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// A made-up /sys/class/net: one folder per interface, an optional "wireless" folder and an
// optional "operstate" file.
class NetClassTree {
public:
    void add(const QString &name, bool wireless, const QByteArray &operstate)
    {
        QDir root(m_dir.path());
        root.mkpath(name);
        if (wireless)
            root.mkpath(name + QLatin1String("/wireless"));
        if (!operstate.isNull())
            VLTestFiles::writeFile(root.filePath(name + QLatin1String("/operstate")), operstate);
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Whether the process has a network-information plugin mapped.
bool pluginMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/networkinformation/");
}

// The backend is read from the disk and reaches the system bus: the main thread's questions never
// load it (they get the fallback's answers until it is there); loadInBackground() reads the plugins
// and runs the preparation on a worker, and only then loads it on the main thread.
TEST(VLReachability, TheMainThreadsQuestionsNeverLoadTheBackend)
{
    ASSERT_FALSE(pluginMapped()) << "loaded before the case";
    EXPECT_TRUE(VLReachability::isReachable());
    VLReachability::isWiFi();
    VLReachability::isUnmetered();
    EXPECT_FALSE(pluginMapped());
    EXPECT_FALSE(VLReachability::backendTried());

    std::atomic<bool> preparedOffTheMainThread { false };
    VLReachability::loadInBackground([&] { preparedOffTheMainThread = !VLDispatch::isMainThread(); });
    EXPECT_TRUE(VLWait::waitFor([] { return VLReachability::backendTried(); }, 60000));
    EXPECT_TRUE(preparedOffTheMainThread);
    EXPECT_TRUE(pluginMapped());
}

TEST(VLReachability, WiFiFallbackReadsWirelessInterfacesThatAreUp)
{
    const struct {
        const char *name;
        bool wireless;
        const char *operstate; // null: no operstate file
        bool expected;
    } cases[] = {
        { "eth0", false, "up\n", false },
        { "wlan0", true, "down\n", false },
        { "wlan0", true, "dormant\n", false },
        { "wlan0", true, nullptr, false },
        { "wlan0", true, "up\n", true },
        { "wlp2s0", true, "up", true },
    };
    for (const auto &c : cases) {
        NetClassTree tree;
        tree.add(
            QString::fromLatin1(c.name), c.wireless, c.operstate ? QByteArray(c.operstate) : QByteArray());
        EXPECT_EQ(VLReachability::isWiFiUpUnder(tree.path()), c.expected)
            << c.name << " " << (c.operstate ? c.operstate : "(none)");
    }
}

TEST(VLReachability, WiFiFallbackLooksAtEveryInterface)
{
    NetClassTree tree;
    tree.add(QStringLiteral("eth0"), false, "up\n");
    tree.add(QStringLiteral("lo"), false, "unknown\n");
    EXPECT_FALSE(VLReachability::isWiFiUpUnder(tree.path()));
    tree.add(QStringLiteral("wlan1"), true, "up\n");
    EXPECT_TRUE(VLReachability::isWiFiUpUnder(tree.path()));
}

// Interfaces laid out as the kernel shows them: entries are paths under the interface's folder,
// a "name=value" entry is a file with that content.
TEST(VLReachability, UnmeteredFallbackTakesWiFiAndWiredEthernetButNoModem)
{
    const struct {
        const char *what;
        const char *name;
        QStringList entries;
        bool expected;
    } cases[] = {
        { "wired Ethernet, up", "enp3s0", { "device/", "type=1", "operstate=up" }, true },
        { "wired Ethernet, down", "enp3s0", { "device/", "type=1", "operstate=down" }, false },
        { "Wi-Fi, up", "wlan0", { "device/", "wireless/", "type=1", "operstate=up" }, true },
        { "mobile modem by name", "wwan0", { "device/", "type=1", "operstate=up" }, false },
        { "mobile modem over QMI", "usb0", { "device/", "qmi/", "type=1", "operstate=up" }, false },
        { "USB modem's control node", "usb0", { "device/usbmisc/", "type=1", "operstate=up" }, false },
        { "bridge without a device", "br0", { "type=1", "operstate=up" }, false },
        { "loopback", "lo", { "type=772", "operstate=unknown" }, false },
        { "point-to-point link", "ppp0", { "device/", "type=512", "operstate=up" }, false },
    };
    for (const auto &c : cases) {
        QTemporaryDir tree;
        const QDir folder(tree.path() + QLatin1Char('/') + QLatin1String(c.name));
        for (const QString &entry : c.entries) {
            if (entry.endsWith(QLatin1Char('/')))
                ASSERT_TRUE(folder.mkpath(entry));
            else
                ASSERT_TRUE(VLTestFiles::writeFile(folder.filePath(entry.section(QLatin1Char('='), 0, 0)),
                    entry.section('=', 1).toUtf8() + "\n"));
        }
        EXPECT_EQ(VLReachability::isUnmeteredUpUnder(tree.path()), c.expected) << c.what;
    }
}

TEST(VLReachability, WiFiFallbackWithoutTheFolderIsNoWiFi)
{
    EXPECT_FALSE(VLReachability::isWiFiUpUnder(QStringLiteral("/nonexistent/class/net")));
}

} // namespace
