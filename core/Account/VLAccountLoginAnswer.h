#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// What a sign-in answer of the account service says, read strictly. The uid names per-user
// folders and files, so it is taken only as an integer (a JSON number without a fraction or a
// text of decimal digits); any other "user_id" reads as a missing one. "result" is read as an
// integer the same way. A value of the wrong type reads as absent.
struct VLAccountLoginAnswer {
    enum class Kind {
        SignedIn, // "result" 1 with an integer "user_id"
        InvalidUserId, // "result" 1 without one
        Refused, // any other "result", a missing one, or not a JSON object
    };

    Kind kind = Kind::Refused;
    qint64 uid = 0;
    QString key; // null when absent
    QString vorAuth; // null when absent
    QString regionDomain; // null when absent or blank; otherwise as sent, untrimmed
    QVariant resultCode; // the answer's "result" (an integer) for Refused; invalid when absent
    QString message; // the answer's "message" for Refused; null when absent

    static VLAccountLoginAnswer parse(const QByteArray &body);
    // The account result dictionary: {"result": YES}; "invalid user id" (code 1, source 0); or
    // source 1 with the answer's "result" and "message" when it has them.
    QVariantMap resultDictionary() const;

    // An integer carried as a JSON number without a fraction or as decimal digits; nothing else.
    static std::optional<qint64> integerValue(const QVariant &value);
};
