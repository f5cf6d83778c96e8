#pragma once

class VLContextMenu;

// Told when a context menu is presented and dismissed. Every operation is optional and does
// nothing by default. GUI thread.
class VLContextMenuDelegate {
public:
    virtual ~VLContextMenuDelegate() = default;
    virtual void contextMenuWillDismiss(VLContextMenu *) { }
    virtual void contextMenuDidDismiss(VLContextMenu *) { }
    virtual void contextMenuWillPresent(VLContextMenu *) { }
    virtual void contextMenuDidPresent(VLContextMenu *) { }
};
