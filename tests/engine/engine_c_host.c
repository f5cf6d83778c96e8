/* A host of the engine written in C: it knows only the public header and the shared library. It
 * drives start, stop, the log file, and the state, thread and argument checks of all seventeen
 * functions, and checks that a stop racing with calls answers each of them exactly once. Given a
 * service address, it instead signs in to that service, opens an app and lists it. Given a service
 * address and commands, it is a small client of the file store (see usage below). */
#define _XOPEN_SOURCE 700
#include <ftw.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "vl_cs.h"

/* Plain integers are enough, because check is called on the main thread alone. Callbacks and
   racing threads record into their own variables, which the main thread checks afterwards. */
static int passed;
static int failed;

/* Each argument is evaluated once, so actual may be a call with side effects. The casts let bool,
   int and enum values share one function. */
#define CHECK(actual, expected) check((long)(actual), (long)(expected), #actual, __LINE__)

/* A failed check is printed and counted but does not stop the run, so later tests still execute in
   whatever state the earlier ones left. */
static void check(long actual, long expected, const char *what, int line)
{
    if (actual == expected) {
        ++passed;
        return;
    }
    ++failed;
    fprintf(stderr, "line %d: %s gave %ld, expected %ld\n", line, what, actual, expected);
}

/* What one call's return callback saw. */
typedef struct {
    atomic_int calls;
    /* Starts at 1, so a callback that never came cannot pass for success. */
    atomic_int code;
    atomic_int on_calling_thread;
    /* Written before the record is handed to a call and only read afterwards, so it need not be
       atomic. */
    pthread_t caller;
} call_record;

/* Has to run on the thread that makes the call, since that thread is remembered as the caller, and
   again for each new call. */
static void record_init(call_record *r)
{
    atomic_init(&r->calls, 0);
    atomic_init(&r->code, 1);
    atomic_init(&r->on_calling_thread, 0);
    r->caller = pthread_self();
}

static void on_return(const char *user_id, const char *app, const char *path, int code, void *context,
    unsigned char *data, unsigned long length)
{
    (void)user_id;
    (void)app;
    (void)path;
    (void)data;
    (void)length;
    call_record *r = (call_record *)context;
    atomic_store(&r->code, code);
    if (pthread_equal(r->caller, pthread_self()))
        atomic_store(&r->on_calling_thread, 1);
    /* Raised last, so whoever reads the new count also sees the code and the thread flag that
       belong to it. */
    atomic_fetch_add(&r->calls, 1);
}

static const char *kUser = "1001";
static const char *kApp = "disk";
static char work[256];
/* Larger than work, so the longest work folder with "/root" added still fits. */
static char app_root[300];
/* Each put of this text passes a length of 5, which leaves out the closing zero. */
static char payload[] = "hello";

/* Every call that needs a signed-in user, with valid arguments. */
static int app_call(int which, call_record *r)
{
    /* The root is app_root, which main fills in before the first test; until then it would be an
       empty string. */
    SAppAtrribute attribute
        = { app_root, true, false, VL_CS_NOTIFY_PATCH, NULL, NULL, NULL, NULL, NULL, NULL };
    /* Case 3 needs somewhere to put its results, but callers of app_call see only the returned
       code. */
    _vl_cs_file_entry *entries = NULL;
    int count = 0;
    /* The numbers are part of the tests: 5 to 10 are the calls that take a callback, and logout
       comes last so that a loop can leave it out by stopping one short. */
    switch (which) {
    case 0:
        return vl_cs_app_init(kUser, kApp, &attribute);
    case 1:
        return vl_cs_app_clean(kUser, kApp);
    case 2:
        return vl_cs_app_update(kUser, kApp, NULL, NULL);
    case 3:
        return vl_cs_app_ls(kUser, kApp, false, &entries, &count);
    case 4:
        return vl_cs_release_buffer(kUser, kApp, NULL);
    case 5:
        return vl_cs_app_put_data_nonblock(
            kUser, kApp, "a.txt", 0, payload, 5, on_return, r, NULL, NULL, false);
    case 6:
        return vl_cs_app_get_data_nonblock(kUser, kApp, "a.txt", on_return, r, NULL, NULL, false);
    case 7:
        return vl_cs_app_put_file_nonblock(
            kUser, kApp, "a.txt", 0, "/etc/hostname", on_return, r, NULL, NULL, false);
    case 8:
        return vl_cs_app_get_file_nonblock(
            kUser, kApp, "a.txt", "/tmp/a.txt", on_return, r, NULL, NULL, false);
    case 9:
        return vl_cs_app_delete_file_nonblock(kUser, kApp, "a.txt", on_return, r, false);
    case 10:
        return vl_cs_app_delete_directory_nonblock(kUser, kApp, "d", on_return, r, true, false);
    /* The last argument tells the two apart: 0 pauses the path's call and 1 cancels it. */
    case 11:
        return vl_cs_app_cancel_task(kUser, kApp, "a.txt", 0);
    case 12:
        return vl_cs_app_cancel_task(kUser, kApp, "a.txt", 1);
    case 13:
        return vl_cs_user_logout(kUser);
    default:
        return 1;
    }
}
/* Must be kept in step with the switch above: a new case shifts these bounds and the numbers that
   tests pass directly, such as 5 and 13. */
