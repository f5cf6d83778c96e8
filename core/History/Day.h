#pragma once

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>

// One calendar day in the device's time zone. Equal (and hashed) by the instant of its local
// midnight. A day runs from that midnight to the next local midnight: 24 hours on most days, 23 or
// 25 on the days the clocks change.
struct Day {
    // The day that holds the instant (seconds since 1970).
    static Day dayFromInterval(double seconds);
    // The nominal length of a day, for callers that need a plain value; ranges of days end at
    // nextInterval(), which is right also on the days the clocks change.
    static double intervalRange() { return 86400.0; }

    // The next day's local midnight: where this day's range ends (exclusive).
    double nextInterval() const { return m_next; }
    bool contains(double seconds) const { return seconds >= interval && seconds < m_next; }
    QString title() const; // "2013-05-07"
    QString description() const { return title(); }

    bool operator==(const Day &other) const { return interval == other.interval; }
    bool operator!=(const Day &other) const { return !(*this == other); }

    qint32 year = 0;
    qint32 month = 0;
    qint32 day = 0;
    qint32 weekday = 0; // 1 Sunday ... 7 Saturday
    double interval = 0; // local midnight, seconds since 1970

private:
    double m_next = 0;
};

inline size_t qHash(const Day &day, size_t seed = 0)
{
    return ::qHash(quint32(qint64(day.interval)), seed);
}

template <> struct std::hash<Day> {
    size_t operator()(const Day &day) const noexcept
    {
        return std::hash<quint32>()(quint32(qint64(day.interval)));
    }
};
