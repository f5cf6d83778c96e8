#include "platform/EventDelegate.h"
#include "platform/VLAlertView.h"
#include "platform/VLApplicationEvents.h"
#include "platform/VLNavigationController.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPopover.h"
#include "platform/VLRotationObserver.h"
#include "platform/VLWindow.h"
#include "tests/support/VLTestHome.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

class Recorder : public EventDelegate, public VLRotationObserver {
public:
    bool consume = false;
    std::vector<VLTouchEvent::Phase> phases;
    QStringList rotations;

    bool handleEvent(const VLTouchEvent &event) override
    {
        phases.push_back(event.phase);
        return consume;
    }
    void willRotateToInterfaceOrientationDuration(VLInterfaceOrientation o, double) override
    {
        rotations.append(QStringLiteral("will %1").arg(o));
    }
    void willAnimateRotationToInterfaceOrientationDuration(VLInterfaceOrientation o, double) override
    {
        rotations.append(QStringLiteral("animate %1").arg(o));
    }
    void didRotateFromInterfaceOrientation(VLInterfaceOrientation o) override
    {
        rotations.append(QStringLiteral("did %1").arg(o));
    }
};

// What Qt does to a top-level window when its first OpenGL-drawn child (a web view) arrives.
class RecreatedWindow : public VLWindow {
public:
    // As a web view added before the window first shows does.
    void recreateHiddenNativeWindow()
    {
        create();
        destroy();
        create();
    }
    void recreateNativeWindow()
    {
        destroy();
        create();
        windowHandle()->setVisible(true);
    }
};

// A rectangle as a message reads it.
std::string text(const QRect &r)
{
    return QStringLiteral("(%1, %2) %3 x %4")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

class UiWindowTest : public VLTestHome {
protected:
    void SetUp() override
    {
        VLTestHome::SetUp();
        window = std::make_unique<VLWindow>();
        button = new QPushButton(QStringLiteral("Go"), window.get());
        button->setGeometry(100, 100, 80, 40);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window->addEventDelegate(&recorder);
        window->addRotationObserver(&recorder);
    }
    void TearDown() override
    {
        window.reset();
        VLTestHome::TearDown();
    }
    std::unique_ptr<VLWindow> window;
    QPushButton *button = nullptr;
    Recorder recorder;
    int clicks = 0;
};

TEST_F(UiWindowTest, HookSeesTouchesFirstAndMayConsumeThem)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(
        recorder.phases, std::vector<VLTouchEvent::Phase>({ VLTouchEvent::Began, VLTouchEvent::Ended }));

    recorder.consume = true;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1); // consumed before the button saw it

    recorder.consume = false;
    recorder.phases.clear();
    QTest::mouseMove(button, QPoint(5, 5)); // no button held: hovering is no touch
    EXPECT_TRUE(recorder.phases.empty());
    window->removeEventDelegate(&recorder);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(recorder.phases.empty());
}

TEST_F(UiWindowTest, OrientationFollowsTheAspectAndRotationCallsComeWhenItFlips)
{
    EXPECT_EQ(window->size(), QSize(1024, 768));
    EXPECT_EQ(window->interfaceOrientation(), VLInterfaceOrientationLandscapeRight);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->resize(1000, 700);
    EXPECT_TRUE(recorder.rotations.isEmpty());
    window->resize(768, 1024);
    EXPECT_EQ(window->interfaceOrientation(), VLInterfaceOrientationPortrait);
    EXPECT_EQ(recorder.rotations, QStringList({ "will 1", "animate 1", "did 3" }));
    recorder.rotations.clear();
    window->removeRotationObserver(&recorder);
    window->resize(1024, 768);
    EXPECT_TRUE(recorder.rotations.isEmpty());
    EXPECT_EQ(window->interfaceOrientation(), VLInterfaceOrientationLandscapeRight);
}

