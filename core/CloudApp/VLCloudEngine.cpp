/*
 * Fills a table of function pointers from the sync engine's shared library and decides which table
 * callers get. real() goes through a list of paths on first use and keeps the first complete
 * table, or a table of stubs when none loads; current() prefers a table set by a test. One macro
 * list pairs the members with their exported functions, so loading and stubs cover the same set.
 */
#include "core/CloudApp/VLCloudEngine.h"

#include "core/CloudApp/CloudAppManager.h"

#include <QByteArray>
#include <QCoreApplication>

#include <dlfcn.h>

namespace {

// What every call answers when the engine library could not be loaded: the engine never started.
template <typename Function> struct Unavailable;
// The argument types are taken from the function pointer, so a stub has exactly the signature of
// the member it fills; a function that does not return int matches no definition and fails to
// compile. A stub touches none of its arguments, so output parameters keep what the caller put
// there.
template <typename... Arguments> struct Unavailable<int (*)(Arguments...)> {
    static int call(Arguments...) { return VL_CS_ERROR_CODE_NOT_STARTED; }
};

// Every member of the table with its exported name, in one list for loading and for the stubs.
#define VL_ENGINE_FUNCTIONS(X)                                                                               \
    X(setLogFile, vl_cs_set_log_file)                                                                        \
    X(start, vl_cs_start)                                                                                    \
    X(stop, vl_cs_stop)                                                                                      \
    X(userLogin, vl_cs_user_login)                                                                           \
    X(userLogout, vl_cs_user_logout)                                                                         \
    X(appInit, vl_cs_app_init)                                                                               \
    X(appClean, vl_cs_app_clean)                                                                             \
    X(appUpdate, vl_cs_app_update)                                                                           \
    X(appLs, vl_cs_app_ls)                                                                                   \
    X(releaseBuffer, vl_cs_release_buffer)                                                                   \
    X(putDataNonblock, vl_cs_app_put_data_nonblock)                                                          \
    X(getDataNonblock, vl_cs_app_get_data_nonblock)                                                          \
    X(putFileNonblock, vl_cs_app_put_file_nonblock)                                                          \
    X(getFileNonblock, vl_cs_app_get_file_nonblock)                                                          \
    X(deleteFileNonblock, vl_cs_app_delete_file_nonblock)                                                    \
    X(deleteDirectoryNonblock, vl_cs_app_delete_directory_nonblock)                                          \
    X(cancelTask, vl_cs_app_cancel_task)

VLCloudEngine unavailableTable()
{
    // Starts with every pointer null. A member without a line in VL_ENGINE_FUNCTIONS would stay
    // null and crash its caller, so a new member needs one there too.
    VLCloudEngine table {};
#define VL_ENGINE_STUB(member, name) table.member = &Unavailable<decltype(&name)>::call;
    // For start this expands to table.start = &Unavailable<decltype(&vl_cs_start)>::call.
    VL_ENGINE_FUNCTIONS(VL_ENGINE_STUB)
#undef VL_ENGINE_STUB
    return table;
}

// Where the library is looked for: where the build put it, beside the program's own folder's
// "engine" folder, then the loader's search path.
QList<QByteArray> libraryCandidates()
{
    QList<QByteArray> candidates;
#ifdef VL_ENGINE_LIBRARY_PATH
    candidates << QByteArray(VL_ENGINE_LIBRARY_PATH);
#endif
    // applicationDirPath() needs the application object, so without one this candidate is left
    // out. A program in /opt/x/bin gets /opt/x/bin/../engine/libvlcs.so.
    if (QCoreApplication::instance())
        candidates << (QCoreApplication::applicationDirPath() + QStringLiteral("/../engine/libvlcs.so"))
                          .toLocal8Bit();
    // A name without a slash makes dlopen() search the loader's path.
    candidates << QByteArray("libvlcs.so");
    return candidates;
}

// The static local is initialised once, and a second thread arriving meanwhile waits for it, which
// is what lets real() be called from several threads. A failure is kept as well: the stubs then
// stay for the rest of the process.
const VLCloudEngine &loadedTable()
{
    // Loaded on the first call: a session that never starts the engine (nobody signed in) maps
    // neither it nor its HTTP and TLS libraries.
    static const VLCloudEngine table = [] {
        VLCloudEngine loaded {};
        QString error;
        for (const QByteArray &path : libraryCandidates()) {
            if (VLCloudEngine::loadLibrary(path.constData(), loaded, &error))
                return loaded;
        }
        // Each failed path overwrote error, so the log gives the reason of the last candidate
        // only.
        qCCritical(lcCloudEngine) << "the file-sync engine cannot be loaded:" << error;
        return unavailableTable();
    }();
    return table;
}

// Main thread only.
const VLCloudEngine *g_current = nullptr;

} // namespace

// RTLD_NOW makes a library with unresolved functions fail here instead of at some later call, and
// RTLD_LOCAL keeps its symbols from resolving those of libraries loaded afterwards.
bool VLCloudEngine::loadLibrary(const char *path, VLCloudEngine &table, QString *error)
{
    // Never unloaded: the engine's thread and callbacks live as long as the process.
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror() describes the latest loader failure and then clears it, so it is read before
        // any other loader call.
        if (error)
            *error = QString::fromLocal8Bit(dlerror());
        return false;
    }
    VLCloudEngine loaded {};
    // Turns false at the first missing function, so error names that one: with start and stop both
    // absent it reports vl_cs_start.
    bool complete = true;
#define VL_ENGINE_RESOLVE(member, name)                                                                      \
    loaded.member = reinterpret_cast<decltype(&name)>(dlsym(library, #name));                                \
    if (!loaded.member && complete) {                                                                        \
        complete = false;                                                                                    \
        if (error)                                                                                           \
            *error = QStringLiteral("%1 lacks %2").arg(QString::fromLocal8Bit(path), QStringLiteral(#name)); \
    }
    VL_ENGINE_FUNCTIONS(VL_ENGINE_RESOLVE)
#undef VL_ENGINE_RESOLVE
    if (!complete) {
        // The pointers found so far lead into the library being closed; they exist only in the
        // local table and go with it.
        dlclose(library);
        return false;
    }
    // Copied only once it is complete, so a caller can try the next path with the same table. The
    // handle is not kept.
    table = loaded;
    return true;
}

VLCloudEngine VLCloudEngine::unavailable()
{
    return unavailableTable();
}

const VLCloudEngine &VLCloudEngine::real()
{
    return loadedTable();
}

const VLCloudEngine &VLCloudEngine::current()
{
    // Without a test's table this loads the library on the calling thread if nothing has loaded it
    // yet.
    return g_current ? *g_current : real();
}

const VLCloudEngine *VLCloudEngine::testing()
{
    // Gives null instead of falling back to real(), so asking never loads the library.
    return g_current;
}

void VLCloudEngine::setForTesting(const VLCloudEngine *engine)
{
    // Only the pointer is kept. Calls already queued hold the one they were queued with, so a
    // replaced table must live until those have run.
    g_current = engine;
}
