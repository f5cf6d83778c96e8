#pragma once

#include "vl_cs.h"

class QString;

// The file-sync engine's exported functions, as one table. Every engine call of the cloud host
// goes through this table (on the engine's worker, CloudAppManager::engineWorker(): a test's table
// when one is set, else real()), so that a test can put a scripted engine in place of the real one and play
// orderings the real engine shows only by chance. Each member has the C type of the function
// it stands for and the same contract (engine/vl_cs.h).
//
// current(), testing() and setForTesting() are main thread only; the table given to
// setForTesting() must outlive its use. real() is thread-safe: the engine's worker loads the library
// on its own thread, so that the main thread never waits for the loader.
struct VLCloudEngine {
    decltype(&vl_cs_set_log_file) setLogFile;
    decltype(&vl_cs_start) start;
    decltype(&vl_cs_stop) stop;
    decltype(&vl_cs_user_login) userLogin;
    decltype(&vl_cs_user_logout) userLogout;
    decltype(&vl_cs_app_init) appInit;
    decltype(&vl_cs_app_clean) appClean;
    decltype(&vl_cs_app_update) appUpdate;
    decltype(&vl_cs_app_ls) appLs;
    decltype(&vl_cs_release_buffer) releaseBuffer;
    decltype(&vl_cs_app_put_data_nonblock) putDataNonblock;
    decltype(&vl_cs_app_get_data_nonblock) getDataNonblock;
    decltype(&vl_cs_app_put_file_nonblock) putFileNonblock;
    decltype(&vl_cs_app_get_file_nonblock) getFileNonblock;
    decltype(&vl_cs_app_delete_file_nonblock) deleteFileNonblock;
    decltype(&vl_cs_app_delete_directory_nonblock) deleteDirectoryNonblock;
    decltype(&vl_cs_app_cancel_task) cancelTask;

    // The engine library's own functions. The library is loaded on the first call; when it cannot
    // be, the reason is logged and every call answers VL_CS_ERROR_CODE_NOT_STARTED.
    static const VLCloudEngine &real();
    // Loads the engine library at path into table: false (with the loader's reason in error) when
    // it cannot be opened or lacks one of the functions, and table is left as it was.
    static bool loadLibrary(const char *path, VLCloudEngine &table, QString *error);
    // The table real() stands for when the library is missing.
    static VLCloudEngine unavailable();
    // The table in use: real() unless a test set another.
    static const VLCloudEngine &current();
    // nullptr restores real().
    static void setForTesting(const VLCloudEngine *engine);
    // The table a test set, or null for real(). Main thread only, like current().
    static const VLCloudEngine *testing();
};
