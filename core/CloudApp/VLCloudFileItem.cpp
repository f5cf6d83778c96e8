/*
 * Renders a file entry as one line of text, with flags as YES or NO and the time with six
 * decimals.
 */
#include "core/CloudApp/VLCloudFileItem.h"

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

} // namespace

QString VLCloudFileItem::description() const
{
    return QStringLiteral("{filePath:%1,fileSize:%2,lastModifyTime:%3,isDir:%4,isFailed:%5}")
        .arg(filePath)
        .arg(qint64(fileSize))
        .arg(lastModifyTime, 0, 'f', 6)
        .arg(yesNo(isDir), yesNo(isFailed));
}
