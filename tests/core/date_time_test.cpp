/*
 * Pins the text side of DateTime: the ISO and date-only writers, the parser's accepted and refused
 * forms, comparison and arithmetic across zones, and the day-and-minute display. Parser cases are
 * checked by writing the parsed value back, so they rely on the writer that the first tests fix
 * with literals. Local values are written without a zone suffix, which lets their expected texts
 * hold whatever zone the machine runs in. Showing a UTC moment in local time does depend on that
 * zone, so the last test computes its expectation through Qt.
 */
#include "core/date_time.h"
#include "core/date_text.h"

#include <QDateTime>

#include <gtest/gtest.h>

using kesoru::DateTime;

TEST(DateTimeText, WritesMillisecondsAlwaysAndMicrosecondsWhenSet) {
    EXPECT_EQ(DateTime::local(2024, 3, 1, 9, 5, 3).toIsoString(), "2024-03-01T09:05:03.000");
    // The fraction has six digits unless the microseconds are whole milliseconds: 120045 gives
    // .120045, while 120000 is cut to .120.
    EXPECT_EQ(DateTime::local(2024, 5, 1, 14, 3, 7, 120045).toIsoString(), "2024-05-01T14:03:07.120045");
    EXPECT_EQ(DateTime::local(2024, 5, 1, 14, 3, 7, 120000).toIsoString(), "2024-05-01T14:03:07.120");
    EXPECT_EQ(DateTime::utc(2024, 5, 1, 12, 3, 7).toIsoString(), "2024-05-01T12:03:07.000Z");
    EXPECT_EQ(DateTime::local(2024, 3, 1, 9, 5, 3).toDateOnlyString(), "2024-03-01");
    // Where local time is UTC this moment lies one microsecond before the epoch, so a split that
    // rounded toward zero instead of down would break its fields.
    EXPECT_EQ(DateTime::local(1969, 12, 31, 23, 59, 59, 999999).toIsoString(), "1969-12-31T23:59:59.999999");
}

// Every field zero-padded to its width, and years beyond four digits or before year 0 written
// whole with their sign.
TEST(DateTimeText, PadsEachFieldAndWritesOddYearsWhole) {
    struct Case {
        // The sign uses one of the four places, so year -1 becomes -001, while year 10000 simply
        // takes five digits.
        DateTime at;
        const char* iso;
        const char* date;
    } cases[] = {
        {DateTime::utc(1, 2, 3, 4, 5, 6, 7), "0001-02-03T04:05:06.000007Z", "0001-02-03"},
        {DateTime::utc(999, 10, 9, 0, 0, 0, 1000), "0999-10-09T00:00:00.001Z", "0999-10-09"},
        {DateTime::local(9999, 12, 31, 23, 59, 59, 999000), "9999-12-31T23:59:59.999", "9999-12-31"},
        {DateTime::utc(10000, 1, 1), "10000-01-01T00:00:00.000Z", "10000-01-01"},
        {DateTime::utc(-1, 12, 31, 23, 59, 58, 100200), "-001-12-31T23:59:58.100200Z", "-001-12-31"},
        {DateTime::local(2024, 2, 29, 12, 0, 0, 10), "2024-02-29T12:00:00.000010", "2024-02-29"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iso);
        EXPECT_EQ(c.at.toIsoString(), c.iso);
        EXPECT_EQ(c.at.toDateOnlyString(), c.date);
    }
}

TEST(DateTimeText, ReadsTheAcceptedForms) {
    // Text without a zone stays local. An offset is subtracted to reach UTC, which may change the
    // day: 14:03:07-12:59 becomes 03:02:07Z on the next day. Fraction digits past the sixth are
    // dropped, not rounded.
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"2024-05-01T14:03:07.000", "2024-05-01T14:03:07.000"},
        {"2024-05-01 14:03:07", "2024-05-01T14:03:07.000"},
        {"20240501T140307", "2024-05-01T14:03:07.000"},
        {"2024-05-01", "2024-05-01T00:00:00.000"},
        {"20240501", "2024-05-01T00:00:00.000"},
        {"2024-05-01T14:03:07,5", "2024-05-01T14:03:07.500"},
        {"2024-05-01T14:03:07.1234567", "2024-05-01T14:03:07.123456"},
        {"2024-05-01T14", "2024-05-01T14:00:00.000"},
        {"2024-05-01T14:03", "2024-05-01T14:03:00.000"},
        {"2024-05-01T14:03:07+02:00", "2024-05-01T12:03:07.000Z"},
        {"2024-05-01T14:03:07-0130", "2024-05-01T15:33:07.000Z"},
        {"2024-05-01T14:03:07Z", "2024-05-01T14:03:07.000Z"},
        {"2024-05-01 00:30:00+01", "2024-04-30T23:30:00.000Z"},
        {"2024-05-01T14:03:07+14:00", "2024-05-01T00:03:07.000Z"},
        {"2024-05-01T14:03:07-12:59", "2024-05-02T03:02:07.000Z"},
        {"2024-02-29T23:59:59.999999", "2024-02-29T23:59:59.999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto d = DateTime::parse(std::string_view(c.text));
        // ASSERT leaves the test here, so the empty optional is not dereferenced below.
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->toIsoString(), c.written);
    }
}