enum { kAppCalls = 14, kFirstTransfer = 5, kLastTransfer = 10 };

/* Passes no auth callback, so the tests see only whether the engine took the call, not what a
   service answered. */
static int login(void)
{
    return vl_cs_user_login(
        kUser, "{\"app\":\"a\",\"device\":\"d\",\"key\":\"k\"}", kUser, kUser, 5, work, NULL, NULL);
}

/* Runs before the engine is started, so the log file must work without it. A missing or empty path
   is an argument error, while a folder that does not exist gives the general failure code. */
static void test_log_file(void)
{
    char path[300];
    CHECK(vl_cs_set_log_file(VL_CS_LOG_DEBUG, NULL), VL_CS_ERROR_CODE_INVALID_ARG);
    CHECK(vl_cs_set_log_file(VL_CS_LOG_DEBUG, ""), VL_CS_ERROR_CODE_INVALID_ARG);
    snprintf(path, sizeof path, "%s/engine.log", work);
    CHECK(vl_cs_set_log_file(VL_CS_LOG_DEBUG, path), 0);
    CHECK(access(path, F_OK), 0);
    snprintf(path, sizeof path, "%s/missing/engine.log", work);
    CHECK(vl_cs_set_log_file(VL_CS_LOG_ERROR, path), VL_CS_ERROR_CODE_FAILED);
}

/* Without a start, login answers that the engine is not started, but the calls that need a user
   answer that nobody is signed in. Such a refusal must not reach the callback, hence the count of
   0. */
static void test_before_start(void)
{
    CHECK(vl_cs_stop(), VL_CS_ERROR_CODE_NOT_STARTED);
    CHECK(login(), VL_CS_ERROR_CODE_NOT_STARTED);
    for (int i = 0; i < kAppCalls; ++i) {
        call_record r;
        record_init(&r);
        CHECK(app_call(i, &r), VL_CS_ERROR_CODE_NOT_LOGIN);
        CHECK(atomic_load(&r.calls), 0);
    }
}

static void test_start(void)
{
    /* In turn: no address, another scheme, a path after the host, two with no host at all, no
       scheme, and a leading space. */
    const char *refused[] = { NULL, "ftp://example.com", "https://example.com/path", "https://", "https:///",
        "example.com", " https://example.com" };
    for (size_t i = 0; i < sizeof refused / sizeof *refused; ++i)
        CHECK(vl_cs_start(refused[i]), VL_CS_ERROR_CODE_INVALID_ARG);
    /* A single slash after the port is accepted, unlike a real path. */
    CHECK(vl_cs_start("https://127.0.0.1:9/"), 0);
    /* A second start is refused even though it names the same service. */
    CHECK(vl_cs_start("https://127.0.0.1:9"), VL_CS_ERROR_CODE_ALREADY_STARTED);
    /* Starting is not enough to unlock these calls; they wait for a login. */
    for (int i = 0; i < kAppCalls; ++i) {
        call_record r;
        record_init(&r);
        CHECK(app_call(i, &r), VL_CS_ERROR_CODE_NOT_LOGIN);
    }
}

static void test_login_checks(void)
{
    const char *auth = "{}";
    /* Each line spoils one argument and keeps the rest valid, so a failure points at the check for
       that argument. */
    CHECK(vl_cs_user_login(NULL, auth, kUser, kUser, 5, work, NULL, NULL), VL_CS_ERROR_CODE_INVALID_ARG);
    CHECK(vl_cs_user_login(kUser, NULL, kUser, kUser, 5, work, NULL, NULL), VL_CS_ERROR_CODE_INVALID_ARG);
    CHECK(vl_cs_user_login(kUser, auth, NULL, kUser, 5, work, NULL, NULL), VL_CS_ERROR_CODE_INVALID_ARG);
    CHECK(vl_cs_user_login(kUser, auth, kUser, NULL, 5, work, NULL, NULL), VL_CS_ERROR_CODE_INVALID_ARG);
    CHECK(vl_cs_user_login(kUser, auth, kUser, kUser, 5, NULL, NULL, NULL), VL_CS_ERROR_CODE_INVALID_ARG);
    CHECK(vl_cs_user_login(kUser, auth, kUser, kUser, 5, "", NULL, NULL), VL_CS_ERROR_CODE_INVALID_ARG);
    CHECK(login(), 0);
    /* A repeated login of the same user succeeds. It also leaves the user signed in, which the
       next three tests rely on. */
    CHECK(login(), 0);
}

