#pragma once

#include <QString>

// One item waiting for this device in the transfer service's list. Every text comes from the
// service (and so from the sender): the path goes to the engine, which refuses bad ones, and the
// screen name must be cleaned before it names a file.
struct FileSource {
    QString path; // the item's path in the sender's storage; the list's key
    QString type; // "link", "text" or "image"
    QString fromDevice; // the sender's formatted device id
    QString screenName; // null when the service sent none
};
