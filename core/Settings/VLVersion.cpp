/*
 * Runs a configuration check with itself as delegate and, on a non-zero result, passes the stored
 * configuration document to the source's announceVersion hook, along with whether the check was
 * manual.
 */
#include "core/Settings/VLVersion.h"

#include "core/Utils/AppUtils.h"
#include "platform/VLFileWriter.h"

#include <optional>

void VLVersion::checkVLVersion(bool manual)
{
    m_isManual = manual;
    // Replaces and destroys the VLConfig of an earlier check.
    m_config = std::make_unique<VLConfig>();
    m_config->setDelegate(this);
    m_config->checkVLConfig();
}

void VLVersion::checkVLConfigResult(int result)
{
    if (result == 0)
        return;
    // The document just stored may still be on its way to the disk.
    const std::optional<QByteArray> stored
        = VLFileWriter::contentOf(AppUtils::configurationFilePath() + QLatin1Char('/') + VLConfigName);
    const VLConfigSource &source = VLConfig::configSource();
    // Does nothing if no hook is installed or the document cannot be read.
    if (source.announceVersion && stored)
        source.announceVersion(*stored, m_isManual);
}