/* The user is signed in but no app is open. Each bad argument must therefore be noticed before the
   missing app, which would give a different code. */
static void test_argument_checks(void)
{
    SAppAtrribute attribute = { NULL, false, false, VL_CS_NOTIFY_NONE, NULL, NULL, NULL, NULL, NULL, NULL };
    _vl_cs_file_entry *entries = NULL;
    int count = 0;
    const int bad = VL_CS_ERROR_CODE_INVALID_ARG;
    CHECK(vl_cs_user_logout(NULL), bad);
    CHECK(vl_cs_app_init(NULL, kApp, &attribute), bad);
    CHECK(vl_cs_app_init(kUser, NULL, &attribute), bad);
    CHECK(vl_cs_app_init(kUser, kApp, NULL), bad);
    /* The structure is there now, but its root is still NULL; the next check tries an empty root. */
    CHECK(vl_cs_app_init(kUser, kApp, &attribute), bad);
    attribute.root = "";
    CHECK(vl_cs_app_init(kUser, kApp, &attribute), bad);
    CHECK(vl_cs_app_clean(kUser, NULL), bad);
    CHECK(vl_cs_app_update(NULL, kApp, NULL, NULL), bad);
    CHECK(vl_cs_app_ls(kUser, NULL, false, &entries, &count), bad);
    CHECK(vl_cs_release_buffer(NULL, kApp, NULL), bad);
    CHECK(vl_cs_app_put_data_nonblock(kUser, kApp, NULL, 0, payload, 5, NULL, NULL, NULL, NULL, false), bad);
    CHECK(vl_cs_app_put_data_nonblock(kUser, kApp, "", 0, payload, 5, NULL, NULL, NULL, NULL, false), bad);
    CHECK(vl_cs_app_put_data_nonblock(kUser, kApp, "a", 0, NULL, 5, NULL, NULL, NULL, NULL, false), bad);
    CHECK(vl_cs_app_get_data_nonblock(kUser, kApp, "", NULL, NULL, NULL, NULL, false), bad);
    CHECK(vl_cs_app_put_file_nonblock(kUser, kApp, "a", 0, "", NULL, NULL, NULL, NULL, false), bad);
    CHECK(vl_cs_app_put_file_nonblock(NULL, kApp, "a", 0, "/x", NULL, NULL, NULL, NULL, false), bad);
    CHECK(vl_cs_app_get_file_nonblock(kUser, kApp, "a", NULL, NULL, NULL, NULL, NULL, false), bad);
    CHECK(vl_cs_app_get_file_nonblock(kUser, kApp, NULL, "/x", NULL, NULL, NULL, NULL, false), bad);
    CHECK(vl_cs_app_delete_file_nonblock(kUser, kApp, "", NULL, NULL, false), bad);
    CHECK(vl_cs_app_delete_directory_nonblock(kUser, kApp, NULL, NULL, NULL, true, false), bad);
    CHECK(vl_cs_app_cancel_task(kUser, kApp, "", 0), bad);
    /* The engine thread checks the user: another user id is refused there. */
    CHECK(vl_cs_user_logout("someone else"), bad);
    /* With a valid root, the unknown user is the one thing left to refuse. */
    attribute.root = app_root;
    CHECK(vl_cs_app_init("someone else", kApp, &attribute), bad);
}

static void test_app_not_open(void)
{
    _vl_cs_file_entry *entries = (_vl_cs_file_entry *)&work; /* a marker the call must not touch */
    int count = 77;
    CHECK(vl_cs_app_ls(kUser, kApp, false, &entries, &count), VL_CS_ERROR_CODE_UNINIT_APP);
    CHECK(entries == (_vl_cs_file_entry *)&work, 1);
    CHECK(count, 77);
    /* Releasing works without an open app. The block is handed over, so the test does not free it. */
    CHECK(vl_cs_release_buffer(kUser, kApp, malloc(16)), 0);
    /* Stops before the last case, logout, because the tests that follow still need the user. */
    for (int i = 0; i < kAppCalls - 1; ++i) {
        call_record r;
        record_init(&r);
        const int result = app_call(i, &r);
        const int transfer = i >= kFirstTransfer && i <= kLastTransfer;
        /* Case 0 opens the app and case 1 closes it again, so from case 2 on the app is not open.
           Releasing a NULL buffer, case 4, succeeds regardless. */
        if (i == 0 || i == 1 || i == 4)
            CHECK(result, 0);
        else
            CHECK(result, VL_CS_ERROR_CODE_UNINIT_APP);
        /* A refused transfer hears its code once through the callback, on the engine thread. */
        CHECK(atomic_load(&r.calls), transfer ? 1 : 0);
        /* The count was read right after the call returned, so the callback has to finish before
           that. This is also why the record may live on the stack. */
        if (transfer) {
            CHECK(atomic_load(&r.code), VL_CS_ERROR_CODE_UNINIT_APP);
            CHECK(atomic_load(&r.on_calling_thread), 0);
        }
    }
}

