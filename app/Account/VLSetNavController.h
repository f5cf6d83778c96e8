#pragma once

#include "app/Base/VLBrowserHost.h"
#include "platform/VLNavigationController.h"

#include <QPointer>

// The navigation stack in which the browser presents the account screens: a 540 x 620 sheet
// centred over the window, whose page area is dimmed beneath it, entered with a 0.3 s cross-fade.
// The stack deletes itself once its sheet is dismissed (dismiss(), or Escape/closing the sheet);
// dismissed() tells the owner first. GUI thread.
class VLSetNavController : public VLNavigationController {
    Q_OBJECT
public:
    explicit VLSetNavController(QWidget *rootPage = nullptr);

    void present(QWidget *overWindow);
    void dismiss();
    bool isPresented() const { return formSheet() != nullptr; }
    QWidget *dimView() const { return m_dim; }
    // The browser that presented the sheet: its screens open pages there.
    VLBrowserHost *browser() const;
    void setBrowser(VLBrowserHost *browser);

signals:
    void dismissed();

private:
    QPointer<QWidget> m_dim;
    VLBrowserHostPointer m_browser;
    bool m_dismissing = false;
};
