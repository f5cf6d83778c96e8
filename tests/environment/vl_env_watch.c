// A library to preload (LD_PRELOAD) into a program under test: it reports every change of the
// environment (setenv, unsetenv, putenv, clearenv) made while the process has more than one
// thread. Another thread may be inside getenv at that moment, and a change that adds or removes a
// variable moves the table under it (the C library's getenv takes no lock); a change made from
// inside a library is invisible to a search of our sources.
//
// The report goes to the file named by VL_ENV_WATCH_REPORT (read once, when the library is
// loaded, before the program's first thread), appended to by each process that loads it:
//   loaded pid=P exe=E
//   change pid=P exe=E threads=N thread=NAME kind=add|remove|value|clear call=setenv(NAME=VALUE)
//     <one line a frame of the caller's stack>
// A change while one thread runs, and a call that leaves the environment as it was (a variable
// set again to its value, an absent one removed), are not reported.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*setenv_fn)(const char *, const char *, int);
typedef int (*unsetenv_fn)(const char *);
typedef int (*putenv_fn)(char *);
typedef int (*clearenv_fn)(void);

static char g_report[4096];
static char g_exe[4096];

__attribute__((constructor)) static void vl_env_watch_load(void)
{
    const char *report = getenv("VL_ENV_WATCH_REPORT");
    if (!report || !*report || strlen(report) >= sizeof g_report)
        return;
    strcpy(g_report, report);
    const ssize_t length = readlink("/proc/self/exe", g_exe, sizeof g_exe - 1);
    g_exe[length > 0 ? length : 0] = '\0';
    const int fd = open(g_report, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    dprintf(fd, "loaded pid=%d exe=%s\n", (int)getpid(), g_exe);
    close(fd);
}

static int thread_count(void)
{
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    const struct dirent *entry;
    while ((entry = readdir(tasks)) != NULL) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(tasks);
    return count;
}

static void report_change(const char *kind, const char *format, ...)
{
    if (!g_report[0])
        return;
    const int threads = thread_count();
    if (threads == 1)
        return;
    char name[16] = "?";
    pthread_getname_np(pthread_self(), name, sizeof name);
    char call[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(call, sizeof call, format, arguments);
    va_end(arguments);
    const int fd = open(g_report, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    dprintf(fd, "change pid=%d exe=%s threads=%d thread=%s kind=%s call=%s\n", (int)getpid(), g_exe, threads,
        name, kind, call);
    void *frames[48];
    const int depth = backtrace(frames, 48);
    // Each frame on a line of its own, indented, after the line it explains.
    char **symbols = backtrace_symbols(frames, depth);
    for (int i = 1; symbols && i < depth; ++i)
        dprintf(fd, "    %s\n", symbols[i]);
    free(symbols);
    close(fd);
}

// What a call that sets name to value changes: NULL when nothing.
static const char *setting_kind(const char *name, size_t length, const char *value)
{
    for (char **entry = environ; entry && *entry; ++entry) {
        if (strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
            return strcmp(*entry + length + 1, value) == 0 ? NULL : "value";
    }
    return "add";
}

static int is_set(const char *name, size_t length)
{
    for (char **entry = environ; entry && *entry; ++entry) {
        if (strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
            return 1;
    }
    return 0;
}

int setenv(const char *name, const char *value, int overwrite)
{
    static setenv_fn real;
    if (!real)
        real = (setenv_fn)dlsym(RTLD_NEXT, "setenv");
    if (!strchr(name, '=')) {
        const size_t length = strlen(name);
        const char *kind = setting_kind(name, length, value);
        if (kind && (overwrite || !is_set(name, length)))
            report_change(kind, "setenv(%s=%s)", name, value);
    }
    return real(name, value, overwrite);
}

int unsetenv(const char *name)
{
    static unsetenv_fn real;
    if (!real)
        real = (unsetenv_fn)dlsym(RTLD_NEXT, "unsetenv");
    if (is_set(name, strlen(name)))
        report_change("remove", "unsetenv(%s)", name);
    return real(name);
}

int putenv(char *string)
{
    static putenv_fn real;
    if (!real)
        real = (putenv_fn)dlsym(RTLD_NEXT, "putenv");
    const char *equals = strchr(string, '=');
    if (!equals) {
        if (is_set(string, strlen(string)))
            report_change("remove", "putenv(%s)", string);
    } else {
        // putenv puts the caller's own string in the table, also where the value is the same.
        const char *kind = setting_kind(string, (size_t)(equals - string), equals + 1);
        report_change(kind ? kind : "value", "putenv(%s)", string);
    }
    return real(string);
}

int clearenv(void)
{
    static clearenv_fn real;
    if (!real)
        real = (clearenv_fn)dlsym(RTLD_NEXT, "clearenv");
    report_change("clear", "clearenv()");
    return real();
}
