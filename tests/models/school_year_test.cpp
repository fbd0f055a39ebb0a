/*
 * Checks a school year's row round trip, its defaults, and above all how the active flag is read.
 * A row counts as active only for the number 1, while the server may also send that 1 as text; the
 * other values tried give an inactive year instead of an error. On the server side the sync state
 * and creation time are set by the reader, whatever the payload says. Company ids, labels and
 * dates of the wrong kind throw ConversionError.
 */
#include "models/school_year.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(SchoolYear, RowRoundTripAndDefaults) {
    const Json row = Json::parse(R"({"id":1,"sync_id":"8","libelle":"2024-2025","date_debut":"2024-09-02",
        "date_fin":"2025-07-02","is_active":1,"company_id":3,"is_synced":0,"pending_action":"activate",
        "created_at":"2024-08-20T10:00:00.000"})");
    const SchoolYear y = SchoolYear::fromMap(row);
    EXPECT_TRUE(y.isActive);
    EXPECT_EQ(y.toMap().dump(), row.dump());
    EXPECT_EQ(SchoolYear::fromMap(test::sqliteRoundTrip(y.toMap())).toMap().dump(), row.dump());

    // Needed from here on because the bare row has no created_at and therefore takes the current
    // time; the full row above carries its own.
    const test::FixedClock clock(DateTime::local(2024, 8, 20, 10, 0));
    const SchoolYear bare = SchoolYear::fromMap(Json::parse(R"({"company_id":3})"));
    EXPECT_EQ(bare.libelle, QString());
    EXPECT_FALSE(bare.dateDebut.has_value());
    EXPECT_EQ(bare.isSynced, 0);
    EXPECT_EQ(bare.createdAt, Clock::now());
    // The flag is a bool in the record but is written as the integer 0 or 1.
    EXPECT_EQ(bare.toMap()["is_active"].dump(), "0");
}

TEST(SchoolYear, ActiveFlagOfARow) {
    struct Case {
        const char* value;
        bool active;
    } cases[] = {{"1", true}, {"1.0", true}, {"0", false}, {"2", false}, {"null", false}, {R"("1")", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Json row = Json::parse(std::string(R"({"company_id":3,"is_active":)") + c.value + "}");
        const SchoolYear y = SchoolYear::fromMap(row);
        EXPECT_EQ(y.isActive, c.active);
        EXPECT_EQ(y.toMap()["is_active"].dump(), c.active ? "1" : "0");
    }
}

// Text is trimmed and must then read as the whole number 1, so " 1 " is active but "1.0" is not,
// although the number 1.0 is. Both the JSON true and the text "true" give an inactive year, with
// no exception.
TEST(SchoolYear, ActiveFlagFromTheServer) {
    struct Case {
        const char* value;
        bool active;
    } cases[] = {{"1", true},          {"1.0", true},   {R"("1")", true},   {R"(" 1 ")", true},
                 {R"("true")", false}, {"true", false}, {R"("1.0")", false}, {"0", false},
                 {"null", false},      {R"("x")", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SchoolYear::fromJson(Json::parse(std::string(R"({"is_active":)") + c.value + "}")).isActive,
                  c.active);
    }
    EXPECT_FALSE(SchoolYear::fromJson(Json::parse("{}")).isActive);
}

TEST(SchoolYear, ServerEntryAndFailures) {
    const test::FixedClock clock(DateTime::local(2024, 8, 20, 10, 0));
    const SchoolYear y = SchoolYear::fromJson(Json::parse(R"({"id":"8","libelle":"2024-2025","company_id":"3",
        "date_debut":"2024-09-02","created_at":"2020-01-01","pending_action":"create"})"));
    EXPECT_EQ(y.syncId, QStringLiteral("8"));
    EXPECT_EQ(y.companyId, 3);
    EXPECT_EQ(y.dateDebut, QStringLiteral("2024-09-02"));
    EXPECT_EQ(y.isSynced, 1);
    // The payload's pending_action of "create" is dropped, as a pending action describes a local
    // change still to be sent.
    EXPECT_FALSE(y.pendingAction.has_value());
    // The payload's created_at of 2020-01-01 is passed over too, and the record is stamped with
    // the clock's time.
    EXPECT_EQ(y.createdAt, Clock::now());
    EXPECT_EQ(SchoolYear::fromJson(Json::parse("{}")).companyId, 0);

    for (const char* bad : {R"({"company_id":3.5})", R"({"company_id":true})", R"({"libelle":2024})",
                            R"({"date_fin":20250702})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SchoolYear::fromJson(Json::parse(bad)), ConversionError);
    }
    // Rows are held to stricter rules: company_id must be present and an integer, and created_at
    // must be a date the reader can parse.
    for (const char* bad : {R"({})", R"({"company_id":"3"})", R"({"company_id":3,"date_debut":1})",
                            R"({"company_id":3,"created_at":"20/08/2024"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SchoolYear::fromMap(Json::parse(bad)), ConversionError);
    }
}
