/* The file-sync engine's whole public interface: seventeen functions, the records that cross the
 * library boundary, the callback types and the result codes. Usable from C and C++.
 *
 * Threads: every function may be called from any host thread except the engine thread (that is,
 * from inside a callback: such calls get VL_CS_ERROR_CODE_IN_CALLBACK). Callbacks run on the
 * engine thread, with one exception below; their text arguments are valid only during the call.
 * Start, login, logout and stop are meant to be called in that order by one host thread at a time.
 *
 * A callback must never wait for a host thread that may itself be inside a vl_cs_ call (a lock,
 * a join, a blocking hand-over to such a thread): that call waits for the engine thread, which is
 * busy in the callback, and neither ever returns. A callback that needs another thread's work
 * hands it over without waiting for it.
 *
 * The return callback with VL_CS_ERROR_CODE_STOPPED (-34) can run on either of two threads:
 * on the engine thread, for a call that was queued when vl_cs_stop began (the engine answers it
 * as it winds down), or on the calling host thread itself, inside the exported function, for a
 * call that arrives once the engine no longer takes commands (it is answered before the function
 * returns -34). A host that moves every callback to one thread of its own sees no difference.
 *
 * Paths: a path the host names and a path the service names meet one rule, so each side can
 * name back whatever the other hands it. A path is at most 1024 bytes, each component at most
 * 255; it holds no control character, none of : * ? " < > |, no "." or ".." component, and
 * does not start with the engine's own folder ".cs". It must be well-formed UTF-8: other bytes
 * are refused (VL_CS_ERROR_CODE_INVALID_PATH from a call; an entry of the service that breaks the
 * rule is left out and logged), never escaped, so no file is ever written under a name the host
 * did not give. "\" in a host path is read as "/".
 *
 * Files: the engine keeps its work folder, each app's data folder, its databases and its log
 * file private (folders 0700, files 0600), and never follows a link where one of its own files or
 * folders should be. Its optional settings file is "config.ini" in the work folder of the signed-in
 * user (vl_cs_user_login), never one in the process's working directory; a certificate file it
 * names ("cafile") is trusted besides the system's store for that user's session. */
#ifndef VL_CS_H
#define VL_CS_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define VL_CS_API __attribute__((visibility("default")))

typedef enum _VL_CS_NOTIFY_MODE {
    VL_CS_NOTIFY_NONE = 0,
    VL_CS_NOTIFY_CHANGE = 1,
    VL_CS_NOTIFY_AUTO_PULL = 2,
    VL_CS_NOTIFY_PATCH = 3,
    VL_CS_NOTIFY_UPDATE_END = 4
} _VL_CS_NOTIFY_MODE;

/* Log threshold; any int is accepted, 5 or more passes every level. */
typedef enum _VL_CS_LOG_LEVEL {
    VL_CS_LOG_ERROR = 1,
    VL_CS_LOG_WARN = 2,
    VL_CS_LOG_DEBUG = 4
} _VL_CS_LOG_LEVEL;

