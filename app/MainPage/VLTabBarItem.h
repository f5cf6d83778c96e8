#pragma once

#include "platform/VLEdgeInsets.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

class QWidget;
class VLButton;
class VLTabBar;

// One tab of the tab strip: its face (background per state and title), a close button shown
// exactly when the tab is selected and removeable, and a loading spinner between
// startWaitingView() and stopWaitingView().
//
// content() is what the tab shows (the browser stores the tab's navigator there) and tabbar()
// the strip holding it; neither is owned. tabID() is a UUID text made at creation.
//
// Ownership: whoever makes a tab owns it until addTabItemAtIndexSetSelected() hands it to the
// strip; the strip deletes it once its removal animation has ended. Hold it in a QPointer when
// it may outlive that. view() belongs to the tab (its frame is the tab's frame). GUI thread.
class VLTabBarItem : public QObject {
    Q_OBJECT
public:
    explicit VLTabBarItem(QObject *parent = nullptr);
    ~VLTabBarItem() override;

    QString title() const;
    void setTitle(const QString &title);

    bool isSelected() const;
    // Selects the face and shows the close button exactly when selected and removeable.
    void setSelected(bool selected);

    bool removeable() const { return m_closeable; }
    void setRemoveable(bool removeable);

    // Hides the close button, or shows it and enables it again (a tap disables it); then
    // applies the title insets.
    void setCloseButtonVisible(bool visible);

    // The spinner: starting twice shows one; both apply the title insets.
    void startWaitingView();
    void stopWaitingView();
    QWidget *waitingView() const; // null while not loading

    // Top 5, left 50 with a spinner and 32 without, bottom 0, right 46 with the close button
    // and 32 without.
    void setTitleEdgeInsets();
    VLEdgeInsets titleEdgeInsets() const;

    QObject *content() const { return m_content; }
    void setContent(QObject *content) { m_content = content; }
    VLTabBar *tabbar() const;
    void setTabbar(VLTabBar *tabbar);
    QWidget *view() const;
    QString tabID() const { return m_tabID; }
    void setTabID(const QString &tabID) { m_tabID = tabID; }

    // The tab's frame in the strip's scrolling coordinates. It is the frame the tab has or is
    // moving to: a strip animation moves the view there over 0.2 s, the frame changes at once.
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame);

    VLButton *titleView() const;
    VLButton *closeButton() const;

    // The action of both buttons: the face selects the tab, the close button asks the strip's
    // delegate to remove it (and disables itself against a second tap).
    void handleTouchUpInsideEventFrom(QObject *sender);
    // Asks the strip to fire the remove event for the tab, without disabling the close button
    // and without a usage event. Attached to no event by the tab itself.
    void handleTouchDownRepeatEventFrom(QObject *sender);

private:
    friend class VLTabBar;
    // The strip moves the view to the frame over that many seconds (0: at once).
    void setFrameAnimated(const QRectF &frame, double seconds);

    QPointer<VLButton> m_titleView;
    QPointer<VLButton> m_closeButton;
    bool m_closeable = false;
    QPointer<QObject> m_content;
    QPointer<VLTabBar> m_tabbar;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_waitingView;
    QString m_tabID;
    QRectF m_frame;
};
