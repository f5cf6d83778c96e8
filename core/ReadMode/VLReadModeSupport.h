#pragma once

#include "core/ReadMode/VLReadItem.h"

#include <QString>
#include <QUrl>

#include <functional>

class VLWebPageInterface;

// Read mode's questions about a loaded page: is it an article (the extractor's scripts run in the
// browser's own script world, out of the page's reach) and is its host kept out of read mode.
// Main thread only.
class VLReadModeSupport {
public:
    using ReadItemCallback = std::function<void(VLReadItemPtr item)>;

    // Runs "read-utils.js", "read-core-pc.js" and "read-parser.js" in order in the page and hands
    // the article to the callback, or null when the page is no article. The answer comes later, on
    // the main thread, and may come after the page has moved on: the caller checks what it holds.
    static void supportReadMode(VLWebPageInterface *page, ReadItemCallback callback);
    // The parser's answer: {"code": 1 (number or numeric text), "title", "content",
    // "next_page_url" (absolute, or "null")}. Null for anything else. A next page that is not
    // http or https is dropped: the reading view loads nothing else.
    static VLReadItemPtr readItemFromParserResult(const QString &result, const QUrl &pageUrl);

    // True when the host matches, as a whole, one of the patterns of "readModeBlacklist.plist"
    // (read anew on each call; a missing list keeps nothing out).
    static bool isInBlacklist(VLWebPageInterface *page);
    static bool isHostInBlacklist(const QString &host);
    // Where the blacklist is read (tests point it elsewhere); empty for the resource.
    static void setBlacklistPath(const QString &path);
};
