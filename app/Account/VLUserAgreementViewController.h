#pragma once

#include "app/Base/VLBaseViewController.h"

class QWebEngineView;
class VLActivityIndicatorView;

// The user agreement: the user site's agreement page in a web view filling the screen, a spinner
// in the middle while a load runs. Every navigation inside the page is allowed. GUI thread.
class VLUserAgreementViewController : public VLBaseViewController {
    Q_OBJECT
public:
    explicit VLUserAgreementViewController(QWidget *parent = nullptr);

    static QString agreementAddress();
    QWebEngineView *webView() const { return m_webView; }
    VLActivityIndicatorView *indicator() const { return m_indicator; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWebEngineView *m_webView = nullptr;
    VLActivityIndicatorView *m_indicator = nullptr;
};
