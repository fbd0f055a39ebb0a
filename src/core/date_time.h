#pragma once

#include <QString>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kesoru {

// A wall-clock date-time with microsecond precision, either local (no zone) or UTC.
// Records hold these rather than QDateTime: the exact ISO text and the microseconds matter.
class DateTime {
public:
    DateTime() = default; // 1970-01-01T00:00:00.000, local

    static DateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                          int microsecond = 0);
    static DateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int microsecond = 0);
    // The instant given as microseconds since the Unix epoch, shown in local time or in UTC.
    static DateTime fromMicrosecondsSinceEpoch(int64_t us, bool utc = false);

    // ISO 8601 reader: date with or without hyphens, optional "T" or blank and a time, optional
    // fraction ("." or ","; six digits kept), optional "Z" or offset ±HH[[:]MM] up to 14:59 right
    // after the time (then UTC).
    static std::optional<DateTime> parse(std::string_view text);
    static std::optional<DateTime> parse(const QString& text) { return parse(std::string_view(text.toStdString())); }

    // 2024-03-01T09:05:03.000, microseconds appended when not zero, "Z" for UTC.
    std::string toIsoString() const;
    QString toIso() const { return QString::fromStdString(toIsoString()); }
    // The part before "T": 2024-03-01.
    std::string toDateOnlyString() const;
    QString toDateOnly() const { return QString::fromStdString(toDateOnlyString()); }

    bool isUtc() const { return _utc; }
    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    int millisecond() const { return microsecondOfSecond() / 1000; }
    int microsecond() const { return microsecondOfSecond() % 1000; }
    int microsecondOfSecond() const;
    int weekday() const; // 1 Monday … 7 Sunday

    int64_t microsecondsSinceEpoch() const;
    int64_t millisecondsSinceEpoch() const { return floorDiv(microsecondsSinceEpoch(), 1000); }

    DateTime toUtc() const;
    DateTime toLocal() const;
    DateTime addMicroseconds(int64_t us) const;
    DateTime addSeconds(int64_t s) const { return addMicroseconds(s * 1000000); }
    DateTime addDays(int64_t d) const; // calendar days, same wall time
    // Local or UTC midnight of the same day.
    DateTime startOfDay() const;

    // Instants compare, whatever their zones.
    friend bool operator==(const DateTime& a, const DateTime& b) {
        return a.microsecondsSinceEpoch() == b.microsecondsSinceEpoch();
    }
    friend std::strong_ordering operator<=>(const DateTime& a, const DateTime& b) {
        return a.microsecondsSinceEpoch() <=> b.microsecondsSinceEpoch();
    }
    // Microseconds from b to a.
    friend int64_t operator-(const DateTime& a, const DateTime& b) {
        return a.microsecondsSinceEpoch() - b.microsecondsSinceEpoch();
    }

    static int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

private:
    DateTime(int64_t wallUs, bool utc) : _wallUs(wallUs), _utc(utc) {}
    static int64_t wallFromFields(int y, int mo, int d, int h, int mi, int s, int us);

    int64_t _wallUs = 0; // wall-clock time as microseconds since 1970-01-01T00:00, zone-free
    bool _utc = false;
};

} // namespace kesoru
