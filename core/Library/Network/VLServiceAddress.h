#pragma once

#include <QString>
#include <QUrl>

// The rule for addresses of the maker's services: they are reached over TLS only (https, wss),
// except on a loopback host, where a local test service may speak plain http or ws. Addresses
// that pages or documents name (a site's icon, a search engine) are not bound by it.
// Any thread.
namespace VLServiceAddress {

// "localhost" or a loopback address (127.0.0.0/8, ::1), whatever its case or brackets.
bool isLoopbackHost(const QString &host);

// Whether url's host is the host of one of the maker's services: of a base address (with a
// scheme) that one of the "...Host" service settings holds now. Compared without regard to
// case; the port does not matter.
bool isServiceHost(const QUrl &url);

// Whether the rule lets url be sent: https or wss with a host, or http or ws to a loopback host.
bool isSecureOrLoopback(const QUrl &url);

// Whether url is a web address that may be fetched at all: http or https, with a host.
bool isWebAddress(const QUrl &url);

} // namespace VLServiceAddress
