#include "core/Address/VLAddressOrSearch.h"

#include "core/Library/URLEncode/URLEncode.h"
#include "core/Utils/VL_Regex.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// The scheme as typed (the URL parser would lower-case it); empty when the text has none.
QString typedScheme(const QString &text)
{
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch match = scheme.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Whether the URL parser takes the text. Like the platform's parser it refuses blanks and
// control characters inside, so two words are never an address.
bool parsesAsUrl(const QString &text)
{
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return QUrl(text, QUrl::StrictMode).isValid();
}

// "example.com:8080" and "127.0.0.1:8080/x" read as a scheme followed by a path; they are a host
// with a port.
bool schemeIsHostWithPort(const QString &text, const QString &scheme)
{
    if (scheme.isEmpty())
        return false;
    const QString rest = text.mid(scheme.size() + 1);
    return scheme.contains(QLatin1Char('.')) || (!rest.isEmpty() && rest.at(0).isDigit());
}

} // namespace

namespace VLAddressOrSearch {

const QStringList &supportedSchemes()
{
    static const QStringList schemes { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("vl"),
        QStringLiteral("file") };
    return schemes;
}

const QStringList &otherApplicationSchemes()
{
    static const QStringList schemes { QStringLiteral("mailto"), QStringLiteral("tel"), QStringLiteral("sms"),
        QStringLiteral("callto"), QStringLiteral("news"), QStringLiteral("irc"), QStringLiteral("magnet") };
    return schemes;
}

Decision classify(const QString &text, const QString &documentsFolder)
{
    if (text.isNull())
        return {};
    if (!documentsFolder.isEmpty() && text.contains(documentsFolder))
        return { Kind::LocalFile, text };
    QString address = text.trimmed();
    if (address.isEmpty())
        return {};
    QString scheme = typedScheme(address);
    bool parses = parsesAsUrl(address);
    if (VL_Regex::isUrl(address) && !address.contains(QStringLiteral("://"))
        && (scheme.isEmpty() || schemeIsHostWithPort(address, scheme))) {
        address = QStringLiteral("http://") + address;
        scheme = QStringLiteral("http");
        parses = parsesAsUrl(address);
    }
    if (parses) {
        if (supportedSchemes().contains(scheme))
            return { Kind::Address, address };
        // The parser lower-cases the scheme: "MAILTO:" is another program's as well.
        const QUrl url(address, QUrl::StrictMode);
        if (otherApplicationSchemes().contains(url.scheme(), Qt::CaseInsensitive))
            return { Kind::OtherApplication, address };
    }
    if (address == QStringLiteral("about:blank"))
        return { Kind::Address, address };
    return { Kind::Search, address };
}

QString searchAddress(const QString &searchUrlPattern, const QString &words)
{
    // Every character that could end or change the query ("&", "=", "+", "#", "/") is escaped.
    QString address = searchUrlPattern;
    address.replace(QStringLiteral("{query}"), NSString_URLEncode::encodeForURL(words));
    return address;
}

} // namespace VLAddressOrSearch
