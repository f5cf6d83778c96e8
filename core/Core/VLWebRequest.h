#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

// A request as the web view's page logic sees it: the address, the address of the page's main
// document (equal to the address for a main-frame load), and the headers the browser added when
// it asked for the load itself (the request marks among them). Loads the page starts on its own
// carry no headers here: the engine does not show them.
struct VLWebRequest {
    QUrl url;
    QUrl mainDocumentUrl;
    QList<QPair<QByteArray, QByteArray>> headers;
    // A main-frame navigation the browser started (an address it opened, its own step back or
    // forward), as against one the page started (a link, a script, a form, the page's own step
    // in its history, a redirect of either).
    bool byBrowser = false;

    bool isMainFrame() const { return mainDocumentUrl == url; }
    // Header names compare without regard to case; an absent header gives a null array.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return QByteArray();
    }
    bool hasHeader(const QByteArray &name) const { return !header(name).isNull(); }
};
