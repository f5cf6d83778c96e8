#pragma once

#include "platform/VLInterfaceOrientation.h"

#include <QWidget>

// The base of the form screens pushed or presented over the browser (bookmark editors, account
// screens, the country-code list, the send-to-people screen).
//
// Each time it is about to appear it gives the navigation bar of the stack it sits in the
// "AddressBar_Bg" background; each time it is about to disappear it first posts
// "vlcmd:autorotate" with the current orientation and only then does the base handling. A
// screen appears and disappears when it is shown and hidden (pushed, popped, presented); a
// window being minimised does not count.
//
// Hooks: clearViewData() releases what the view held. It runs when the screen is let go of with
// deleteLater() (as a navigation stack lets go of a popped screen) and may run twice, so an
// override clears each thing it holds and tolerates finding it cleared; a subclass deleted
// directly calls it from its own destructor, as a C++ destructor no longer reaches the override.
// canAutorotate() only matters outside the tablet. GUI thread.
class VLBaseViewController : public QWidget {
    Q_OBJECT
public:
    explicit VLBaseViewController(QWidget *parent = nullptr);
    ~VLBaseViewController() override;

    virtual void viewWillAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void clearViewData() { }
    virtual bool canAutorotate() const { return false; }

    bool shouldAutorotate() const { return true; }
    // Every orientation on the tablet; elsewhere by canAutorotate().
    virtual int supportedInterfaceOrientations() const;
    virtual bool shouldAutorotateToInterfaceOrientation(VLInterfaceOrientation orientation) const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;
};