/* Every result the host can receive: 0 for success, else one of these. */
enum VL_CS_ERROR_CODE {
    VL_CS_ERROR_CODE_FAILED = -1,
    VL_CS_ERROR_CODE_READ_ABORTED = -3,
    VL_CS_ERROR_CODE_INVALID_ARG = -7,
    VL_CS_ERROR_CODE_REVISION_MISMATCH = -9,
    VL_CS_ERROR_CODE_BAD_REQUEST = -11,
    VL_CS_ERROR_CODE_REPLACED = -12,
    VL_CS_ERROR_CODE_CONFLICT = -13,
    VL_CS_ERROR_CODE_UNINIT_APP = -14,
    VL_CS_ERROR_CODE_FILE_NOT_EXIST = -15,
    VL_CS_ERROR_CODE_NOT_STARTED = -16,
    VL_CS_ERROR_CODE_ALREADY_STARTED = -17,
    VL_CS_ERROR_CODE_NOT_LOGIN = -18,
    VL_CS_ERROR_CODE_SYNC_MODE = -21,
    VL_CS_ERROR_CODE_PROTOCOL = -22,
    VL_CS_ERROR_CODE_RETRY_EXHAUSTED = -23,
    VL_CS_ERROR_CODE_DIR_NOT_EMPTY = -28,
    VL_CS_ERROR_CODE_INVALID_PATH = -29,
    VL_CS_ERROR_CODE_IN_CALLBACK = -30,
    VL_CS_ERROR_CODE_NO_TASK = -31,
    VL_CS_ERROR_CODE_LOCAL_FILE = -32,
    VL_CS_ERROR_CODE_NO_MEMORY = -33,
    VL_CS_ERROR_CODE_STOPPED = -34,
    VL_CS_ERROR_CODE_PARENT_DELETED = -35,
    VL_CS_ERROR_CODE_PARENT_DELETING = -36,
    VL_CS_ERROR_CODE_APP_CLEANED = -37,
    VL_CS_ERROR_CODE_TASK_EXISTS = -39
};

/* One entry of a listing or of a patch batch. */
typedef struct _vl_cs_file_entry {
    char path[261]; /* inner path, at most 260 characters, zero-terminated */
    bool is_dir;
    bool is_deleted; /* patch batches only; false in a listing */
    unsigned char reserved; /* alignment byte, zero */
    uint64_t size;
    uint64_t mtime; /* seconds since 1970 */
    uint64_t rev_time; /* as the service reports it; a patch entry carries mtime here again */
} _vl_cs_file_entry;

typedef void (*vl_cs_on_return_cb)(const char *user_id, const char *app, const char *path, int code,
    void *context, unsigned char *data, unsigned long length);
typedef void (*vl_cs_progress_cb)(const char *user_id, const char *app, const char *path, unsigned long total,
    unsigned long done, unsigned long bytes_per_second, void *context);
typedef void (*vl_cs_auth_cb)(const char *user_id, bool ok, void *context);
typedef void (*vl_cs_change_notify_cb)(const char *user_id, _VL_CS_NOTIFY_MODE mode, const char *app,
    const char *path, bool is_deleted, bool is_dir, unsigned char *data, unsigned long length, uint64_t mtime,
    void *context);
typedef int (*vl_cs_patch_notify_cb)(const char *user_id, _VL_CS_NOTIFY_MODE mode, const char *app,
    _vl_cs_file_entry *entries, int count, void *context);
typedef void (*vl_cs_empty_notify_cb)(const char *user_id, const char *app, bool empty, void *context);

/* What the host passes to vl_cs_app_init; the engine copies it (and the root text) during the call. */
typedef struct SAppAtrribute {
    const char *root; /* local root folder of the app, not empty */
    bool ur;
    bool ir;
    _VL_CS_NOTIFY_MODE notify_mode;
    vl_cs_change_notify_cb change_notify;
    void *change_ctx;
    vl_cs_patch_notify_cb patch_notify;
    void *patch_ctx;
    vl_cs_empty_notify_cb empty_notify;
    void *empty_ctx;
} SAppAtrribute;

#ifdef __cplusplus
#define VL_CS_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VL_CS_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if defined(__x86_64__)
VL_CS_STATIC_ASSERT(sizeof(_vl_cs_file_entry) == 288, "_vl_cs_file_entry is 288 bytes");
VL_CS_STATIC_ASSERT(offsetof(_vl_cs_file_entry, is_dir) == 261, "is_dir at 261");
VL_CS_STATIC_ASSERT(offsetof(_vl_cs_file_entry, size) == 264, "size at 264");
VL_CS_STATIC_ASSERT(offsetof(_vl_cs_file_entry, mtime) == 272, "mtime at 272");
VL_CS_STATIC_ASSERT(offsetof(_vl_cs_file_entry, rev_time) == 280, "rev_time at 280");
VL_CS_STATIC_ASSERT(offsetof(SAppAtrribute, ur) == 8, "ur follows root");
VL_CS_STATIC_ASSERT(offsetof(SAppAtrribute, notify_mode) == 12, "notify_mode after the flags");
VL_CS_STATIC_ASSERT(offsetof(SAppAtrribute, change_notify) == 16, "callbacks 8-aligned");
VL_CS_STATIC_ASSERT(offsetof(SAppAtrribute, empty_ctx) == 56, "empty_ctx last");
VL_CS_STATIC_ASSERT(sizeof(SAppAtrribute) == 64, "SAppAtrribute natural 64-bit layout");
#endif

