#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class VLWebView;

// The feedback page of the maker's service: its address, and the check for replies the user has
// not read yet. The service's base (scheme and host) is the setting "feedbackHost"; while it is
// empty there is no feedback page: no address, no check.
class VLFeedBack {
public:
    // Fills the hidden fields of the feedback form when the web view shows the feedback page (an
    // address of the service's scheme, host and port whose path is "/feedback" or below it); any
    // other page gets no script. Each field is set by a script of its own, so a page without one of
    // the fields still gets the others; the values are written as escaped text literals, so a
    // quote in a device or version name stays text.
    static void javaScriptForFeedBack(VLWebView *webView);
    // Whether the address is the feedback page (see above).
    static bool isFeedbackPage(const QUrl &url);
    // The form's element ids and their values, in the order they are filled.
    static QList<QPair<QString, QString>> feedbackFormValues();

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
