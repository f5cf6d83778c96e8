#include "core/Account/VLAccountServiceAnswer.h"

#include "core/Account/VLAccountLoginAnswer.h"

#include <QJsonDocument>
#include <QMetaType>

#include <limits>

namespace {

const QString kResult = QStringLiteral("result");
const QString kErrorCode = QStringLiteral("errorCode");
const QString kErrorMessage = QStringLiteral("errorMessage");
const QString kErrorSource = QStringLiteral("errorSource");

QString textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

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
        return { { kResult, false }, { kErrorCode, 1 }, { kErrorMessage, QStringLiteral("empty response") },
            { kErrorSource, 0 } };
    case Kind::Unreadable:
        return { { kResult, false }, { kErrorSource, 1 } };
    case Kind::Answered:
        break;
    }
    if (m_code == 0)
        return {};
    QVariantMap failure { { kResult, false }, { kErrorCode, m_code }, { kErrorSource, 1 } };
    const QString message = fixedMessage.isNull() ? textOf(m_object, "msg") : fixedMessage;
    if (!message.isNull())
        failure.insert(kErrorMessage, message);
    return failure;
}

QVariantMap VLAccountServiceAnswer::signUpResult(const QString &text, VLUser user)
{
    const VLAccountServiceAnswer answer = parse(text);
    if (!answer.succeeded())
        return answer.failureDictionary();
    user.uid = VLAccountLoginAnswer::integerValue(answer.m_object.value(QLatin1String("id")).toVariant());
    return { { kResult, true }, { QStringLiteral("object"), QVariant::fromValue(user) } };
}

QVariantMap VLAccountServiceAnswer::verifyCodeResult(const QString &text)
{
    const VLAccountServiceAnswer answer = parse(text);
    if (!answer.succeeded())
        return answer.failureDictionary();
    return { { kResult, true } };
}

QVariantMap VLAccountServiceAnswer::countryNameResult(const QString &text)
{
    const VLAccountServiceAnswer answer = parse(text);
    if (!answer.succeeded())
        return answer.failureDictionary(QStringLiteral("server_error"));
    QVariantMap result { { kResult, true } };
    const QString name = textOf(answer.m_object, "name");
    if (!name.isNull())
        result.insert(QStringLiteral("name"), name);
    return result;
}

QVariantMap VLAccountServiceAnswer::userChangedResult()
{
    return { { kResult, false }, { kErrorCode, 0 }, { kErrorSource, 0 } };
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
