// The seventeen exported functions. Each checks the engine state, its thread and its arguments in
// a fixed order (the first failing check decides, and nothing is queued), copies its arguments into
// a command, and waits on the host thread until the engine thread has handled it. Nothing thrown
// inside the engine leaves these functions.
#include "vl_cs.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "Command/CVlCsAPICmd.h"
#include "Command/CVlCsAPICmdQueue.h"
#include "Command/mainloop.h"
#include "Utils/CTimeThread.h"
#include "Utils/GlobalConfig.h"
#include "Utils/GlobalLogger.h"
#include "Utils/Thread.h"

namespace {

// Buffer sizes of the copied texts: at most size - 1 characters are kept.
const size_t kNameBuffer = 256;
const size_t kTextBuffer = 1024;

class CEngineThread : public Thread {
public:
    void doTask() override { mainloop(); }
};

// Created at the first call, which the language makes safe between threads, and never deleted: no
// destructor runs at program exit while the engine thread may still be using the object.
CEngineThread &engineThread()
{
    static CEngineThread *const thread = new CEngineThread();
    return *thread;
}

// Held by start and stop for their whole run, so a start never overlaps a stop that is still
// winding the engine thread down.
std::mutex &lifecycleLock()
{
    // Never destroyed either, so a call made during program exit still finds a usable mutex.
    static std::mutex *const lock = new std::mutex();
    return *lock;
}

// Counts bytes: with a bufferSize of 256 a text of 300 bytes keeps its first 255. Null becomes an
// empty string. bufferSize must be at least 1, or the subtraction would wrap.
std::string cut(const char *text, size_t bufferSize)
{
    std::string copy(text ? text : "");
    if (copy.size() > bufferSize - 1)
        copy.resize(bufferSize - 1);
    return copy;
}

bool isEmpty(const char *text)
{
    return !text || !*text;
}

// A loopback host: "localhost", "[::1]" or an IPv4 address in 127.0.0.0/8.
bool isLoopback(std::string host)
{
    // Host names ignore case, so "LocalHost" has to match. The lambda takes an unsigned char
    // because tolower is not defined for negative values other than EOF.
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return char(tolower(c)); });
    if (host == "localhost" || host == "[::1]")
        return true;
    in_addr address {};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// An origin: "https://" or "http://", a host, an optional port, and nothing else: no user part,
// path, query or fragment. The session token travels with every request, so plain http:// is
// accepted only for a loopback host (a local test service); any other host must be https://.
bool isOrigin(const std::string &origin)
{
    bool secure;
    size_t start;
    // The comparison is exact, so the scheme must be in lower case. A text shorter than the scheme
    // simply compares as different.
    if (origin.compare(0, 8, "https://") == 0) {
        secure = true;
        start = 8;
    } else if (origin.compare(0, 7, "http://") == 0) {
        secure = false;
        start = 7;
    } else {
        return false;
    }
    const std::string authority = origin.substr(start);
    if (authority.empty() || authority.find_first_of("/\\?#@ ") != std::string::npos)
        return false;
    if (std::any_of(
            authority.begin(), authority.end(), [](unsigned char c) { return c < 0x20 || c >= 0x7f; }))
        return false;
    // The colons inside the brackets belong to an IPv6 address, so the search for the port begins
    // behind "]": "[::1]:8080" splits into "[::1]" and ":8080".
    size_t hostEnd;
    if (authority[0] == '[') {
        hostEnd = authority.find(']');
        if (hostEnd == std::string::npos)
            return false;
        ++hostEnd;
    } else {
        // Without a colon find returns npos, the largest size there is; min turns it into the end
        // of the text, and port stays empty.
        hostEnd = std::min(authority.find(':'), authority.size());
    }
    const std::string host = authority.substr(0, hostEnd);
    const std::string port = authority.substr(hostEnd);
    if (host.empty() || host == "[]")
        return false;
    // port still has its colon here, so a size of 2 to 6 means one to five digits.
    if (!port.empty()
        && (port[0] != ':' || port.size() < 2 || port.size() > 6
            || port.find_first_not_of("0123456789", 1) != std::string::npos))
        return false;
    return secure || isLoopback(host);
}

