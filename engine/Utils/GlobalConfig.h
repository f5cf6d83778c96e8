// The engine's settings store, with the optional settings file "config.ini" (section "settings")
// that may override the built-in values. The engine reads "host", which vl_cs_start stores before
// the engine thread exists, and "cafile" (extra trusted certificate authorities for the service's
// TLS); after the start only the engine thread uses the store.
//
// The settings file is read from the signed-in user's work folder, which the host chose and keeps
// private, never from the process's working directory: whatever folder the host was started from
// must not decide whom the engine trusts with the session token.
#pragma once

#include <map>
#include <string>

class GlobalConfig {
public:
    static const char *const kConfigFileName;

    // Created on first use with the built-in values; reads no file.
    static GlobalConfig *instance();

    // The value, or "" when the key is absent.
    std::string get(const std::string &key) const;
    void set(const std::string &key, const std::string &value);
    // A missing or unreadable file leaves the settings as they are.
    void loadConfig(const std::string &fileName);
    // At sign-in: "cafile" back to none, then the work folder's "config.ini" when there is one; a
    // CA file it names is logged.
    void loadWorkFolderConfig(const std::string &workFolder);

    // Records an app's local root (normalised without strict checking); a later call replaces it.
    void registerAppRoot(const std::string &app, const std::string &root);
    // Answers true for every path: the file helpers ask, but the roots bound nothing here; the
    // joins of inner paths to roots are guarded by join_root_path instead.
    bool oneOfAppRoot(const std::string &path) const;

private:
    GlobalConfig();

    std::map<std::string, std::string> m_settings;
    std::map<std::string, std::string> m_iniNames;
    std::map<std::string, std::string> m_appRoots;
};
