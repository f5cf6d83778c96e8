#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// One account user, a value. Two records are the same user when both have a uid and the uids
// are equal; a record without a uid equals nothing, not even itself.
class VLUser {
public:
    bool isValid() const { return m_valid; }
    void setValid(bool valid) { m_valid = valid; }

    std::optional<qint64> uid;
    QString userName;
    QString password;
    QString nickName;
    QString key;
    QString vorAuth;
    QString avatarFilePath;
    QString avatarUrl;
    QString regionDomain;
    qint32 grade = 0;
    qint32 onlineTime = 0;
    qint32 point = 0;
    qint32 status = 0;
    qint32 updateTime = 0;

    bool isEqual(const VLUser *other) const { return other && uid && other->uid && *uid == *other->uid; }

private:
    bool m_valid = false;
};

// Carried in result dictionaries (a sign-up's "object").
Q_DECLARE_METATYPE(VLUser)
