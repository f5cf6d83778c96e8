#include "core/Settings/VLVersion.h"

#include "core/Utils/AppUtils.h"

#include <QFile>

void VLVersion::checkVLVersion(bool manual)
{
    m_isManual = manual;
    m_config = std::make_unique<VLConfig>();
    m_config->setDelegate(this);
    m_config->checkVLConfig();
}

void VLVersion::checkVLConfigResult(int result)
{
    if (result == 0)
        return;
    QFile stored(AppUtils::configurationFilePath() + QLatin1Char('/') + VLConfigName);
    const VLConfigSource &source = VLConfig::configSource();
    if (source.announceVersion && stored.open(QIODevice::ReadOnly))
        source.announceVersion(stored.readAll(), m_isManual);
}