/* Calls made from inside a callback, on the engine thread. */
static int in_callback_results[kAppCalls + 3];

/* Runs on the engine thread, so it stores its results and leaves the checking to the main thread.
   The slots after the app calls are for stop, login and start, in that order. */
static void calling_back(const char *user_id, const char *app, const char *path, int code, void *context,
    unsigned char *data, unsigned long length)
{
    (void)user_id;
    (void)app;
    (void)path;
    (void)code;
    (void)context;
    (void)data;
    (void)length;
    for (int i = 0; i < kAppCalls; ++i) {
        call_record r;
        record_init(&r);
        in_callback_results[i] = app_call(i, &r);
    }
    in_callback_results[kAppCalls] = vl_cs_stop();
    in_callback_results[kAppCalls + 1] = login();
    in_callback_results[kAppCalls + 2] = vl_cs_start("https://127.0.0.1:9");
}

static void test_in_callback(void)
{
    /* The app is not open, so the call is refused, and the refusal itself runs calling_back before
       the call returns. The results can therefore be read right away. */
    CHECK(vl_cs_app_get_data_nonblock(kUser, kApp, "x", calling_back, NULL, NULL, NULL, false),
        VL_CS_ERROR_CODE_UNINIT_APP);
    for (int i = 0; i < kAppCalls + 2; ++i)
        CHECK(in_callback_results[i], VL_CS_ERROR_CODE_IN_CALLBACK);
    /* A start made in a callback is answered by the running-engine check instead, so it differs
       from the other calls. */
    CHECK(in_callback_results[kAppCalls + 2], VL_CS_ERROR_CODE_ALREADY_STARTED);
}

/* Leaves the engine stopped with nobody signed in, the state from which the racing test makes its
   own start. */
static void test_logout_and_stop(void)
{
    call_record r;
    record_init(&r);
    CHECK(app_call(13, &r), 0); /* logout */
    /* The engine still runs here, so the refusal comes from the missing user and not from a
       stopped engine. */
    CHECK(app_call(5, &r), VL_CS_ERROR_CODE_NOT_LOGIN);
    CHECK(vl_cs_user_logout(kUser), VL_CS_ERROR_CODE_NOT_LOGIN);
    CHECK(vl_cs_stop(), 0);
    /* A stopped engine answers like one that was never started, also for the login that follows. */
    CHECK(vl_cs_stop(), VL_CS_ERROR_CODE_NOT_STARTED);
    CHECK(login(), VL_CS_ERROR_CODE_NOT_STARTED);
}

/* Threads keep putting until the engine refuses them as stopped; every call must be answered
 * exactly once, and its callback must agree with its result. */
enum { kRacers = 8 };
/* How often this answer comes depends on timing, so it is counted for information and not checked. */
static atomic_int stopped_answers;
static atomic_int race_faults;

/* Repeats one put until the user is gone. No app is open, so the normal answer is UNINIT_APP, and
   STOPPED is allowed while the engine shuts down. Both must come with exactly one callback
   carrying the same code; any other result is a fault. */
static void *racer(void *unused)
{
    (void)unused;
    for (;;) {
        /* A fresh record on the stack for each turn. A callback arriving after the call returned
           would write into a record already reused, so it could show up as a wrong count. */
        call_record r;
        record_init(&r);
        const int result = app_call(5, &r);
        const int calls = atomic_load(&r.calls);
        /* The call was refused before it was queued, so no callback may have run. This is the one
           way out of the loop. */
        if (result == VL_CS_ERROR_CODE_NOT_LOGIN) {
            if (calls != 0)
                atomic_fetch_add(&race_faults, 1);
            return NULL;
        }
        if (result == VL_CS_ERROR_CODE_STOPPED)
            atomic_fetch_add(&stopped_answers, 1);
        else if (result != VL_CS_ERROR_CODE_UNINIT_APP)
            atomic_fetch_add(&race_faults, 1);
        /* One turn may add more than one fault, which does no harm because the test asks for zero. */
        if (calls != 1 || atomic_load(&r.code) != result)
            atomic_fetch_add(&race_faults, 1);
    }
}

