#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

// Classes that resources name (database creators, page controllers, ...) are QObjects with a
// Q_INVOKABLE constructor, registered here by their class name and created by name.
// Register explicitly from a library's start-up function (static registrars in a static library
// are dropped by the linker). Thread-safe.
class VLClassRegistry {
public:
    static void registerClass(const QMetaObject *metaObject);
    template <typename T> static void registerClass() { registerClass(&T::staticMetaObject); }

    static const QMetaObject *classNamed(const QString &name); // null when unknown
    // A new instance made with the constructor that takes no arguments; null when the class is
    // unknown or has no such Q_INVOKABLE constructor. The caller owns it.
    static QObject *createInstance(const QString &name);
    // True when the class named `name` is `base` or derives from it.
    static bool isKindOf(const QString &name, const QMetaObject *base);
};
