/*
 * Defines the shared folder names and derives the application id from the project type on each
 * call.
 */
#include "core/Utils/VLCommons.h"

#include "core/Utils/VLProjectConfig.h"

const QString VLUserPathFormat = QStringLiteral("user_%@");
const QString VLUserDefault = QStringLiteral("default");

QString VLCommons::VLAppID()
{
    return VLProjectConfig::currentProjectType() != 0 ? QStringLiteral("dozodi") : QStringLiteral("dozovava");
}