static void test_stop_while_calls_queue(void)
{
    pthread_t threads[kRacers];
    /* Also shows that the engine can be started again in the same process after a stop. */
    CHECK(vl_cs_start("http://127.0.0.1:9"), 0);
    CHECK(login(), 0);
    for (int i = 0; i < kRacers; ++i)
        pthread_create(&threads[i], NULL, racer, NULL);
    const struct timespec pause = { 0, 20 * 1000 * 1000 }; /* let the racers get going */
    nanosleep(&pause, NULL);
    /* Nobody logs out first, so the stop meets a signed-in user and calls from eight threads at
       once. */
    CHECK(vl_cs_stop(), 0);
    /* A racer returns only after hearing NOT_LOGIN, so these joins also prove that the stop signed
       the user out. They must come before the counters are read. */
    for (int i = 0; i < kRacers; ++i)
        pthread_join(threads[i], NULL);
    CHECK(atomic_load(&race_faults), 0);
    printf("calls answered -34 while stopping: %d\n", atomic_load(&stopped_answers));
}

/* The walk uses FTW_DEPTH, so a folder's content comes before the folder and remove finds it
   empty. FTW_PHYS keeps it from following links out of the work folder. A failed removal returns
   non-zero, which ends the walk. */
static int remove_entry(const char *path, const struct stat *st, int type, struct FTW *ftw)
{
    (void)st;
    (void)type;
    (void)ftw;
    return remove(path);
}

/* Against a running file-sync service (the standalone fake, whose default user is "test" with
 * the key "test-key"): sign in, open an app, hear it is empty, list it, and ask for an update. */
static atomic_int auth_failures;
/* Raised from callbacks and polled by the main thread, hence atomic. */
static atomic_int empty_calls;
static atomic_int empty_value;
static atomic_int update_ends;

static void on_auth(const char *user_id, bool ok, void *context)
{
    (void)user_id;
    (void)context;
    /* Counts failures only, so a zero by itself does not show that a sign-in has been answered. */
    if (!ok)
        atomic_fetch_add(&auth_failures, 1);
}

static void on_empty(const char *user_id, const char *app, bool empty, void *context)
{
    (void)user_id;
    (void)app;
    (void)context;
    /* Stored before the counter goes up, so a thread that waited for the counter reads the value
       that belongs to it. */
    atomic_store(&empty_value, empty ? 1 : 0);
    atomic_fetch_add(&empty_calls, 1);
}

static void on_update_end(const char *user_id, _VL_CS_NOTIFY_MODE mode, const char *app, const char *path,
    bool is_deleted, bool is_dir, unsigned char *data, unsigned long length, uint64_t mtime, void *context)
{
    (void)user_id;
    (void)app;
    (void)is_deleted;
    (void)is_dir;
    (void)data;
    (void)length;
    (void)mtime;
    (void)context;
    /* Of the reports passed to this callback, just the one with the end mode and an empty,
       non-null path counts. */
    if (mode == VL_CS_NOTIFY_UPDATE_END && path && !*path)
        atomic_fetch_add(&update_ends, 1);
}

/* Waits up to 20 s for *counter to reach at least value. */
static int wait_for(atomic_int *counter, int value)
{
    const struct timespec step = { 0, 10 * 1000 * 1000 };
    /* 2,000 steps of 10 ms make the 20 seconds. The result is 1 or 0, so a caller can check it
       against 1. */
    for (int i = 0; i < 2000 && atomic_load(counter) < value; ++i)
        nanosleep(&step, NULL);
    return atomic_load(counter) >= value;
}

static void test_against_service(const char *address)
{
    SAppAtrribute attribute
        = { app_root, true, false, VL_CS_NOTIFY_PATCH, NULL, NULL, NULL, NULL, on_empty, NULL };
    _vl_cs_file_entry *entries = NULL;
    /* Starts at a value that no listing could give. */
    int count = -1;
    CHECK(vl_cs_start(address), 0);
    CHECK(vl_cs_user_login("test", "{\"app\":\"host\",\"device\":\"c-host\",\"key\":\"test-key\"}", "test",
              "test", 5, work, on_auth, NULL),
        0);
    CHECK(vl_cs_app_init("test", kApp, &attribute), 0);
    /* The report comes from the engine later on, so the test waits for it before it looks at the
       value. */
    CHECK(wait_for(&empty_calls, 1), 1);
    CHECK(atomic_load(&empty_value), 1);
    CHECK(vl_cs_app_ls("test", kApp, false, &entries, &count), 0);
    /* An empty app gives no buffer at all, so there is nothing to release. */
    CHECK(entries == NULL, 1);
    CHECK(vl_cs_app_update("test", kApp, on_update_end, NULL), 0);
    CHECK(wait_for(&update_ends, 1), 1);
    /* Checked after the update has ended, when a refused sign-in would have had time to be
       reported. */
    CHECK(atomic_load(&auth_failures), 0);
    CHECK(vl_cs_app_clean("test", kApp), 0);
    CHECK(vl_cs_user_logout("test"), 0);
    CHECK(vl_cs_stop(), 0);
}

