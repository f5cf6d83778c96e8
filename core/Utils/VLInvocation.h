#pragma once

#include <QByteArray>
#include <QMetaMethod>
#include <QVariant>
#include <QVariantList>

#include <optional>

class QObject;

// Calls a method of an object chosen at run time by its name, with its arguments given as a list of
// values, and gives back the result as a value. Only the methods an object exposes for this are
// found: public Q_INVOKABLE methods (never slots or signals, so deleteLater() and the like stay out
// of reach).
//
// Arguments fill the method's parameters in order, each converted to the parameter's type (a
// number 1 gives true to a bool, a double gives an int its value, a null value gives a structure
// such as QRectF a zero-filled one; a QVariant parameter takes the value as it is). Surplus values
// are ignored. A call is refused, and nothing is invoked, when the object has no such method, when
// fewer values than parameters are given, or when a value cannot become its parameter's type.
//
// Calls run on the caller's thread (the object's own thread is the caller's business). An exception
// the method throws reaches the caller.
class VLInvocation {
public:
    // The result: nullopt when the call was refused; an invalid QVariant for a method without
    // result; else the returned value.
    static std::optional<QVariant> invokeWithTargetActionArguments(
        QObject *target, const QByteArray &action, const QVariantList &arguments);

    // The method a call by that name with that many values would invoke: among the public
    // Q_INVOKABLE methods of that name, the one with the most parameters that the values fill.
    // Invalid when there is none.
    static QMetaMethod methodForAction(const QObject *target, const QByteArray &action, int argumentCount);

    // The values converted to the method's parameter types (surplus values dropped); nullopt when
    // too few were given or one does not convert.
    static std::optional<QVariantList> argumentsFromJavaScript(
        const QMetaMethod &method, const QVariantList &arguments);
};
