/*
 * Builds each operation on a page's object as script text around the handle's expression and hands
 * it to the page's engine. Copies of a handle share one Data, whose end releases the page's
 * object. Operations that carry values register their block objects before the script goes out.
 * Once the engine is gone, scripts are dropped and callbacks are not called.
 */
#include "core/Web/VLJSObject.h"

#include "core/Web/VLJSBridge.h"
#include "core/Web/VLScriptEngine.h"

namespace {

// Has to agree with the handle form that VLScriptEngine::valueFromTypedText() accepts, or those
// objects would stay in the page.
const QString kReferencePrefix = QStringLiteral("VLScriptObject.ref[");

} // namespace

struct VLJSObject::Data {
    QString reference;
    // Weak, since a handle may outlive the engine.
    QPointer<VLScriptEngine> engine;

    ~Data()
    {
        // The page keeps what it made for native code until native code lets go of it.
        if (engine && reference.startsWith(kReferencePrefix))
            engine->evaluate(QStringLiteral("delete ") + reference);
    }
};

VLJSObject::VLJSObject(const QString &reference, VLScriptEngine *engine)
    : m_data(std::make_shared<Data>())
{
    // Filled in place: a temporary Data would let go of the page's object when it goes.
    m_data->reference = reference;
    m_data->engine = engine;
}

QString VLJSObject::reference() const
{
    // A null handle is written as the script's null, so two null handles compare equal.
    return m_data ? m_data->reference : QStringLiteral("null");
}

VLScriptEngine *VLJSObject::engine() const
{
    return m_data ? m_data->engine.data() : nullptr;
}

void VLJSObject::evaluate(const QString &script, Callback callback) const
{
    if (VLScriptEngine *scriptEngine = engine())
        scriptEngine->evaluate(script, std::move(callback));
}

void VLJSObject::valueForKey(const QString &key, Callback callback) const
{
    evaluate(QStringLiteral("VLScriptObject.valueToString(%1[%2])")
                 .arg(reference(), VLJSBridge::stringLiteral(key)),
        std::move(callback));
}

void VLJSObject::setValueForKey(const QVariant &value, const QString &key) const
{
    // Registered first, because the engine drops a call whose block id it does not know.
    if (VLScriptEngine *scriptEngine = engine())
        scriptEngine->addBlockCallbacksIn(value);
    evaluate(QStringLiteral("%1[%2] = %3")
                 .arg(reference(), VLJSBridge::stringLiteral(key), VLJSBridge::stringForJavaScript(value)),
        {});
}

void VLJSObject::valueForKeyPath(const QString &keyPath, Callback callback) const
{
    // The path goes in unquoted, so "a.b" reads property b of property a.
    evaluate(
        QStringLiteral("VLScriptObject.valueToString(%1.%2)").arg(reference(), keyPath), std::move(callback));
}

void VLJSObject::setValueForKeyPath(const QVariant &value, const QString &keyPath) const
{
    if (VLScriptEngine *scriptEngine = engine())
        scriptEngine->addBlockCallbacksIn(value);
    evaluate(
        QStringLiteral("%1.%2 = %3").arg(reference(), keyPath, VLJSBridge::stringForJavaScript(value)), {});
}

void VLJSObject::allKeys(Callback callback) const
{
    evaluate(QStringLiteral("VLScriptObject.propsOf(%1)").arg(reference()), std::move(callback));
}

void VLJSObject::callFunction(const QString &name, const QVariantList &arguments, Callback callback) const
{
    if (VLScriptEngine *scriptEngine = engine())
        scriptEngine->addBlockCallbacksIn(arguments);
    // %1 stands twice: once to find the function, once as its "this".
    evaluate(
        QStringLiteral("VLScriptObject.callFunction(%1[%2], %1, %3)")
            .arg(reference(), VLJSBridge::stringLiteral(name), VLJSBridge::stringForJavaScript(arguments)),
        std::move(callback));
}

void VLJSObject::setFunctionForKeyWithBlock(const QString &key, VLJSBlockObject::Block block) const
{
    setValueForKey(QVariant::fromValue(VLJSBlockObject(std::move(block))), key);
}
