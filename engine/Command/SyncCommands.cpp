/*
 * Turns each call into a command on the caller's stack and blocks in Run until it is answered, so
 * the command outlives its use by the engine thread. Engine state and calling thread are checked
 * first; a refusal returns its code with nothing queued.
 */
#include "Command/SyncCommands.h"

#include "Command/CVlCsAPICmd.h"
#include "Command/mainloop.h"
#include "vl_cs.h"

namespace {

// The state the command needs, and not from a callback: 0, or the refusal.
int refusal(int needed)
{
    // States are ordered: signed in (2) also satisfies a need for started (1). When 2 is needed, a
    // stopped engine (0) gets the not-login code too.
    if (g_vlcs_progStatus < needed)
        return needed == kVlcsLoggedIn ? VL_CS_ERROR_CODE_NOT_LOGIN : VL_CS_ERROR_CODE_NOT_STARTED;
    // On the engine thread, Run would wait for a command that only this same thread can handle.
    if (vlcs_on_engine_thread())
        return VL_CS_ERROR_CODE_IN_CALLBACK;
    return 0;
}

int runAppCommand(
    int type, const std::string &user, const std::string &app, bool watch = true, int seconds = 0)
{
    if (const int refused = refusal(kVlcsLoggedIn))
        return refused;
    CVlCsAPICmd cmd(type);
    cmd.m_strUserId = user;
    cmd.m_strApp = app;
    cmd.m_bNoWatch = !watch;
    cmd.m_iRevInterval = seconds;
    return cmd.Run();
}

} // namespace

int vlcs_app_start_sync(const std::string &user, const std::string &app, bool watch)
{
    return runAppCommand(CVlCsAPICmd::StartSync, user, app, watch);
}

int vlcs_app_stop_sync(const std::string &user, const std::string &app)
{
    return runAppCommand(CVlCsAPICmd::StopSync, user, app);
}

int vlcs_app_set_sync(const std::string &user, const std::string &app)
{
    return runAppCommand(CVlCsAPICmd::SetSync, user, app);
}

int vlcs_app_rev_interval(const std::string &user, const std::string &app, int seconds)
{
    return runAppCommand(CVlCsAPICmd::AppRevInterval, user, app, true, seconds);
}

int vlcs_app_sync_at_rest(const std::string &user, const std::string &app)
{
    return runAppCommand(CVlCsAPICmd::SyncAtRest, user, app);
}

int vlcs_set_proxy(
    int type, const std::string &host, uint16_t port, const std::string &user, const std::string &password)
{
    // Needs no signed-in user, unlike the app commands.
    if (const int refused = refusal(kVlcsStarted))
        return refused;
    CVlCsAPICmd cmd(CVlCsAPICmd::Proxy);
    cmd.m_iProxyType = type;
    cmd.m_strProxyHost = host;
    cmd.m_uProxyPort = port;
    cmd.m_strProxyUser = user;
    cmd.m_strProxyPassword = password;
    return cmd.Run();
}