/* ---- commands against a service ---- */

static const char *const kUsage
    = "usage: engine_c_host ADDRESS [--user ID:KEY] [--work DIR] [--app NAME] [--root DIR] COMMAND...\n"
      "  put LOCAL CLOUD      upload a local file (overwriting)\n"
      "  get CLOUD LOCAL      download to a local file\n"
      "  putdata CLOUD TEXT   upload the text\n"
      "  getdata CLOUD        download into memory and print it\n"
      "  rm CLOUD             delete a file\n"
      "  rmdir [--force] CLOUD  delete a folder (with what it holds: --force)\n"
      "  pause CLOUD          pause the path's call (its partial download stays)\n"
      "  cancel CLOUD         cancel the path's call (its partial download goes)\n"
      "  ls                   list the app\n"
      "  sleep MS             wait before the next command\n"
      "Transfers run side by side; the program ends when every call has ended.\n"
      "Each progress report prints as \"progress PATH DONE/TOTAL BYTES_PER_S\", each end as\n"
      "\"done PATH CODE\"; the exit status is 0 when every code was 0.\n";

/* The number of calls still to be waited for. It goes up before a call is made, because the
   callback may run on the engine thread before the call returns. Commands without a callback of
   their own take their share back at once. */
static atomic_int calls_pending;
static atomic_int calls_failed;
/* Callbacks and the command loop print from different threads; holding this keeps the lines of one
   report together. */
static pthread_mutex_t print_lock = PTHREAD_MUTEX_INITIALIZER;

static void on_progress_print(const char *user_id, const char *app, const char *path, unsigned long total,
    unsigned long done, unsigned long bytes_per_second, void *context)
{
    (void)user_id;
    (void)app;
    (void)context;
    pthread_mutex_lock(&print_lock);
    /* The callback receives the total first, but the line shows the done amount first. */
    printf("progress %s %lu/%lu %lu\n", path, done, total, bytes_per_second);
    fflush(stdout);
    pthread_mutex_unlock(&print_lock);
}

static void on_return_print(const char *user_id, const char *app, const char *path, int code, void *context,
    unsigned char *data, unsigned long length)
{
    (void)user_id;
    (void)app;
    pthread_mutex_lock(&print_lock);
    /* A context marks a getdata call, the only command that passes one, so its bytes are printed
       ahead of the done line. */
    if (context && code == 0) {
        /* The length is printed first because the data may contain line breaks or zero bytes;
           fwrite copies it as it is. */
        printf("data %s %lu\n", path, length);
        if (length)
            fwrite(data, 1, length, stdout);
        printf("\n");
    }
    printf("done %s %d\n", path, code);
    fflush(stdout);
    pthread_mutex_unlock(&print_lock);
    /* The failure is counted before the call is taken off the pending count: the main thread reads
       the failures as soon as nothing is pending. */
    if (code != 0)
        atomic_fetch_add(&calls_failed, 1);
    atomic_fetch_sub(&calls_pending, 1);
}

/* A call's immediate result: queued (its end comes later) or refused (printed now). */
static void issued(const char *path, int code)
{
    /* The callback reports the end of a queued call and lowers the pending count. */
    if (code == 0)
        return;
    atomic_fetch_sub(&calls_pending, 1);
    pthread_mutex_lock(&print_lock);
    printf("done %s %d\n", path, code);
    fflush(stdout);
    pthread_mutex_unlock(&print_lock);
    atomic_fetch_add(&calls_failed, 1);
}

/* Signs in, issues the commands in order without waiting for transfers, then waits for all of them
   and stops the engine. Returns 2 for wrong options, 1 if signing in or a command failed,
   otherwise 0. */
