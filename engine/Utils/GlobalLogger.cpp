/*
 * Keeps the output file and threshold under one mutex: set_log_file swaps both together, and
 * writeTrace and threshold take the same lock. Output goes to stdout until a file is set.
 */
#include "Utils/GlobalLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

GlobalLogger::GlobalLogger()
    : m_file(stdout)
    , m_level(4)
{ }

GlobalLogger *GlobalLogger::instance()
{
    static GlobalLogger *const _instance = new GlobalLogger();
    return _instance;
}

int GlobalLogger::set_log_file(int level, const char *path)
{
    // Never through a link, and private: the trace shows the service's addresses and answers'
    // headers.
    const int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // The mode passed to open applies only to a file it creates; an existing one keeps its own
    // mode until fchmod.
    struct stat st { };
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
        fchmod(fd, 0600);
    FILE *file = fdopen(fd, "ab+");
    if (!file) {
        // Without a stream nothing else owns fd, so it is closed here.
        close(fd);
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // stdout belongs to the whole process and stays open.
    if (m_file && m_file != stdout)
        fclose(m_file);
    m_file = file;
    m_level = level;
    return 0;
}

void GlobalLogger::error(const char *, ...)
{ }
void GlobalLogger::warn(const char *, ...)
{ }
void GlobalLogger::debug(const char *, ...)
{ }

void GlobalLogger::writeTrace(const char *data, size_t length)
{
    std::lock_guard<std::mutex> lock(m_lock);
    fwrite(data, 1, length, m_file);
    fflush(m_file);
}

int GlobalLogger::threshold()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_level;
}
