// The engine's HTTP layer: one libcurl multi handle that drives every request without blocking,
// one share handle (cookies, DNS answers, TLS sessions), a pool of idle clients, the proxy
// settings, and the signed-in user's session token with its request and back-off.
//
// The multi handle is driven by its sockets: libcurl tells which sockets it waits on and when its
// next time-out falls, PerformIO waits on exactly those (and on a wake-up descriptor), and only the
// transfers whose sockets are ready do work. (Driving every transfer in every round would cost a
// look at each transfer's socket per round, which with many small transfers is most of the work.)
//
// Engine thread only (the single instance is created on first use there). The main loop calls
// PerformIO once per round; owners of clients look at their clients on later rounds.
#pragma once

#include <curl/curl.h>
#include <poll.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "HttpClient/CHttpClient.h"

class CAppManager;

class CHttpClientManager {
public:
    static CHttpClientManager *GetInstance();

    // The text every token header starts with.
    static const char *const kTokenHeaderPrefix;
    static constexpr uint32_t kTokenRetryFirstMs = 1000;
    static constexpr uint32_t kTokenRetryMaxMs = 1800000;
    // PerformIO's answer when the service refused the current token.
    static constexpr int kTokenRefused = -99;

    // Handles, the pool of 8 clients, and a fresh token state (no token, first request at once).
    void Init();
    // Drops every client (also one in flight, without callbacks) and the handles. The token
    // header stays until the next Init.
    void Clean();

    // A client prepared for one request with the current token header.
    CHttpClient *GetClient(bool diagnostic = false);
    // Resets the client, keeps it in the pool or destroys it, and clears the caller's pointer.
    void PutClient(CHttpClient **client);
    void setProxy(int type, const std::string &host, int port, const std::string &user,
        const std::string &password, bool flag);

    // Drives the network after waiting at most ms for activity on a request or for Wakeup:
    // kTokenRefused when a request that carried the current token was refused (the token is then
    // forgotten), else 0.
    int PerformIO(int ms);
    // Ends a wait of PerformIO at once. Any thread; nothing happens between Clean and Init.
    void Wakeup();
    // Milliseconds until the next look for stalled requests (none while no request is out).
    int64_t NextSweepDueMs() const;

    // The token request of the signed-in user; runs once per loop round while the user has no
    // token: starts a request when the back-off allows, or reads the finished one. 0, or -1 when
    // the user's auth JSON cannot give a request.
    int RequestToken(CAppManager *user);
    // Installs a token (its text as the service gave it) obtained under des.
    void SetToken(const std::string &tokenText, const std::string &des);
    const std::string &TokenHeader() const { return m_strTokenHeader; }
    // A token is known and not refused: requests carry it.
    bool HasToken() const;
    bool TokenRequestInFlight() const { return m_iTokenInFlight != 0; }
    uint32_t TokenRetryInterval() const { return m_uTokenRetry; }
    // Milliseconds until the next token request may go, 0 when it may go now.
    uint32_t TokenRetryDueIn() const;
    size_t BusyCount() const { return m_busy.size(); }
    size_t FreeCount() const { return m_free.size(); }

    // The token request body of a user (compact JSON, sorted members, line end); "" when the auth
    // JSON does not hold "device", "app" and "key".
    static std::string TokenBody(const CAppManager &user);

private:
    CHttpClientManager();
    void DropTokenRequest();
    void FinishTokenRequest(CAppManager *user);
    // libcurl's socket and timer callbacks: what to wait on.
    static int OnSocket(CURL *easy, curl_socket_t socket, int what, void *self, void *socketData);
    static int OnTimer(CURLM *multi, long timeoutMs, void *self);
    // Milliseconds until libcurl's time-out falls (0: due now), -1 when none is set.
    int64_t CurlTimeoutDueMs() const;
    // Lets libcurl act on its time-out when it is due.
    void FireDueTimeout();
    // Marks the clients whose transfers libcurl reports ended (ended is set when there was one):
    // kTokenRefused at once when the service refused the current token, else 0.
    int CollectFinished(bool &ended);

    std::string m_strTokenHeader;
    std::string m_strTokenDes;
    std::vector<CHttpClient *> m_free; // the last one returned is handed out first
    std::set<CHttpClient *> m_busy;
    CURLM *m_pMulti = nullptr; // written under m_wakeLock (engine thread only)
    std::mutex m_wakeLock;
    int m_iWakeFd = -1; // an eventfd; written under m_wakeLock, read by PerformIO
    // PerformIO is in a wait with a time limit (or about to start one): a wake-up must write to
    // the descriptor. Both flags are sequentially consistent, so that either the waiting side sees
    // the pending mark or the waking side sees the wait.
    std::atomic<bool> m_bWaiting { false };
    // A wake-up came since the last wait ended.
    std::atomic<bool> m_bWakePending { false };
    std::map<curl_socket_t, int> m_sockets; // the sockets libcurl waits on: CURL_POLL_IN, _OUT, _INOUT
    std::vector<pollfd> m_pollFds; // PerformIO's wait list, kept to spare an allocation per round
    // libcurl's time-out, on the monotonic clock (real time: tests that move the engine clock do
    // not move libcurl's).
    bool m_bTimerSet = false;
    int64_t m_iTimerAt = 0;
    CURLSH *m_pShare = nullptr;
    int m_iRunning = 0;
    uint32_t m_uLastSweep = 0;
    int m_iProxyType = 0;
    std::string m_strProxyHost;
    int m_iProxyPort = 0;
    std::string m_strProxyUser;
    std::string m_strProxyPassword;
    bool m_bProxyFlag = true;
    int m_iTokenInFlight = 0;
    std::string m_strTokenBody;
    CHttpClient *m_pTokenClient = nullptr;
    uint32_t m_uLastTokenRequest = 0;
    uint32_t m_uTokenRetry = kTokenRetryFirstMs;
    int m_iLastTokenStatus = 200;
};
