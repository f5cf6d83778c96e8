// One reusable HTTP(S) request to the file-sync service over a libcurl easy handle. Created and
// handed out by CHttpClientManager, which drives every client's transfer from its multi handle;
// the owner starts a request, then looks at IsDone() on later rounds of the engine loop and reads
// the outcome. Engine thread only.
//
// Every request speaks HTTP/1.1 (header names keep their case on the wire, and the service's
// result header is found without regard to case anyway), verifies the server's certificate and
// host name, carries the manager's session-token header when a token is known, and sends an empty
// "Expect:" so a body never waits for a "100 Continue".
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <string>

// libcurl's read, write and header callback signature: data, size, count, user data; bytes taken.
typedef size_t (*HttpDataCallback)(char *data, size_t size, size_t count, void *userdata);

class CHttpClient {
public:
    // Client states (GetLastError).
    enum State { InFlight = -1, Finished = 0, Failed = 1, Aborted = 2 };

    // The response header carrying the service's own result code.
    static const char *const kRetHeader;
    // A request that has seen no byte for this long is failed by the manager's sweep.
    static constexpr uint32_t kStallTimeoutMs = 30000;

    // Most decoded answer bytes a request collects (the answer's size after any gzip decoding);
    // past it the request is aborted and fails like any other. The answers differ in size:
    // a token or a small answer (entry facts, directory results) is a few hundred bytes, a log
    // page holds at most a few hundred entries, a snapshot lists a whole app.
    static constexpr uint64_t kSmallAnswerLimit = 64 * 1024;
    static constexpr uint64_t kLogPageLimit = 16 * 1024 * 1024;
    static constexpr uint64_t kSnapshotLimit = 64 * 1024 * 1024;

    CHttpClient(CURLM *multi, CURLSH *share);
    ~CHttpClient();
    CHttpClient(const CHttpClient &) = delete;
    CHttpClient &operator=(const CHttpClient &) = delete;

    // Each starts one request (time-out in seconds for the whole request) and returns 0, or -1
    // when libcurl refuses it (the client is then done and failed).
    int GetA(const std::string &url, long timeout);
    int GetAEx(const std::string &url, HttpDataCallback receive, void *userdata, long timeout);
    int GetAHeader(const std::string &url, HttpDataCallback header, void *userdata, long timeout);
    int PostA(const std::string &url, const void *body, size_t length, long timeout);
    int PostAEx(const std::string &url, uint64_t length, HttpDataCallback read, void *userdata, long timeout);
    int HeadRequestA(const std::string &url, HttpDataCallback header, void *userdata, long timeout);

    // The HTTP status of the ended request, with the service's results 5120, 5123 and 5124 on a
    // 200 or 206 read as 400, 403 and 404.
    int GetResponseCode() const;
    // The value of the result header, -1 when none came.
    int GetServRet() const { return m_iServRet; }
    int GetLastError() const { return m_iState; }
    // One more header line on the next request only (the segment upload's Content-Range).
    void AddHeader(const std::string &line);
    // The status of the answer now arriving (0 before its status line); for body callbacks.
    long CurrentStatus() const;
    bool IsDone() const { return m_bDone; }
    // -1 unless the request finished; else 0 with a copy of the collected answer from the C
    // allocator that the caller frees (null and 0 when nothing was collected).
    int GetRecvData(unsigned char **data, size_t *length) const;
    // The collected answer, read in place; empty unless the request finished.
    const std::string &RecvBody() const;
    // The cap of the next request's collected answer (kSmallAnswerLimit after each Reset).
    void SetRecvLimit(uint64_t bytes) { m_uRecvLimit = bytes; }
    uint64_t RecvLimit() const { return m_uRecvLimit; }
    // The last request was aborted because its answer outgrew the cap.
    bool OverLimit() const { return m_bOverLimit; }

    // The base address of every request: the setting "host" followed by "/filesync".
    static std::string GetURL();
    // Every byte except letters, digits and "-._~" as "%XX" (upper-case hex); "" when escaping fails.
    std::string URLEncoding(const std::string &text) const;

    // One option on the easy handle, for the segment transfers.
    int SetOpt(CURLoption option, int64_t value);
    int SetOpt(CURLoption option, const char *value);
    // Prepares the client for its next request with the manager's token header; diagnostic mode
    // also writes libcurl's trace to the engine's log, without secret header values or any body.
    void SetOpt(bool diagnostic, const std::string &tokenHeader);
    // Applies a proxy (type 1 HTTP, 2 SOCKS4, 3 SOCKS4A, 4 SOCKS5).
    void SetProxy(
        int type, const std::string &host, int port, const std::string &user, const std::string &password);

    // Fails a request that has seen no byte for kStallTimeoutMs.
    void CheckTimeout(uint32_t now);
    // Back to a fresh state for the pool: a failed client gets a new easy handle (its connection
    // may be broken), any other keeps its handle and connection.
    void Reset();

    // Called by the manager when libcurl reports the transfer ended.
    void OnFinished(CURLcode result);
    void MarkFailed() { m_iState = Failed; }
    // The token header text this client last put on a request.
    const std::string &TokenHeader() const { return m_strTokenHeader; }

    // The value of a header line when its name is name (compared without regard to case), without
    // the blanks around it and the line end. False for a line with another name.
    static bool HeaderValue(const char *line, size_t length, const char *name, std::string &value);
    // Header lines as the trace shows them: the values of the token header, "Authorization",
    // "Proxy-Authorization", "Cookie" and "Set-Cookie" replaced by "(hidden)".
    static std::string HideSecretHeaders(const char *data, size_t size);
    // status and service result folded as GetResponseCode does.
    static int FoldStatus(long status, int servRet);

private:
    static size_t OnReceive(char *data, size_t size, size_t count, void *self);
    static size_t OnSend(char *data, size_t size, size_t count, void *self);
    static size_t OnHeader(char *data, size_t size, size_t count, void *self);
    static size_t Collect(char *data, size_t size, size_t count, void *self);
    static int OnDebug(CURL *handle, curl_infotype type, char *data, size_t size, void *self);

    void CreateHandle();
    int Start(const std::string &url, long timeout);

    int m_iServRet = -1;
    int m_iState = InFlight;
    bool m_bDone = false;
    std::string m_strTokenHeader;
    HttpDataCallback m_pSend = nullptr;
    HttpDataCallback m_pReceive = nullptr;
    HttpDataCallback m_pHeader = nullptr;
    void *m_pSendData = nullptr;
    void *m_pReceiveData = nullptr;
    void *m_pHeaderData = nullptr;
    CURL *m_pCURL = nullptr;
    CURLM *m_pMulti;
    CURLSH *m_pShare;
    curl_slist *m_pHeaders = nullptr;
    curl_slist *m_pExtraHeaders = nullptr; // m_pHeaders and AddHeader's lines, for one request
    bool m_bInMulti = false;
    uint32_t m_uLastActivity = 0;
    std::string m_recv;
    std::string m_send;
    uint64_t m_uRecvLimit = kSmallAnswerLimit;
    bool m_bOverLimit = false;
};
