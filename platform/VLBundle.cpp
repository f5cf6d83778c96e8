#include "platform/VLBundle.h"

#include "platform/VLPropertyList.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

// File name -> resource path, over the whole ":/" tree except Qt's own files. When several files
// share a name the shortest path wins, then the one first in byte order, so the answer does not
// depend on the order in which the tree is listed.
QHash<QString, QString> buildIndex()
{
    QHash<QString, QString> index;
    QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(QLatin1String(":/qt-project.org/")))
            continue;
        const QString name = it.fileName();
        const auto existing = index.constFind(name);
        if (existing == index.cend() || path.size() < existing->size()
            || (path.size() == existing->size() && path < *existing))
            index.insert(name, path);
    }
    return index;
}

const QHash<QString, QString> &resourceIndex()
{
    static const QHash<QString, QString> index = buildIndex();
    return index;
}

} // namespace

QString VLBundle::pathForResource(const QString &name, const QString &type)
{
    QString extension = type;
    if (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    const QString fileName = extension.isEmpty() ? name : name + QLatin1Char('.') + extension;
    if (fileName.isEmpty())
        return {};
    if (fileName.contains(QLatin1Char('/'))) {
        // A relative path below the resource root ("en.lproj/Localizable.strings").
        if (fileName.split(QLatin1Char('/')).contains(QLatin1String("..")))
            return {};
        const QString path = QStringLiteral(":/") + fileName;
        return QFileInfo(path).isFile() ? path : QString();
    }
    return resourceIndex().value(fileName);
}

QByteArray VLBundle::dataForResource(const QString &name, const QString &type)
{
    const QString path = pathForResource(name, type);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QVariant VLBundle::propertyListResource(const QString &name)
{
    QString path = pathForResource(name, QStringLiteral("plist"));
    if (path.isEmpty())
        path = pathForResource(name, QString());
    if (path.isEmpty())
        return {};
    return VLPropertyList::read(path);
}

QVariantMap VLBundle::infoDictionary()
{
    static const QVariantMap info = VLPropertyList::read(QStringLiteral(":/Info.plist")).toMap();
    return info;
}

QVariant VLBundle::objectForInfoDictionaryKey(const QString &key)
{
    return infoDictionary().value(key);
}
