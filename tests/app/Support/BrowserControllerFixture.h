#pragma once

#include "app/MainPage/VLBrowserChrome.h"
#include "app/MainPage/VLBrowserController.h"
#include "core/History/VLOpeningTabs.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestPrinters.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <ostream>

class VLViewControllerNavigator;
class VLWebViewController;

// A browser in a window of its own, on a fresh home with loaded settings. By default the page
// classes are swapped for the plain page controller, which loads nothing: the browser's own
// decisions can then be checked without a web engine or a network. withWebPages() keeps the
// application's page classes (real web views, for loopback pages).
class BrowserControllerTest : public VLCoreTestHome {
protected:
    void SetUp() override;
    void TearDown() override;

    void setPreference(const QString &key, const QVariant &value);
    void withWebPages() { m_webPages = true; }
    void writeOpeningTabs(const QList<VLOpeningTabs::Entry> &entries);

    // Makes the browser and shows it (its view set-up opens the first tabs).
    VLBrowserController *startBrowser();
    // Starts the browser with url as its home page (withWebPages()) and waits until the first tab
    // has loaded it; null when it did not.
    VLWebViewController *openPage(const QString &url);
    void closeBrowser();

    // The current address of every tab, in tab order.
    QStringList tabUrls() const;
    QStringList tabTitles() const;
    VLViewControllerNavigator *navigatorAt(int index) const;
    // The texts of the alerts on screen (title and message), and closing them.
    QStringList alertTexts() const;
    void dismissAlerts();

    static bool waitFor(const std::function<bool()> &done, int ms = 20000);

    QPointer<VLBrowserController> browser;
    std::unique_ptr<QWidget> window;

private:
    bool m_webPages = false;
};
