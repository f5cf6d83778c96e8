#pragma once

#include "core/Settings/VLConfig.h"
#include "core/Utils/VLSingleton.h"

#include <memory>

// The older new-version check: runs VLConfig and, for either result, announces a newer version
// from the stored document as QDConfigManager does (the same notifications, the same once-a-day
// record). Nothing in the browser calls it. Main thread only.
class VLVersion : public VLSingleton, public VLConfigDelegate {
    VL_SINGLETON(VLVersion)
public:
    void checkVLVersion(bool manual);
    void checkVLConfigResult(int result) override;
    bool isManual() const { return m_isManual; }

private:
    VLVersion() = default;
    ~VLVersion() override = default;

    bool m_isManual = false;
    std::unique_ptr<VLConfig> m_config;
};
