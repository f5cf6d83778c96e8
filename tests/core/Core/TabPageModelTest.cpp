// The tab-page model: page controllers, their back/forward list in a tab, and the factory that
// picks a page class for an address.
#include "core/Core/VLViewController.h"
#include "core/Core/VLViewControllerDelegate.h"
#include "core/Core/VLViewControllerFactory.h"
#include "core/Core/VLViewControllerNavigator.h"
#include "core/Core/VLWebError.h"
#include "platform/VLClassRegistry.h"
#include "platform/VLRegex.h"
#include "tests/support/VLCoreTestHome.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QStringList>

#include <memory>

#include <gtest/gtest.h>

// A page that records what the model asks of it.
class TestPageController : public VLViewController {
    Q_OBJECT
public:
    // Q_INVOKABLE puts this constructor in the meta-object, so a page can be built from its class
    // name with these four arguments. Such a page has no log.
    Q_INVOKABLE TestPageController(
        const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController)
        : VLViewController(nibName, nibBundle, viewController, parentController)
    { }
    // The log is borrowed, not owned: it must still exist when the page is stopped, which the
    // page's release also does.
    explicit TestPageController(QStringList *log = nullptr, const QString &name = QString())
        : VLViewController(QString(), QString(), nullptr, nullptr)
        , m_log(log)
        , m_name(name)
    { }

    void stopLoading() override
    {
        VLViewController::stopLoading();
        // Pages made without a log are stopped too, so the pointer may be null here.
        if (m_log)
            m_log->append(m_name + ":stop");
    }
    void loadView() override
    {
        // Counted apart from didLoads, so a test can tell that a view was created and that the
        // page was told of it.
        ++loads;
        VLViewController::loadView();
    }
    void viewDidLoad() override { ++didLoads; }
    void viewDidUnload() override { ++unloads; }

    int loads = 0;
    int didLoads = 0;
    int unloads = 0;

private:
    // Several pages share one list, which makes the order in which they are stopped visible.
    QStringList *m_log = nullptr;
    QString m_name;
};

// Differs from its base in class name alone, which is what the factory's exact-class check needs.
class TestSubPageController : public TestPageController {
    Q_OBJECT
public:
    Q_INVOKABLE TestSubPageController(
        const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController)
        : TestPageController(nibName, nibBundle, viewController, parentController)
    { }
};

// A registered class that is no page controller.
class TestNotAPage : public QObject {
    Q_OBJECT
public:
    // Invokable like the pages' constructors, so that the class is turned down for not being a
    // page.
    Q_INVOKABLE TestNotAPage() = default;
};

namespace {

// Puts the callbacks into one list in the order they arrive. Titles and addresses are kept with
// their event; the other arguments are dropped.
class RecordingDelegate : public VLViewControllerDelegate {
public:
    QStringList events;

