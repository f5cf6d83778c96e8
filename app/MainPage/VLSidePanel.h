#pragma once

#include "app/Base/VLBrowserHost.h"

#include <QObject>
#include <QPointer>

class QWidget;

// The browser's right side panel: a screen (settings, favourites, files, or any other screen
// handed to it) 311 wide at the right of the browser's outer view, shown by sliding the main view
// to the left; over the slid-away main view lies a cover that keeps the page from touches and
// closes the panel with a tap once the slide has ended. The panel holds (and owns) its screen
// until it closes. The screens it makes reach the browser through its host.
//
// Main thread only.
class VLSidePanel : public QObject {
    Q_OBJECT
public:
    static constexpr int sideBarWidth = 311;
    static constexpr int panelCoverTag = 4096;

    // The browser is not owned; it outlives the panel.
    explicit VLSidePanel(VLBrowserHost *browser, QObject *parent = nullptr);
    ~VLSidePanel() override;

    // The browser's outer view (the panel's parent) and the main view that slides aside; neither
    // is owned. Nothing is shown before they are set.
    void setViews(QWidget *rootView, QWidget *mainView);

    // The screens the panel shows.
    enum class Screen {
        Settings,
        Favourites, // bookmarks and history
        Files, // downloads, transfers and the cloud folder
        Held, // the screen the panel holds now (none: nothing opens)
    };
    void showRightBar(Screen screen);
    // The panel's screen; held (and owned) until the panel closes. Replacing it lets the former go.
    void setRightController(QWidget *controller);
    QWidget *rightController() const { return m_rightController; }
    void showRightController(bool animated);
    // Slides the main view back; at the end the cover and the screen go.
    void showRootController(bool animated);
    // The tap beside an open panel.
    void tap();
    // Places the main view, the panel and its cover in the outer view's bounds.
    void layout();

    bool isShowingRightView() const { return m_showingRightView; }
    bool canShowRight() const { return m_canShowRight; }
    QWidget *panelCover() const { return m_panelCover; }
    bool isPanelTapEnabled() const { return m_panelTapEnabled; }

private:
    VLBrowserHost *m_browser = nullptr;
    QPointer<QWidget> m_rootView;
    QPointer<QWidget> m_mainView;
    QPointer<QWidget> m_rightController;
    QPointer<QWidget> m_panelCover;
    bool m_showingRightView = false;
    bool m_canShowRight = false;
    bool m_panelTapEnabled = false;
};
