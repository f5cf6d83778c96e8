/*
 * Tests text against regular expressions and recognises web addresses with one large pattern
 * assembled from parts. The host name ranges and the top-level domains are built as pattern text,
 * put into a fixed ASCII template and compiled on the first address test that gets as far as the
 * pattern. Later tests only search with that compiled pattern.
 */
#include "core/Utils/VL_Regex.h"

#include "platform/VLRegex.h"

#include <QStringList>

namespace {

// Letters and digits, and every character from U+00A0 on that may stand in an internationalised
// host name.
QString hostCharacters()
{
    // This is only the inside of a bracket set, without the brackets, so that the template can put
    // further characters beside it, such as the hyphen. The gaps between the ranges leave out the
    // surrogates and private-use characters (U+D800 to U+F8FF) and the noncharacters U+FDD0 to
    // U+FDEF.
    return QStringLiteral("a-zA-Z0-9") + QChar(0x00A0) + QLatin1Char('-') + QChar(0xD7FF) + QChar(0xF900)
        + QLatin1Char('-') + QChar(0xFDCF) + QChar(0xFDF0) + QLatin1Char('-') + QChar(0xFFEF);
}

// Joins native and ASCII spellings into one group, because an address may arrive in either form: a
// host ending in "рф" and one ending in "xn--p1ai" both match. The non-capturing parentheses keep
// the alternation bars from reaching into the pattern around the group.
QString internationalTopLevelDomains()
{
    const QStringList names = {
        QStringLiteral("δοκιμή"),
        QStringLiteral("испытание"),
        QStringLiteral("рф"),
        QStringLiteral("срб"),
        QStringLiteral("טעסט"),
        QStringLiteral("آزمایشی"),
        QStringLiteral("إختبار"),
        QStringLiteral("الاردن"),
        QStringLiteral("الجزائر"),
        QStringLiteral("السعودية"),
        QStringLiteral("المغرب"),
        QStringLiteral("امارات"),
        QStringLiteral("بھارت"),
        QStringLiteral("تونس"),
        QStringLiteral("سورية"),
        QStringLiteral("فلسطين"),
        QStringLiteral("قطر"),
        QStringLiteral("مصر"),
        QStringLiteral("परीक्षा"),
        QStringLiteral("भारत"),
        QStringLiteral("ভারত"),
        QStringLiteral("ਭਾਰਤ"),
        QStringLiteral("ભારત"),
        QStringLiteral("இந்தியா"),
        QStringLiteral("இலங்கை"),
        QStringLiteral("சிங்கப்பூர்"),
        QStringLiteral("பரிட்சை"),
        QStringLiteral("భారత్"),
        QStringLiteral("ලංකා"),
        QStringLiteral("ไทย"),
        QStringLiteral("テスト"),
        QStringLiteral("中国"),
        QStringLiteral("中國"),
        QStringLiteral("台湾"),
        QStringLiteral("台灣"),
        QStringLiteral("新加坡"),
        QStringLiteral("测试"),
        QStringLiteral("測試"),
        QStringLiteral("香港"),
        QStringLiteral("테스트"),
        QStringLiteral("한국"),
    };
    // The same domains in their ASCII (punycode) form.
    const char *const asciiForms[] = {
        "xn--0zwm56d",
        "xn--11b5bs3a9aj6g",
        "xn--3e0b707e",
        "xn--45brj9c",
        "xn--80akhbyknj4f",
        "xn--90a3ac",
        "xn--9t4b11yi5a",
        "xn--clchc0ea0b2g2a9gcd",
        "xn--deba0ad",
        "xn--fiqs8s",
        "xn--fiqz9s",
        "xn--fpcrj9c3d",
        "xn--fzc2c9e2c",
        "xn--g6w251d",
        "xn--gecrj9c",
        "xn--h2brj9c",
        "xn--hgbk6aj7f53bba",
        "xn--hlcj6aya9esc7a",
        "xn--j6w193g",
        "xn--jxalpdlp",
        "xn--kgbechtv",
        "xn--kprw13d",
        "xn--kpry57d",
        "xn--lgbbat1ad8j",
        "xn--mgbaam7a8h",
        "xn--mgbayh7gpa",
        "xn--mgbbh1a71e",
        "xn--mgbc0a9azcg",
        "xn--mgberp4a5d4ar",
        "xn--o3cw4h",
        "xn--ogbpf8fl",
        "xn--p1ai",
        "xn--pgbs0dh",
        "xn--s9brj9c",
        "xn--wgbh1c",
        "xn--wgbl6a",
        "xn--xkc2al3hye2a",
        "xn--xkc2dl3a5ee0h",
        "xn--yfro4i67o",
        "xn--ygbi2ammx",
        "xn--zckzah",
    };
    QStringList alternatives = names;
    // Each hyphen gets a backslash, so "xn--p1ai" becomes "xn\-\-p1ai", which still matches plain
    // hyphens.
    for (const char *form : asciiForms)
        alternatives.append(QString::fromLatin1(form).replace(QLatin1Char('-'), QLatin1String("\\-")));
    alternatives.append(QStringLiteral("xxx"));
    return QLatin1String("(?:") + alternatives.join(QLatin1Char('|')) + QLatin1Char(')');
}

// Country codes are grouped by first letter, so "io" matches through i[delmnoqrst]. The template
// demands a word boundary or the end of the text after the address, so a shorter alternative
// cannot cut a longer name: "co" fails on "example.com" because "m" follows. A name in no branch
// makes no address, as with "notes.txt".
QString topLevelDomains()
{
    const QStringList alternatives = {
        QStringLiteral("(?:aero|arpa|asia|a[cdefgilmnoqrstuwxz])"),
        QStringLiteral("(?:biz|b[abdefghijmnorstvwyz])"),
        QStringLiteral("(?:cat|com|coop|c[acdfghiklmnoruvxyz])"),
        QStringLiteral("d[ejkmoz]"),
        QStringLiteral("(?:edu|e[cegrstu])"),
        QStringLiteral("f[ijkmor]"),
        QStringLiteral("(?:gov|g[abdefghilmnpqrstuwy])"),
        QStringLiteral("h[kmnrtu]"),
        QStringLiteral("(?:info|int|i[delmnoqrst])"),
        QStringLiteral("(?:jobs|j[emop])"),
        QStringLiteral("k[eghimnprwyz]"),
        QStringLiteral("l[abcikrstuvy]"),
        QStringLiteral("(?:mil|mobi|museum|m[acdeghklmnopqrstuvwxyz])"),
        QStringLiteral("(?:name|net|n[acefgilopruz])"),
        QStringLiteral("(?:org|om)"),
        QStringLiteral("(?:pro|p[aefghklmnrstwy])"),
        QStringLiteral("qa"),
        QStringLiteral("r[eosuw]"),
        QStringLiteral("s[abcdeghijklmnortuvyz]"),
        QStringLiteral("(?:tel|travel|t[cdfghjklmnoprtvwz])"),
        QStringLiteral("u[agksyz]"),
        QStringLiteral("v[aceginu]"),
        QStringLiteral("w[fs]"),
        internationalTopLevelDomains(),
        QStringLiteral("y[et]"),
        QStringLiteral("z[amw]"),
    };
    return QLatin1String("(?:") + alternatives.join(QLatin1Char('|')) + QLatin1Char(')');
}

// Fills the "%@" slots of a format text in order and turns "%%" into "%".
QString fillFormat(const QString &format, const QStringList &arguments)
{
    // Inserted arguments are not scanned again, so a percent sign inside one stays as it is. A
    // lone "%", or a "%@" met after the arguments have run out, is copied literally.
    QString result;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size()) {
            if (format[i + 1] == QLatin1Char('%')) {
                result += QLatin1Char('%');
                ++i;
                continue;
            }
            if (format[i + 1] == QLatin1Char('@') && next < arguments.size()) {
                result += arguments[next++];
                ++i;
                continue;
            }
        }
        result += format[i];
    }
    return result;
}

