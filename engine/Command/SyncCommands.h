// The engine's commands that no exported function issues: local folder sync on an open app, the
// proxy, and an app's revision-log interval. Host threads only (never from a callback); each waits
// until the engine thread has handled it. For the folder sync tool and the tests, which link the
// engine statically.
#pragma once

#include <cstdint>
#include <string>

// Starts folder sync of the app's local root; without watch only full scans find local changes.
// 0; -14 the app is not open; -21 the app downloads changes for the host itself (auto pull).
int vlcs_app_start_sync(const std::string &user, const std::string &app, bool watch = true);
int vlcs_app_stop_sync(const std::string &user, const std::string &app);
int vlcs_app_set_sync(const std::string &user, const std::string &app);
// type: 0 none, 1 HTTP, 2 SOCKS4, 3 SOCKS4A, 4 SOCKS5; port 0 keeps the default.
int vlcs_set_proxy(
    int type, const std::string &host, uint16_t port, const std::string &user, const std::string &password);
// The app's revision-log interval in seconds (above 0).
int vlcs_app_rev_interval(const std::string &user, const std::string &app, int seconds);
// 1 when the app's folder sync has come to rest: nothing left to scan, compare or transfer, the
// last log cycle ended and what the engine knows is saved; 0 while it works or sync is off; a
// refusal (below 0) as above.
int vlcs_app_sync_at_rest(const std::string &user, const std::string &app);
