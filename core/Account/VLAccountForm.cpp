/*
 * Builds the percent-encoded and JSON bodies sent to the account services and turns the bytes they
 * answer back into text. Fields gathered by add() stay as typed until body() encodes and joins
 * them. Decoding takes the charset from the Content-Type, tries Qt's decoder, then ICU, and ends
 * at UTF-8.
 */
#include "core/Account/VLAccountForm.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUrl>

#include <unicode/ucnv.h>

#include <memory>
#include <optional>

VLAccountForm &VLAccountForm::add(const QString &name, const QString &value)
{
    m_fields.append({ name, value });
    return *this;
}

QByteArray VLAccountForm::body() const
{
    QByteArray body;
    for (const auto &field : m_fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
    }
    return body;
}

namespace {

QByteArray charsetOf(const QByteArray &contentType)
{
    for (const QByteArray &parameter : contentType.split(';')) {
        const QByteArray trimmed = parameter.trimmed();
        if (trimmed.toLower().startsWith("charset=")) {
            QByteArray value = trimmed.mid(8).trimmed();
            // Two characters at least, so that a lone quote is not taken for both ends.
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return QByteArray();
}

std::optional<QString> decodeWithIcu(const QByteArray &body, const QByteArray &charset)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter *)> converter(
        ucnv_open(charset.constData(), &status), ucnv_close);
    if (U_FAILURE(status) || !converter)
        return std::nullopt;
    // Room for two UTF-16 units per byte and a terminator: 10 bytes get 21 units. A longer result
    // makes ICU report an overflow, which counts as a failure below.
    QString text(body.size() * 2 + 1, Qt::Uninitialized);
    const int32_t length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar *>(text.data()),
        int32_t(text.size()), body.constData(), int32_t(body.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    text.truncate(length);
    return text;
}

} // namespace

QString VLAccountForm::decodeText(const QByteArray &body, const QByteArray &contentType, bool forceUtf8)
{
    if (forceUtf8)
        return QString::fromUtf8(body);
    const QByteArray charset = charsetOf(contentType);
    if (charset.isEmpty())
        return QString::fromLatin1(body);
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid())
        return decoder.decode(body);
    return decodeWithIcu(body, charset).value_or(QString::fromUtf8(body));
}

QByteArray VLAccountForm::jsonText(const QString &text)
{
    // The text is written as the only element of an array, so the JSON writer does the escaping;
    // cutting the first and last byte then removes the brackets.
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray VLAccountForm::jsonObject(const QList<QPair<const char *, QString>> &members)
{
    QByteArray body = "{";
    for (const auto &member : members) {
        if (body.size() > 1)
            body += ',';
        body += '"' + QByteArray(member.first) + "\":" + jsonText(member.second);
    }
    return body + '}';
}
