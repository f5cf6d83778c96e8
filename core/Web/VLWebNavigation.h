#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// A navigation of a page or of one of its frames, as the engine asked for it (the request for a
// document, a frame's document, or a link's target with a download attribute): what a download
// the engine turns it into came from (VLWebPage keeps a record of them).
struct VLWebNavigation {
    QUrl url; // without its fragment
    QByteArray method; // "GET", "POST"
    // The origin of the document that started it ("https://host[:port]"); empty for a load the
    // browser started (an address the person typed or opened), "null" for a document without one.
    QString initiator;
    QUrl pageUrl; // the main document's address when it started
    bool mainFrame = true;
    bool byBrowser = false; // the browser's own load (an address typed or opened)
    quint64 activation = 0; // the person's click or key that was fresh when it started, or 0
    // The main frame's navigation away from its document that the activation started: the
    // activation is spent on it, and on nothing else (VLWebPage).
    bool leaving = false;
    // The browser's own download of an address the person chose in the page's menu
    // (VLWebPage::expectChosenDownload), and the tag it was asked with; byBrowser holds too.
    bool chosen = false;
    QString tag;
    quint64 order = 0; // grows with every navigation of every page
};
