/*
 * Exercises both ways of reading an option and the map it writes. A stored row must survive
 * fromMap and toMap unchanged, directly and by way of SQLite, and its ids must be real integers. A
 * server payload may carry numbers as text, but its section id gives way to the one the caller
 * passes.
 */
#include "models/school_option.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(SchoolOption, RowRoundTripAndFailures) {
    const Json row = Json::parse(R"({"id":5,"sync_id":"21","section_id":2,"nom":"Biochimie","ordre":1,"company_id":3,
        "is_synced":0,"pending_action":"update","created_at":"2024-08-20T10:00:00.000"})");
    const SchoolOption o = SchoolOption::fromMap(row);
    EXPECT_EQ(o.toMap().dump(), row.dump());
    EXPECT_EQ(SchoolOption::fromMap(test::sqliteRoundTrip(o.toMap())).toMap().dump(), row.dump());
    EXPECT_EQ(SchoolOption::fromMap(Json::parse(R"({"company_id":3})")).ordre, 0);

    for (const char* bad : {R"({})", R"({"company_id":3,"section_id":"2"})", R"({"company_id":3,"is_synced":"1"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SchoolOption::fromMap(Json::parse(bad)), ConversionError);
    }
}

TEST(SchoolOption, ServerSectionComesFromTheCaller) {
    const test::FixedClock clock(DateTime::local(2024, 8, 20, 10, 0));
    const Json payload = Json::parse(R"({"id":21,"section_id":5,"nom":"Biochimie","ordre":"2","company_id":"3"})");
    const SchoolOption none = SchoolOption::fromJson(payload, std::nullopt);
    // The section_id of 5 in the payload has no effect: nullopt leaves the field empty and 2 gives
    // 2.
    EXPECT_FALSE(none.sectionId.has_value());
    EXPECT_EQ(SchoolOption::fromJson(payload, 2).sectionId, 2);
    EXPECT_EQ(none.syncId, QStringLiteral("21"));
    EXPECT_EQ(none.ordre, 2);
    EXPECT_EQ(none.companyId, 3);
    EXPECT_EQ(none.isSynced, 1);
    EXPECT_EQ(none.createdAt, Clock::now());

    // A real is refused even when it is whole, as with 3.0, so the check is on the kind of number
    // and not on its value.
    for (const char* bad : {R"({"ordre":1.5})", R"({"company_id":3.0})", R"({"nom":false})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SchoolOption::fromJson(Json::parse(bad), 2), ConversionError);
    }
}
