#pragma once

#include "app/QuickAccess/QDContentView.h"
#include "core/Core/VLViewController.h"

// The quick-access home page ("vl://home", "vl://home#0"): one per home tab, each borrowing the
// one shared grid while it is on screen. It reports only its address and title, so a home page
// never enters the history. A tile or history row opens in the same tab.
//
// Main thread only.
class QDMainViewController : public VLViewController, public ContentViewDelegate {
    Q_OBJECT
public:
    Q_INVOKABLE QDMainViewController(
        const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController);
    ~QDMainViewController() override;

    // The base steps; "vl://home#0" (the start page after tabs that were not restored) then reads
    // as "vl://home" and shows the history page.
    void loadRequest(const QString &url) override;
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void showGestrue(bool show) override { setNeedToShowGesture(show); }
    void recordCurPageInfo(int page) override { m_curPageTag = page; }
    int curPageTag() const { return m_curPageTag; }

private:
    void releaseGrid();

    int m_curPageTag = 1;
};
