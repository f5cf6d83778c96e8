/*
 * Turns the JSON body of a sign-in answer into a typed result, and that result into the dictionary
 * callers receive. parse() settles the kind first: the integer "result" separates refusal from
 * success, and only a success goes on to the user id and the text members. Both numbers pass
 * through integerValue().
 */
#include "core/Account/VLAccountLoginAnswer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

// Beyond 2^53 a JSON number has lost its lower digits.
constexpr double kLargestExactInteger = 9007199254740992.0;

QString textValue(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

std::optional<qint64> VLAccountLoginAnswer::integerValue(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Double: {
        const double number = value.toDouble();
        // The range is tested before the cast, since converting a double that does not fit qint64
        // is undefined. 12.0 passes as 12; 12.5 and infinity give nothing.
        if (std::isfinite(number) && std::trunc(number) == number
            && std::fabs(number) <= kLargestExactInteger)
            return qint64(number);
        return std::nullopt;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::QString: {
        // At most 18 digits, because every such number fits qint64, whose largest value has 19.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
        if (!digits.match(value.toString()).hasMatch())
            return std::nullopt;
        return value.toString().toLongLong();
    }
    default:
        return std::nullopt;
    }
}

VLAccountLoginAnswer VLAccountLoginAnswer::parse(const QByteArray &body)
{
    VLAccountLoginAnswer answer;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return answer;
    const QJsonObject object = document.object();
    const std::optional<qint64> result = integerValue(object.value(QStringLiteral("result")).toVariant());
    // An empty optional also differs from 1, so a body without a usable "result" is refused, with
    // resultCode left invalid.
    if (result != 1) {
        if (result)
            answer.resultCode = *result;
        if (object.value(QStringLiteral("message")).isString())
            answer.message = object.value(QStringLiteral("message")).toString();
        return answer;
    }
    const std::optional<qint64> uid = integerValue(object.value(QStringLiteral("user_id")).toVariant());
    // A JSON number may be negative: -5 gets past integerValue() and is stopped here.
    if (!uid || *uid < 0) {
        answer.kind = Kind::InvalidUserId;
        return answer;
    }
    answer.kind = Kind::SignedIn;
    answer.uid = *uid;
    answer.key = textValue(object, QStringLiteral("key"));
    answer.vorAuth = textValue(object, QStringLiteral("vorauth"));
    const QString region = textValue(object, QStringLiteral("region_domain"));
    if (!region.trimmed().isEmpty())
        answer.regionDomain = region;
    return answer;
}

QVariantMap VLAccountLoginAnswer::resultDictionary() const
{
    switch (kind) {
    case Kind::SignedIn:
        return { { QStringLiteral("result"), true } };
    case Kind::InvalidUserId:
        return { { QStringLiteral("result"), false }, { QStringLiteral("errorCode"), 1 },
            { QStringLiteral("errorMessage"), QStringLiteral("invalid user id") },
            { QStringLiteral("errorSource"), 0 } };
    case Kind::Refused:
        break;
    }
    // A "result" of -3 without a message gives result false, errorSource 1 and errorCode -3; what
    // the answer lacks is left out.
    QVariantMap dictionary { { QStringLiteral("result"), false }, { QStringLiteral("errorSource"), 1 } };
    if (resultCode.isValid())
        dictionary.insert(QStringLiteral("errorCode"), resultCode);
    if (!message.isNull())
        dictionary.insert(QStringLiteral("errorMessage"), message);
    return dictionary;
}
