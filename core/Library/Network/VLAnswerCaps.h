#pragma once

#include <QtGlobal>

// The largest answers the program reads from the network, by kind. An answer that announces or
// brings more is refused as a whole, after reading no more than its cap: a server (or whoever
// stands in its place) must not be able to make the program hold more than this in memory.
struct VLAnswerCaps {
    // Documents of the maker's services: the update document, the quick-dial documents, the
    // version texts they name.
    static constexpr qint64 serviceDocument = qint64(4) << 20;
    // Answers of the account and profile services and of a bookmark-sync step, one push message.
    static constexpr qint64 serviceAnswer = qint64(1) << 20;
    // What an address from a page or a document names: a site's icon, a tile's picture.
    static constexpr qint64 webResource = qint64(1) << 20;
    // Short texts: search suggestions, the online ping's answer.
    static constexpr qint64 text = qint64(256) << 10;
};
