#include "platform/VLDateFormat.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Dates are written in a zone the test gives, or in the process's zone, which the test program's
// main sets once, before any thread (Europe/Berlin): the environment stays as it is while the
// cases run.
class VLDateFormatTest : public ::testing::Test {
protected:
    static QDateTime utc(int y, int mo, int d, int h, int mi, int s)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
    }

    const QTimeZone shanghai { QByteArrayLiteral("Asia/Shanghai") };
};

TEST_F(VLDateFormatTest, PosixFormatsInTheZoneGivenOrTheCurrentOne)
{
    const QDateTime date = utc(2024, 1, 5, 2, 3, 4); // 10:03:04 in Shanghai (UTC+8)
    const struct {
        const char *pattern;
        const char *expected;
    } cases[] = {
        { "yyyy-MM-dd HH:mm:ss", "2024-01-05 10:03:04" },
        { "yyyyMMddHHmmss", "20240105100304" },
        { "dd MMM yyyy", "05 Jan 2024" },
        { "EEE, d MMM yyyy HH:mm:ss Z", "Fri, 5 Jan 2024 10:03:04 +0800" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            VLDateFormat::format(date, QString::fromLatin1(c.pattern), VLDateFormat::Locale::Posix, shanghai),
            QString::fromLatin1(c.expected))
            << c.pattern;
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArrayLiteral("Europe/Berlin"));
    EXPECT_EQ(VLDateFormat::format(date, QStringLiteral("yyyy-MM-dd HH:mm:ss"), VLDateFormat::Locale::Posix),
        QStringLiteral("2024-01-05 03:03:04"));
    EXPECT_EQ(
        VLDateFormat::format(date, QStringLiteral("EEE, d MMM yyyy HH:mm:ss Z"), VLDateFormat::Locale::Posix),
        QStringLiteral("Fri, 5 Jan 2024 03:03:04 +0100"));
}

// The all-digit patterns are written without ICU: they must read exactly as ICU writes them, in
// zones with summer time and odd offsets, across the changes of offset, at the edges of the years
// the shortcut takes, and for patterns it must leave to ICU.
TEST_F(VLDateFormatTest, DigitOnlyPosixPatternsReadAsIcuWritesThem)
{
    const char *const zones[]
        = { "Asia/Shanghai", "Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "UTC" };
    const char *const patterns[] = { "yyyy-MM-dd HH:mm:ss", "yyyyMMddHHmmss", "yyyyMMdd", "HH:mm",
        "yyyy/MM/dd_HH.mm.ss", "dd-MM-yyyy", "yyyy", "-", "yy-MM-dd", "yyyyy", "d.M.yyyy", "yyyy'T'HH",
        "hh:mm a", "yyyy-MM-dd HH:mm:ss.SSS" };
    QList<QDateTime> dates = {
        utc(2024, 3, 31, 0, 59, 59),
        utc(2024, 3, 31, 1, 0, 0),
        utc(2024, 10, 27, 0, 59, 59),
        utc(2024, 10, 27, 1, 0, 0),
        utc(2024, 4, 6, 14, 59, 59),
        utc(2024, 4, 6, 15, 0, 0),
        utc(2023, 12, 31, 23, 59, 59),
        utc(2000, 2, 29, 12, 0, 0),
        utc(1583, 1, 1, 12, 0, 0),
        utc(1582, 10, 20, 12, 0, 0),
        utc(9999, 12, 31, 12, 0, 0),
        utc(1970, 1, 1, 0, 0, 0),
        QDateTime(QDate(2024, 7, 1), QTime(8, 9, 10, 123), QTimeZone::utc()),
    };
    for (const char *zone : zones) {
        const QTimeZone timeZone(zone);
        ASSERT_TRUE(timeZone.isValid()) << zone;
        for (const QDateTime &date : dates)
            for (const char *pattern : patterns) {
                const QString p = QString::fromLatin1(pattern);
                EXPECT_EQ(VLDateFormat::format(date, p, VLDateFormat::Locale::Posix, timeZone),
                    VLDateFormat::formatWithIcu(date, p, VLDateFormat::Locale::Posix, timeZone))
                    << zone << " " << pattern << " " << date.toString(Qt::ISODate).toStdString();
            }
    }
}

TEST_F(VLDateFormatTest, PosixParseIsStrict)
{
    const QString pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QDateTime parsed = VLDateFormat::parse(
        QStringLiteral("2024-01-05 10:03:04"), pattern, VLDateFormat::Locale::Posix, shanghai);
    ASSERT_TRUE(parsed.isValid());
    EXPECT_EQ(parsed.toMSecsSinceEpoch(), utc(2024, 1, 5, 2, 3, 4).toMSecsSinceEpoch());

    const char *rejected[] = {
        "",
        "not a date",
        "2024-02-30 10:00:00", // no such day: a lenient parser would roll over into March
        "2024-13-01 10:00:00",
        "2024-01-05 10:03:04 and more",
        "2024-01-05",
    };
    for (const char *text : rejected)
        EXPECT_FALSE(
            VLDateFormat::parse(QString::fromLatin1(text), pattern, VLDateFormat::Locale::Posix).isValid())
            << text;
}

TEST_F(VLDateFormatTest, CurrentLocaleRoundTrips)
{
    const QString pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QDateTime date = utc(2023, 7, 31, 23, 59, 58);
    const QString text = VLDateFormat::format(date, pattern);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(VLDateFormat::parse(text, pattern).toMSecsSinceEpoch(), date.toMSecsSinceEpoch());
}

TEST_F(VLDateFormatTest, InvalidDateFormatsAsEmpty)
{
    EXPECT_TRUE(
        VLDateFormat::format(QDateTime(), QStringLiteral("yyyy"), VLDateFormat::Locale::Posix).isEmpty());
}

} // namespace
