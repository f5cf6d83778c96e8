#include "HttpClient/CHttpClientManager.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "App/CAppManager.h"
#include "Protocol/CSyncProtocol.h"
#include "Utils/CTimeThread.h"
#include "Utils/GlobalLogger.h"
#include "Utils/base64.h"
#include "Utils/utils.h"

const char *const CHttpClientManager::kTokenHeaderPrefix = "X-Vorlane-FileSync-Token: ";

namespace {

const size_t kPoolSize = 8;
const uint32_t kSweepIntervalMs = 5000;
const long kRequestTimeoutSecs = 600;

GlobalLogger *logger()
{
    return GlobalLogger::instance();
}

// A member of the host's auth JSON as text: strings as they are, numbers and booleans in their
// JSON form; null, objects and arrays give nothing.
bool authMember(const Json::Value &auth, const char *name, std::string &text)
{
    const Json::Value &member = auth[name];
    if (member.isNull() || member.isObject() || member.isArray())
        return false;
    text = member.asString();
    return true;
}

// The token goes into a request header: it must be a non-empty run of visible ASCII that decodes
// from Base64 (the form in which it is stored).
bool usableToken(const std::string &token)
{
    if (token.empty() || token.size() % 4 != 0)
        return false;
    return std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

} // namespace

CHttpClientManager::CHttpClientManager()
{
    curl_global_init(CURL_GLOBAL_ALL);
}

CHttpClientManager *CHttpClientManager::GetInstance()
{
    static CHttpClientManager *const m_pInstance = new CHttpClientManager();
    return m_pInstance;
}

void CHttpClientManager::Init()
{
    if (m_pMulti)
        Clean();
    m_pShare = curl_share_init();
    curl_share_setopt(m_pShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(m_pShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(m_pShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    {
        std::lock_guard<std::mutex> lock(m_wakeLock);
        m_pMulti = curl_multi_init();
        m_iWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    m_sockets.clear();
    m_bTimerSet = false;
    curl_multi_setopt(m_pMulti, CURLMOPT_SOCKETFUNCTION, &CHttpClientManager::OnSocket);
    curl_multi_setopt(m_pMulti, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_pMulti, CURLMOPT_TIMERFUNCTION, &CHttpClientManager::OnTimer);
    curl_multi_setopt(m_pMulti, CURLMOPT_TIMERDATA, this);
    for (size_t i = 0; i < kPoolSize; ++i)
        m_free.push_back(new CHttpClient(m_pMulti, m_pShare));
    m_iRunning = 0;
    CTimeThread::updateTime();
    const uint32_t now = CTimeThread::currentTime();
    m_uLastSweep = now;
    m_uTokenRetry = kTokenRetryFirstMs;
    m_uLastTokenRequest = now - kTokenRetryFirstMs;
    m_iLastTokenStatus = 200;
    m_strTokenHeader = kTokenHeaderPrefix;
    m_strTokenDes.clear();
}

void CHttpClientManager::Clean()
{
    DropTokenRequest();
    // Clients first: their easy handles use the share handle and sit in the multi handle.
    for (CHttpClient *client : m_busy)
        delete client;
    for (CHttpClient *client : m_free)
        delete client;
    m_busy.clear();
    m_free.clear();
    {
        std::lock_guard<std::mutex> lock(m_wakeLock);
        if (m_pMulti)
            curl_multi_cleanup(m_pMulti);
        m_pMulti = nullptr;
        if (m_iWakeFd >= 0)
            close(m_iWakeFd);
        m_iWakeFd = -1;
    }
    m_sockets.clear();
    m_bTimerSet = false;
    if (m_pShare)
        curl_share_cleanup(m_pShare);
    m_pShare = nullptr;
}

CHttpClient *CHttpClientManager::GetClient(bool diagnostic)
{
    CHttpClient *client;
    if (m_free.empty()) {
        client = new CHttpClient(m_pMulti, m_pShare);
    } else {
        client = m_free.back();
        m_free.pop_back();
    }
    m_busy.insert(client);
    client->SetOpt(diagnostic, m_strTokenHeader);
    if (m_iProxyType != 0)
        client->SetProxy(m_iProxyType, m_strProxyHost, m_iProxyPort, m_strProxyUser, m_strProxyPassword);
    return client;
}

void CHttpClientManager::PutClient(CHttpClient **client)
{
    if (!client || !*client)
        return;
    CHttpClient *returned = *client;
    *client = nullptr;
    returned->Reset();
    m_busy.erase(returned);
    if (m_free.size() + m_busy.size() < kPoolSize + 1 || m_free.empty())
        m_free.push_back(returned);
    else
        delete returned;
}

void CHttpClientManager::setProxy(int type, const std::string &host, int port, const std::string &user,
    const std::string &password, bool flag)
{
    m_iProxyType = type;
    m_strProxyHost = host;
    m_iProxyPort = port;
    m_strProxyUser = user;
    m_strProxyPassword = password;
    m_bProxyFlag = flag;
}

int CHttpClientManager::OnSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
{
    CHttpClientManager *manager = static_cast<CHttpClientManager *>(self);
    if (what == CURL_POLL_REMOVE)
        manager->m_sockets.erase(socket);
    else
        manager->m_sockets[socket] = what;
    return 0;
}

int CHttpClientManager::OnTimer(CURLM *, long timeoutMs, void *self)
{
    CHttpClientManager *manager = static_cast<CHttpClientManager *>(self);
    manager->m_bTimerSet = timeoutMs >= 0;
    manager->m_iTimerAt = getMonotonicTime64() + std::max(timeoutMs, 0L);
    return 0;
}

int64_t CHttpClientManager::CurlTimeoutDueMs() const
{
    if (!m_bTimerSet)
        return -1;
    return std::max<int64_t>(0, m_iTimerAt - getMonotonicTime64());
}

void CHttpClientManager::FireDueTimeout()
{
    if (CurlTimeoutDueMs() != 0)
        return;
    // The time-out fires once; libcurl sets the next one through OnTimer.
    m_bTimerSet = false;
    curl_multi_socket_action(m_pMulti, CURL_SOCKET_TIMEOUT, 0, &m_iRunning);
}

int CHttpClientManager::PerformIO(int ms)
{
    if (!m_pMulti)
        return 0;
    // A time-out already due goes first, before the wait: that is how the requests added since the
    // last call start, so they are on the wire while the engine waits rather than only after one
    // more round. Should that end a transfer at once, the wait is skipped.
    FireDueTimeout();
    bool ended = false;
    if (CollectFinished(ended) == kTokenRefused)
        return kTokenRefused;
    // poll rather than select: no limit on descriptor numbers. The wait ends at libcurl's next
    // time-out, on activity of a socket it waits on, or at Wakeup.
    std::vector<pollfd> &fds = m_pollFds;
    fds.clear();
    fds.push_back({ m_iWakeFd, POLLIN, 0 });
    for (const auto &socket : m_sockets) {
        const short events = short(
            (socket.second & CURL_POLL_IN ? POLLIN : 0) | (socket.second & CURL_POLL_OUT ? POLLOUT : 0));
        fds.push_back({ socket.first, events, 0 });
    }
    int64_t wait = ended ? 0 : std::max(ms, 0);
    const int64_t curlDue = CurlTimeoutDueMs();
    if (curlDue >= 0)
        wait = std::min(wait, curlDue);
    if (wait > 0) {
        // From here on a wake-up writes to the descriptor; one that came before (and found no
        // wait to end) keeps this wait from starting.
        m_bWaiting.store(true);
        if (m_bWakePending.load())
            wait = 0;
    }
    const int polled = poll(fds.data(), nfds_t(fds.size()), int(wait));
    m_bWaiting.store(false);
    // Every wake-up so far is answered now: the wait ended, and the caller looks at its work (the
    // command queue, the jobs) after this call. Only later ones must keep the next wait short.
    m_bWakePending.store(false);
    if (polled < 0 && errno != EINTR)
        return 0;
    if (fds[0].revents & POLLIN) {
        uint64_t count; // one read takes every wake-up so far
        (void)!read(m_iWakeFd, &count, sizeof count);
    }
    CTimeThread::updateTime();
    // The sockets that are ready, then libcurl's time-out when it is due. The callbacks may change
    // m_sockets meanwhile: the descriptors polled are what is worked through.
    for (size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents)
            continue;
        int mask = 0;
        if (fds[i].revents & (POLLIN | POLLHUP))
            mask |= CURL_CSELECT_IN;
        if (fds[i].revents & POLLOUT)
            mask |= CURL_CSELECT_OUT;
        if (fds[i].revents & (POLLERR | POLLNVAL))
            mask |= CURL_CSELECT_ERR;
        curl_multi_socket_action(m_pMulti, fds[i].fd, mask, &m_iRunning);
    }
    FireDueTimeout();
    if (CollectFinished(ended) == kTokenRefused)
        return kTokenRefused;
    if (m_busy.empty())
        return 0;

    const uint32_t now = CTimeThread::currentTime();
    if (!before(now, m_uLastSweep + kSweepIntervalMs)) {
        for (CHttpClient *client : m_busy)
            client->CheckTimeout(now);
        m_uLastSweep = now;
    }
    return 0;
}

int CHttpClientManager::CollectFinished(bool &ended)
{
    if (m_busy.empty())
        return 0;
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_pMulti, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CHttpClient *client = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &client);
        if (!client)
            continue;
        ended = true;
        client->OnFinished(message->data.result);
        if (client->GetLastError() == CHttpClient::Failed || client->GetResponseCode() != 403)
            continue;
        if (client->TokenHeader() == m_strTokenHeader) {
            logger()->warn("token error ... \n");
            m_strTokenHeader.clear();
            return kTokenRefused;
        }
        logger()->warn("Not the newest token, wait ... \n");
        client->MarkFailed();
    }
    return 0;
}

void CHttpClientManager::Wakeup()
{
    // Outside a wait the mark alone does: the next wait sees it and does not start. The descriptor
    // costs a system call on both sides, so it is written only while the engine waits on it.
    m_bWakePending.store(true);
    if (!m_bWaiting.load())
        return;
    std::lock_guard<std::mutex> lock(m_wakeLock);
    if (m_iWakeFd >= 0) {
        const uint64_t one = 1;
        // A full counter (never in practice) already wakes the poll.
        (void)!write(m_iWakeFd, &one, sizeof one);
    }
}

int64_t CHttpClientManager::NextSweepDueMs() const
{
    if (m_busy.empty())
        return INT64_MAX;
    const int64_t due = int32_t(m_uLastSweep + kSweepIntervalMs - CTimeThread::currentTime());
    return due < 0 ? 0 : due;
}

std::string CHttpClientManager::TokenBody(const CAppManager &user)
{
    Json::Value auth;
    if (!CSyncProtocol::Parse(user.Auth(), auth) || !auth.isObject())
        return std::string();
    std::string app, device, key;
    if (!authMember(auth, "app", app) || !authMember(auth, "device", device) || !authMember(auth, "key", key))
        return std::string();
    Json::Value body(Json::objectValue);
    body["auth_app"] = app;
    body["auth_device"] = device;
    body["auth_key"] = key;
    body["des"] = user.Des();
    body["device"] = device;
    body["plat"] = user.Plat();
    body["user"] = user.UserId();
    body["version"] = "100";
    return CSyncProtocol::WriteBody(body);
}

int CHttpClientManager::RequestToken(CAppManager *user)
{
    if (!user || !m_pMulti)
        return -1;
    const std::string body = TokenBody(*user);
    if (body.empty())
        return -1;
    if (!m_iTokenInFlight) {
        const uint32_t now = CTimeThread::currentTime();
        if (before(now, m_uLastTokenRequest + m_uTokenRetry))
            return 0;
        m_uLastTokenRequest = now;
        m_strTokenBody = body;
        m_pTokenClient = GetClient(false);
        m_pTokenClient->SetRecvLimit(CHttpClient::kSmallAnswerLimit);
        m_pTokenClient->PostA(CHttpClient::GetURL() + "/tok", body.data(), body.size(), kRequestTimeoutSecs);
        m_iTokenInFlight = 1;
    }
    if (body != m_strTokenBody) {
        // The user or the credentials changed while the request was out: its answer is not theirs.
        DropTokenRequest();
        return 0;
    }
    if (m_pTokenClient->IsDone())
        FinishTokenRequest(user);
    return 0;
}

void CHttpClientManager::FinishTokenRequest(CAppManager *user)
{
    m_iLastTokenStatus = -100;
    bool gotToken = false;
    if (m_pTokenClient->GetLastError() == CHttpClient::Finished && m_pTokenClient->GetResponseCode() == 200) {
        // Reading the answer may run out of memory: that is a failed request with its back-off.
        try {
            Json::Value answer;
            const std::string &text = m_pTokenClient->RecvBody();
            if (CSyncProtocol::Parse(text, answer) && answer.isObject() && answer["tk"].isString()
                && usableToken(answer["tk"].asString())) {
                const std::string token = answer["tk"].asString();
                unsigned char *bytes = nullptr;
                size_t length = 0;
                if (base64_decode_s2b(token, &bytes, &length) == 0) {
                    const std::string raw(reinterpret_cast<const char *>(bytes), length);
                    free(bytes);
                    user->setToken(raw);
                    SetToken(token, user->Des());
                    user->SetHasToken(true);
                    gotToken = true;
                }
            }
            m_uTokenRetry = kTokenRetryFirstMs;
            m_iLastTokenStatus = 200;
        } catch (const std::exception &e) {
            logger()->error("token answer could not be read: %s\n", e.what());
        }
    }
    if (m_iLastTokenStatus == -100)
        m_uTokenRetry = std::min(m_uTokenRetry * 2, kTokenRetryMaxMs);
    DropTokenRequest();
    if (!gotToken)
        user->NotifyAuth(false);
}

void CHttpClientManager::DropTokenRequest()
{
    PutClient(&m_pTokenClient);
    m_iTokenInFlight = 0;
    m_strTokenBody.clear();
}

void CHttpClientManager::SetToken(const std::string &tokenText, const std::string &des)
{
    m_strTokenHeader = kTokenHeaderPrefix + tokenText;
    m_strTokenDes = des;
}

bool CHttpClientManager::HasToken() const
{
    return m_strTokenHeader.size() > strlen(kTokenHeaderPrefix);
}

uint32_t CHttpClientManager::TokenRetryDueIn() const
{
    if (m_iTokenInFlight)
        return 0;
    const uint32_t due = m_uLastTokenRequest + m_uTokenRetry;
    const uint32_t now = CTimeThread::currentTime();
    return before(now, due) ? due - now : 0;
}
