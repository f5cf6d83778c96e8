#pragma once

#include "app/Base/VLBrowserHost.h"

#include <QPointer>
#include <QWidget>

class LightProgressView;
class QLabel;
class QPushButton;
class QToolButton;
class ToolsMainMenuItem;
class ToolsMainMenuViewDelegate;
class VLFlashLightView;

// The tools menu dropped under the menu button, 330 x 325: an account row, a grid of six
// functions (tags 1 to 6: cloud tabs, downloads, screenshot, rotation lock, settings, feedback),
// and the brightness slider. It tells its delegate the function chosen; the account row opens
// the account screens through the browser. Right-aligned in its parent: its left edge is the
// parent's width less 332. The browser is not owned. GUI thread.
class ToolsMainMenuView : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 330;
    static constexpr int panelHeight = 325;

    ToolsMainMenuView(const QPoint &origin, VLBrowserHost *browser, QWidget *parent);
    ~ToolsMainMenuView() override;

    void setDelegate(ToolsMainMenuViewDelegate *delegate) { m_delegate = delegate; }
    void setInterfaceOrientation(int orientation);
    int interfaceOrientation() const { return m_interfaceOrientation; }
    // True shows the rotation-lock cell as active; false changes nothing.
    void setScreenLock(bool locked);
    // 0 enables the cloud-tabs cell; 1 (upload) or any other value (download) covers it as busy.
    void setCloudTabButtonState(int state);
    QWidget *blockView() const { return m_blockView; }

    // The function cell with a tag (1 to 6), or null.
    ToolsMainMenuItem *itemWithTag(int tag) const;
    void buttonTouchUpInside(int tag);
    void clickAccount();
    void changeAccountMSG();
    void updateUserName();
    void changeDownload();

    QPushButton *accountButton() const { return m_accountButton; }
    QLabel *accountPassportLabel() const { return m_accountPassportLabel; }
    QLabel *accountImage() const { return m_accountImage; }
    VLFlashLightView *flashLightView() const { return m_flashLightView; }
    LightProgressView *lightProgressView() const { return m_lightProgressView; }

private:
    int m_interfaceOrientation = 0;
    VLBrowserHostPointer m_browserController;
    ToolsMainMenuViewDelegate *m_delegate = nullptr;
    QPointer<QWidget> m_blockView;
    QPushButton *m_accountButton = nullptr;
    QLabel *m_accountImage = nullptr;
    QLabel *m_accountPassportLabel = nullptr;
    VLFlashLightView *m_flashLightView = nullptr;
    LightProgressView *m_lightProgressView = nullptr;
    QList<ToolsMainMenuItem *> m_items;
};
