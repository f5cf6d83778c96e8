/*
 * Runs single HTTP requests on a libcurl easy handle inside a shared multi handle, so starting one
 * returns at once and the result comes later through OnFinished. SetOpt prepares the handle,
 * AddHeader and the option setters may follow, and then one of the Get, Post or Head calls sets
 * its callbacks and ends in Start. While the transfer runs, the static callbacks get the client
 * back from their user pointer, note the time of activity and either collect the body in m_recv or
 * pass it to the owner's callback. Reset takes the client out of the multi handle and clears it,
 * after which SetOpt must run again.
 */
#include "HttpClient/CHttpClient.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "Utils/CTimeThread.h"
#include "Utils/GlobalConfig.h"
#include "Utils/GlobalLogger.h"
#include "Utils/utils.h"

const char *const CHttpClient::kRetHeader = "X-Vorlane-FileSync-Ret";

namespace {

const char *const kTokenHeaderName = "X-Vorlane-FileSync-Token";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Headers whose values are secrets: the session token, credentials (also a proxy's) and cookies.
const char *const kHiddenHeaders[]
    = { kTokenHeaderName, "Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie" };

} // namespace

// Splits the block at each '\n' and tests every piece against the hidden names; a last piece
// without a line end counts as a line too. "Host: a\r\ncookie: x=1\r\n" becomes "Host:
// a\r\nCookie: (hidden)\r\n": a hidden line takes the table's spelling, the others are copied byte
// for byte.
std::string CHttpClient::HideSecretHeaders(const char *data, size_t size)
{
    std::string out;
    size_t start = 0;
    while (start < size) {
        const char *end = static_cast<const char *>(memchr(data + start, '\n', size - start));
        const size_t next = end ? size_t(end - data) + 1 : size;
        const char *hidden = nullptr;
        std::string value;
        for (const char *name : kHiddenHeaders) {
            if (HeaderValue(data + start, next - start, name, value)) {
                hidden = name;
                break;
            }
        }
        if (hidden)
            out += std::string(hidden) + ": (hidden)\r\n";
        else
            out.append(data + start, next - start);
        start = next;
    }
    return out;
}

CHttpClient::CHttpClient(CURLM *multi, CURLSH *share)
    : m_pMulti(multi)
    , m_pShare(share)
{
    CreateHandle();
}

CHttpClient::~CHttpClient()
{
    // The order matters: the easy handle leaves the multi handle before it is cleaned up, and the
    // header lists are freed last because libcurl keeps pointers to them rather than copies.
    if (m_bInMulti)
        curl_multi_remove_handle(m_pMulti, m_pCURL);
    if (m_pCURL)
        curl_easy_cleanup(m_pCURL);
    curl_slist_free_all(m_pHeaders);
    curl_slist_free_all(m_pExtraHeaders);
}

void CHttpClient::CreateHandle()
{
    // A null handle is left in place here; Start turns it into a failed request.
    m_pCURL = curl_easy_init();
    if (!m_pCURL)
        return;
    // The cookie engine is switched on once per handle: its option adds to a list that only the
    // handle's cleanup frees (Reset clears it before resetting the handle). Cookies themselves
    // live in the share handle and keep flowing across the resets between requests.
    curl_easy_setopt(m_pCURL, CURLOPT_SHARE, m_pShare);
    curl_easy_setopt(m_pCURL, CURLOPT_COOKIEFILE, "");
}

bool CHttpClient::HeaderValue(const char *line, size_t length, const char *name, std::string &value)
{
    const size_t nameLength = strlen(name);
    // The length test comes first because the line need not end in a zero byte; it also guarantees
    // that line[nameLength] can be read. The colon test keeps a longer name with the same
    // beginning from matching.
    if (length <= nameLength || strncasecmp(line, name, nameLength) != 0 || line[nameLength] != ':')
        return false;
    size_t begin = nameLength + 1;
    size_t end = length;
    // The end is trimmed first and never passes begin, so "Name:\r\n" gives true with an empty
    // value, and "Name: 5120\r\n" gives "5120".
    while (end > begin && (line[end - 1] == '\r' || line[end - 1] == '\n' || isBlank(line[end - 1])))
        --end;
    while (begin < end && isBlank(line[begin]))
        ++begin;
    value.assign(line + begin, end - begin);
    return true;
}

// The service can report an error inside a successful HTTP answer. Status 200 with result 5123
// gives 403, which the manager takes as a refused token; 200 with -1 (no result header) stays 200,
// and 500 with 5123 stays 500.
int CHttpClient::FoldStatus(long status, int servRet)
{
    if (status == 200 || status == 206) {
        switch (servRet) {
        case 5120:
            return 400;
        case 5123:
            return 403;
        case 5124:
            return 404;
        default:
            break;
        }
    }
    return int(status);
}

size_t CHttpClient::Collect(char *data, size_t size, size_t count, void *self)
{
    CHttpClient *client = static_cast<CHttpClient *>(self);
    const size_t bytes = size * count;
    // An answer past the cap, or one that cannot be kept, aborts the transfer (a short count)
    // rather than growing without bound or unwinding through libcurl.
    if (bytes > client->m_uRecvLimit - client->m_recv.size()) {
        client->m_bOverLimit = true;
        GlobalLogger::instance()->warn(
            "answer larger than %llu bytes refused\n", static_cast<unsigned long long>(client->m_uRecvLimit));
        return 0;
    }
    try {
        client->m_recv.append(data, bytes);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return bytes;
}

// With an owner's callback set, nothing goes into m_recv and the cap does not apply. Its return
// value goes straight to libcurl, so a short count ends the transfer with a write error, which
// OnFinished records as Aborted.
size_t CHttpClient::OnReceive(char *data, size_t size, size_t count, void *self)
{
    CHttpClient *client = static_cast<CHttpClient *>(self);
    client->m_uLastActivity = CTimeThread::currentTime();
    if (client->m_pReceive)
        return client->m_pReceive(data, size, count, client->m_pReceiveData);
    return Collect(data, size, count, self);
}

size_t CHttpClient::OnSend(char *data, size_t size, size_t count, void *self)
{
    CHttpClient *client = static_cast<CHttpClient *>(self);
    client->m_uLastActivity = CTimeThread::currentTime();
    // Aborting here ends the transfer with CURLE_ABORTED_BY_CALLBACK, so the client becomes
    // Aborted.
    if (!client->m_pSend)
        return CURL_READFUNC_ABORT;
    return client->m_pSend(data, size, count, client->m_pSendData);
}

size_t CHttpClient::OnHeader(char *data, size_t size, size_t count, void *self)
{
    CHttpClient *client = static_cast<CHttpClient *>(self);
    const size_t bytes = size * count;
    client->m_uLastActivity = CTimeThread::currentTime();
    std::string value;
    // libcurl delivers one complete header line per call, so a line can be matched by itself. If
    // the header comes more than once, the last value stays; text that is not a number reads as 0.
    if (HeaderValue(data, bytes, kRetHeader, value))
        client->m_iServRet = int(strtol(value.c_str(), nullptr, 10));
    // The callback's return value is ignored, so a header callback can watch but cannot stop the
    // transfer.
    if (client->m_pHeader)
        client->m_pHeader(data, size, count, client->m_pHeaderData);
    return bytes;
}

int CHttpClient::OnDebug(CURL *, curl_infotype type, char *data, size_t size, void *)
{
    // Bodies never reach the trace: the token request carries the auth key, its answer the token.
    switch (type) {
    case CURLINFO_TEXT:
        GlobalLogger::instance()->writeTrace(data, size);
        break;
    case CURLINFO_HEADER_IN:
    // Outgoing headers arrive as one block holding the whole request head, which is why the hiding
    // works line by line.
    case CURLINFO_HEADER_OUT: {
        const std::string shown = HideSecretHeaders(data, size);
        GlobalLogger::instance()->writeTrace(shown.data(), shown.size());
        break;
    }
    default:
        break;
    }
    return 0;
}

void CHttpClient::SetOpt(bool diagnostic, const std::string &tokenHeader)
{
    // Callbacks and extra headers belong to one request, so they must be set after this call and
    // before the request starts.
    m_pSend = m_pReceive = m_pHeader = nullptr;
    curl_slist_free_all(m_pExtraHeaders);
    m_pExtraHeaders = nullptr;
    m_pSendData = m_pReceiveData = m_pHeaderData = nullptr;
    m_uLastActivity = CTimeThread::currentTime();

    curl_easy_setopt(m_pCURL, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(m_pCURL, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(m_pCURL, CURLOPT_SHARE, m_pShare);
    curl_easy_setopt(m_pCURL, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_pCURL, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string caFile = GlobalConfig::instance()->get("cafile");
    if (!caFile.empty())
        curl_easy_setopt(m_pCURL, CURLOPT_CAINFO, caFile.c_str());
    // The manager gets from a finished easy handle back to its client through this pointer.
    curl_easy_setopt(m_pCURL, CURLOPT_PRIVATE, this);
    // Over HTTP/2 header names arrive in lower case and the service's headers are exact-case
    // names on the wire; HTTP/1.1 keeps every peer of the service on one framing.
    curl_easy_setopt(m_pCURL, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // The engine thread must never take a signal from a resolver time-out.
    curl_easy_setopt(m_pCURL, CURLOPT_NOSIGNAL, 1L);
    if (diagnostic) {
        curl_easy_setopt(m_pCURL, CURLOPT_DEBUGFUNCTION, &CHttpClient::OnDebug);
        curl_easy_setopt(m_pCURL, CURLOPT_VERBOSE, 1L);
    }

    // The list is kept between requests and rebuilt only when the token header changes.
    // m_strTokenHeader also lets the manager tell a refusal of the current token from that of an
    // older one.
    if (!m_pHeaders || m_strTokenHeader != tokenHeader) {
        curl_slist_free_all(m_pHeaders);
        m_strTokenHeader = tokenHeader;
        // An empty "Expect:" keeps libcurl from holding a body back for a "100 Continue".
        m_pHeaders = curl_slist_append(nullptr, "Expect:");
        std::string value;
        // The manager's header text may be the bare name with no token, or empty after a refusal;
        // in both cases the request goes out without a token header.
        if (m_pHeaders && HeaderValue(tokenHeader.data(), tokenHeader.size(), kTokenHeaderName, value)
            && !value.empty()) {
            // curl_slist_append returns null on failure and leaves the old list intact, so the
            // result is checked before it replaces m_pHeaders.
            curl_slist *grown = curl_slist_append(m_pHeaders, tokenHeader.c_str());
            if (grown)
                m_pHeaders = grown;
        }
    }
    curl_easy_setopt(m_pCURL, CURLOPT_HTTPHEADER, m_pHeaders);
}

void CHttpClient::SetProxy(
    int type, const std::string &host, int port, const std::string &user, const std::string &password)
{
    // Entry 0 is a filler so that type indexes the table directly: type 3 gives CURLPROXY_SOCKS4A.
    // Other types leave the handle's proxy options untouched.
    static const long kTypes[] = { 0, CURLPROXY_HTTP, CURLPROXY_SOCKS4, CURLPROXY_SOCKS4A, CURLPROXY_SOCKS5 };
    if (type < 1 || type > 4)
        return;
    curl_easy_setopt(m_pCURL, CURLOPT_PROXYTYPE, kTypes[type]);
    curl_easy_setopt(m_pCURL, CURLOPT_PROXY, host.substr(0, 255).c_str());
    if (port != 0)
        curl_easy_setopt(m_pCURL, CURLOPT_PROXYPORT, long(port));
    if (!user.empty()) {
        curl_easy_setopt(m_pCURL, CURLOPT_PROXYUSERNAME, user.c_str());
        curl_easy_setopt(m_pCURL, CURLOPT_PROXYPASSWORD, password.c_str());
    }
}

void CHttpClient::AddHeader(const std::string &line)
{
    // CURLOPT_HTTPHEADER replaces the whole list, so the first extra line starts from a copy of
    // m_pHeaders; otherwise "Expect:" and the token would be lost. Later calls append to that same
    // copy, and m_pHeaders stays unchanged for the next request.
    curl_slist *list = m_pExtraHeaders;
    if (!list)
        for (curl_slist *h = m_pHeaders; h; h = h->next)
            if (curl_slist *grown = curl_slist_append(list, h->data))
                list = grown;
    if (curl_slist *grown = curl_slist_append(list, line.c_str()))
        list = grown;
    m_pExtraHeaders = list;
    curl_easy_setopt(m_pCURL, CURLOPT_HTTPHEADER, m_pExtraHeaders);
}

long CHttpClient::CurrentStatus() const
{
    long status = 0;
    if (m_pCURL)
        curl_easy_getinfo(m_pCURL, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

int CHttpClient::SetOpt(CURLoption option, int64_t value)
{
    // The value passes through a variadic call as curl_off_t, the type libcurl reads for its
    // large-number options.
    return int(curl_easy_setopt(m_pCURL, option, curl_off_t(value)));
}

int CHttpClient::SetOpt(CURLoption option, const char *value)
{
    return int(curl_easy_setopt(m_pCURL, option, value));
}

int CHttpClient::Start(const std::string &url, long timeout)
{
    m_iServRet = -1;
    m_iState = InFlight;
    m_bDone = false;
    m_bOverLimit = false;
    m_recv.clear();
    // A size the answer announces is checked before its body arrives; the collector checks the
    // decoded bytes as they come, whatever was announced.
    if (!m_pReceive)
        curl_easy_setopt(m_pCURL, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_uRecvLimit));
    curl_easy_setopt(m_pCURL, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_pCURL, CURLOPT_TIMEOUT, timeout);
    curl_easy_setopt(m_pCURL, CURLOPT_WRITEFUNCTION, &CHttpClient::OnReceive);
    curl_easy_setopt(m_pCURL, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_pCURL, CURLOPT_HEADERFUNCTION, &CHttpClient::OnHeader);
    curl_easy_setopt(m_pCURL, CURLOPT_HEADERDATA, this);
    m_uLastActivity = CTimeThread::currentTime();
    // A refused start is marked done as well as failed, so an owner that only polls IsDone still
    // sees the end.
    if (!m_pCURL || curl_multi_add_handle(m_pMulti, m_pCURL) != CURLM_OK) {
        m_iState = Failed;
        m_bDone = true;
        return -1;
    }
    m_bInMulti = true;
    return 0;
}

int CHttpClient::GetA(const std::string &url, long timeout)
{
    return Start(url, timeout);
}

int CHttpClient::GetAEx(const std::string &url, HttpDataCallback receive, void *userdata, long timeout)
{
    m_pReceive = receive;
    m_pReceiveData = userdata;
    return Start(url, timeout);
}

int CHttpClient::GetAHeader(const std::string &url, HttpDataCallback header, void *userdata, long timeout)
{
    m_pHeader = header;
    m_pHeaderData = userdata;
    return Start(url, timeout);
}

int CHttpClient::PostA(const std::string &url, const void *body, size_t length, long timeout)
{
    // libcurl does not copy CURLOPT_POSTFIELDS, so the body is kept in m_send, which must stay
    // unchanged until the transfer ends. The caller may free its own buffer at once.
    m_send.assign(static_cast<const char *>(body), length);
    curl_easy_setopt(m_pCURL, CURLOPT_POST, 1L);
    curl_easy_setopt(m_pCURL, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(length));
    curl_easy_setopt(m_pCURL, CURLOPT_POSTFIELDS, m_send.data());
    return Start(url, timeout);
}

int CHttpClient::PostAEx(
    const std::string &url, uint64_t length, HttpDataCallback read, void *userdata, long timeout)
{
    // The body is not held in memory: libcurl asks OnSend for it piece by piece, and the read
    // callback and its user data must stay valid until the transfer ends.
    m_pSend = read;
    m_pSendData = userdata;
    curl_easy_setopt(m_pCURL, CURLOPT_POST, 1L);
    curl_easy_setopt(m_pCURL, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(length));
    curl_easy_setopt(m_pCURL, CURLOPT_READFUNCTION, &CHttpClient::OnSend);
    curl_easy_setopt(m_pCURL, CURLOPT_READDATA, this);
    return Start(url, timeout);
}

int CHttpClient::HeadRequestA(const std::string &url, HttpDataCallback header, void *userdata, long timeout)
{
    m_pHeader = header;
    m_pHeaderData = userdata;
    curl_easy_setopt(m_pCURL, CURLOPT_NOBODY, 1L);
    return Start(url, timeout);
}

int CHttpClient::GetResponseCode() const
{
    // Stays 0 when no status line arrived, for example after a failed connection.
    long status = 0;
    curl_easy_getinfo(m_pCURL, CURLINFO_RESPONSE_CODE, &status);
    return FoldStatus(status, m_iServRet);
}

int CHttpClient::GetRecvData(unsigned char **data, size_t *length) const
{
    // The outputs are left untouched in this case, so the caller must look at the return value
    // before using them.
    if (m_iState != Finished)
        return -1;
    *data = nullptr;
    *length = 0;
    if (m_recv.empty())
        return 0;
    *data = static_cast<unsigned char *>(malloc(m_recv.size() + 1));
    if (!*data)
        return -1;
    // The extra byte holds a zero that the length does not count: "abc" takes 4 bytes and reports
    // 3.
    memcpy(*data, m_recv.data(), m_recv.size());
    (*data)[m_recv.size()] = 0;
    *length = m_recv.size();
    return 0;
}

const std::string &CHttpClient::RecvBody() const
{
    // A static empty string lets the method return a reference in every state. The reference to
    // m_recv shows the body only until the next Start or Reset.
    static const std::string none;
    return m_iState == Finished ? m_recv : none;
}

std::string CHttpClient::GetURL()
{
    return GlobalConfig::instance()->get("host") + "/filesync";
}

std::string CHttpClient::URLEncoding(const std::string &text) const
{
    // "a b/c" becomes "a%20b%2Fc". The result belongs to libcurl and must go back through
    // curl_free.
    char *escaped = curl_easy_escape(m_pCURL, text.data(), int(text.size()));
    if (!escaped)
        return std::string();
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

void CHttpClient::OnFinished(CURLcode result)
{
    if (m_bDone)
        return; // already failed by the stall sweep
    // The difference counts later: Reset replaces the easy handle of a Failed client but keeps
    // that of an Aborted one, and the manager still checks an Aborted client's status for a
    // refused token.
    if (result == CURLE_OK)
        m_iState = Finished;
    else if (result == CURLE_WRITE_ERROR || result == CURLE_ABORTED_BY_CALLBACK)
        m_iState = Aborted;
    else
        m_iState = Failed;
    m_bDone = true;
}

void CHttpClient::CheckTimeout(uint32_t now)
{
    if (m_iState != InFlight || m_bDone)
        return;
    // Every received, sent or header piece moves the deadline: with the last activity at 10000 it
    // is 40000. The client is only marked here; its handle stays in the multi handle until Reset,
    // and a result arriving meanwhile is ignored by OnFinished.
    if (before(now, m_uLastActivity + kStallTimeoutMs))
        return;
    GlobalLogger::instance()->warn("####################connection timeout\n");
    m_iState = Failed;
    m_bDone = true;
}

void CHttpClient::Reset()
{
    // Swapping with an empty string gives the memory back, where clear() could keep a large
    // answer's buffer for as long as the client sits in the pool.
    std::string().swap(m_recv);
    std::string().swap(m_send);
    if (m_bInMulti) {
        curl_multi_remove_handle(m_pMulti, m_pCURL);
        m_bInMulti = false;
    }
    if (m_iState == Failed) {
        // This path also gives a client whose handle could not be created another try, since Start
        // marked it Failed.
        curl_easy_cleanup(m_pCURL);
        CreateHandle();
    } else {
        // The cookie-file list is freed first: a reset would drop it unfreed.
        curl_easy_setopt(m_pCURL, CURLOPT_COOKIEFILE, static_cast<char *>(nullptr));
        curl_easy_reset(m_pCURL);
    }
    m_iServRet = -1;
    m_iState = InFlight;
    m_bDone = false;
    m_bOverLimit = false;
    m_uRecvLimit = kSmallAnswerLimit;
    m_pSend = m_pReceive = m_pHeader = nullptr;
    // Freed only now, when the handle has been reset or replaced and no longer points to the list.
    curl_slist_free_all(m_pExtraHeaders);
    m_pExtraHeaders = nullptr;
    m_pSendData = m_pReceiveData = m_pHeaderData = nullptr;
}
