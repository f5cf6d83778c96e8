#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class VLViewController;

// The browser as the screens laid over it or opened from it see it: what they load, the page of
// the selected tab, the view they lie on, and the few pieces of browser state they read or set.
// The browser controller is the one implementation; a screen is handed the host by whoever makes
// it (the browser itself, the sheet it presented, or the application delegate), and never needs
// the controller's class. Main thread only.
class VLBrowserHost {
public:
    virtual ~VLBrowserHost() = default;

    // Loads the text as an address, or searches for it when it is words: in a new tab after the
    // selected one (selected or not), or in the selected tab.
    virtual void loadUrlOrSearchKeywordInNewTabSetSelected(const QString &text, bool selected) = 0;
    virtual void loadUrlOrSearchKeywordInSelectedTab(const QString &text) = 0;

    // The outer view of the browser, over which notices and panels are laid; null before it exists.
    virtual QWidget *browserView() const = 0;
    // The page controller of the selected tab; null before the first tab.
    virtual VLViewController *selectedController() const = 0;

    // Gives the keyboard to the page of the selected tab as a click in it would: the page keeps its
    // own place and its own focused element.
    virtual void focusSelectedPage() = 0;

    // Opens the sign-in sheet for the guest, the account page for a signed-in user.
    virtual void didTapinAvatarImage() = 0;
    // The account page's stack while it is up; the page clears it as it goes.
    virtual void setAccountNav(QWidget *navigation) = 0;

    // The brightness the window is dimmed to, 0 to 1.
    virtual float brightness() const = 0;
    virtual void setBrightness(float brightness) = 0;
    virtual void dismissToolsMainMenu() = 0;
    // No mail program took a mail: asks the user to set up a mailbox.
    virtual void launchMailAppOnDevice() = 0;

    // The first-run prompt's answer: the user chose to try the account now.
    virtual bool isTry() const = 0;
    virtual void setIsTry(bool isTry) = 0;

    // The object whose life is the host's; VLBrowserHostPointer follows it.
    virtual QObject *hostObject() = 0;
};

// A host that may go before the screen that holds it: it reads as null once the host's object is
// destroyed, as a QPointer does for a QObject.
class VLBrowserHostPointer {
public:
    VLBrowserHostPointer(VLBrowserHost *host = nullptr)
        : m_host(host)
        , m_object(host ? host->hostObject() : nullptr)
    { }

    VLBrowserHost *get() const { return m_object ? m_host : nullptr; }
    VLBrowserHost *operator->() const { return get(); }
    operator VLBrowserHost *() const { return get(); }

private:
    VLBrowserHost *m_host = nullptr;
    QPointer<QObject> m_object;
};
