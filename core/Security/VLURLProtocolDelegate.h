#pragma once

#include "core/Core/VLAuthenticationChallenge.h"

#include <QNetworkRequest>

class VLURLProtocol;
struct VLURLResponse;

// Registered with VLURLProtocol for a marked request, it receives the two hand-offs of that load.
// Both come on the main thread (where the protocol's loads run); a delegate may answer a challenge
// later, after asking the user in the event loop. A delegate is withdrawn from the registry when
// it is destroyed.
class VLURLProtocolDelegate {
public:
    virtual ~VLURLProtocolDelegate();

    // Every authentication challenge of the load, server trust included; answer it once.
    virtual void urlProtocolWillSendRequestForAuthenticationChallenge(
        VLURLProtocol *protocol, const VLAuthenticationChallengePtr &challenge)
        = 0;
    // The response of a download-marked request: request is the unmarked request that was sent.
    virtual void urlProtocolDidReceiveDownloadForRequestResponse(
        VLURLProtocol *protocol, const QNetworkRequest &request, const VLURLResponse &response)
        = 0;
};
