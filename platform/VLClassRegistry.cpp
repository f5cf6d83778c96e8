/*
 * Keeps one process-wide table from class name to Qt meta-object. Registration fills it, and both
 * creation by name and the inheritance test start from classNamed().
 */
#include "platform/VLClassRegistry.h"

#include <QHash>

#include <mutex>

namespace {

std::mutex &registryMutex()
{
    static std::mutex m;
    return m;
}

QHash<QString, const QMetaObject *> &registry()
{
    static QHash<QString, const QMetaObject *> r;
    return r;
}

} // namespace

void VLClassRegistry::registerClass(const QMetaObject *metaObject)
{
    if (!metaObject)
        return;
    std::lock_guard<std::mutex> lock(registryMutex());
    // A second registration under the same name replaces the first.
    registry().insert(QString::fromLatin1(metaObject->className()), metaObject);
}

const QMetaObject *VLClassRegistry::classNamed(const QString &name)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    return registry().value(name, nullptr);
}

QObject *VLClassRegistry::createInstance(const QString &name)
{
    const QMetaObject *meta = classNamed(name);
    return meta ? meta->newInstance() : nullptr;
}

bool VLClassRegistry::isKindOf(const QString &name, const QMetaObject *base)
{
    // An unknown name starts at null, so the loop is skipped and the answer is false.
    for (const QMetaObject *meta = classNamed(name); meta; meta = meta->superClass()) {
        if (meta == base)
            return true;
    }
    return false;
}
