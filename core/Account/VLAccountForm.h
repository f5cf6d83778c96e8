#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// An HTML form as the account services take it: the fields in the order added, names and values
// as UTF-8 with every byte but the unreserved characters (letters, digits, "-", ".", "_", "~")
// percent-encoded, so "+", "&" and "=" in what was typed arrive as typed.
class VLAccountForm {
public:
    VLAccountForm &add(const QString &name, const QString &value);
    QByteArray body() const;

    // An answer's text in the character set its Content-Type names (ISO-8859-1 when it names
    // none); with forceUtf8 always UTF-8. A character set nobody knows reads as UTF-8.
    static QString decodeText(const QByteArray &body, const QByteArray &contentType, bool forceUtf8);

    // A JSON string of text, escaped as the JSON writer escapes it (what was typed stays text).
    static QByteArray jsonText(const QString &text);
    // A JSON object of string members in the given order (the JSON writer sorts its keys).
    static QByteArray jsonObject(const QList<QPair<const char *, QString>> &members);

private:
    QList<QPair<QString, QString>> m_fields;
};