TEST(DateTimeText, RejectsEverythingElse) {
    // Fields need their full width, separators must be used consistently, and the day must exist:
    // 2023 has no 29 February. An offset of +14:00 is read above, but +15:00 is refused.
    for (const char* text : {"01/03/2024", "", "2024-5-1", "2024-13-01", "2023-02-29", "2024-05-01T25:00:00",
                             "2024-05-01T14:03:07.", "2024-05-01X", "2024-05-01T14:03:07 +", "abc",
                             "2024-05-01T14:3", "2024-05-01T14:03:07Zjunk", " 2024-05-01", "2024-0501",
                             // the zone must follow the time at once, in capitals, and be a real offset
                             "2024-05-01T14:03:07 Z", "2024-05-01T14:03:07 +02:00", "2024-05-01T14:03:07z",
                             "2024-05-01T14:03:07+99:00", "2024-05-01T14:03:07+15:00", "2024-05-01T14:03:07-1500",
                             "2024-05-01T14:03:07+02:60", "2024-05-01 14:03:07 -01"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DateTime::parse(std::string_view(text)).has_value());
    }
}

TEST(DateTimeValue, InstantsCompareAcrossZones) {
    const DateTime local = DateTime::local(2024, 5, 1, 14, 3, 7);
    const DateTime utc = local.toUtc();
    EXPECT_TRUE(utc.isUtc());
    // Equality looks at the instant, not at the zone or the written fields.
    EXPECT_EQ(local, utc);
    EXPECT_EQ(utc.toLocal().toIsoString(), local.toIsoString());
    EXPECT_EQ(local.addMicroseconds(1500).toIsoString(), "2024-05-01T14:03:07.001500");
    EXPECT_EQ(DateTime::local(2024, 2, 28).addDays(1).toDateOnlyString(), "2024-02-29");
    // The difference is in microseconds: 86,400,000,000 for a day, too large for 32 bits, hence
    // the widening before the multiplication.
    EXPECT_EQ(local.addDays(1) - local, int64_t(86400) * 1000000);
    EXPECT_EQ(DateTime::local(2024, 5, 1, 14).startOfDay().toIsoString(), "2024-05-01T00:00:00.000");
    EXPECT_EQ(DateTime::local(2024, 5, 6).weekday(), 1); // a Monday
    // A bare count carries no zone; the result is local, since a UTC one would end in Z.
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(local.microsecondsSinceEpoch()).toIsoString(),
              local.toIsoString());
}

// The counter reads every date and hour in its own zone: a server's UTC moment is shifted into
// local time, a local one written as it stands. The oracle is Qt's own local-time conversion, so
// the case means something under any TZ the suite runs in.
TEST(DateTimeText, DayMinuteTextShowsEveryMomentInLocalTime) {
    // Going through milliseconds loses nothing that shows, as the text stops at the minute.
    const auto localText = [](const DateTime& utc) {
        return QDateTime::fromMSecsSinceEpoch(utc.millisecondsSinceEpoch(), Qt::UTC)
            .toLocalTime()
            .toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    };
    // Moments close to a day, month or year end make a missed shift visible in the date:
    // 31/12/2024 23:05 UTC is already 01/01/2025 at UTC+1.
    for (const DateTime& utc : {DateTime::utc(2025, 7, 3, 23, 30, 59), DateTime::utc(2024, 12, 31, 23, 5),
                                DateTime::utc(2025, 1, 1, 0, 0), DateTime::utc(2024, 2, 29, 12, 7, 1, 999999)}) {
        EXPECT_EQ(kesoru::dayMinuteText(utc), localText(utc)) << utc.toIsoString();
        // The same instant held as local must give the same text, which catches a second shift.
        EXPECT_EQ(kesoru::dayMinuteText(utc.toLocal()), localText(utc)) << utc.toIsoString();
    }
    EXPECT_EQ(kesoru::dayMinuteText(DateTime::local(2025, 7, 3, 9, 5, 59)), QStringLiteral("03/07/2025 09:05"));
    EXPECT_EQ(kesoru::dayMinuteText(DateTime::local(999, 1, 2, 0, 0)), QStringLiteral("02/01/0999 00:00"));
}
