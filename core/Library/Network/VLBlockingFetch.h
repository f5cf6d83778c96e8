#pragma once

#include "core/Library/Network/VLAnswerCaps.h"

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <optional>

// A GET that blocks the calling thread (a worker's, or a caller that may turn its event loop),
// with a time-out and a way out. The answer's body when the status is 2xx; nullopt on any
// failure, after timeoutMs, or as soon as abandon() (asked every few milliseconds, and whenever the
// calling thread's event dispatcher is woken) answers true.
// It is a VLServiceRequest with the web policy (VLServiceRequest::webPolicy), on the calling
// thread's network manager: only http and https are fetched, an address on a host of the maker's
// services only over https (loopback excepted), and redirects are followed under the same rule.
// An answer that announces or brings more than maxBytes is a failure, with no more than about
// that much read. TLS verifies peer and host. Any thread.
namespace VLBlockingFetch {
std::optional<QByteArray> get(const QUrl &url, int timeoutMs, const std::function<bool()> &abandon = {},
    qint64 maxBytes = VLAnswerCaps::text);
}