QString webAddressPattern()
{
    // Scheme and user information, host name or IPv4 address, port, path, then a word boundary.
    // The address has long been written with its outermost group left open, which ICU refuses
    // to compile (and an address test that never matches). The group is closed at the very end:
    // it has no quantifier and no alternation of its own, so where it closes changes no match.
    static const char format[]
        = R"re(((?:(http|https|Http|Https|rtsp|Rtsp):\/\/(?:(?:[a-zA-Z0-9\$\-\_\.\+\!\*\'\(\)\,\;\?\&\=]|(?:\%%[a-fA-F0-9]{2})){1,64}(?:\:(?:[a-zA-Z0-9\$\-\_\.\+\!\*\'\(\)\,\;\?\&\=]|(?:\%%[a-fA-F0-9]{2})){1,25})?\@)?)?((?:(?:[%@][%@\-]{0,64}\.)+%@|(?:(?:25[0-5]|2[0-4][0-9]|[0-1][0-9]{2}|[1-9][0-9]|[1-9])\.(?:25[0-5]|2[0-4][0-9]|[0-1][0-9]{2}|[1-9][0-9]|[1-9]|0)\.(?:25[0-5]|2[0-4][0-9]|[0-1][0-9]{2}|[1-9][0-9]|[1-9]|0)\.(?:25[0-5]|2[0-4][0-9]|[0-1][0-9]{2}|[1-9][0-9]|[0-9])))(?:\:\d{1,5})?)(\/(?:(?:[%@\;\/\?\:\@\&\=\#\~\-\.\+\!\*\'\(\)\,\_])|(?:\%%[a-fA-F0-9]{2}))*)?(?:\b|$)))re";
    // The arguments follow the slots from left to right: a label's first character, its other
    // characters, the top-level domain, the path's characters. Only the second slot has a hyphen
    // beside it, so a matched label never starts with one. A slot added or moved in the template
    // needs the same change in this list.
    const QString host = hostCharacters();
    return fillFormat(QString::fromLatin1(format), { host, host, topLevelDomains(), host });
}

} // namespace

namespace VL_Regex {

bool matches(const QString &text, const QString &pattern)
{
    return VLRegex::matches(text, pattern);
}

bool isUrl(const QString &text)
{
    // Compared exactly, case included, and ahead of the pattern, which could not match a text
    // without a dot.
    if (text == QLatin1String("about:blank"))
        return true;
    // Built and compiled once for the life of the process; the address field asks on every key.
    static const VLRegex::Pattern webAddress(webAddressPattern(), VLRegex::CaseInsensitive);
    return webAddress.search(text);
}

} // namespace VL_Regex
