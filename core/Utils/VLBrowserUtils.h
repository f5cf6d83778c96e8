#pragma once

#include <QString>

// Posted by openUrlOrSearchInNewTab: no object; user info {VLURLKey: the text (QString),
// VLTabKey: open in a new tab (bool)}.
extern const QString VLOpenUrlNotification; // "vlcmd:open_url"
extern const QString VLURLKey; // "key:url"
extern const QString VLTabKey; // "key:newTab"

// Small browser helpers.
class VLBrowserUtils {
public:
    // True when the last "."-separated piece of the address is png, jpg, gif or bmp, written all
    // in lower case or all in upper case. The test is on the text as it stands: a query or a
    // fragment behind the extension defeats it.
    static bool URLIsResource(const QString &url);

    // Asks whoever observes VLOpenUrlNotification to open the text (an address or search words),
    // in a new tab or the current one. Delivered synchronously on the calling thread.
    static void openUrlOrSearchInNewTab(const QString &text, bool newTab);
};