static int run_commands(const char *address, int argc, char **argv)
{
    char user[128] = "test", key[128] = "test-key", app[128] = "disk";
    char root[512] = "";
    int i = 0;
    /* Options come in pairs before the first command. One without a value ends this loop and is
       then treated as a command, which is reported as unknown. */
    for (; i + 1 < argc && strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (strcmp(argv[i], "--user") == 0) {
            const char *colon = strchr(argv[i + 1], ':');
            /* Refuses a missing colon, an empty id, and an id that would leave no room for the
               closing zero. */
            if (!colon || colon == argv[i + 1] || (size_t)(colon - argv[i + 1]) >= sizeof user) {
                fputs(kUsage, stderr);
                return 2;
            }
            /* "1001:abc" has its colon at offset 4, so four characters become the id. The rest is
               the key, which may contain further colons. */
            snprintf(user, sizeof user, "%.*s", (int)(colon - argv[i + 1]), argv[i + 1]);
            snprintf(key, sizeof key, "%s", colon + 1);
        } else if (strcmp(argv[i], "--work") == 0) {
            snprintf(work, sizeof work, "%s", argv[i + 1]);
        } else if (strcmp(argv[i], "--app") == 0) {
            snprintf(app, sizeof app, "%s", argv[i + 1]);
        } else if (strcmp(argv[i], "--root") == 0) {
            snprintf(root, sizeof root, "%s", argv[i + 1]);
        } else {
            fputs(kUsage, stderr);
            return 2;
        }
    }
    /* Done after all options are read, so that --work counts wherever it stands among them. */
    if (!*root)
        snprintf(root, sizeof root, "%s/root", work);
    char auth[512];
    snprintf(auth, sizeof auth, "{\"app\":\"host\",\"device\":\"c-host\",\"key\":\"%s\"}", key);
    SAppAtrribute attribute = { root, true, false, VL_CS_NOTIFY_PATCH, NULL, NULL, NULL, NULL, NULL, NULL };
    int code = vl_cs_start(address);
    /* Each step runs only if the one before gave 0, so code keeps the first failure for the
       message. */
    if (code == 0)
        code = vl_cs_user_login(user, auth, user, user, 5, work, on_auth, NULL);
    if (code == 0)
        code = vl_cs_app_init(user, app, &attribute);
    if (code != 0) {
        fprintf(stderr, "cannot sign in to %s: %d\n", address, code);
        /* If the start itself failed, this merely answers that the engine is not started. */
        vl_cs_stop();
        return 1;
    }
    /* Only its address matters, as the non-null context that asks for the data to be printed. It
       is static so that the pointer stays valid for late callbacks. */
    static int want_data = 1;
    for (; i < argc; ++i) {
        const char *cmd = argv[i];
        /* The arguments after the command. With argc 5 and the command at index 2, left is 2, just
           enough for put. */
        const int left = argc - i - 1;
        atomic_fetch_add(&calls_pending, 1);
        if (strcmp(cmd, "put") == 0 && left >= 2) {
            /* put names the local file first and get the cloud path first; what is reported is the
               cloud path in both cases. */
            issued(argv[i + 2],
                vl_cs_app_put_file_nonblock(user, app, argv[i + 2], 1, argv[i + 1], on_return_print, NULL,
                    on_progress_print, NULL, true));
            i += 2;
        } else if (strcmp(cmd, "get") == 0 && left >= 2) {
            issued(argv[i + 1],
                vl_cs_app_get_file_nonblock(user, app, argv[i + 1], argv[i + 2], on_return_print, NULL,
                    on_progress_print, NULL, true));
            i += 2;
        } else if (strcmp(cmd, "putdata") == 0 && left >= 2) {
            /* The text is sent without its closing zero. */
            issued(argv[i + 1],
                vl_cs_app_put_data_nonblock(user, app, argv[i + 1], 1, argv[i + 2],
                    (unsigned)strlen(argv[i + 2]), on_return_print, NULL, on_progress_print, NULL, true));
            i += 2;
        } else if (strcmp(cmd, "getdata") == 0 && left >= 1) {
            issued(argv[i + 1],
                vl_cs_app_get_data_nonblock(
                    user, app, argv[i + 1], on_return_print, &want_data, on_progress_print, NULL, true));
            i += 1;
        } else if (strcmp(cmd, "rm") == 0 && left >= 1) {
            issued(argv[i + 1],
                vl_cs_app_delete_file_nonblock(user, app, argv[i + 1], on_return_print, NULL, true));
            i += 1;
        } else if (strcmp(cmd, "rmdir") == 0 && left >= 1) {
            const bool force = strcmp(argv[i + 1], "--force") == 0;
            if (force && left < 2) {
                fputs(kUsage, stderr);
                break;
            }
            /* Moved on before the call, unlike in the other branches, so that argv[i] is the path
               with or without --force. */
            i += force ? 2 : 1;
            issued(argv[i],
                vl_cs_app_delete_directory_nonblock(user, app, argv[i], on_return_print, NULL, force, true));
        } else if ((strcmp(cmd, "pause") == 0 || strcmp(cmd, "cancel") == 0) && left >= 1) {
            atomic_fetch_sub(&calls_pending, 1);
            /* The comparison gives 1 for cancel and 0 for pause. The transfer that this ends still
               reports through its own callback. */
            code = vl_cs_app_cancel_task(user, app, argv[i + 1], strcmp(cmd, "cancel") == 0);
            pthread_mutex_lock(&print_lock);
            printf("%s %s %d\n", cmd, argv[i + 1], code);
            fflush(stdout);
            pthread_mutex_unlock(&print_lock);
            i += 1;
        } else if (strcmp(cmd, "ls") == 0) {
            atomic_fetch_sub(&calls_pending, 1);
            _vl_cs_file_entry *entries = NULL;
            int count = 0;
            /* The listing is the app's picture of the service: brought up to date first. */
            const int before = atomic_load(&update_ends);
            /* The count was read before the update was asked for, so an end that comes at once is
               not missed. If none comes within the wait, the listing is printed anyway. */
            if (vl_cs_app_update(user, app, on_update_end, NULL) == 0)
                wait_for(&update_ends, before + 1);
            code = vl_cs_app_ls(user, app, false, &entries, &count);
            pthread_mutex_lock(&print_lock);
            /* count stays 0 if the listing was refused without touching it; then only the code is
               printed. */
            for (int e = 0; e < count; ++e)
                printf("%s%s %llu %llu\n", entries[e].path, entries[e].is_dir ? "/" : "",
                    (unsigned long long)entries[e].size, (unsigned long long)entries[e].mtime);
            printf("ls %d\n", code);
            fflush(stdout);
            pthread_mutex_unlock(&print_lock);
            /* The entries belong to the engine, so they go back through its own call instead of
               free. */
            if (entries)
                vl_cs_release_buffer(user, app, entries);
        } else if (strcmp(cmd, "sleep") == 0 && left >= 1) {
            atomic_fetch_sub(&calls_pending, 1);
            const long ms = atol(argv[i + 1]);
            /* Split because the nanosecond part must stay below one second: 1500 gives 1 s and
               500,000,000 ns. */
            const struct timespec pause = { ms / 1000, (ms % 1000) * 1000000L };
            nanosleep(&pause, NULL);
            i += 1;
        } else {
            atomic_fetch_sub(&calls_pending, 1);
            fprintf(stderr, "unknown command or missing arguments: %s\n%s", cmd, kUsage);
            atomic_fetch_add(&calls_failed, 1);
            /* Later commands are dropped, but transfers already issued are still waited for below. */
            break;
        }
    }
    const struct timespec step = { 0, 10 * 1000 * 1000 };
    /* There is no time limit here: a long transfer may take as long as it needs. */
    while (atomic_load(&calls_pending) > 0)
        nanosleep(&step, NULL);
    /* Comes after the wait, since stopping earlier would cut off running transfers. */
    vl_cs_stop();
    return atomic_load(&calls_failed) == 0 ? 0 : 1;
}