    void controllerDidStartLoad(VLViewController *) override { events << "start"; }
    void controllerDidFinishLoad(VLViewController *) override { events << "finish"; }
    void controllerUpdateVisitedHistory(VLViewController *) override { events << "history"; }
    void controllerDidFailLoadWithError(VLViewController *, const VLWebError &) override { events << "fail"; }
    void controllerDidUpdateLoadingProgress(VLViewController *, float) override { events << "progress"; }
    void controllerDidUpdateTitle(VLViewController *, const QString &title) override
    {
        events << "title:" + title;
    }
    void controllerDidUpdateUrl(VLViewController *, const QString &url) override { events << "url:" + url; }
    void controllerDidUpdateSupportReadmode(VLViewController *, bool) override { events << "readmode"; }
    // Answers without leaving an event, so a query does not disturb the exact lists the tests
    // compare.
    bool controllerShouldOverrideUrlLoading(VLViewController *, const QString &) override { return true; }
    void controllerStartOrStopWatingView(VLViewController *, bool) override { events << "spinner"; }
};

void processDeferredDeletes()
{
    // Deferred deletions wait for an event loop, and the tests run none. Naming the event type
    // delivers them now, for any receiver.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class TabPageModelTest : public VLCoreTestHome {
protected:
    // The page is held through makeShared, whose release stops it at once and leaves deleting the
    // object to a later turn.
    VLViewControllerPtr page(const QString &name)
    {
        return VLViewController::makeShared(new TestPageController(&log, name));
    }
    static QStringList names(const VLViewControllerNavigator &navigator)
    {
        QStringList result;
        for (const VLViewControllerPtr &c : navigator.controllersEnumerator())
            result << c->title();
        return result;
    }
    // The name serves twice: as the tag in the stop log and as the title that names() reads back.
    VLViewControllerPtr titled(const QString &name)
    {
        VLViewControllerPtr c = page(name);
        c->setTitle(name);
        return c;
    }

    QStringList log;
};

// Going back moves the index and keeps the list, so the entries ahead survive until a page is
// added. From A, B, C at index 0, adding D drops B and C and leaves A, D at index 1.
TEST_F(TabPageModelTest, AddingAfterGoingBackCutsTheForwardEntries)
{
    VLViewControllerNavigator navigator(titled("A"));
    navigator.addController(titled("B"));
    navigator.addController(titled("C"));
    EXPECT_EQ(names(navigator), (QStringList { "A", "B", "C" }));
    EXPECT_EQ(navigator.currentIndex(), 2u);
    EXPECT_TRUE(navigator.canGoBack());
    EXPECT_FALSE(navigator.canGoForward());

    // A weak pointer does not keep B alive, so it shows when the navigator lets go. The QPointer
    // beside it follows the object itself, which lasts longer.
    std::weak_ptr<VLViewController> b = navigator.controllers().at(1);
    QPointer<VLViewController> bObject = b.lock().get();
    RecordingDelegate delegate;
    b.lock()->setDelegate(&delegate);

    navigator.goBack();
    navigator.goBack();
    EXPECT_EQ(navigator.currentIndex(), 0u);
    // At the first entry going back does nothing: the index stays 0 and does not wrap.
    navigator.goBack();
    EXPECT_EQ(navigator.currentIndex(), 0u);
    EXPECT_FALSE(navigator.canGoBack());
    EXPECT_TRUE(navigator.canGoForward());

    log.clear();
    navigator.addController(titled("D"));
    EXPECT_EQ(names(navigator), (QStringList { "A", "D" }));
    EXPECT_EQ(navigator.currentIndex(), 1u);
    EXPECT_EQ(navigator.currentController()->title(), "D");
    EXPECT_EQ(navigator.currentController()->navigator(), &navigator);

    // B and C are released: their own tear-down stops them at once, the objects go a turn later.
    EXPECT_TRUE(b.expired());
    // The cut runs from the end of the list towards the current page, hence C before B.
    EXPECT_EQ(log, (QStringList { "C:stop", "B:stop" }));
    // No owner is left, yet the object still exists until the deferred deletion is delivered.
    ASSERT_FALSE(bObject.isNull());
    processDeferredDeletes();
    EXPECT_TRUE(bObject.isNull());
}

// With B current, one entry lies behind it and one ahead, so both directions are covered. B moves
// from index 1 to 0 and keeps its delegate.
TEST_F(TabPageModelTest, RemovingTheBackForwardListKeepsOnlyTheCurrentPage)
{
    RecordingDelegate delegate;
    VLViewControllerNavigator navigator(titled("A"));
    navigator.addController(titled("B"));
    navigator.addController(titled("C"));
    for (const VLViewControllerPtr &c : navigator.controllers())
        c->setDelegate(&delegate);
    // Holding A and C keeps them alive past their removal, so that their delegates can be read
    // afterwards.
    VLViewControllerPtr a = navigator.controllers().at(0);
    VLViewControllerPtr c = navigator.controllers().at(2);
    navigator.goBack();
    log.clear();

    navigator.removeBackForwardList();

    // The forward entry is stopped before the back entry, and B is absent because the current page
    // is not stopped.
    EXPECT_EQ(log, (QStringList { "C:stop", "A:stop" }));
    EXPECT_EQ(a->delegate(), nullptr);
    EXPECT_EQ(c->delegate(), nullptr);
    EXPECT_EQ(names(navigator), QStringList { "B" });
    EXPECT_EQ(navigator.currentIndex(), 0u);
    EXPECT_EQ(navigator.currentController()->delegate(), &delegate);
}

// Unlike removing the back/forward list, clearing drops the current page as well, and the
// navigator stays usable for queries.
TEST_F(TabPageModelTest, ClearingLeavesAnEmptyTabWithoutCurrentPage)
{
    RecordingDelegate delegate;
    VLViewControllerNavigator navigator(titled("A"));
    navigator.addController(titled("B"));
    VLViewControllerPtr a = navigator.controllers().at(0);
    VLViewControllerPtr b = navigator.controllers().at(1);
    b->setDelegate(&delegate);
    log.clear();

    navigator.clearAll();

    EXPECT_EQ(log, (QStringList { "B:stop", "A:stop" }));
    EXPECT_EQ(navigator.count(), 0u);
    // An empty list has no valid index, 0 included, so the index becomes NotFound and lookups give
    // null.
    EXPECT_EQ(navigator.currentIndex(), VLViewControllerNavigator::NotFound);
    EXPECT_EQ(navigator.currentController(), nullptr);
    EXPECT_EQ(navigator.controllerAtIndex(0), nullptr);
    EXPECT_FALSE(navigator.canGoBack());
    EXPECT_FALSE(navigator.canGoForward());
    EXPECT_EQ(b->delegate(), nullptr);
    // Removal also undoes the link to the tab, which matters for a page that is still held
    // elsewhere.
    EXPECT_EQ(b->navigator(), nullptr);
}

TEST_F(TabPageModelTest, AControllerKeptPastItsTabNoLongerPointsAtIt)
{
    // Held by pointer so that the tab can end in the middle of the test while the page lives on.
    auto navigator = std::make_unique<VLViewControllerNavigator>(page("A"));
    VLViewControllerPtr a = navigator->controllers().at(0);
    ASSERT_EQ(a->navigator(), navigator.get());
    // The list is replaced wholesale; the controller left out is still held here.
    navigator->setControllers({});
    navigator.reset();
    // The page's link to its tab does not own it, so it must be null once the tab is gone.
    EXPECT_EQ(a->navigator(), nullptr);
}

TEST_F(TabPageModelTest, EachTabHasItsOwnLastingId)
{
    VLViewControllerNavigator first(page("A"));
    VLViewControllerNavigator second(page("B"));
    EXPECT_EQ(first.tabId().size(), 36);
    EXPECT_NE(first.tabId(), second.tabId());
    const QString id = first.tabId();
    // Neither a new page nor a trimmed list changes the id: it belongs to the tab, not to its
    // pages.
    first.addController(page("C"));
    first.removeBackForwardList();
    EXPECT_EQ(first.tabId(), id);
    // One page is left, so index 5 is past the end and gives null.
    EXPECT_EQ(first.controllerAtIndex(5), nullptr);
}

// An empty or whitespace-only title is replaced by the address; a title with text stays.
TEST_F(TabPageModelTest, LoadRequestReportsTheAddressThenTheTitle)
{
    struct Case {
        QString title;
        QString expectedTitle;
    };
    const QString address = "http://example.com/page";
    const Case cases[] = {
        { QString(), address },
        { " \t\r\n ", address },
        { "Kept", "Kept" },
    };
    for (const Case &c : cases) {
        TestPageController controller;
        RecordingDelegate delegate;
        controller.setDelegate(&delegate);
        // The delegate is already attached, so the exact event list below also shows that setting
        // a title reports nothing by itself.
        controller.setTitle(c.title);
        controller.loadRequest(address);
        EXPECT_TRUE(controller.isLoading());
        EXPECT_EQ(controller.url(), address);
        EXPECT_EQ(controller.title(), c.expectedTitle);
        // Two events and no more: the address comes first, and the title follows even when it did
        // not change.
        EXPECT_EQ(delegate.events, (QStringList { "url:" + address, "title:" + c.expectedTitle }))
            << c.title.toStdString();
        EXPECT_TRUE(controller.description().endsWith(" title: " + c.expectedTitle + "; url: " + address));
    }
}

// The view is created on first use and then reused. A memory warning drops it if it has no parent
// widget, and the next use creates a new one.
TEST_F(TabPageModelTest, MemoryWarningDropsOnlyAnOffscreenView)
{
    TestPageController controller;
    EXPECT_TRUE(controller.needToShowGesture());
    QWidget screen;
    QWidget *view = controller.view();
    EXPECT_EQ(controller.loads, 1);
    EXPECT_EQ(controller.didLoads, 1);
    EXPECT_EQ(controller.view(), view);

    // Having a parent is what counts as being on screen here: the parent widget itself is never
    // shown.
    view->setParent(&screen);
    controller.didReceiveMemoryWarning();
    EXPECT_TRUE(controller.isViewLoaded());
    EXPECT_EQ(controller.unloads, 0);

    // Taking the view out also keeps it from being deleted along with the local parent widget.
    view->setParent(nullptr);
    QPointer<QWidget> dropped = view;
    controller.didReceiveMemoryWarning();
    EXPECT_FALSE(controller.isViewLoaded());
    // The page is told at once, while the widget itself goes with the deferred deletions.
    EXPECT_EQ(controller.unloads, 1);
    processDeferredDeletes();
    EXPECT_TRUE(dropped.isNull());

    controller.view();
    EXPECT_EQ(controller.loads, 2);
    EXPECT_EQ(controller.didLoads, 2);
}

TEST_F(TabPageModelTest, AControllerWithoutLinksTakesItsViewNamedAfterItsClass)
{
    KVSubviewController controller;
    EXPECT_EQ(controller.viewController(), nullptr);
    EXPECT_EQ(controller.parentController(), nullptr);
    EXPECT_TRUE(controller.loadFromNib());
    // No name was given to the controller, so its class name serves both as the view's object name
    // and as the nib name.
    EXPECT_EQ(controller.view()->objectName(), "KVSubviewController");
    EXPECT_EQ(controller.nibName(), "KVSubviewController");

    int changes = 0;
    QObject::connect(&controller, &KVSubviewController::interfaceOrientationChanged, [&] { ++changes; });
    controller.changeInterfaceOrientationTo(3);
    // Repeating the same orientation emits no signal, so the count stays at 1.
    controller.changeInterfaceOrientationTo(3);
    EXPECT_EQ(controller.interfaceOrientation(), 3);
    EXPECT_EQ(changes, 1);
}

class FactoryTest : public TabPageModelTest {
protected:
    // The factory is one shared instance that outlasts a test, so each test hands it its own
    // browser here and sets its own table in the body.
    void SetUp() override
    {
        TabPageModelTest::SetUp();
        VLClassRegistry::registerClass<TestPageController>();
        VLClassRegistry::registerClass<TestSubPageController>();
        VLClassRegistry::registerClass<TestNotAPage>();
        factory()->setViewController(&browser);
    }
    static VLViewControllerFactory *factory() { return VLViewControllerFactory::sharedInstance(); }

