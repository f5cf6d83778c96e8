#pragma once

#include <QMetaType>
#include <QVariant>

// What kind of number a QVariant holds, by its type alone (a text that reads as a number is no
// number). The one place for this check: settings, user defaults and the formatter ask here.
namespace VLVariant {

// Any integer type, signed or unsigned, of any width.
inline bool isInteger(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

inline bool isReal(const QVariant &value)
{
    const int type = value.metaType().id();
    return type == QMetaType::Double || type == QMetaType::Float;
}

// A number as the platform's number object holds one: an integer, a real or a boolean.
inline bool isNumber(const QVariant &value)
{
    return isInteger(value) || isReal(value) || value.metaType().id() == QMetaType::Bool;
}

} // namespace VLVariant
