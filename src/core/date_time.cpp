/*
 * Keeps a date-time as wall-clock microseconds plus a UTC flag and derives its fields and texts
 * from that count. Day-number arithmetic turns calendar dates into counts and back, with floor
 * division keeping moments before 1970 on their right day. The zone offset enters when a local
 * value meets an instant: building from the epoch, comparing, converting or adding microseconds.
 * Range checks sit in the parser; the field constructors do none.
 */
#include "core/date_time.h"

#include <cstdio>
#include <ctime>

namespace kesoru {
namespace {

constexpr int64_t kUsPerSecond = 1000000;
constexpr int64_t kUsPerDay = 86400 * kUsPerSecond;

// Proleptic Gregorian day numbers (days since 1970-01-01), after H. Hinnant's algorithms.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years start in March here, which puts the leap day last; January and February therefore
    // belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first: year -1 falls in era
    // -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Five months from March hold 153 days, hence 153/5 per month. The -3 wraps in unsigned
    // arithmetic and still gives the month counted from March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 moves day 0 to 1970-01-01. That date gives
    // era 4 and day 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + int64_t(doe) - 719468;
}

struct Civil {
    int64_t y;
    unsigned m, d;
};

Civil civilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Leap days are taken out before dividing by 365, so the last day of a cycle stays in its
    // year: day 146096 gives 145999 / 365 = 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula above: day 306 gives month 10 counted from March, which is
    // January, and day 1.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(int64_t y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Offset of local time from UTC at an instant. localtime_r reads the zone rules once per process
// (QDateTime re-reads them on every call, which made each "now" cost microseconds).
int64_t localOffsetAtInstant(int64_t instantUs) {
    // localtime_r is not required to load the zone itself, so tzset must run before it; the static
    // makes that happen once, even with several threads.
    static const bool zoneLoaded = (tzset(), true);
    (void)zoneLoaded;
    // Rounds down, so the microsecond before the epoch belongs to second -1, not 0.
    const time_t t = time_t(DateTime::floorDiv(instantUs, kUsPerSecond));
    struct tm parts {};
    if (!localtime_r(&t, &parts)) return 0;
    return parts.tm_gmtoff;
}

// Offset at a local wall time: the offset of the instant that wall time names. Two passes settle
// it on either side of a daylight-saving change.
int64_t localOffsetAtWall(int64_t wallUs) {
    // The first pass reads the wall time as if it were UTC. Where +1 becomes +2 at 01:00 UTC, a
    // wall time of 01:30 first gets +2; the second pass looks at 23:30 UTC and gets the right +1.
    const int64_t first = localOffsetAtInstant(wallUs);
    const int64_t second = localOffsetAtInstant(wallUs - first * kUsPerSecond);
    return second;
}

// Kept inline: a long list parses two dates a row, and the calls cost more than the parsing.
struct Cursor {
    std::string_view s;
    size_t i = 0;
    [[gnu::always_inline]] bool atEnd() const { return i >= s.size(); }
    // The zero character at the end lets callers test for a sign without checking the length
    // first.
    [[gnu::always_inline]] char peek() const { return atEnd() ? '\0' : s[i]; }
    [[gnu::always_inline]] bool isDigit() const { return !atEnd() && s[i] >= '0' && s[i] <= '9'; }
    [[gnu::always_inline]] bool eat(char c) {
        if (peek() == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Takes exactly n digits. A failure leaves the cursor after the digits already taken, so
    // callers give up rather than try another form.
    [[gnu::always_inline]] bool digits(int n, int& out) {
        out = 0;
        for (int k = 0; k < n; ++k) {
            if (!isDigit()) return false;
            out = out * 10 + (s[i++] - '0');
        }
        return true;
    }
};

} // namespace

int64_t DateTime::wallFromFields(int y, int mo, int d, int h, int mi, int s, int us) {
    // Hours, minutes and seconds past their usual range carry over: hour 24 is midnight of the
    // next day.
    return daysFromCivil(y, unsigned(mo), unsigned(d)) * kUsPerDay +
           ((int64_t(h) * 60 + mi) * 60 + s) * kUsPerSecond + us;
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    return DateTime(wallFromFields(year, month, day, hour, minute, second, microsecond), false);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    return DateTime(wallFromFields(year, month, day, hour, minute, second, microsecond), true);
}

DateTime DateTime::fromMicrosecondsSinceEpoch(int64_t us, bool utc) {
    if (utc) return DateTime(us, true);
    return DateTime(us + localOffsetAtInstant(us) * kUsPerSecond, false);
}

std::optional<DateTime> DateTime::parse(std::string_view text) {
    Cursor c{text};
    int y, mo, d;
    if (!c.digits(4, y)) return std::nullopt;
    // The first hyphen decides for the second: 20240301 and 2024-03-01 pass, 2024-0301 does not.
    const bool hyphens = c.eat('-');
    if (!c.digits(2, mo)) return std::nullopt;
    if (hyphens && !c.eat('-')) return std::nullopt;
    if (!c.digits(2, d)) return std::nullopt;
    // The month is tested before the day because daysInMonth uses it as a table index.
    if (mo < 1 || mo > 12 || d < 1 || unsigned(d) > daysInMonth(y, unsigned(mo))) return std::nullopt;

    int h = 0, mi = 0, s = 0, us = 0;
    bool utc = false;
    int64_t offsetSeconds = 0;
    // A date alone skips this block and becomes local midnight.
    if (!c.atEnd()) {
        if (!c.eat('T') && !c.eat(' ')) return std::nullopt;
        if (!c.digits(2, h)) return std::nullopt;
        const bool colon = c.eat(':');
        if (c.isDigit()) {
            if (!c.digits(2, mi)) return std::nullopt;
            // Seconds must follow the style of the minutes: 09:05:03 or 090503. In 09:0503 the
            // last digits are left over and refused as a zone.
            if (colon ? c.eat(':') : c.isDigit()) {
                if (!c.digits(2, s)) return std::nullopt;
                if (c.eat('.') || c.eat(',')) {
                    if (!c.isDigit()) return std::nullopt;
                    int kept = 0;
                    while (c.isDigit()) {
                        // Digits past the sixth are dropped, not rounded, but still consumed so
                        // that a zone can follow.
                        if (kept < 6) {
                            us = us * 10 + (c.peek() - '0');
                            ++kept;
                        }
                        ++c.i;
                    }
                    // Scales a short fraction to microseconds: ".5" reads as 5 and becomes 500000.
                    for (; kept < 6; ++kept) us *= 10;
                }
            }
        } else if (colon) {
            return std::nullopt;
        }
        if (h > 23 || mi > 59 || s > 59) return std::nullopt;
        if (!c.atEnd()) {
            // The zone follows the time at once, in capitals: "07 Z", "07z" and "07 +02:00" are
            // not ISO, and a reader that took them would accept any trailing word after a blank.
            Cursor z = c;
            if (z.eat('Z')) {
                utc = true;
            } else if (z.peek() == '+' || z.peek() == '-') {
                const int sign = z.peek() == '-' ? -1 : 1;
                ++z.i;
                int oh = 0, om = 0;
                if (!z.digits(2, oh)) return std::nullopt;
                const bool ocolon = z.eat(':');
                // Minutes are optional, but a colon promises them: +02 passes and "+02:" fails.
                if (z.isDigit() || ocolon) {
                    if (!z.digits(2, om)) return std::nullopt;
                }
                // Real zones lie within ±14:00; a larger hour is a typing error, not a zone.
                if (oh > 14 || om > 59) return std::nullopt;
                utc = true;
                offsetSeconds = sign * (int64_t(oh) * 3600 + om * 60);
            } else {
                return std::nullopt;
            }
            c = z;
            if (!c.atEnd()) return std::nullopt;
        }
    }
    const int64_t wall = wallFromFields(y, mo, d, h, mi, s, us);
    // The offset is applied and then forgotten: 09:00+02:00 is kept as 07:00 UTC.
    if (utc) return DateTime(wall - offsetSeconds * kUsPerSecond, true);
    return DateTime(wall, false);
}

int DateTime::year() const { return int(civilFromDays(floorDiv(_wallUs, kUsPerDay)).y); }
int DateTime::month() const { return int(civilFromDays(floorDiv(_wallUs, kUsPerDay)).m); }
int DateTime::day() const { return int(civilFromDays(floorDiv(_wallUs, kUsPerDay)).d); }
// Subtracting the floored day leaves a remainder that is never negative, so one microsecond before
// 1970 reads as hour 23.
int DateTime::hour() const { return int((_wallUs - floorDiv(_wallUs, kUsPerDay) * kUsPerDay) / (3600 * kUsPerSecond)); }
int DateTime::minute() const {
    return int((_wallUs - floorDiv(_wallUs, kUsPerDay) * kUsPerDay) / (60 * kUsPerSecond) % 60);
}
int DateTime::second() const { return int((_wallUs - floorDiv(_wallUs, kUsPerDay) * kUsPerDay) / kUsPerSecond % 60); }
int DateTime::microsecondOfSecond() const { return int(_wallUs - floorDiv(_wallUs, kUsPerSecond) * kUsPerSecond); }
int DateTime::weekday() const {
    const int64_t days = floorDiv(_wallUs, kUsPerDay);
    // Day 0 gives (0 + 7 + 3) % 7 + 1 = 4, Thursday. The added 7 keeps days before 1970 from
    // giving a negative remainder.
    return int(((days % 7) + 7 + 3) % 7) + 1; // 1970-01-01 was a Thursday
}

namespace {
// `n` as `width` digits, zeros in front; the next free place.
char* putDigits(char* at, unsigned n, int width) {
    // Fills from the right; a number wider than `width` loses its leading digits.
    for (int i = width - 1; i >= 0; --i) {
        at[i] = char('0' + n % 10);
        n /= 10;
    }
    return at + width;
}

// The date part, written by hand: rows and fetches format thousands of dates, and printf was most
// of the time they took. Years outside 0-9999 keep printf's own form.
char* putDate(char* at, int64_t wallUs) {
    const Civil c = civilFromDays(DateTime::floorDiv(wallUs, kUsPerDay));
    // Callers must provide at least 32 bytes at `at`. Years from a 64-bit microsecond count have
    // at most six digits, so the text fits.
    if (c.y < 0 || c.y > 9999) return at + std::snprintf(at, 32, "%04lld-%02u-%02u", static_cast<long long>(c.y), c.m, c.d);
    at = putDigits(at, unsigned(c.y), 4);
    *at++ = '-';
    at = putDigits(at, c.m, 2);
    *at++ = '-';
    return putDigits(at, c.d, 2);
}
} // namespace

std::string DateTime::toDateOnlyString() const {
    char buf[32];
    return std::string(buf, size_t(putDate(buf, _wallUs) - buf));
}

std::string DateTime::toIsoString() const {
    char buf[64];
    char* at = putDate(buf, _wallUs);
    const int64_t ofDay = _wallUs - floorDiv(_wallUs, kUsPerDay) * kUsPerDay;
    const unsigned seconds = unsigned(ofDay / kUsPerSecond);
    const unsigned us = unsigned(ofDay % kUsPerSecond);
    *at++ = 'T';
    at = putDigits(at, seconds / 3600, 2);
    *at++ = ':';
    at = putDigits(at, seconds / 60 % 60, 2);
    *at++ = ':';
    at = putDigits(at, seconds % 60, 2);
    *at++ = '.';
    at = putDigits(at, us / 1000, 3);
    // 3045 microseconds are written as 003045, and 3000 as 003.
    if (us % 1000 != 0) at = putDigits(at, us % 1000, 3);
    if (_utc) *at++ = 'Z';
    return std::string(buf, size_t(at - buf));
}

int64_t DateTime::microsecondsSinceEpoch() const {
    if (_utc) return _wallUs;
    return _wallUs - localOffsetAtWall(_wallUs) * kUsPerSecond;
}

DateTime DateTime::toUtc() const { return _utc ? *this : DateTime(microsecondsSinceEpoch(), true); }
DateTime DateTime::toLocal() const { return _utc ? fromMicrosecondsSinceEpoch(_wallUs, false) : *this; }

DateTime DateTime::addMicroseconds(int64_t us) const {
    if (_utc) return DateTime(_wallUs + us, true);
    // Adding goes through the instant, so an hour added across a daylight-saving change can move
    // the wall clock by two hours or none.
    return fromMicrosecondsSinceEpoch(microsecondsSinceEpoch() + us, false);
}

// Works on the wall count without the zone, so a local day across such a change may last 23 or 25
// real hours.
DateTime DateTime::addDays(int64_t d) const { return DateTime(_wallUs + d * kUsPerDay, _utc); }

DateTime DateTime::startOfDay() const { return DateTime(floorDiv(_wallUs, kUsPerDay) * kUsPerDay, _utc); }

} // namespace kesoru
