#pragma once

#include <QString>
#include <QUrl>

// How the browser shows a host, and an address that names one, to the person. QUrl decodes an
// international host ("xn--...") into Unicode for every top-level name on Qt's list, whatever its
// letters look like: "xn--80ak6aa92e.com" is Cyrillic that reads as "apple.com". Here a host shows
// in Unicode only when ICU's spoof checker passes each of its labels (no letters outside the
// identifier profile, no mix of scripts looser than Latin with Han, kana or Hangul, no invisible
// characters or mixed digits, and, but for the top-level name, no label made wholly of letters of
// another script that look like Latin ones); otherwise it shows in its ASCII form, as the name
// system knows it. Every place that shows a host or an address goes through here: the address
// field, a tab titled after its address, history and bookmark rows, the questions about a
// download and a certificate.
//
// Thread-safe (the address field's suggestions are made off the main thread).
namespace VLShownHost {

// The host as it shows, from either of its forms; an ASCII host (a name, an IP address) comes back
// as it is.
QString host(const QString &host);
inline QString hostOf(const QUrl &url)
{
    return host(url.host());
}
// The address as QUrl::toString() writes it, with its host as host() shows it.
QString address(const QUrl &url);
// An address kept as text (history, bookmarks, the tab's address): the same for the address it
// reads as; text that names no host comes back as it is.
QString addressText(const QString &address);

} // namespace VLShownHost
