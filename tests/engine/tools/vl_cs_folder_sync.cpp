// Keeps a local folder and an app of the file-sync service in step both ways, printing each sync
// task as it is queued ("<op> <revision> <path>"), and "at rest" / "busy" when sync comes to rest
// (nothing left to do, everything saved) or starts work again. Two copies on two folders act as
// two devices.
//
//   vl_cs_folder_sync --service URL --user ID:KEY --app NAME --root DIR [--work DIR]
//                     [--interval SECONDS] [--seconds N] [--no-watch]
//
// Runs until SIGINT or SIGTERM (or for N seconds), then stops the engine cleanly. The work folder
// (the engine's databases) defaults to DIR's sibling "<DIR>.work".
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "App/CAppNode.h"
#include "Command/SyncCommands.h"
#include "vl_cs.h"

namespace {

std::atomic<bool> g_stop { false };

void onSignal(int)
{
    g_stop = true;
}

const char *opName(uint32_t op)
{
    switch (op) {
    case 1:
        return "push-add";
    case 2:
        return "push-delete";
    case 3:
        return "push-modify";
    case 17:
        return "pull-add";
    case 18:
        return "pull-delete";
    case 19:
        return "pull-modify";
    default:
        return "other";
    }
}

void printTask(const std::string &, const std::string &path, uint32_t op, uint32_t revision)
{
    printf("%s %u %s\n", opName(op), revision, path.c_str());
    fflush(stdout);
}

int usage()
{
    fprintf(stderr,
        "usage: vl_cs_folder_sync --service URL --user ID:KEY --app NAME --root DIR [--work DIR]\n"
        "                         [--interval SECONDS] [--seconds N] [--no-watch]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::string service, user, key, app, root, work;
    int interval = 2;
    int seconds = 0;
    bool watch = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--no-watch") {
            watch = false;
        } else if (!hasValue) {
            return usage();
        } else if (arg == "--service") {
            service = argv[++i];
        } else if (arg == "--user") {
            const std::string pair = argv[++i];
            const size_t colon = pair.find(':');
            if (colon == std::string::npos)
                return usage();
            user = pair.substr(0, colon);
            key = pair.substr(colon + 1);
        } else if (arg == "--app") {
            app = argv[++i];
        } else if (arg == "--root") {
            root = argv[++i];
        } else if (arg == "--work") {
            work = argv[++i];
        } else if (arg == "--interval") {
            interval = atoi(argv[++i]);
        } else if (arg == "--seconds") {
            seconds = atoi(argv[++i]);
        } else {
            return usage();
        }
    }
    if (service.empty() || user.empty() || app.empty() || root.empty() || interval <= 0)
        return usage();
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (work.empty())
        work = root + ".work";

    struct sigaction action { };
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    CAppNode::SetQueueObserver(&printTask);

    int rc = vl_cs_start(service.c_str());
    if (rc != 0) {
        fprintf(stderr, "start failed: %d\n", rc);
        return 1;
    }
    const std::string auth = "{\"app\":\"folder-sync\",\"device\":\"" + root + "\",\"key\":\"" + key
        + "\",\"user_id\":\"" + user + "\"}";
    rc = vl_cs_user_login(
        user.c_str(), auth.c_str(), user.c_str(), user.c_str(), 5, work.c_str(), nullptr, nullptr);
    SAppAtrribute attribute = { root.c_str(), false, false, VL_CS_NOTIFY_NONE, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr };
    if (rc == 0)
        rc = vl_cs_app_init(user.c_str(), app.c_str(), &attribute);
    if (rc == 0)
        rc = vlcs_app_rev_interval(user, app, interval);
    if (rc == 0)
        rc = vlcs_app_start_sync(user, app, watch);
    if (rc != 0) {
        fprintf(stderr, "folder sync could not start: %d\n", rc);
        vl_cs_stop();
        return 1;
    }
    fprintf(stderr, "syncing %s with %s/%s\n", root.c_str(), service.c_str(), app.c_str());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool atRest = false;
    while (!g_stop && (seconds <= 0 || std::chrono::steady_clock::now() < end)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const bool now = vlcs_app_sync_at_rest(user, app) == 1;
        if (now != atRest) {
            atRest = now;
            printf("%s\n", atRest ? "at rest" : "busy");
            fflush(stdout);
        }
    }
    vlcs_app_stop_sync(user, app);
    vl_cs_stop();
    return 0;
}
