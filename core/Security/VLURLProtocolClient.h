#pragma once

#include <QByteArray>
#include <QNetworkRequest>

class VLURLProtocol;
struct VLURLResponse;
struct VLWebError;

// The requester of a load taken by VLURLProtocol: it gets everything of the load but the two
// hand-offs, as for an ordinary load. Calls come on the main thread.
class VLURLProtocolClient {
public:
    virtual ~VLURLProtocolClient() = default;

    // The server redirected; request carries the mark again and the requester starts it afresh
    // (a new protocol instance takes it). This instance loads nothing more.
    virtual void urlProtocolWasRedirectedToRequest(
        VLURLProtocol *protocol, const QNetworkRequest &request, const VLURLResponse &redirectResponse)
        = 0;
    // The response; it may never be stored in a cache.
    virtual void urlProtocolDidReceiveResponse(VLURLProtocol *protocol, const VLURLResponse &response) = 0;
    virtual void urlProtocolDidLoadData(VLURLProtocol *protocol, const QByteArray &data) = 0;
    virtual void urlProtocolDidFinishLoading(VLURLProtocol *protocol) = 0;
    // Also a download handed to the delegate, which ends as cancelled (VLWebError::Cancelled).
    virtual void urlProtocolDidFailWithError(VLURLProtocol *protocol, const VLWebError &error) = 0;
};
