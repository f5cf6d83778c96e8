#include "core/Core/VLWebEngineErrors.h"

namespace VLWebEngineErrors {

const QString URLErrorDomain = QStringLiteral("NSURLErrorDomain");

namespace {

// The platform codes the browser uses that VLWebError does not name.
constexpr int kCannotConnectToHost = -1004;
constexpr int kNetworkConnectionLost = -1005;
constexpr int kDNSLookupFailed = -1006;

} // namespace

int urlErrorCode(int engineErrorCode, Source source)
{
    if (source == Source::Certificate)
        return VLWebError::ServerCertificateUntrusted;
    switch (engineErrorCode) {
    case -3: // aborted: stopped, superseded or turned into a download
        return VLWebError::Cancelled;
    case -7: // timed out
    case -118: // connection timed out
        return VLWebError::TimedOut;
    case -105: // name not resolved
        return VLWebError::CannotFindHost;
    case -137: // name resolution failed
        return kDNSLookupFailed;
    case -106: // internet disconnected
        return VLWebError::NotConnectedToInternet;
    case -102: // connection refused
    case -104: // connection failed
    case -109: // address unreachable
        return kCannotConnectToHost;
    case -100: // connection closed
    case -101: // connection reset
        return kNetworkConnectionLost;
    default:
        return VLWebError::Unknown;
    }
}

VLWebError webError(int engineErrorCode, Source source, const QString &description, const QUrl &failingUrl)
{
    return VLWebError { URLErrorDomain, urlErrorCode(engineErrorCode, source), description, failingUrl };
}

} // namespace VLWebEngineErrors
