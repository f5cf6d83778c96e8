#pragma once

class QEvent;

// The keys of a page laid over the whole browser view (the first-run prompt, the statistics
// consent) while it owns the keyboard. GUI thread.
namespace VLOverlayKeys {

// Escape and Return belong to the overlay, before any of the window's shortcuts (Escape would also
// stop the hidden page's load): true, with the event accepted, for the shortcut check of either.
bool claimShortcut(QEvent *event);

} // namespace VLOverlayKeys
