#pragma once

#include "core/Account/VLUser.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

// What an answer of the profile service ({"code", "msg", ...}) says, read strictly. A "code" that
// is missing reads as 0 (the service leaves it out on success); a text that is blank is an empty
// answer; a text that is not a JSON object, or a "code" that is not an integer, is a refusal
// without a code: an error page in place of the answer never reads as success.
class VLAccountServiceAnswer {
public:
    static VLAccountServiceAnswer parse(const QString &text);

    bool succeeded() const { return m_kind == Kind::Answered && m_code == 0; }
    QJsonObject object() const { return m_object; }
    // The failure dictionary: {NO, 1, "empty response", 0}; {NO, source 1} for an unreadable
    // answer; {NO, code, message, source 1} for a refusal, the message being the answer's "msg"
    // or, when fixedMessage is given, that text. Empty for a success.
    QVariantMap failureDictionary(const QString &fixedMessage = QString()) const;

    // The account result dictionaries of each request.
    static QVariantMap signUpResult(const QString &text, VLUser user);
    static QVariantMap verifyCodeResult(const QString &text);
    static QVariantMap countryNameResult(const QString &text);
    // {NO, "errorCode" 0, "errorSource" 0}: the answer concerns a user no longer signed in.
    static QVariantMap userChangedResult();

private:
    enum class Kind { Empty, Unreadable, Answered };
    Kind m_kind = Kind::Empty;
    qint64 m_code = 0;
    QJsonObject m_object;
};

// A profile answer's fields; integers read as numbers or decimal texts, 0 when missing.
struct VLAccountProfile {
    QString avatarUrl; // null when missing
    QString nickName; // null when missing
    qint32 grade = 0;
    qint32 onlineTime = 0;
    qint32 point = 0;
    qint32 status = 0;
    qint32 updateTime = 0;

    // Nothing when the text is not a JSON object.
    static std::optional<VLAccountProfile> parse(const QString &text);
};
