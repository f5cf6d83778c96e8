#include "core/CloudApp/VLCloudEngine.h"

namespace {

const VLCloudEngine kReal = {
    &vl_cs_set_log_file,
    &vl_cs_start,
    &vl_cs_stop,
    &vl_cs_user_login,
    &vl_cs_user_logout,
    &vl_cs_app_init,
    &vl_cs_app_clean,
    &vl_cs_app_update,
    &vl_cs_app_ls,
    &vl_cs_release_buffer,
    &vl_cs_app_put_data_nonblock,
    &vl_cs_app_get_data_nonblock,
    &vl_cs_app_put_file_nonblock,
    &vl_cs_app_get_file_nonblock,
    &vl_cs_app_delete_file_nonblock,
    &vl_cs_app_delete_directory_nonblock,
    &vl_cs_app_cancel_task,
};

// Main thread only.
const VLCloudEngine *g_current = &kReal;

} // namespace

const VLCloudEngine &VLCloudEngine::real()
{
    return kReal;
}

const VLCloudEngine &VLCloudEngine::current()
{
    return *g_current;
}

void VLCloudEngine::setForTesting(const VLCloudEngine *engine)
{
    g_current = engine ? engine : &kReal;
}
