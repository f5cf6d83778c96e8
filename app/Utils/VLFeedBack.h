#pragma once

#include <QString>
#include <QVariant>

#include <functional>

class VLWebView;

// The feedback page of the maker's service: its address, and the check for replies the user has
// not read yet. The service's base (scheme and host) is the setting "feedbackHost"; while it is
// empty there is no feedback page: no address, no check.
class VLFeedBack {
public:
    // Fills the hidden fields of the feedback form when the web view shows the feedback page.
    // The page script is not part of the build yet, so nothing is filled in.
    static void javaScriptForFeedBack(VLWebView *webView);

    // The feedback page's address for an action: 1 "check", 2 "get", any other number but 0 an
    // empty action; 0 (or no service configured) gives an empty text.
    static QString feedbackUrl(int action);
    // "zh-Hans" for a preferred language beginning with "zh", "en" for any other.
    static QString feedbackLanguage(const QString &preferredLanguage);

    // Asks the service for unread replies and returns at once. The callback hears, on the main
    // thread, the parsed JSON of the answer, or an invalid value when the request failed or the
    // answer was not JSON. A null callback, or no service configured, asks nothing.
    using Callback = std::function<void(const QVariant &answer)>;
    static void checkFeedback(Callback callback);
};
