#include "Utils/GlobalConfig.h"

// Narrow UTF-8 text only: no wide-character converter (whose header Debian does not ship).
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include "Utils/GlobalLogger.h"
#include "Utils/utils.h"

const char *const GlobalConfig::kConfigFileName = "config.ini";

namespace {

// The service host name nothing reads; kept as a setting so a settings file can name it.
const char *const kDefaultServiceHost = "filesync.vorlane.com";
const char *const kDefaultMemoryLimit = "268435456"; // 256 MiB

} // namespace

GlobalConfig::GlobalConfig()
{
    const std::string cwd = mbc_getcwd();
    const struct {
        const char *key;
        std::string value;
        const char *iniName;
    } builtIn[] = {
        { "root", cwd + "/" + "root", "root" },
        { "db", cwd + "/" + "database", "db" },
        { "uid", "0", "uid" },
        { "des", "test", "description" },
        { "plat", "1", "platform" },
        { "srv", kDefaultServiceHost, "address" },
        { "port", "18080", "port" },
        // Certificate authorities trusted besides the system's store (a file of PEM certificates),
        // for a service with a private CA such as a test's. Verification itself is never off.
        { "cafile", "", "cafile" },
        // Bytes a download into memory may hold; a larger content is refused before allocation.
        { "memlimit", kDefaultMemoryLimit, "memory_download_limit" },
    };
    for (const auto &entry : builtIn) {
        set(entry.key, entry.value);
        m_iniNames[entry.key] = entry.iniName;
    }
}

GlobalConfig *GlobalConfig::instance()
{
    static GlobalConfig *const _instance = new GlobalConfig();
    return _instance;
}

std::string GlobalConfig::get(const std::string &key) const
{
    const auto it = m_settings.find(key);
    return it == m_settings.end() ? std::string() : it->second;
}

void GlobalConfig::set(const std::string &key, const std::string &value)
{
    m_settings.erase(key);
    m_settings.emplace(key, value);
}

void GlobalConfig::loadConfig(const std::string &fileName)
{
    CSimpleIniA ini; // section and key names match without regard to case
    if (ini.LoadFile(fileName.c_str()) < 0)
        return;
    for (const auto &name : m_iniNames) {
        const char *value = ini.GetValue("settings", name.second.c_str(), nullptr);
        if (value)
            set(name.first, value);
    }
}

void GlobalConfig::loadWorkFolderConfig(const std::string &workFolder)
{
    // What one user's file said never carries over to the next user.
    set("cafile", "");
    set("memlimit", kDefaultMemoryLimit);
    loadConfig(get_fullpath(workFolder, kConfigFileName));
    const std::string caFile = get("cafile");
    if (!caFile.empty())
        GlobalLogger::instance()->warn(
            "certificate authorities of %s trusted besides the system's\n", caFile.c_str());
}

void GlobalConfig::registerAppRoot(const std::string &app, const std::string &root)
{
    std::string inner = root;
    change_path_to_inner(inner, false);
    m_appRoots[app] = inner;
}

bool GlobalConfig::oneOfAppRoot(const std::string &) const
{
    return true;
}
