#pragma once

#include <QStringList>
#include <QUrl>

// Hands an address to another application (the desktop's handler for its scheme), but only for
// the schemes the caller allows: the browser never passes on what it was not meant to (a file
// or an executable, a scheme of its own). Schemes compare without case. GUI thread.
class VLExternalApplication {
public:
    static bool canOpenURL(const QUrl &url, const QStringList &allowedSchemes);
    // False when not allowed or when no application took it.
    static bool openURL(const QUrl &url, const QStringList &allowedSchemes);
};
