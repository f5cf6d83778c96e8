#pragma once

class VLTabBar;
class VLTabBarItem;

// The browser's side of the tab strip. The strip keeps no browsing state: opening, closing and
// what a tab shows are the delegate's decisions. Called on the GUI thread.
class VLTabBarDelegate {
public:
    virtual ~VLTabBarDelegate() = default;

    // Sent by every setSelectedItem(), also when the tab was selected already: after a tap on a
    // tab, after an insertion, after every removal, and for the kept tab of
    // removeTabsExceptItemAtIndex(). The strip scrolls to the tab right after.
    virtual void tabbarDidSelectItem(VLTabBar *tabbar, VLTabBarItem *item) = 0;
    // A tab's close button was tapped. The strip removes nothing by itself: the delegate calls
    // removeTabItem() when the tab really goes.
    virtual void tabbarNotifyToRemoveTabItem(VLTabBar *tabbar, VLTabBarItem *item) = 0;
    // From removeTabItem() after the new selection was made (before its animation has played);
    // from removeTabsExceptItemAtIndex() once per removed tab, from the right end leftwards.
    // The item stays valid until the strip's removal animation ends.
    virtual void tabbarDidRemoveTabItem(VLTabBar *tabbar, VLTabBarItem *item) = 0;
    // The new-tab button was tapped; the delegate makes the tab and inserts it with
    // addTabItemAtIndexSetSelected().
    virtual void notifyToAddNewTabItemIntoTabBar(VLTabBar *tabbar) = 0;
    // A long press (or a right click) began over a tab. Optional: nothing happens by default.
    virtual void tabbarShowContextMenuForItem(VLTabBar *, VLTabBarItem *) { }
};
