#include "platform/VLDateFormat.h"

#include "platform/VLIcuText.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <memory>
#include <tuple>

using VLIcuText::fromUnicode;
using VLIcuText::toUnicode;

namespace {

QByteArray localeName(VLDateFormat::Locale locale)
{
    if (locale == VLDateFormat::Locale::Posix)
        return QByteArrayLiteral("en_US_POSIX");
    const QString name = QLocale::system().name();
    // The "C" locale has no ICU data of its own; its nearest counterpart is the POSIX locale.
    if (name.isEmpty() || name == QLatin1String("C"))
        return QByteArrayLiteral("en_US_POSIX");
    return name.toUtf8();
}

// The zone given, else the one that QDateTime's local time uses, so that formatted and parsed
// dates agree with the rest of the program.
QByteArray timeZoneId(const QTimeZone &zone)
{
    return zone.isValid() ? zone.id() : QTimeZone::systemTimeZoneId();
}

// A formatter is costly to build and not safe to share between threads, so each thread keeps
// its own, per pattern, locale and zone. Lists and tables format many dates with few patterns.
icu::SimpleDateFormat *formatter(const QString &pattern, VLDateFormat::Locale locale, const QTimeZone &zone)
{
    using Key = std::tuple<QString, QByteArray, QByteArray>;
    constexpr std::size_t kMaxFormatters = 32;
    thread_local std::map<Key, std::unique_ptr<icu::SimpleDateFormat>> formatters;

    Key key(pattern, localeName(locale), timeZoneId(zone));
    auto it = formatters.find(key);
    if (it != formatters.end())
        return it->second.get();

    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(
        toUnicode(pattern), icu::Locale(std::get<1>(key).constData()), status);
    if (U_FAILURE(status))
        return nullptr;
    const QByteArray &zoneId = std::get<2>(key);
    icu::TimeZone *timeZone = nullptr;
    if (!zoneId.isEmpty())
        timeZone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData()));
    if (!timeZone || *timeZone == icu::TimeZone::getUnknown()) {
        delete timeZone;
        timeZone = icu::TimeZone::detectHostTimeZone();
    }
    format->adoptTimeZone(timeZone);
    format->setLenient(false);

    if (formatters.size() >= kMaxFormatters)
        formatters.clear();
    return formatters.emplace(std::move(key), std::move(format)).first->second.get();
}

// The pattern as the POSIX locale writes it with digits only: "yyyy", "MM", "dd", "HH", "mm" and
// "ss" fields between separators that are no letters and no quote. Empty when the pattern is
// anything else or the year has no four digits (years 1 to 9999 of the Gregorian calendar, which
// both Qt and ICU use since 1582; earlier dates are left to ICU).
QString formatDigitsOnly(const QDateTime &date, const QString &pattern, const QTimeZone &zone)
{
    const QDateTime local = zone.isValid() ? date.toTimeZone(zone) : date.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    if (day.year() < 1583 || day.year() > 9999)
        return QString();
    QString text;
    text.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern.at(i + run) == c)
            ++run;
        const auto field
            = [&](int value, int width) { text += QString::number(value).rightJustified(width, u'0'); };
        if (c == u'y' && run == 4)
            field(day.year(), 4);
        else if (c == u'M' && run == 2)
            field(day.month(), 2);
        else if (c == u'd' && run == 2)
            field(day.day(), 2);
        else if (c == u'H' && run == 2)
            field(time.hour(), 2);
        else if (c == u'm' && run == 2)
            field(time.minute(), 2);
        else if (c == u's' && run == 2)
            field(time.second(), 2);
        else if (c.unicode() < 0x80 && !c.isLetter() && c != u'\'')
            text += pattern.mid(i, run);
        else
            return QString();
        i += run;
    }
    return text;
}

} // namespace

QString VLDateFormat::format(
    const QDateTime &date, const QString &pattern, Locale locale, const QTimeZone &zone)
{
    if (locale == Locale::Posix && date.isValid() && !pattern.isEmpty()) {
        const QString digits = formatDigitsOnly(date, pattern, zone);
        if (!digits.isEmpty())
            return digits;
    }
    return formatWithIcu(date, pattern, locale, zone);
}

QString VLDateFormat::formatWithIcu(
    const QDateTime &date, const QString &pattern, Locale locale, const QTimeZone &zone)
{
    if (!date.isValid())
        return QString();
    icu::SimpleDateFormat *format = formatter(pattern, locale, zone);
    if (!format)
        return QString();
    icu::UnicodeString text;
    format->format(UDate(date.toMSecsSinceEpoch()), text);
    return fromUnicode(text);
}

QDateTime VLDateFormat::parse(
    const QString &text, const QString &pattern, Locale locale, const QTimeZone &zone)
{
    icu::SimpleDateFormat *format = formatter(pattern, locale, zone);
    if (!format || text.isEmpty())
        return QDateTime();
    const icu::UnicodeString input = toUnicode(text);
    icu::ParsePosition position(0);
    const UDate date = format->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(qint64(date));
}
