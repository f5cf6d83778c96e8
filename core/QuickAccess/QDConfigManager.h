#pragma once

#include "core/Utils/VLSingleton.h"

// The check of the quick-access and update configuration. Its answers arrive later on the main
// thread as "vl:already_the_newest_version" or "vl:has_new_version_to_update".
//
// Until the configuration service is part of the build the check starts nothing and no answer
// comes. Main thread only.
class QDConfigManager : public VLSingleton {
    VL_SINGLETON(QDConfigManager)
public:
    // Starts the check and returns at once.
    void checkConfiguration();
    int checks() const { return m_checks; }

private:
    QDConfigManager() = default;
    ~QDConfigManager() override = default;
    int m_checks = 0;
};
