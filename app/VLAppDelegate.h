#pragma once

#include "app/Base/VLApplicationServices.h"
#include "app/Utils/VLCustomStatusBarManager.h"
#include "core/Guest/VLGuestDataExporter.h"
#include "platform/VLAlertView.h"
#include "platform/VLProgressHUD.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class CloudAppDelegate;
class QMessageBox;
class EventDelegate;
class SynDelegate;
class VLBrowserController;
class VLBrowserHost;
class VLRepaintHold;
class VLWindow;
struct VLNotification;

// The application delegate: starts every part of the program in a fixed order, keeps the main
// window with the browser in it, answers the application's life events, keeps the device's push
// token and handles what the user's other devices and other people send through the cloud.
// Screens reach the browser through it as the current VLApplicationServices. Main thread only.
class VLAppDelegate : public QObject,
                      public VLApplicationServices,
                      public VLGuestDataExporterDelegate,
                      public VLCustomStatusBarManagerDelegate {
    Q_OBJECT
public:
    VLAppDelegate();
    ~VLAppDelegate() override;

    // The process-wide delegate while one exists (null otherwise).
    static VLAppDelegate *sharedDelegate();

    // The start-up sequence; the window is shown at its end, with the addresses given at the start
    // (openAddressesAtStart()), the page of the one selected loading since before the window was
    // built. Work that the first page does not need runs once that page has loaded (a few seconds
    // later at most), or on the next turn when the first tab is no web page.
    bool applicationDidFinishLaunching(const QStringList &startAddresses = {});
    // Opens the push channel for the current user (the guest "0" when none).
    void applicationDidBecomeActive();
    // The orderly quit, whatever asked for it (the window closed, a signal, the session's
    // logout), in logged and bounded steps in this order: the pages and windows close; the
    // background workers do what they declared for the quit; the cloud engine stops and the push
    // channel closes; every manager is destroyed and none is made again; the files handed to the
    // writer reach the disk; the web profile goes, then the network manager. A second call does
    // nothing.
    void applicationWillTerminate();
    void applicationDidReceiveMemoryWarning();
    // The device's push token as bytes; stored as lower-case hexadecimal text.
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &token);

    VLWindow *window() const { return m_window.get(); }
    SynDelegate *synDelegate() const { return m_synDelegate.get(); }
    // The window's browser; null before start-up and after the quit.
    VLBrowserController *browserController() const { return m_browser.get(); }
    // The same browser as the screens see it.
    VLBrowserHost *browserHost() const override;

    void loadUrlOrSearchKeywordInNewTabAsSelected(const QString &text, bool selected);
    void loadUrlOrSearchKeywordInCurrentTab(const QString &text);
    // An address checked already (a received or shared link) in a new selected tab, as the
    // address it is: never read as words to search for.
    void openAddressInNewTab(const QString &address);
    // Addresses from the command line or handed over by a later start: each in a new tab, the
    // last one selected, and the window comes to the front.
    void openAddresses(const QStringList &addresses);
    // The addresses given on the command line at start: the first takes the place of a lone home
    // page (a fresh start shows what was asked for, not a home tab beside it); the rest, and all
    // of them beside tabs of the last session, open in new tabs.
    void openAddressesAtStart(const QStringList &addresses);

    // "vl:account_user_changed".
    void userDidChange();
    // "vlcmd:show_tips_view": a short tip with the user info's "tips" text and "image".
    void showTipView(const VLNotification &notification);
    void hudWasHidden(VLProgressHUD *hud);

    VLAlertView *getExprotConfirmAlertView() override;
    VLAlertView *getExprotResultAlertView() override;

    // Hands the event delegate to the window (it is asked first about every touch).
    void setEventDelegate(EventDelegate *delegate);
    void installUncaughtExceptionHandler();

    // No push service of the platform exists on this system: registering asks for nothing, and
    // the push channel works without a token.
    void registerApplePush() { }
    void unregisterApplePush() { }
    QString applePushDeviceToken() const;
    // Stores a token that is neither blank nor the stored one, and hands it to the account.
    void saveApplePushDeviceToken(const QString &token);

    // Installs the handlers of received items on the cloud facade.
    void getPushMessage();
    // An item one of the user's devices sent: a link opens in a new tab, a text or an image is
    // stored in the downloads folder.
    void handlePushMessageWithPathTypeFromWithScreenNameCloudApp(const QString &path, const QString &type,
        const QString &from, const QString &screenName, CloudAppDelegate *cloudApp);
    // A share from another person: a question over the selected tab ("ignore", "view"), which
    // holds neither the tab strip nor the other tabs, and goes with its tab. "View" opens the link
    // it announced, whatever was shared since. The cloud layer asks one share at a time; the
    // question tells how many wait behind it, and its end lets the next come.
    void handleUserSend(
        const QString &nickName, const QString &type, const QString &message, const QString &link);
    // The share question on screen (the last one asked), or null.
    QMessageBox *shareQuestion() const { return m_shareQuestion; }

    // The user agent the web views send, registered as a default so that a stored value wins.
    static const char *const DefaultUserAgent;

private:
    // Holds the repaints of the tab strip and the navigation bar from the window's first paint
    // while the pages of the start load: the tabs that are loading now (the first page, the last
    // session's tabs, the addresses given at the start). Each change of the chrome composes the
    // whole window again on the main thread, where the web engine also starts the pages' loads.
    // Called again, it holds for the tabs loading then.
    void holdChromeWhileTheStartPagesLoad();
    // Runs runDeferredStartupWork() shortly after the selected page's first load ends, at the
    // latest after a bounded wait; on the next turn when the selected tab is no loading web page.
    void scheduleDeferredStartupWork();
    // Once per start, and never after the quit.
    void runDeferredStartupWork();
    // The quit's first step.
    void closePagesAndWindows();

    std::unique_ptr<SynDelegate> m_synDelegate;
    std::unique_ptr<VLWindow> m_window;
    std::unique_ptr<VLBrowserController> m_browser;
    QPointer<VLProgressHUD> m_hud;
    QPointer<VLRepaintHold> m_chromeHold;
    // The waiting shares' line of the question on screen.
    void updateShareQuestion();
    // Links from the user's devices that wait: a message in the strip whose tap opens them.
    void announceWaitingLinks(int links);
    void announceDroppedShares(int dropped);

    QPointer<QMessageBox> m_shareQuestion;
    // Whether the end of the question on screen lets the next share come: not once the user
    // changed, since the share belonged to the one before.
    std::shared_ptr<bool> m_shareQuestionReports;
    int m_waitingLinks = 0;
    int m_droppedShares = 0;
    bool m_launched = false;
    bool m_deferredWorkDone = false;
    bool m_terminated = false;
};