/* More than one argument makes it a client, a single address runs the check against that service,
   and none runs the tests that need no service. The tests exit with 1 on a failed check and 2 if
   no work folder can be made. */
int main(int argc, char **argv)
{
    if (argc > 2) {
        /* The work folder stays, so a later run finds its token and its partial downloads. */
        snprintf(work, sizeof work, "%s/vlcs-c-host", getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
        return run_commands(argv[1], argc - 2, argv + 2);
    }
    /* mkdtemp replaces the six X characters in place, so work names the new folder afterwards. */
    snprintf(work, sizeof work, "%s/vlcs-c-host-XXXXXX", getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    if (!mkdtemp(work)) {
        perror("mkdtemp");
        return 2;
    }
    /* Has to be set before any test, because app_call takes its root from here. */
    snprintf(app_root, sizeof app_root, "%s/root", work);
    if (argc > 1) {
        test_against_service(argv[1]);
        nftw(work, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
        printf("%d passed, %d failed\n", passed, failed);
        return failed == 0 ? 0 : 1;
    }
    /* The order matters, since each test starts from the state the previous one left: not started,
       started, signed in, signed out and stopped. Moving one changes the codes that the others
       expect. */
    test_log_file();
    test_before_start();
    test_start();
    test_login_checks();
    test_argument_checks();
    test_app_not_open();
    test_in_callback();
    test_logout_and_stop();
    test_stop_while_calls_queue();
    /* The engine has been stopped by now, so it no longer writes into the folder being removed. */
    nftw(work, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
