#pragma once

#include <QString>
#include <QUrl>

// A failed load as the page logic sees it: a domain, a code and a message. Loads ended on
// purpose (stopped, superseded, handed over as a download) carry VLWebError::Cancelled, which
// the page logic ignores.
struct VLWebError {
    // The codes the page logic tells apart, with the values the rest of the browser keys on.
    enum Code {
        Cancelled = -999,
        TimedOut = -1001,
        CannotFindHost = -1003,
        CannotConnectToHost = -1004,
        NetworkConnectionLost = -1005,
        HTTPTooManyRedirects = -1007,
        RedirectToNonExistentLocation = -1010, // a redirect to an address that may not be used
        NotConnectedToInternet = -1009,
        UserCancelledAuthentication = -1012,
        ServerCertificateUntrusted = -1202,
        SecureConnectionRequired = -1022, // a redirect from https to plain http
        Unknown = -1,
    };

    QString domain;
    int code = 0;
    QString localizedDescription;
    QUrl failingUrl;

    bool isCancelled() const { return code == Cancelled; }
};
