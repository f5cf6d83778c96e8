/*
 * Turns a QVariant into script source by testing its type step by step, with the general text
 * conversion last. Lists, maps and objects call back into the same function for their contents, so
 * nested values come out as one nested literal. Text values and map keys share one quoting
 * function. Nothing is kept between calls.
 */
#include "core/Web/VLJSBridge.h"

#include "core/Web/VLJSBlockObject.h"
#include "core/Web/VLJSError.h"
#include "core/Web/VLJSObject.h"
#include "platform/VLVariant.h"

#include <QDateTime>
#include <QMetaProperty>
#include <QObject>
#include <QStringList>

#include <cmath>

namespace VLJSBridge {

namespace {

QString numberLiteral(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (std::isnan(number))
            return QStringLiteral("NaN");
        if (std::isinf(number))
            return number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        // Gives the fewest digits that read back as the same double, so 0.1 is written as "0.1".
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    // Unsigned types are read apart from the signed ones: 18446744073709551615 taken as a signed
    // 64-bit number would come out as -1.
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return QString::number(value.toULongLong());
    default:
        return QString::number(value.toLongLong());
    }
}

bool isNumber(const QVariant &value)
{
    return VLVariant::isInteger(value) || VLVariant::isReal(value);
}

QString objectLiteral(const QObject *object)
{
    const QMetaObject *meta = object->metaObject();
    QStringList members;
    // Starting at propertyOffset() leaves out inherited properties, such as QObject's objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QVariant value = property.read(object);
        // A property holding the object itself would never end.
        if (value.metaType().flags() & QMetaType::PointerToQObject && value.value<QObject *>() == object)
            continue;
        // The two-argument arg() fills both slots at once, so a "%1" inside a value's text is not
        // taken for a slot. Two properties give, for example, "{ count:3, title:'a'}".
        members.append(
            QStringLiteral(" %1:%2").arg(QString::fromLatin1(property.name()), stringForJavaScript(value)));
    }
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

} // namespace

bool needsEscape(QChar c)
{
    // A raw line break would end a quoted literal early, hence the control and separator
    // categories. Surrogate halves are in none of these categories, so a character made of two
    // units passes through whole.
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('\\');
    }
}

QString stringLiteral(const QString &text)
{
    QString literal;
    literal.reserve(text.size() + 2);
    literal.append(QLatin1Char('\''));
    for (const QChar c : text) {
        if (!needsEscape(c)) {
            literal.append(c);
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('\\')) {
            literal.append(QLatin1Char('\\'));
            literal.append(c);
        } else {
            literal.append(QStringLiteral("\\u"));
            literal.append(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        }
    }
    literal.append(QLatin1Char('\''));
    return literal;
}

QString stringForJavaScript(const QVariant &value)
{
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr)
        return QStringLiteral("null");
    if (value.metaType() == QMetaType::fromType<VLJSObject>())
        return value.value<VLJSObject>().stringForJavaScript();
    if (value.metaType() == QMetaType::fromType<VLJSBlockObject>())
        return value.value<VLJSBlockObject>().stringForJavaScript();
    // Tested before the text conversion at the end, so an error is written as null whatever text
    // it might convert to.
    if (value.metaType() == QMetaType::fromType<VLJSError>())
        return QStringLiteral("null");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QString:
        return stringLiteral(value.toString());
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return QStringLiteral("new Date(%1)").arg(value.toDateTime().toMSecsSinceEpoch());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList elements;
        for (const QVariant &element : value.toList())
            elements.append(stringForJavaScript(element));
        return QLatin1Char('[') + elements.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // A hash is copied into a map as well, which sorts the keys, so equal contents give the
        // same text each time.
        const QVariantMap map = value.toMap();
        QStringList members;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            members.append(stringLiteral(it.key()) + QStringLiteral(": ") + stringForJavaScript(it.value()));
        return QLatin1Char('{') + members.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    default:
        break;
    }
    // Has to come before the conversion to text below, which also accepts numbers and would put
    // them in quotes.
    if (isNumber(value))
        return numberLiteral(value);
    if (value.metaType().flags() & QMetaType::PointerToQObject) {
        const QObject *object = value.value<QObject *>();
        return object ? objectLiteral(object) : QStringLiteral("null");
    }
    if (value.canConvert<QString>())
        return stringLiteral(value.toString());
    return QStringLiteral("null");
}

bool isJavaScriptTrue(const QVariant &value)
{
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr
        || value.metaType() == QMetaType::fromType<VLJSError>())
        return false;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // The number becomes an integer first, so a fraction such as 0.25 counts as false.
    if (isNumber(value))
        return value.toLongLong() != 0;
    // Only the length counts: the texts "0" and "false" are both true.
    if (value.typeId() == QMetaType::QString)
        return !value.toString().isEmpty();
    // Empty lists and maps end here too and are true, as [] and {} are in a script.
    return true;
}

} // namespace VLJSBridge
