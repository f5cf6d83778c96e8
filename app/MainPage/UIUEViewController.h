#pragma once

#include "app/Base/VLBrowserHost.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QUrl;
class QWebEngineView;
class VLActivityIndicatorView;

// The usage-statistics consent page laid over the whole browser view at a first start: a welcome
// band, the explanation (a local page), a check box (ticked at first) and a confirm button. The
// answer becomes the setting "browser_settings.statistics"; the page is then gone for good.
// While it is the top page it owns the keyboard (VLOverlayStack): Tab moves between the check box
// and the button, Return confirms, and no key or shortcut reaches the page behind it; once
// answered, the keyboard goes to that page where it stands. GUI thread.
class UIUEViewController : public QWidget {
    Q_OBJECT
public:
    UIUEViewController(VLBrowserHost *browser, QWidget *parent);

    bool ifStatistics() const { return m_ifStatistics; }
    void rightButtonPress();
    void goButtomPress();
    // A "statistics:" link of the explanation page: its percent-decoded rest is opened outside the
    // browser when it is a web address; the page never loads it. False for such a link.
    static bool shouldStartLoadWithRequest(const QUrl &url);

    QCheckBox *rightButton() const { return m_rightButton; }
    QPushButton *goButton() const { return m_goButton; }
    QWebEngineView *webView() const { return m_webView; }
    VLActivityIndicatorView *activityView() const { return m_activityView; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    VLBrowserHostPointer m_browser;
    bool m_ifStatistics = true;
    QWidget *m_topView = nullptr;
    QLabel *m_topLabel = nullptr;
    QCheckBox *m_rightButton = nullptr;
    QPushButton *m_goButton = nullptr;
    QWebEngineView *m_webView = nullptr;
    VLActivityIndicatorView *m_activityView = nullptr;
};
