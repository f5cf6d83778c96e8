/*
 * Fills and compares change values: the same path with a different isDir or isDelete flag is
 * unequal.
 */
#include "core/CloudApp/CloudAppMessage.h"

CloudAppMessage::CloudAppMessage(const QString &path, bool isDir, bool isDelete)
    : path(path)
    , isDir(isDir)
    , isDelete(isDelete)
{ }

bool CloudAppMessage::operator==(const CloudAppMessage &other) const
{
    return path == other.path && isDir == other.isDir && isDelete == other.isDelete;
}