    QObject browser;
};

TEST_F(FactoryTest, CreatesTheMappedClassWithTheBrowserAsItsHost)
{
    factory()->setControllersDic(
        { { "test://page/.*", "TestPageController" }, { "test://sub/.*", "TestSubPageController" } });
    // The address picks a pattern, the pattern a class name, and the registry turns that name into
    // an object.
    VLViewControllerPtr c = factory()->controllerWithUrl("test://page/1");
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->metaObject()->className(), "TestPageController");
    EXPECT_EQ(c->nibName(), "TestPageController");
    EXPECT_EQ(c->viewController(), &browser);
    // The browser is passed for both links, as host and as parent.
    EXPECT_EQ(c->parentController(), &browser);
    EXPECT_TRUE(c->needToShowGesture());

    // Whole-address matching, case-sensitive.
    EXPECT_FALSE(factory()->controllerWithUrl("xtest://page/1"));
    EXPECT_FALSE(factory()->controllerWithUrl("TEST://page/1"));
}

// A page may load an address in place if the table maps that address to the page's own class. A
// derived class does not count, and neither do an unmapped address or a null page.
TEST_F(FactoryTest, CanLoadInPlaceOnlyForTheExactClass)
{
    factory()->setControllersDic({ { "test://page/.*", "TestPageController" } });
    TestPageController page;
    TestSubPageController sub(QString(), QString(), nullptr, nullptr);
    EXPECT_TRUE(factory()->controllerCanLoadUrl(&page, "test://page/2"));
    EXPECT_FALSE(factory()->controllerCanLoadUrl(&page, "test://other"));
    EXPECT_FALSE(factory()->controllerCanLoadUrl(&sub, "test://page/2"));
    EXPECT_FALSE(factory()->controllerCanLoadUrl(nullptr, "test://page/2"));
}

