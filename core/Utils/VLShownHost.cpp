#include "core/Utils/VLShownHost.h"

#include <QStringList>

#include <unicode/unistr.h>
#include <unicode/uset.h>
#include <unicode/uspoof.h>

#include <memory>

namespace {

// One checker for the process, made once and only read afterwards: ICU's checks of a single
// string are safe from several threads on one checker.
class HostSpoofChecker {
public:
    HostSpoofChecker()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_checker = uspoof_open(&status);
        USet *allowed = uset_openEmpty();
        uset_addAll(allowed, uspoof_getRecommendedSet(&status));
        uset_addAll(allowed, uspoof_getInclusionSet(&status));
        uspoof_setAllowedChars(m_checker, allowed, &status);
        uset_close(allowed);
        uspoof_setRestrictionLevel(m_checker, USPOOF_HIGHLY_RESTRICTIVE);
        uspoof_setChecks(m_checker,
            USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS | USPOOF_HIDDEN_OVERLAY
                | USPOOF_WHOLE_SCRIPT_CONFUSABLE,
            &status);
        if (U_FAILURE(status)) {
            uspoof_close(m_checker);
            m_checker = nullptr;
        }
    }
    ~HostSpoofChecker() { uspoof_close(m_checker); }
    HostSpoofChecker(const HostSpoofChecker &) = delete;
    HostSpoofChecker &operator=(const HostSpoofChecker &) = delete;

    // Whether the label may show in Unicode. Without a checker (no ICU data) none may.
    bool passes(const QString &label, bool topLevel) const
    {
        if (!m_checker)
            return false;
        const icu::UnicodeString text(reinterpret_cast<const UChar *>(label.utf16()), int32_t(label.size()));
        UErrorCode status = U_ZERO_ERROR;
        if (uspoof_checkUnicodeString(m_checker, text, nullptr, &status) != 0 || U_FAILURE(status))
            return false;
        // A top-level name is the registry's, not the site's: the Cyrillic ".рф" looks like Latin
        // letters and is what it says.
        if (topLevel)
            return true;
        // A label wholly of one script that reads as a string of another ("аррӏе" as "apple"):
        // its skeleton is that other string.
        icu::UnicodeString skeleton;
        uspoof_getSkeletonUnicodeString(m_checker, 0, text, skeleton, &status);
        const int32_t confusable = uspoof_areConfusableUnicodeString(m_checker, text, skeleton, &status);
        return U_SUCCESS(status) && !(confusable & USPOOF_WHOLE_SCRIPT_CONFUSABLE);
    }

private:
    USpoofChecker *m_checker = nullptr;
};

const HostSpoofChecker &checker()
{
    static const HostSpoofChecker instance;
    return instance;
}

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

QString VLShownHost::host(const QString &host)
{
    if (host.isEmpty())
        return host;
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty())
        return isAscii(host) ? host : QString();
    const QString aceHost = QString::fromLatin1(ace);
    if (!aceHost.contains(QLatin1String("xn--"), Qt::CaseInsensitive))
        return aceHost;
    const QString unicode = QUrl::fromAce(ace, QUrl::IgnoreIDNWhitelist);
    // A name that does not come back to the same ASCII form is not what it seems.
    if (QUrl::toAce(unicode) != ace)
        return aceHost;
    const QStringList labels = unicode.split(QLatin1Char('.'));
    for (int i = 0; i < labels.size(); ++i) {
        const bool topLevel = labels.size() > 1 && i == labels.size() - 1;
        if (!isAscii(labels.at(i)) && !checker().passes(labels.at(i), topLevel))
            return aceHost;
    }
    return unicode;
}

QString VLShownHost::address(const QUrl &url)
{
    const QString plain = url.toString();
    const QString urlHost = url.host();
    if (urlHost.isEmpty())
        return plain;
    const QString shown = host(urlHost);
    if (shown == urlHost)
        return plain;
    // The rest of the address as QUrl writes it, around the host as it shows.
    QString text;
    if (!url.scheme().isEmpty())
        text += url.scheme() + QLatin1Char(':');
    text += QLatin1String("//");
    const QString userInfo = url.userInfo();
    if (!userInfo.isEmpty())
        text += userInfo + QLatin1Char('@');
    text += shown;
    if (url.port() != -1)
        text += QLatin1Char(':') + QString::number(url.port());
    return text + url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority);
}

QString VLShownHost::addressText(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return address;
    return VLShownHost::address(url);
}