// Runs an exported function's body between the CMD BEGIN and CMD END messages.
template <typename Body> int exported(const char *name, Body body)
{
    GlobalLogger *logger = GlobalLogger::instance();
    logger->debug("---CMD BEGIN--- %s ... \n", name);
    int result = VL_CS_ERROR_CODE_FAILED;
    // The exported functions have C linkage, and their caller may not be able to handle a C++
    // exception, so each one ends here as a result code. Lack of memory has its own code and must
    // be caught before the general case. Locks taken in body are released by then, as its local
    // objects are gone once it has returned or thrown.
    try {
        result = body();
    } catch (const std::bad_alloc &) {
        result = VL_CS_ERROR_CODE_NO_MEMORY;
    } catch (...) {
        result = VL_CS_ERROR_CODE_FAILED;
    }
    logger->debug("---CMD END--- %s(%d) ... \n", name, result);
    return result;
}

// State 2, not from a callback, user id and app named: the checks every app call starts with.
int checkAppCall(const char *user_id, const char *app)
{
    // The order decides which code the host sees: a null app before login gives NOT_LOGIN, not
    // INVALID_ARG. Only null is refused here; an empty user id or app goes on to the command. 0
    // tells the caller to continue.
    if (g_vlcs_progStatus != kVlcsLoggedIn)
        return VL_CS_ERROR_CODE_NOT_LOGIN;
    if (vlcs_on_engine_thread())
        return VL_CS_ERROR_CODE_IN_CALLBACK;
    if (!user_id || !app)
        return VL_CS_ERROR_CODE_INVALID_ARG;
    return 0;
}

void setUserAndApp(CVlCsAPICmd &cmd, const char *user_id, const char *app)
{
    cmd.m_strUserId = cut(user_id, kNameBuffer);
    cmd.m_strApp = cut(app, kNameBuffer);
}

void setReturn(CVlCsAPICmd &cmd, vl_cs_on_return_cb on_return, void *context, bool replace)
{
    // None of these is checked, so a null callback reaches the command as it is.
    cmd.m_pReturnCallback = on_return;
    cmd.m_pReturnContext = context;
    cmd.m_bReplace = replace;
}

void setProgress(CVlCsAPICmd &cmd, vl_cs_progress_cb progress, void *progress_context)
{
    cmd.m_pProgressCallback = progress;
    cmd.m_pProgressContext = progress_context;
}

// Moves the state to `to` unless a stop has meanwhile set it to 0.
void advanceState(int from, int to)
{
    // A failed exchange loads the current value into state, so the condition judges it afresh each
    // time. If a stop has stored kVlcsStopped, state is below from and the loop ends without
    // writing. The weak form may also fail without cause, which the loop absorbs.
    int state = g_vlcs_progStatus;
    while (state >= from && !g_vlcs_progStatus.compare_exchange_weak(state, to)) { }
}

} // namespace