TEST_F(FactoryTest, GivesNothingForUnusableEntries)
{
    struct Case {
        const char *pattern;
        const char *className;
    };
    const Case cases[] = {
        { "test://x", "NoSuchController" }, // not registered (yet)
        { "test://x", "TestNotAPage" }, // no page controller
        { "test://(x", "TestPageController" }, // does not compile: matches nothing
    };
    for (const Case &c : cases) {
        factory()->setControllersDic({ { c.pattern, c.className } });
        // An entry that cannot be used gives an empty pointer.
        EXPECT_FALSE(factory()->controllerWithUrl("test://x")) << c.className;
    }
    // The first matching pattern decides even when it names no class.
    factory()->setControllersDic(
        { { "test://.*", "NoSuchController" }, { "test://x", "TestPageController" } });
    // '.' sorts before 'x', so the unregistered name is met first and the usable entry after it is
    // not tried.
    EXPECT_FALSE(factory()->controllerWithUrl("test://x"));
}

TEST_F(FactoryTest, AnAddressTwoPatternsMatchGetsOneControllerAlwaysOfTheSameClass)
{
    // Patterns are tried in sorted order: "test://.*b" before "test://a.*".
    factory()->setControllersDic(
        { { "test://a.*", "TestPageController" }, { "test://.*b", "TestSubPageController" } });
    // Asked repeatedly, since the choice has to stay the same from one call to the next.
    for (int i = 0; i < 3; ++i) {
        VLViewControllerPtr c = factory()->controllerWithUrl("test://ab");
        ASSERT_TRUE(c);
        EXPECT_STREQ(c->metaObject()->className(), "TestSubPageController");
    }
}

