/*
 * Fixes how JSON values become typed fields, first through the free functions _toDouble and
 * _toInt, then through the reading words that a FieldTable column is given. A column ties a JSON
 * key to a Sample member and a word, and the word decides what happens to missing, null,
 * unreadable or wrongly typed input: a default, none, or a ConversionError. The tests build small
 * tables, read one JSON object through them and look at the bound member. The last two cover the
 * table itself: its written form and its leaving the input alone.
 */
#include "core/fields.h"
#include "core/readers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kesoru;

namespace {
// Values come from parsed JSON text, so integers and reals keep the kinds the parser gives them.
Json value(const char* jsonText) { return Json::parse(jsonText); }
} // namespace

// Text is trimmed and must then be a number from end to end: " 3.5 " gives 3.5, but "12,5" and
// "1e" give 0 rather than their leading part. Booleans, null, arrays and objects also give 0
// instead of throwing.
TEST(LenientReaders, ToDouble) {
    struct Case {
        // Holds JSON source, so a text value keeps its own quotes inside the raw literal.
        const char* json;
        double expected;
    } cases[] = {
        {R"(" 3.5 ")", 3.5}, {R"("12,5")", 0},  {"12", 12.0},        {"true", 0},     {"null", 0},
        {R"("-1e3")", -1000}, {R"("+.5")", 0.5}, {R"("abc")", 0},     {R"("")", 0},    {"[1]", 0},
        {R"({"a":1})", 0},   {"-2.25", -2.25},  {R"("inf")", 0},     {R"("nan")", 0}, {R"("0x10")", 0},
        {R"("5.")", 5.0},    {R"("1e")", 0},    {"18446744073709551615", 18446744073709551615.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_DOUBLE_EQ(_toDouble(value(c.json)), c.expected);
    }
    EXPECT_EQ(_toDouble(nullptr), 0.0);
    // With a key, the value is taken from that field of the object, and a missing field reads as
    // 0.
    EXPECT_EQ(_toDouble(value(R"({"x":" 3.5 "})"), "missing"), 0.0);
    EXPECT_EQ(_toDouble(value(R"({"x":" 3.5 "})"), "x"), 3.5);
    // The word "inf" is refused above, yet a well-formed number too large for a double becomes
    // infinity; one too small becomes 0.
    EXPECT_TRUE(std::isinf(_toDouble(value(R"("1e400")"))));
    EXPECT_EQ(_toDouble(value(R"("1e-400")")), 0.0);
}

// Reals are cut toward zero, so -7.9 gives -7, but text must be a whole integer: "12.5" gives 0,
// not 12. Values outside int64_t give 0 and are not clamped, as with 9.3e18, just above the
// maximum of about 9.22e18.
TEST(LenientReaders, ToInt) {
    struct Case {
        const char* json;
        int64_t expected;
    } cases[] = {
        {"7.9", 7},
        {"-7.9", -7},
        {R"(" 42 ")", 42},
        {R"("12.5")", 0},
        {R"("")", 0},
        {"null", 0},
        {"1e300", 0},
        {"-1e300", 0},
        {"9.3e18", 0},
        {R"("-17")", -17},
        {R"("+17")", 17},
        {R"("99999999999999999999")", 0},
        {"18446744073709551615", 0},
        {"9223372036854775807", INT64_MAX},
        {"true", 0},
        {"[]", 0},
        {R"("0x1F")", 0},
        {R"("- 1")", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(_toInt(value(c.json)), c.expected);
    }
    EXPECT_EQ(_toInt(nullptr), 0);
    // JSON text cannot express NaN or infinity, so these are built directly. Converting either to
    // an integer is undefined in C++, so the reader has to catch them first.
    EXPECT_EQ(_toInt(Json(std::nan(""))), 0);
    EXPECT_EQ(_toInt(Json(HUGE_VAL)), 0);
    // The lowest int64_t, -2^63, is exact as a double and must still be accepted, so the lower
    // bound is inclusive.
    EXPECT_EQ(_toInt(Json(-9223372036854775808.0)), INT64_MIN);
}

namespace {
// Target record for the tables below, with plain and optional members because some words act
// differently on each. The numbers start at -1, so a 0 after reading shows that the column wrote
// it and did not just leave the member untouched.
struct Sample {
    double real = -1;
    std::optional<double> maybeReal;
    int64_t integer = -1;
    std::optional<int64_t> maybeInt;
    QString text;
    std::optional<QString> maybeText;
    bool flag = false;
    std::optional<DateTime> when;
    DateTime stamp;
};

Sample readOne(const fields::FieldTable<Sample>& table, const char* json) { return table.read(Json::parse(json)); }
} // namespace

TEST(ReadingWords, NumberToRealTakesIntegersAndRefusesText) {
    using namespace fields;
    const FieldTable<Sample> t{col("v", &Sample::real, numberToReal)};
    EXPECT_EQ(readOne(t, R"({"v":5})").real, 5.0);
    EXPECT_EQ(readOne(t, R"({"v":2.5})").real, 2.5);
    EXPECT_EQ(readOne(t, R"({})").real, 0.0);
    EXPECT_EQ(readOne(t, R"({"v":null})").real, 0.0);
    // EXPECT_THROW would not give access to the exception, and the point here is that it names the
    // column's key.
    try {
        readOne(t, R"({"v":"5"})");
        FAIL() << "text accepted as a number";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.key(), "v");
    }
    // This form replaces the 0 used for a missing value with the given number.
    const FieldTable<Sample> d{col("v", &Sample::real, numberToRealOr(5))};
    EXPECT_EQ(readOne(d, R"({})").real, 5.0);
}

// No conversion between number kinds: 5 is an integer and is refused for a real, and 3.0 is
// refused for an integer. Null becomes none in an optional member, while a plain member without a
// value throws.
TEST(ReadingWords, AsIsKeepsKindsApart) {
    using namespace fields;
    const FieldTable<Sample> real{col("v", &Sample::maybeReal, asIs)};
    EXPECT_THROW(readOne(real, R"({"v":5})"), ConversionError);
    EXPECT_EQ(readOne(real, R"({"v":5.0})").maybeReal, 5.0);
    EXPECT_FALSE(readOne(real, R"({"v":null})").maybeReal.has_value());

    const FieldTable<Sample> integer{col("v", &Sample::integer, asIs)};
    EXPECT_THROW(readOne(integer, R"({"v":3.0})"), ConversionError);
    EXPECT_THROW(readOne(integer, R"({})"), ConversionError); // may not be none
    EXPECT_EQ(readOne(integer, R"({"v":3})").integer, 3);

    // The default covers absence, not a wrong kind: a number in a text column still throws.
    const FieldTable<Sample> text{col("v", &Sample::text, withDefault("x"))};
    EXPECT_EQ(readOne(text, R"({})").text, "x");
    EXPECT_THROW(readOne(text, R"({"v":1})"), ConversionError);
}

TEST(ReadingWords, FlagTrueOnlyForTheNumberOne) {
    using namespace fields;
    // The comparison is numeric, so 1.0 counts as 1; text and JSON true read as false without an
    // error.
    const FieldTable<Sample> t{col("v", &Sample::flag, flagTrueWhen1)};
    struct Case {
        const char* json;
        bool expected;
    } cases[] = {{R"({"v":1})", true},    {R"({"v":1.0})", true}, {R"({"v":"1"})", false}, {R"({"v":true})", false},
                 {R"({"v":2})", false},   {R"({})", false},       {R"({"v":0})", false},   {R"({"v":null})", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(readOne(t, c.json).flag, c.expected);
    }
    // Here text counts too, trimmed and read as an integer, which is why " 1 " is true and "1.0"
    // is false.
    const FieldTable<Sample> f{col("v", &Sample::flag, flagFromNumberOrText)};
    EXPECT_TRUE(readOne(f, R"({"v":"1"})").flag);
    EXPECT_TRUE(readOne(f, R"({"v":" 1 "})").flag);
    EXPECT_FALSE(readOne(f, R"({"v":"1.0"})").flag);
    EXPECT_FALSE(readOne(f, R"({"v":"x"})").flag);
}

TEST(ReadingWords, NumericTextWords) {
    using namespace fields;
    // Unreadable text and absence both fall back to 0, but a real such as 12.0 throws even though
    // its value is whole.
    const FieldTable<Sample> i{col("v", &Sample::integer, intOrNumericText)};
    EXPECT_EQ(readOne(i, R"({"v":"12"})").integer, 12);
    EXPECT_EQ(readOne(i, R"({"v":"abc"})").integer, 0);
    EXPECT_EQ(readOne(i, R"({})").integer, 0);
    EXPECT_THROW(readOne(i, R"({"v":12.0})"), ConversionError);

    // Same input, but unreadable text gives none, so it can be told from a real 0.
    const FieldTable<Sample> n{col("v", &Sample::maybeInt, intOrNumericTextElseNone)};
    EXPECT_EQ(readOne(n, R"({"v":"12"})").maybeInt, 12);
    EXPECT_FALSE(readOne(n, R"({"v":"abc"})").maybeInt.has_value());
    EXPECT_FALSE(readOne(n, R"({})").maybeInt.has_value());

    const FieldTable<Sample> r{col("v", &Sample::real, numberOrNumericTextToReal)};
    EXPECT_EQ(readOne(r, R"({"v":"2.5"})").real, 2.5);
    EXPECT_EQ(readOne(r, R"({"v":"  "})").real, 0.0);
    EXPECT_EQ(readOne(r, R"({"v":3})").real, 3.0);
    EXPECT_THROW(readOne(r, R"({"v":true})"), ConversionError);
    // The same word on an optional member: what cannot be read becomes none, where the plain
    // member above gets 0.0 from blank text.
    const FieldTable<Sample> rn{col("v", &Sample::maybeReal, numberOrNumericTextToReal)};
    EXPECT_FALSE(readOne(rn, R"({"v":"x"})").maybeReal.has_value());
    EXPECT_FALSE(readOne(rn, R"({})").maybeReal.has_value());
}

TEST(ReadingWords, TextFormAndFirstOf) {
    using namespace fields;
    const FieldTable<Sample> t{col("v", &Sample::maybeText, textForm)};
    EXPECT_EQ(readOne(t, R"({"v":57})").maybeText, "57");
    EXPECT_EQ(readOne(t, R"({"v":"a"})").maybeText, "a");
    EXPECT_FALSE(readOne(t, R"({"v":null})").maybeText.has_value());

    // The second key is used when the first is missing or null, and its value goes through the
    // same inner word, so "3" becomes 3.
    const FieldTable<Sample> f{col("a", &Sample::integer, firstOf("b", toInt))};
    EXPECT_EQ(readOne(f, R"({"a":1,"b":2})").integer, 1);
    EXPECT_EQ(readOne(f, R"({"a":null,"b":2})").integer, 2);
    EXPECT_EQ(readOne(f, R"({"b":"3"})").integer, 3);

    // Only absence gives none; text that is present but unreadable still goes through toInt and
    // becomes 0.
    const FieldTable<Sample> m{col("v", &Sample::maybeInt, noneWhenMissing(toInt))};
    EXPECT_FALSE(readOne(m, R"({})").maybeInt.has_value());
    EXPECT_EQ(readOne(m, R"({"v":"x"})").maybeInt, 0);
}

TEST(ReadingWords, DateTimeWords) {
    using namespace fields;
    const FieldTable<Sample> now{col("v", &Sample::stamp, nowWhenAbsent)};
    // The exact time cannot be known beforehand, so the result is bracketed between two clock
    // readings, with equality allowed.
    const DateTime before = Clock::now();
    const Sample s = readOne(now, R"({})");
    EXPECT_GE(s.stamp, before);
    EXPECT_LE(s.stamp, Clock::now());
    // The current time fills a gap but does not hide bad input: unreadable text and a bare number
    // both throw.
    EXPECT_THROW(readOne(now, R"({"v":"01/03/2024"})"), ConversionError);
    EXPECT_THROW(readOne(now, R"({"v":20240301})"), ConversionError);

    // Leniency covers unreadable text, which becomes none; a value that is not text still throws.
    const FieldTable<Sample> lenient{col("v", &Sample::when, lenientDateTime)};
    EXPECT_FALSE(readOne(lenient, R"({"v":"01/03/2024"})").when.has_value());
    EXPECT_EQ(readOne(lenient, R"({"v":"2024-03-01"})").when, DateTime::local(2024, 3, 1));
    EXPECT_THROW(readOne(lenient, R"({"v":5})"), ConversionError);

    const FieldTable<Sample> iso{col("v", &Sample::stamp, isoDateTime)};
    EXPECT_THROW(readOne(iso, R"({})"), ConversionError);
}

TEST(FieldTable, WritesKeysInOrderAndNoneAsNull) {
    using namespace fields;
    // The keys are deliberately out of alphabetical order, so a writer that sorted them would
    // fail.
    const FieldTable<Sample> t{
        col("z", &Sample::maybeText, asIs),
        col("a", &Sample::flag, flagTrueWhen1),
        col("m", &Sample::when, lenientDateTime, Write::DateOnly),
        col("r", &Sample::real, numberToReal),
    };
    Sample s;
    s.flag = true;
    s.real = 2.0;
    s.when = DateTime::local(2024, 12, 31, 23, 59);
    // Comparing the dumped text checks order and kinds together: the flag goes out as 1, the real
    // keeps its .0, and the date loses its 23:59.
    EXPECT_EQ(t.write(s).dump(), R"({"z":null,"a":1,"m":"2024-12-31","r":2.0})");
}

TEST(FieldTable, DoesNotChangeTheInputMap) {
    using namespace fields;
    const FieldTable<Sample> t{col("v", &Sample::real, toDouble)};
    const Json in = Json::parse(R"({"v":"4.5","w":[1,2]})");
    const Json copy = in;
    EXPECT_EQ(t.read(in).real, 4.5);
    EXPECT_EQ(in, copy);
    // The root must be an object; an array throws instead of reading as a record with missing
    // fields.
    EXPECT_THROW(t.read(Json::parse("[1]")), ConversionError);
}