extern "C" {

int vl_cs_set_log_file(_VL_CS_LOG_LEVEL level, const char *path)
{
    // Asks for neither a state nor a thread, so the log can be set up before vl_cs_start and its
    // first messages are kept.
    if (isEmpty(path))
        return VL_CS_ERROR_CODE_INVALID_ARG;
    return GlobalLogger::instance()->set_log_file(level, path) == 0 ? 0 : VL_CS_ERROR_CODE_FAILED;
}

int vl_cs_start(const char *host)
{
    return exported("vl_cs_start", [&] {
        // A quick refusal without the lock for the plain case. It is not enough alone, as the
        // state can change before the lock is taken, so it is tested again below.
        if (g_vlcs_progStatus != kVlcsStopped)
            return int(VL_CS_ERROR_CODE_ALREADY_STARTED);
        // While a stop winds down the engine thread, the state already reads stopped and only the
        // held lock shows that the engine is still busy. Trying instead of waiting returns
        // ALREADY_STARTED at once, so a host that restarts the engine must let vl_cs_stop return
        // first.
        std::unique_lock<std::mutex> lifecycle(lifecycleLock(), std::try_to_lock);
        if (!lifecycle.owns_lock() || g_vlcs_progStatus != kVlcsStopped)
            return int(VL_CS_ERROR_CODE_ALREADY_STARTED);
        if (!host)
            return int(VL_CS_ERROR_CODE_INVALID_ARG);
        std::string text = cut(host, kTextBuffer);
        if (!text.empty() && text.back() == '/')
            text.pop_back();
        if (!isOrigin(text))
            return int(VL_CS_ERROR_CODE_INVALID_ARG);
        // What the engine thread may need is prepared before it starts: the host is stored, the
        // command queue reopened and the quit flag cleared. The flag has to be cleared each time
        // because a failed start leaves it set.
        CTimeThread::instance();
        GlobalConfig::instance()->set("host", text);
        CVlCsAPICmdQueue::Instance()->queue().reopen();
        g_vlcs_quit = false;
        if (engineThread().start() != 0) {
            // Puts the flag back, since no thread is running. The state has not been touched yet
            // and still reads stopped, so the host may try again.
            g_vlcs_quit = true;
            return int(VL_CS_ERROR_CODE_FAILED);
        }
        // The handle is stored before the state changes, so a call that passes the state test
        // finds it in place.
        g_vlcs_thread = engineThread().handle();
        g_vlcs_progStatus = kVlcsStarted;
        return 0;
    });
}

int vl_cs_stop(void)
{
    return exported("vl_cs_stop", [&] {
        if (g_vlcs_progStatus < kVlcsStarted)
            return int(VL_CS_ERROR_CODE_NOT_STARTED);
        // Tested before the lock is taken: a callback runs on the engine thread, and a stop from
        // there would wait for the end of its own thread.
        if (vlcs_on_engine_thread())
            return int(VL_CS_ERROR_CODE_IN_CALLBACK);
        std::lock_guard<std::mutex> lifecycle(lifecycleLock());
        // Only one of two racing stops takes the state down and joins the thread.
        int state = g_vlcs_progStatus;
        // A failed exchange reloads state, for instance when a login has just raised it from
        // started to logged in, and the loop tries again with the new value. It ends when this
        // call has stored kVlcsStopped or finds the engine stopped by another one.
        do {
            if (state < kVlcsStarted)
                return int(VL_CS_ERROR_CODE_NOT_STARTED);
        } while (!g_vlcs_progStatus.compare_exchange_weak(state, kVlcsStopped));
        // The order matters. With the state already down, new calls are refused; then the Stop
        // command runs, then the thread is stopped, and only after that is its handle cleared. The
        // lock is held throughout, so no start can come in between.
        CVlCsAPICmd cmd(CVlCsAPICmd::Stop);
        cmd.Run();
        engineThread().stop();
        g_vlcs_thread = pthread_t {};
        return 0;
    });
}

int vl_cs_user_login(const char *user_id, const char *auth_json, const char *third, const char *des, int plat,
    const char *work_folder, vl_cs_auth_cb auth_cb, void *context)
{
    return exported("vl_cs_user_login", [&] {
        // Every state from started upward is let through, so a login while a user is logged in
        // also reaches the command, which decides its result.
        if (g_vlcs_progStatus < kVlcsStarted)
            return int(VL_CS_ERROR_CODE_NOT_STARTED);
        if (vlcs_on_engine_thread())
            return int(VL_CS_ERROR_CODE_IN_CALLBACK);
        if (!user_id || !auth_json || !third || !des || isEmpty(work_folder))
            return int(VL_CS_ERROR_CODE_INVALID_ARG);
        // The user id names the user's database files in the work folder: one name, never a path
        // that could climb out of it.
        if (strchr(user_id, '/'))
            return int(VL_CS_ERROR_CODE_INVALID_ARG);
        CVlCsAPICmd cmd(CVlCsAPICmd::UserLogin);
        // The user id and the two texts below are cut to their buffer sizes; a user id keeps at
        // most 255 bytes.
        cmd.m_strUserId = cut(user_id, kNameBuffer);
        cmd.m_strAuth = cut(auth_json, kTextBuffer);
        cmd.m_strDes = cut(des, kTextBuffer);
        cmd.m_iPlat = plat;
        // Copied whole, as a path cut short would name another folder.
        cmd.m_strWorkDir = work_folder;
        cmd.m_pAuthCallback = auth_cb;
        cmd.m_pAuthContext = context;
        const int result = cmd.Run();
        // Run waits for the engine thread, and another host thread may stop the engine in the
        // meantime. advanceState then leaves the state at stopped, though the login itself
        // succeeded.
        if (result == 0)
            advanceState(kVlcsStarted, kVlcsLoggedIn);
        return result;
    });
}

int vl_cs_user_logout(const char *user_id)
{
    return exported("vl_cs_user_logout", [&] {
        if (g_vlcs_progStatus != kVlcsLoggedIn)
            return int(VL_CS_ERROR_CODE_NOT_LOGIN);
        if (vlcs_on_engine_thread())
            return int(VL_CS_ERROR_CODE_IN_CALLBACK);
        if (!user_id)
            return int(VL_CS_ERROR_CODE_INVALID_ARG);
        CVlCsAPICmd cmd(CVlCsAPICmd::UserLogout);
        cmd.m_strUserId = cut(user_id, kNameBuffer);
        const int result = cmd.Run();
        if (result == 0) {
            // Goes back to started only from logged in. If a stop has lowered the state while the
            // command ran, the exchange fails and the stop stands. The strong form is used because
            // there is no loop to make up for a failure without cause.
            int state = kVlcsLoggedIn;
            g_vlcs_progStatus.compare_exchange_strong(state, kVlcsStarted);
        }
        return result;
    });
}

int vl_cs_app_init(const char *user_id, const char *app, SAppAtrribute *attribute)
{
    return exported("vl_cs_app_init", [&] {
        if (const int refused = checkAppCall(user_id, app))
            return refused;
        // The pointer is tested before root is read through it. An app needs a non-empty local
        // root.
        if (!attribute || isEmpty(attribute->root))
            return int(VL_CS_ERROR_CODE_INVALID_ARG);
        CVlCsAPICmd cmd(CVlCsAPICmd::AppInit);
        setUserAndApp(cmd, user_id, app);
        // The command gets the host's own structure, not a copy, so it must stay valid at least
        // until the call returns.
        cmd.m_pAttribute = attribute;
        return cmd.Run();
    });
}

int vl_cs_app_clean(const char *user_id, const char *app)
{
    return exported("vl_cs_app_clean", [&] {
        if (const int refused = checkAppCall(user_id, app))
            return refused;
        CVlCsAPICmd cmd(CVlCsAPICmd::AppClean);
        setUserAndApp(cmd, user_id, app);
        return cmd.Run();
    });
}

int vl_cs_app_update(const char *user_id, const char *app, vl_cs_change_notify_cb update_end, void *context)
{
    return exported("vl_cs_app_update", [&] {
        if (const int refused = checkAppCall(user_id, app))
            return refused;
        CVlCsAPICmd cmd(CVlCsAPICmd::AppUpdate);
        setUserAndApp(cmd, user_id, app);
        // Null is not refused here, so a host that gives no update_end gets no error from this
        // function.
        cmd.m_pUpdateEndCallback = update_end;
        cmd.m_pUpdateEndContext = context;
        return cmd.Run();
    });
}

int vl_cs_app_ls(const char *user_id, const char *app, bool flag, _vl_cs_file_entry **entries, int *count)
{
    return exported("vl_cs_app_ls", [&] {
        if (const int refused = checkAppCall(user_id, app))
            return refused;
        CVlCsAPICmd cmd(CVlCsAPICmd::Ls);
        setUserAndApp(cmd, user_id, app);
        cmd.m_bListFlag = flag;
        const int result = cmd.Run();
        // Whether there is a list decides, not the result code. With both outputs given the list
        // passes to the host, which returns it through vl_cs_release_buffer; if one is missing,
        // nobody could release it later, so it is freed here. Without a list *entries and *count
        // keep their old values, so the host should set them beforehand.
        if (cmd.m_pEntries) {
            if (entries && count) {
                *entries = cmd.m_pEntries;
                *count = cmd.m_iEntryCount;
            } else {
                free(cmd.m_pEntries);
            }
        }
        return result;
    });
}

int vl_cs_release_buffer(const char *user_id, const char *app, void *buffer)
{
    return exported("vl_cs_release_buffer", [&] {
        // The usual checks apply to releasing too: after a logout or a stop the call is refused
        // and frees nothing, so lists have to be released before that.
        if (const int refused = checkAppCall(user_id, app))
            return refused;
        // Counterpart of the list from vl_cs_app_ls, which is freed in the same way there. A null
        // buffer does nothing.
        free(buffer);
        return 0;
    });
}

int vl_cs_app_put_data_nonblock(const char *user_id, const char *app, const char *path, int conflict_mode,
    const void *data, unsigned length, vl_cs_on_return_cb on_return, void *context,
    vl_cs_progress_cb progress, void *progress_context, bool replace)
{
    return exported("vl_cs_app_put_data_nonblock", [&] {
        if (const int refused = checkAppCall(user_id, app))
            return refused;
        // Null data is refused even when length is 0, so writing empty contents still takes a
        // pointer that is not null.
        if (isEmpty(path) || !data)
            return int(VL_CS_ERROR_CODE_INVALID_ARG);
        CVlCsAPICmd cmd(CVlCsAPICmd::PutData);
        setUserAndApp(cmd, user_id, app);
        cmd.m_strPath = path;
        cmd.m_iConflictMode = conflict_mode;
        // Only the pointer and the length are stored here, so the bytes must stay unchanged at
        // least until the call returns.
        cmd.m_pData = data;
        cmd.m_uDataLen = length;
        setReturn(cmd, on_return, context, replace);
        setProgress(cmd, progress, progress_context);
        return cmd.Run();
    });
}

int vl_cs_app_get_data_nonblock(const char *user_id, const char *app, const char *path,
    vl_cs_on_return_cb on_return, void *context, vl_cs_progress_cb progress, void *progress_context,
    bool replace)
{
    return exported("vl_cs_app_get_data_nonblock", [&] {
        if (const int refused = checkAppCall(user_id, app))
            return refused;
        if (isEmpty(path))
            return int(VL_CS_ERROR_CODE_INVALID_ARG);
        CVlCsAPICmd cmd(CVlCsAPICmd::GetData);
        setUserAndApp(cmd, user_id, app);
        // Copied at full length, not cut like the user id and app: a shortened path would name
        // another file.
        cmd.m_strPath = path;
        setReturn(cmd, on_return, context, replace);
        setProgress(cmd, progress, progress_context);
        return cmd.Run();
    });
}

int vl_cs_app_put_file_nonblock(const char *user_id, const char *app, const char *path, int conflict_mode,
    const char *local_path, vl_cs_on_return_cb on_return, void *context, vl_cs_progress_cb progress,
    void *progress_context, bool replace)
{
    return exported("vl_cs_app_put_file_nonblock", [&] {
        if (const int refused = checkAppCall(user_id, app))
            return refused;
        if (isEmpty(path) || isEmpty(local_path))
            return int(VL_CS_ERROR_CODE_INVALID_ARG);
        CVlCsAPICmd cmd(CVlCsAPICmd::PutFile);
        setUserAndApp(cmd, user_id, app);
        cmd.m_strPath = path;
        cmd.m_iConflictMode = conflict_mode;
        // The source on the device, kept apart from m_strPath, which is the path given in path.
        // Both must be non-empty.
        cmd.m_strPutSrc = local_path;
        setReturn(cmd, on_return, context, replace);
        setProgress(cmd, progress, progress_context);
        return cmd.Run();
    });
}

int vl_cs_app_get_file_nonblock(const char *user_id, const char *app, const char *path,
    const char *local_path, vl_cs_on_return_cb on_return, void *context, vl_cs_progress_cb progress,
    void *progress_context, bool replace)
{
    return exported("vl_cs_app_get_file_nonblock", [&] {
        if (const int refused = checkAppCall(user_id, app))
            return refused;
        if (isEmpty(path) || isEmpty(local_path))
            return int(VL_CS_ERROR_CODE_INVALID_ARG);
        CVlCsAPICmd cmd(CVlCsAPICmd::GetFile);
        setUserAndApp(cmd, user_id, app);
        cmd.m_strPath = path;
        // Here the local path is the destination, so it has a field of its own instead of
        // m_strPutSrc.
        cmd.m_strGetDst = local_path;
        setReturn(cmd, on_return, context, replace);
        setProgress(cmd, progress, progress_context);
        return cmd.Run();
    });
}

int vl_cs_app_delete_file_nonblock(const char *user_id, const char *app, const char *path,
    vl_cs_on_return_cb on_return, void *context, bool replace)
{
    return exported("vl_cs_app_delete_file_nonblock", [&] {
        if (const int refused = checkAppCall(user_id, app))
            return refused;
        if (isEmpty(path))
            return int(VL_CS_ERROR_CODE_INVALID_ARG);
        CVlCsAPICmd cmd(CVlCsAPICmd::DelFile);
        setUserAndApp(cmd, user_id, app);
        cmd.m_strPath = path;
        // A deletion takes no progress callback, so the progress fields keep what the command was
        // constructed with.
        setReturn(cmd, on_return, context, replace);
        return cmd.Run();
    });
}

int vl_cs_app_delete_directory_nonblock(const char *user_id, const char *app, const char *path,
    vl_cs_on_return_cb on_return, void *context, bool force, bool replace)
{
    return exported("vl_cs_app_delete_directory_nonblock", [&] {
        if (const int refused = checkAppCall(user_id, app))
            return refused;
        if (isEmpty(path))
            return int(VL_CS_ERROR_CODE_INVALID_ARG);
        CVlCsAPICmd cmd(CVlCsAPICmd::DelDirectory);
        setUserAndApp(cmd, user_id, app);
        cmd.m_strPath = path;
        // Handed on unchanged; this function does not look at whether the folder is empty.
        cmd.m_bForce = force;
        setReturn(cmd, on_return, context, replace);
        return cmd.Run();
    });
}

int vl_cs_app_cancel_task(const char *user_id, const char *app, const char *path, int cancel)
{
    return exported("vl_cs_app_cancel_task", [&] {
        if (const int refused = checkAppCall(user_id, app))
            return refused;
        if (isEmpty(path))
            return int(VL_CS_ERROR_CODE_INVALID_ARG);
        // 0 pauses the task; any other value, a negative one included, cancels it.
        CVlCsAPICmd cmd(cancel == 0 ? CVlCsAPICmd::PauseTask : CVlCsAPICmd::CancelTask);
        setUserAndApp(cmd, user_id, app);
        cmd.m_strPath = path;
        return cmd.Run();
    });
}

} // extern "C"
