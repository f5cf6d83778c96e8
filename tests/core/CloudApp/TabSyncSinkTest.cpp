// The tab publisher hands the browser's tab changes to the cloud host's sink as plain values.
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/VLCloudTabsSink.h"
#include "core/Core/VLTabSyncManager.h"
#include "core/Core/VLViewController.h"
#include "core/Core/VLViewControllerNavigator.h"
#include "tests/support/VLCoreTestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// One operation a sink was told, with the tabs it was given.
struct Told {
    QString operation;
    QList<VLTabSyncInfo> tabs;

    bool operator==(const Told &other) const { return operation == other.operation && tabs == other.tabs; }
};

// Writes what it is told into a list that outlives it.
class RecordingSink : public VLTabSyncSink {
public:
    explicit RecordingSink(QList<Told> *told)
        : m_told(told)
    { }
    void monitorNewTab(const VLTabSyncInfo &tab) override
    {
        m_told->append({ QStringLiteral("new"), { tab } });
    }
    void updateTabInfo(const VLTabSyncInfo &tab) override
    {
        m_told->append({ QStringLiteral("update"), { tab } });
    }
    void resetCloudTabsWithTabs(const QList<VLTabSyncInfo> &tabs) override
    {
        m_told->append({ QStringLiteral("reset"), tabs });
    }

private:
    QList<Told> *m_told;
};

void PrintTo(const Told &told, std::ostream *out)
{
    *out << told.operation.toStdString();
    for (const VLTabSyncInfo &tab : told.tabs)
        *out << " [" << tab.tabId.toStdString() << " " << tab.title.toStdString() << " "
             << tab.url.toStdString() << "]";
}

class TabSyncSinkTest : public VLCoreTestHome {
protected:
    // A tab showing one page with a title and an address.
    static std::unique_ptr<VLViewControllerNavigator> tab(
        const QString &id, const QString &title, const QString &url)
    {
        auto page
            = VLViewController::makeShared(new VLViewController(QString(), QString(), nullptr, nullptr));
        page->setTitle(title);
        page->setUrl(url);
        auto navigator = std::make_unique<VLViewControllerNavigator>(page);
        navigator->setTabId(id);
        return navigator;
    }
    static VLTabSyncManager *manager() { return VLTabSyncManager::sharedInstance(); }
};

TEST_F(TabSyncSinkTest, EachOperationReachesTheSinkAsTheTabsIdTitleAndAddress)
{
    const auto a
        = tab(QStringLiteral("tab-a"), QStringLiteral("Alpha"), QStringLiteral("https://a.example/"));
    const auto b = tab(QStringLiteral("tab-b"), QStringLiteral("Beta"), QStringLiteral("https://b.example/"));
    const auto blank = tab(QStringLiteral("tab-blank"), QString(), QString());
    blank->clearAll();
    const VLTabSyncInfo aInfo { QStringLiteral("tab-a"), QStringLiteral("Alpha"),
        QStringLiteral("https://a.example/") };
    const VLTabSyncInfo bInfo { QStringLiteral("tab-b"), QStringLiteral("Beta"),
        QStringLiteral("https://b.example/") };
    const VLTabSyncInfo blankInfo { QStringLiteral("tab-blank"), QString(), QString() };
    const struct {
        const char *name;
        std::function<void()> operation;
        QList<Told> told;
    } cases[] = {
        { "a new tab", [&] { manager()->monitorNewTab(a.get()); }, { { "new", { aInfo } } } },
        { "a changed page", [&] { manager()->updateTabInfo(b.get()); }, { { "update", { bInfo } } } },
        { "a tab that shows no page", [&] { manager()->updateTabInfo(blank.get()); },
            { { "update", { blankInfo } } } },
        { "the open tabs in order",
            [&] {
                manager()->resetCloudTabsWithTabs({ b.get(), nullptr, a.get() });
            },
            { { "reset", { bInfo, aInfo } } } },
        { "no tabs", [&] { manager()->resetCloudTabsWithTabs({}); }, { { "reset", {} } } },
        { "no tab", [&] { manager()->monitorNewTab(nullptr); }, {} },
    };
    QList<Told> told;
    const auto sink = std::make_shared<RecordingSink>(&told);
    manager()->setSink(sink);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        c.operation();
        EXPECT_EQ(told, c.told);
    }
}

// Without a sink, and once the sink's owner has let it go, the operations do nothing.
TEST_F(TabSyncSinkTest, WithoutALiveSinkNothingIsHandedOn)
{
    const auto a
        = tab(QStringLiteral("tab-a"), QStringLiteral("Alpha"), QStringLiteral("https://a.example/"));
    const auto operateAll = [&] {
        manager()->monitorNewTab(a.get());
        manager()->updateTabInfo(a.get());
        manager()->resetCloudTabsWithTabs({ a.get() });
    };
    operateAll();

    QList<Told> told;
    auto sink = std::make_shared<RecordingSink>(&told);
    manager()->setSink(sink);
    sink.reset();
    operateAll();
    EXPECT_TRUE(told.isEmpty());
    EXPECT_EQ(manager()->sink(), nullptr);
}

// The cloud host's sink is registered while the facade lives.
TEST_F(TabSyncSinkTest, TheCloudHostIsTheSinkWhileItLives)
{
    EXPECT_EQ(manager()->sink(), nullptr);
    CloudAppDelegate::buildInstance();
    EXPECT_NE(std::dynamic_pointer_cast<VLCloudTabsSink>(manager()->sink()), nullptr);
    CloudAppDelegate::cleanup();
    EXPECT_EQ(manager()->sink(), nullptr);
}

} // namespace
