/*
 * Calls a method of a QObject by name with a list of variants and returns its result as a variant.
 * methodForAction picks the method by name and argument count, argumentsFromJavaScript converts
 * the values to its parameter types, and only then is it invoked, through pointers into the
 * converted values. A refusal in either of the first two steps ends the call before the target
 * runs.
 */
#include "core/Utils/VLInvocation.h"

#include "platform/VLVariant.h"

#include <QMetaObject>
#include <QObject>

#include <array>

namespace {

// QMetaMethod::invoke() takes at most ten arguments.
constexpr int kMaximumParameters = 10;

// An empty variant and one holding nullptr both count as null; a null QString does not, and goes
// through the ordinary conversion.
bool isNullValue(const QVariant &value)
{
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

std::optional<QVariant> converted(const QVariant &value, QMetaType type)
{
    if (type.id() == QMetaType::QVariant || value.metaType() == type)
        return value;
    if (isNullValue(value)) {
        // A number or a truth value has no "nothing"; a structure, a text or an object does: the
        // zero-filled structure, the null text, the null pointer.
        if (VLVariant::isNumber(QVariant(type)))
            return std::nullopt;
        return QVariant(type);
    }
    QVariant result = value;
    // canConvert() only tells whether a conversion between the two types exists; convert() can
    // still fail on the content, as with the text "abc" for an int.
    if (!result.canConvert(type) || !result.convert(type))
        return std::nullopt;
    return result;
}

} // namespace

QMetaMethod VLInvocation::methodForAction(const QObject *target, const QByteArray &action, int argumentCount)
{
    if (!target || action.isEmpty())
        return QMetaMethod();
    const QMetaObject *meta = target->metaObject();
    QMetaMethod best;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Method || method.access() != QMetaMethod::Public
            || method.name() != action)
            continue;
        const int count = method.parameterCount();
        if (count > argumentCount || count > kMaximumParameters)
            continue;
        // With three values and methods of one, two and four parameters, the one with two wins. On
        // equal counts the first found stays, and inherited methods have the lower indexes. The
        // validity test lets a method without parameters be chosen, as its count of 0 exceeds
        // nothing.
        if (!best.isValid() || count > best.parameterCount())
            best = method;
    }
    return best;
}

std::optional<QVariantList> VLInvocation::argumentsFromJavaScript(
    const QMetaMethod &method, const QVariantList &arguments)
{
    const int count = method.parameterCount();
    if (arguments.size() < count)
        return std::nullopt;
    QVariantList values;
    values.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::optional<QVariant> value = converted(arguments.at(i), method.parameterMetaType(i));
        if (!value)
            return std::nullopt;
        values.append(*value);
    }
    return values;
}

std::optional<QVariant> VLInvocation::invokeWithTargetActionArguments(
    QObject *target, const QByteArray &action, const QVariantList &arguments)
{
    const QMetaMethod method = methodForAction(target, action, int(arguments.size()));
    if (!method.isValid())
        return std::nullopt;
    std::optional<QVariantList> values = argumentsFromJavaScript(method, arguments);
    if (!values)
        return std::nullopt;

    // The invocation reads each argument through a pointer to its value, and checks the count by
    // the type names given.
    std::array<QByteArray, kMaximumParameters> names;
    // These hold bare pointers into names and values, so neither may change or go away before
    // invoke() returns. Entries left unfilled stay empty and mark the end of the arguments.
    std::array<QGenericArgument, kMaximumParameters> generic;
    for (int i = 0; i < int(values->size()); ++i) {
        names[i] = method.parameterTypeName(i);
        QVariant &value = (*values)[i];
        // A QVariant parameter is read from the variant itself; other types are read from the
        // value inside it, which the conversion has already given exactly the parameter's type.
        void *data = method.parameterMetaType(i).id() == QMetaType::QVariant ? static_cast<void *>(&value)
                                                                             : value.data();
        generic[i] = QGenericArgument(names[i].constData(), data);
    }

    const QMetaType returnType = method.returnMetaType();
    QVariant result;
    QGenericReturnArgument returnArgument;
    // The result needs storage of the right type before the call. A QVariant is written straight
    // into result, other types into a default value built inside it, and a void method leaves
    // result invalid.
    if (returnType.id() == QMetaType::QVariant) {
        returnArgument = QGenericReturnArgument(method.typeName(), &result);
    } else if (returnType.isValid() && returnType.id() != QMetaType::Void) {
        result = QVariant(returnType);
        returnArgument = QGenericReturnArgument(method.typeName(), result.data());
    }
    // A direct connection runs the method before invoke() returns, while the local storage behind
    // the pointers still exists.
    const bool invoked = method.invoke(target, Qt::DirectConnection, returnArgument, generic[0], generic[1],
        generic[2], generic[3], generic[4], generic[5], generic[6], generic[7], generic[8], generic[9]);
    if (!invoked)
        return std::nullopt;
    return result;
}
