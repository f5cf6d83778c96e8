/*
 * Turns an instant into its local calendar day with the two midnights that bound it, and formats
 * that day as text.
 */
#include "core/History/Day.h"

#include <QDateTime>

namespace {

double secondsOf(const QDateTime &instant)
{
    return double(instant.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

Day Day::dayFromInterval(double seconds)
{
    const QDate date = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::LocalTime).date();
    Day result;
    result.year = date.year();
    result.month = date.month();
    result.day = date.day();
    // The remainder moves the week's start to Sunday: Sunday gives 7 % 7 + 1 = 1, Monday 2 and
    // Saturday 6 + 1 = 7.
    result.weekday = date.dayOfWeek() % 7 + 1; // Qt: Monday 1 ... Sunday 7
    // startOfDay copes with zones whose clocks skip midnight itself.
    result.interval = secondsOf(date.startOfDay(Qt::LocalTime));
    result.m_next = secondsOf(date.addDays(1).startOfDay(Qt::LocalTime));
    return result;
}

QString Day::title() const
{
    return QStringLiteral("%1-%2-%3")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}