VL_CS_API int vl_cs_set_log_file(_VL_CS_LOG_LEVEL level, const char *path);
/* host is the service's origin: "https://" followed by a host and an optional port, and nothing
 * else (no user part, path, query or fragment; one trailing "/" is dropped). Plain "http://" is
 * accepted only for a loopback host (localhost, 127.0.0.0/8, [::1]), since every request carries
 * the session token. Anything else is VL_CS_ERROR_CODE_INVALID_ARG. */
VL_CS_API int vl_cs_start(const char *host);
VL_CS_API int vl_cs_stop(void);
VL_CS_API int vl_cs_user_login(const char *user_id, const char *auth_json, const char *third, const char *des,
    int plat, const char *work_folder, vl_cs_auth_cb auth_cb, void *context);
VL_CS_API int vl_cs_user_logout(const char *user_id);
VL_CS_API int vl_cs_app_init(const char *user_id, const char *app, SAppAtrribute *attribute);
VL_CS_API int vl_cs_app_clean(const char *user_id, const char *app);
VL_CS_API int vl_cs_app_update(
    const char *user_id, const char *app, vl_cs_change_notify_cb update_end, void *context);
/* On success with a non-empty list, *entries receives an array (C allocator) of *count entries that
 * the caller hands back to vl_cs_release_buffer; an empty list leaves both untouched. */
VL_CS_API int vl_cs_app_ls(
    const char *user_id, const char *app, bool flag, _vl_cs_file_entry **entries, int *count);
VL_CS_API int vl_cs_release_buffer(const char *user_id, const char *app, void *buffer);
/* The non-blocking transfers return once the engine thread has queued or refused the task; the
 * final code comes through the return callback. */
VL_CS_API int vl_cs_app_put_data_nonblock(const char *user_id, const char *app, const char *path,
    int conflict_mode, const void *data, unsigned length, vl_cs_on_return_cb on_return, void *context,
    vl_cs_progress_cb progress, void *progress_context, bool replace);
VL_CS_API int vl_cs_app_get_data_nonblock(const char *user_id, const char *app, const char *path,
    vl_cs_on_return_cb on_return, void *context, vl_cs_progress_cb progress, void *progress_context,
    bool replace);
VL_CS_API int vl_cs_app_put_file_nonblock(const char *user_id, const char *app, const char *path,
    int conflict_mode, const char *local_path, vl_cs_on_return_cb on_return, void *context,
    vl_cs_progress_cb progress, void *progress_context, bool replace);
VL_CS_API int vl_cs_app_get_file_nonblock(const char *user_id, const char *app, const char *path,
    const char *local_path, vl_cs_on_return_cb on_return, void *context, vl_cs_progress_cb progress,
    void *progress_context, bool replace);
VL_CS_API int vl_cs_app_delete_file_nonblock(const char *user_id, const char *app, const char *path,
    vl_cs_on_return_cb on_return, void *context, bool replace);
VL_CS_API int vl_cs_app_delete_directory_nonblock(const char *user_id, const char *app, const char *path,
    vl_cs_on_return_cb on_return, void *context, bool force, bool replace);
/* cancel 0 pauses (partial downloads are kept), any other value cancels. */
VL_CS_API int vl_cs_app_cancel_task(const char *user_id, const char *app, const char *path, int cancel);

#ifdef __cplusplus
}
#endif

#endif /* VL_CS_H */
