#pragma once

#include "core/Web/VLJSBlockObject.h"

#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class VLScriptEngine;

// A native handle on an object of a page: a script expression that names it (for objects the page
// made for native code, "VLScriptObject.ref[<n>]"), and the engine of that page. Every operation
// is a script evaluated in the page; results come back later, converted from the typed text form
// (VLScriptEngine::valueFromTypedText), through the callback. When the last copy of a handle on a
// referenced object goes, the page lets go of the object ("delete VLScriptObject.ref[<n>]").
// Main thread, like the engine.
class VLJSObject {
public:
    using Callback = std::function<void(const QVariant &value)>;

    VLJSObject() = default;
    VLJSObject(const QString &reference, VLScriptEngine *engine);

    bool isNull() const { return !m_data; }
    QString reference() const;
    VLScriptEngine *engine() const;
    QString stringForJavaScript() const { return reference(); }

    // reference[key]
    void valueForKey(const QString &key, Callback callback) const;
    // reference[key] = value (null for an invalid value)
    void setValueForKey(const QVariant &value, const QString &key) const;
    // reference.keyPath: a path native code gives, never one from a page.
    void valueForKeyPath(const QString &keyPath, Callback callback) const;
    void setValueForKeyPath(const QVariant &value, const QString &keyPath) const;
    // The names of the object's enumerable properties, as a list of texts.
    void allKeys(Callback callback) const;
    // Calls reference.name with the object as "this" and the arguments in order; a block object
    // among them is registered with the engine first.
    void callFunction(const QString &name, const QVariantList &arguments = {}, Callback callback = {}) const;
    // A member that is a native callback.
    void setFunctionForKeyWithBlock(const QString &key, VLJSBlockObject::Block block) const;

    bool operator==(const VLJSObject &other) const { return reference() == other.reference(); }

private:
    struct Data;
    void evaluate(const QString &script, Callback callback) const;

    std::shared_ptr<Data> m_data;
};
Q_DECLARE_METATYPE(VLJSObject)
