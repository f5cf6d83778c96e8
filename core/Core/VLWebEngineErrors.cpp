#include "core/Core/VLWebEngineErrors.h"

#include "platform/VLLocalization.h"
#include "platform/VLStringFormat.h"

#include <QLoggingCategory>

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

QString reasonText(int engineErrorCode, Source source)
{
    if (source == Source::Certificate)
        return VLLocalizedString("load_error_reason_certificate");
    switch (engineErrorCode) {
    case -105: // name not resolved
    case -137: // name resolution failed
        return VLLocalizedString("load_error_reason_host");
    case -106: // internet disconnected
    case -21: // network changed
        return VLLocalizedString("load_error_reason_offline");
    case -7:
    case -118:
        return VLLocalizedString("load_error_reason_timeout");
    case -102: // refused
    case -104: // failed
    case -108: // address invalid
    case -109: // address unreachable
        return VLLocalizedString("load_error_reason_refused");
    case -100: // closed
    case -101: // reset
    case -103: // aborted by the other side
        return VLLocalizedString("load_error_reason_lost");
    case -107: // TLS protocol error
    case -113: // no common TLS version or cipher
        return VLLocalizedString("load_error_reason_secure");
    case -310:
        return VLLocalizedString("load_error_reason_redirects");
    case -320: // invalid response
    case -324: // empty response
        return VLLocalizedString("load_error_reason_response");
    case -6: // file not found
        return VLLocalizedString("load_error_reason_file");
    case -10: // access denied
        return VLLocalizedString("load_error_reason_access");
    case -20: // blocked by the browser
    case -27: // blocked by the answer
    case -300: // invalid address
    case -301: // disallowed scheme
    case -302: // unknown scheme
    case -312: // unsafe port
        return VLLocalizedString("load_error_reason_blocked");
    default:
        return VLStringWithFormat(
            VLLocalizedString("load_error_reason_other"), { QString::number(engineErrorCode) });
    }
}

VLWebError webError(int engineErrorCode, Source source, const QString &description, const QUrl &failingUrl)
{
    const int code = urlErrorCode(engineErrorCode, source);
    if (code != VLWebError::Cancelled)
        qInfo("load of %s failed: %s (%d)",
            qPrintable(failingUrl.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)),
            qPrintable(description), engineErrorCode);
    return VLWebError { URLErrorDomain, code, reasonText(engineErrorCode, source), failingUrl };
}

} // namespace VLWebEngineErrors
