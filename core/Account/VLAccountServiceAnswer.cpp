/*
 * Turns the text of a service reply into result dictionaries or a profile record.
 * VLAccountServiceAnswer::parse() first sorts a text into empty, unreadable or answered; the
 * request functions then branch on succeeded() and either build their own dictionary or hand over
 * to failureDictionary(). VLAccountProfile::parse() takes a separate path that reads its fields
 * without looking at a "code".
 */
#include "core/Account/VLAccountServiceAnswer.h"

#include "core/Account/VLAccountLoginAnswer.h"

#include <QJsonDocument>
#include <QMetaType>

#include <limits>

namespace {

const QString kResultKey = QStringLiteral("result");
const QString kErrorCodeKey = QStringLiteral("errorCode");
const QString kErrorMessageKey = QStringLiteral("errorMessage");
const QString kErrorSourceKey = QStringLiteral("errorSource");

QString textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// The range is checked before the cast, which would otherwise drop the high bits: 2147483648 gives
// 0 rather than -2147483648.
qint32 figureOf(const QJsonObject &object, const char *key)
{
    const std::optional<qint64> value
        = VLAccountLoginAnswer::integerValue(object.value(QLatin1String(key)).toVariant());
    if (!value || *value < std::numeric_limits<qint32>::min() || *value > std::numeric_limits<qint32>::max())
        return 0;
    return qint32(*value);
}

} // namespace

VLAccountServiceAnswer VLAccountServiceAnswer::parse(const QString &text)
{
    VLAccountServiceAnswer answer;
    if (text.trimmed().isEmpty())
        return answer;
    // Set before the checks, so that both early returns below report Unreadable; Answered is
    // reached only at the end. Returning above this line leaves the default Empty.
    answer.m_kind = Kind::Unreadable;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return answer;
    answer.m_object = document.object();
    if (answer.m_object.contains(QLatin1String("code"))) {
        const std::optional<qint64> code
            = VLAccountLoginAnswer::integerValue(answer.m_object.value(QLatin1String("code")).toVariant());
        if (!code)
            return answer;
        answer.m_code = *code;
    }
    answer.m_kind = Kind::Answered;
    return answer;
}

QVariantMap VLAccountServiceAnswer::failureDictionary(const QString &fixedMessage) const
{
    switch (m_kind) {
    case Kind::Empty:
        return { { kResultKey, false }, { kErrorCodeKey, 1 },
            { kErrorMessageKey, QStringLiteral("empty response") }, { kErrorSourceKey, 0 } };
    case Kind::Unreadable:
        return { { kResultKey, false }, { kErrorSourceKey, 1 } };
    case Kind::Answered:
        break;
    }
    if (m_code == 0)
        return {};
    QVariantMap failure { { kResultKey, false }, { kErrorCodeKey, m_code }, { kErrorSourceKey, 1 } };
    // Tests for null, not empty: a fixedMessage of "" still replaces the answer's "msg". When
    // neither gives a text, the dictionary has no errorMessage at all.
    const QString message = fixedMessage.isNull() ? textOf(m_object, "msg") : fixedMessage;
    if (!message.isNull())
        failure.insert(kErrorMessageKey, message);
    return failure;
}

QVariantMap VLAccountServiceAnswer::signUpResult(const QString &text, VLUser user)
{
    const VLAccountServiceAnswer answer = parse(text);
    if (!answer.succeeded())
        return answer.failureDictionary();
    // The user came by value, so the caller's record keeps its uid. The uid is overwritten with
    // whatever the conversion gives, an empty optional included.
    user.uid = VLAccountLoginAnswer::integerValue(answer.m_object.value(QLatin1String("id")).toVariant());
    return { { kResultKey, true }, { QStringLiteral("object"), QVariant::fromValue(user) } };
}

QVariantMap VLAccountServiceAnswer::verifyCodeResult(const QString &text)
{
    const VLAccountServiceAnswer answer = parse(text);
    if (!answer.succeeded())
        return answer.failureDictionary();
    return { { kResultKey, true } };
}

QVariantMap VLAccountServiceAnswer::countryNameResult(const QString &text)
{
    const VLAccountServiceAnswer answer = parse(text);
    // The fixed text replaces "msg" only for an answer with a nonzero code; a blank reply still
    // says "empty response".
    if (!answer.succeeded())
        return answer.failureDictionary(QStringLiteral("server_error"));
    QVariantMap result { { kResultKey, true } };
    const QString name = textOf(answer.m_object, "name");
    if (!name.isNull())
        result.insert(QStringLiteral("name"), name);
    return result;
}

QVariantMap VLAccountServiceAnswer::userChangedResult()
{
    // failureDictionary() never gives errorCode 0, so a caller can tell this case from a refusal
    // by the service.
    return { { kResultKey, false }, { kErrorCodeKey, 0 }, { kErrorSourceKey, 0 } };
}

std::optional<VLAccountProfile> VLAccountProfile::parse(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    VLAccountProfile profile;
    profile.avatarUrl = textOf(object, "Avatarurl");
    profile.nickName = textOf(object, "Nickname");
    profile.grade = figureOf(object, "Grade");
    profile.onlineTime = figureOf(object, "OnlineTime");
    profile.point = figureOf(object, "Point");
    profile.status = figureOf(object, "Status");
    profile.updateTime = figureOf(object, "UpdateTime");
    return profile;
}
