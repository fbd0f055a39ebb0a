/*
 * Tests a section's stored form and its server form, with the weight on the ordre field. Rows
 * accept it only as an integer, while the server reader also takes numeric text and falls back to
 * 0 for text it cannot read. Reals and booleans are refused by the server reader, and records it
 * builds are marked as synced.
 */
#include "models/school_section.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(SchoolSection, RowRoundTripDefaultsAndFailures) {
    const Json row = Json::parse(R"({"id":2,"sync_id":"14","nom":"Scientifique","ordre":3,"company_id":3,
        "is_synced":1,"pending_action":null,"created_at":"2024-08-20T10:00:00.000"})");
    const SchoolSection s = SchoolSection::fromMap(row);
    EXPECT_EQ(s.toMap().dump(), row.dump());
    EXPECT_EQ(SchoolSection::fromMap(test::sqliteRoundTrip(s.toMap())).toMap().dump(), row.dump());

    const SchoolSection bare = SchoolSection::fromMap(Json::parse(R"({"company_id":3})"));
    EXPECT_EQ(bare.ordre, 0);
    EXPECT_EQ(bare.nom, QString());
    // The value 3.0 is refused although it equals 3, because a row's ordre must be stored as an
    // integer.
    for (const char* bad : {R"({})", R"({"company_id":3,"ordre":"3"})", R"({"company_id":3,"ordre":3.0})",
                            R"({"company_id":3,"nom":1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SchoolSection::fromMap(Json::parse(bad)), ConversionError);
    }
}

TEST(SchoolSection, ServerOrderAcceptsNumericTextButNoReal) {
    struct Case {
        const char* value;
        int64_t ordre;
    } cases[] = {{"3", 3}, {R"("3")", 3}, {R"("x")", 0}, {"null", 0}};
    // The value is spliced in as raw JSON, so "3" with its own quotes gives {"ordre":"3"} and the
    // bare one gives {"ordre":3}.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SchoolSection::fromJson(Json::parse(std::string(R"({"ordre":)") + c.value + "}")).ordre, c.ordre);
    }
    for (const char* bad : {R"({"ordre":3.5})", R"({"ordre":true})", R"({"company_id":[3]})", R"({"nom":1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SchoolSection::fromJson(Json::parse(bad)), ConversionError);
    }

    const test::FixedClock clock(DateTime::local(2024, 8, 20, 10, 0));
    const SchoolSection s = SchoolSection::fromJson(Json::parse(R"({"id":14,"nom":"Scientifique","company_id":3})"));
    EXPECT_EQ(s.syncId, QStringLiteral("14"));
    EXPECT_EQ(s.isSynced, 1);
    EXPECT_EQ(s.createdAt, Clock::now());
    // Without an id in the payload there is no sync id at all, not an empty one.
    EXPECT_FALSE(SchoolSection::fromJson(Json::parse("{}")).syncId.has_value());
}
