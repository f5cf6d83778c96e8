#include "core/Utils/VLFilePath.h"

#include <QStringList>

namespace {

// Path components as the platform splits them: a leading "/" is a component of its own, empty
// components (doubled or trailing slashes) are dropped.
QStringList pathComponents(const QString &path)
{
    QStringList components;
    if (path.startsWith(QLatin1Char('/')))
        components.append(QStringLiteral("/"));
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        components.append(part);
    return components;
}

QString joinComponents(const QStringList &components)
{
    QString path;
    for (const QString &component : components) {
        if (component == QLatin1String("/")) {
            // A root only makes sense at the start of the result.
            if (path.isEmpty())
                path = component;
            continue;
        }
        if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += component;
    }
    return path;
}

} // namespace

namespace VLFilePath {

QString stringWithPathRelativeTo(const QString &path, const QString &base)
{
    const QStringList pathParts = pathComponents(path);
    const QStringList baseParts = pathComponents(base);
    qsizetype common = 0;
    while (common < pathParts.size() && common < baseParts.size() && pathParts[common] == baseParts[common])
        ++common;

    QStringList relative;
    for (qsizetype i = common; i < baseParts.size(); ++i)
        relative.append(QStringLiteral(".."));
    relative.append(pathParts.mid(common));
    return joinComponents(relative);
}

QString stringRemovedWindowsIllegalCharacters(const QString &text)
{
    QString result = text;
    for (const QChar c : QStringLiteral(":*?\"<>|/"))
        result.replace(c, QLatin1Char('_'));
    return result;
}

} // namespace VLFilePath
