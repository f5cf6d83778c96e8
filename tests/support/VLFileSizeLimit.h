#pragma once

#include <csignal>
#include <sys/resource.h>

// Files of this process may grow to limit bytes while it lives: a write beyond fails as on a full
// disk (the signal the kernel sends for it is ignored meanwhile).
class VLFileSizeLimit {
public:
    explicit VLFileSizeLimit(rlim_t limit)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit reduced = m_saved;
        reduced.rlim_cur = limit;
        m_applied = setrlimit(RLIMIT_FSIZE, &reduced) == 0;
    }
    ~VLFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    VLFileSizeLimit(const VLFileSizeLimit &) = delete;
    VLFileSizeLimit &operator=(const VLFileSizeLimit &) = delete;
    bool applied() const { return m_applied; }

private:
    rlimit m_saved {};
    void (*m_handler)(int) = nullptr;
    bool m_applied = false;
};