TEST_F(UiWindowTest, ApplicationEventsFollowRealActivationOnly)
{
    QStringList events;
    for (const QString &name :
        { VLApplicationDidBecomeActiveNotification, VLApplicationWillResignActiveNotification,
            VLApplicationWillTerminateNotification, VLApplicationDidFinishLaunchingNotification })
        VLNotificationCenter::defaultCenter().addObserver(
            this, name, [&events](const VLNotification &n) { events.append(n.name.mid(13)); });
    addCleanup([this] { VLNotificationCenter::defaultCenter().removeObserver(this); });

    VLApplicationEvents *app = VLApplicationEvents::instance();
    if (app->isActive())
        app->applicationStateChanged(Qt::ApplicationSuspended); // left active by an earlier test
    events.clear();

    VLApplicationEvents::applicationDidFinishLaunching();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    app->applicationStateChanged(Qt::ApplicationInactive); // focus went elsewhere: nothing
    app->applicationStateChanged(Qt::ApplicationActive); // already active: nothing
    app->applicationStateChanged(Qt::ApplicationSuspended);
    app->applicationStateChanged(Qt::ApplicationHidden);
    app->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(events,
        QStringList({ "DidFinishLaunchingNotification", "DidBecomeActiveNotification",
            "WillResignActiveNotification", "DidBecomeActiveNotification" }));
}

// Only a real X server without a window manager shows it: there a window gets the keyboard only
// when it asks, while the offscreen platform gives it to every window shown.
TEST_F(UiWindowTest, ARecreatedNativeWindowGetsTheKeyboardBackOnlyIfItHadItUnderX11)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server without a window manager";
    RecreatedWindow recreated;
    auto *field = new QPushButton(QStringLiteral("Field"), &recreated);
    recreated.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&recreated));
    recreated.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&recreated));
    field->setFocus();

    recreated.recreateNativeWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&recreated));
    EXPECT_EQ(QGuiApplication::focusWindow(), recreated.windowHandle());

    // Another window has the keyboard: a recreation does not take it away.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    recreated.recreateNativeWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&recreated));
    // The turns on which a wrongful activation would come.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isActiveWindow());
}

// Without a window manager, a sheet, a message box, a dialog and a form in a popover that had the
// keyboard give it back as they close: the window they were shown over takes it, and in it the
// field that had it (a message box over a sheet gives it back to the sheet). Else the X server
// gives it to nobody, and Ctrl+L and typing do nothing until a click. Run on the screens without
// a window manager.
TEST_F(UiWindowTest, ClosingASheetOrADialogGivesTheKeyboardBackWithoutAWindowManagerUnderX11)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server without a window manager";
    auto *field = new QLineEdit(window.get());
    field->setGeometry(10, 10, 200, 30);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    field->setFocus();
    // The X server's keyboard is the window's (Qt follows its focus events), and the field has it.
    const auto hasKeyboard = [](QWidget *widget) {
        return QTest::qWaitFor(
            [&] {
                return QGuiApplication::focusWindow() == widget->window()->windowHandle()
                    && QApplication::focusWidget() == widget;
            },
            10000);
    };
    ASSERT_TRUE(hasKeyboard(field));

    // A sheet with a field of its own.
    auto *sheetField = new QLineEdit;
    VLNavigationController sheet(sheetField);
    const auto openSheet = [&] {
        sheet.presentFormSheet(window.get());
        sheetField->setFocus();
        return sheetField;
    };
    QPointer<VLAlertView> alert;
    const auto openAlert = [&](QWidget *owner) {
        alert = new VLAlertView(
            owner, QStringLiteral("Title"), QStringLiteral("Message"), QStringLiteral("Cancel"));
        alert->show([](int) {});
        return static_cast<QWidget *>(alert->dialog());
    };
    QDialog dialog(window.get());
    new QPushButton(QStringLiteral("OK"), &dialog);
    auto *form = new QLineEdit;
    VLPopover popover(form, window.get());
    popover.setTakesFocus(true);
    const struct {
        const char *name;
        std::function<QWidget *()> open;
        std::function<void()> close;
        QWidget *back;
    } cases[] = {
        { "a sheet", openSheet, [&] { sheet.dismissFormSheet(); }, field },
        { "a message box", [&] { return openAlert(window.get()); },
            [&] { alert->dismissWithClickedButtonIndex(0); }, field },
        { "a dialog",
            [&] {
                dialog.open();
                return static_cast<QWidget *>(&dialog);
            },
            [&] { dialog.reject(); }, field },
        { "a form in a popover",
            [&] {
                popover.presentFromRect(QRect(300, 300, 20, 20), window.get(), VLPopover::ArrowAny);
                form->setFocus();
                return static_cast<QWidget *>(form);
            },
            [&] { popover.dismiss(); }, field },
        { "a sheet again", openSheet, [] {}, sheetField },
        { "a message box over the sheet", [&] { return openAlert(sheetField); },
            [&] { alert->dismissWithClickedButtonIndex(0); }, sheetField },
        { "the sheet under it", [&] { return static_cast<QWidget *>(sheetField); },
            [&] { sheet.dismissFormSheet(); }, field },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *opened = c.open();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QGuiApplication::focusWindow() == opened->window()->windowHandle(); }, 10000));
        c.close();
        EXPECT_TRUE(hasKeyboard(c.back))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nobody has the keyboard");
    }
}

