#pragma once

#include "core/Security/VLURLResponse.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>

class VLEngineDownload;

// A file a page offers (an answer the page cannot show), as the web view hands it to its delegate.
struct VLWebDownload {
    VLURLResponse response; // what the engine knew of it: address, type, length, name
    QByteArray method = "GET"; // of the request that led to it
    // The address of the page the request came from; empty when the browser asked for the address
    // itself (an address typed or opened).
    QUrl pageUrl;
    // The address the person chose in the page's menu for a download (VLWebView::downloadAddress),
    // with the tag it was asked with: the person has answered already. pageUrl is the page's.
    bool chosen = false;
    QString tag;
    // The site that offers the file, as the person is told: the host of an http(s) address, the
    // origin's host of a blob: address, the page's host for a data: address.
    QString site;
    // A click or key of the person in the document that asked for it (one download per click, for
    // a few seconds), or the browser's own load of the address. Without it, the page is refused.
    bool askedByThePerson = false;
    // The engine's transfer of it: the engine holds it, paused, until someone takes or drops it;
    // the last reference drops it. Null for a download the person did not ask for, and for an
    // http(s) address offered alone, which the browser's download manager fetches (once) when the
    // person says yes.
    std::shared_ptr<VLEngineDownload> engine;
};