TEST_F(FactoryTest, TheResourceSendsEachAddressToOnePageClass)
{
    // Setting an empty table makes the next lookup load the one from the resource, which also
    // removes what earlier tests had set.
    factory()->setControllersDic({});
    EXPECT_FALSE(factory()->controllerWithUrl("test://unmapped")); // re-reads the empty table
    const QVariantMap table = factory()->controllersDic();
    ASSERT_FALSE(table.isEmpty());

    const QList<QPair<QString, QString>> cases = {
        { "vl://home", "QDMainViewController" },
        { "vl://home#0", "QDMainViewController" },
        { "vl://cloudtabs", "VLCloudTabsViewController" },
        { "http://example.com/", "VLWebViewController" },
        { "https://example.com/a?b#c", "VLWebViewController" },
        { "file:///tmp/page.html", "VLWebViewController" },
        { "vl://homes", QString() },
        { "vl://home#1", QString() },
        { "javascript:alert(1)", QString() },
    };
    // Goes through the table directly instead of asking the factory, which stops at the first
    // match and would hide a second one.
    for (const auto &c : cases) {
        QStringList classes;
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            // A pattern that does not compile matches nothing, so without this check it would pass
            // unnoticed.
            EXPECT_TRUE(VLRegex::isValid(it.key())) << it.key().toStdString();
            if (VLRegex::matches(c.first, it.key()))
                classes << it.value().toString();
        }
        // Comparing whole lists demands exactly one match: two patterns for one address fail even
        // if they name the same class.
        EXPECT_EQ(classes, c.second.isEmpty() ? QStringList() : QStringList { c.second })
            << c.first.toStdString();
    }
}

} // namespace

#include "TabPageModelTest.moc"