// On a real X server without a window manager (a kiosk, a bare Xvfb) the window is neither
// framed nor maximized by anyone: on a screen too small for the design size and a frame it takes
// the whole screen itself, with no room kept for a frame that is not there. Run on the screens of
// 800 x 600, 1024 x 768 and 1366 x 768.
TEST_F(UiWindowTest, TheWindowFillsASmallScreenWithoutAWindowManagerUnderX11)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server without a window manager";
    EXPECT_FALSE(VLWindow::windowManagerFramesWindows());
    VLWindow shown;
    const QRect available = shown.screen()->availableGeometry();
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    ASSERT_TRUE(VLWindow::opensMaximizedOn(available)) << "the screen holds the design size and a frame";
    // The X server's answer to the window's request comes back as a configure event.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.frameGeometry() == available; }, 10000))
        << text(shown.frameGeometry()) << " on " << text(available);
    EXPECT_EQ(shown.geometry(), shown.frameGeometry());
}

// Under a window manager (openbox, as a desktop without a panel runs it) on a laptop's screen
// 768 points high or less: the window and a sheet over it lie whole on the screen, title bars
// included, so that a person can move, minimise and close them.
TEST_F(UiWindowTest, TheWindowAndItsSheetsLieWholeOnTheScreenUnderAWindowManager)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty())
        GTEST_SKIP() << "openbox is not installed";
    auto manager = std::make_shared<QProcess>();
    manager->start(openbox, { QStringLiteral("--sm-disable") });
    ASSERT_TRUE(manager->waitForStarted());
    addCleanup([manager] {
        manager->terminate();
        if (!manager->waitForFinished(10000))
            manager->kill();
    });

    const QRect available = window->screen()->availableGeometry();
    auto framed = [](QWidget *shown) {
        // The window manager has put its frame around the window, and the window's place and
        // size have settled.
        QRect last;
        return QTest::qWaitFor(
            [&] {
                const QRect now = shown->frameGeometry();
                const bool settled = shown->windowHandle()->frameMargins().top() > 0 && now == last;
                last = now;
                return settled;
            },
            20000);
    };
    // The manager is running once it has framed a first window; the browser's window comes after.
    {
        QWidget probe;
        probe.resize(100, 100);
        probe.show();
        ASSERT_TRUE(framed(&probe)) << "no window manager ran";
    }
    EXPECT_TRUE(VLWindow::windowManagerFramesWindows());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(framed(window.get())) << text(window->frameGeometry());
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << text(window->frameGeometry()) << " on " << text(available);
    // The same for a window whose native window was made again before it showed.
    {
        RecreatedWindow recreated;
        recreated.recreateHiddenNativeWindow();
        recreated.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&recreated));
        ASSERT_TRUE(framed(&recreated)) << text(recreated.frameGeometry());
        EXPECT_TRUE(available.contains(recreated.frameGeometry()))
            << text(recreated.frameGeometry()) << " on " << text(available) << " (made again)";
    }

    auto *nav = new VLNavigationController(new QWidget);
    addCleanup([nav] { delete nav; });
    nav->presentFormSheet(window.get());
    QDialog *sheet = nav->formSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    ASSERT_TRUE(framed(sheet)) << text(sheet->frameGeometry());
    EXPECT_TRUE(available.contains(sheet->frameGeometry()))
        << text(sheet->frameGeometry()) << " on " << text(available);
    nav->dismissFormSheet();
}

} // namespace
