/*
 * Tests the link between a pupil and a parent, as a stored row and as a server entry. A row needs
 * both ids and the company. For a server entry the two local ids come from the caller, parent
 * first, and the rest comes from the payload. A missing relation reads as "tuteur" in both
 * readers.
 */
#include "models/student_parent.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(StudentParent, RowRoundTripDefaultsAndFailures) {
    const Json row = Json::parse(R"({"id":3,"sync_id":"91","student_id":12,"parent_id":6,"relation":"mere",
        "company_id":3,"is_synced":0,"pending_action":"delete","created_at":"2024-08-20T10:00:00.000"})");
    const StudentParent l = StudentParent::fromMap(row);
    EXPECT_EQ(l.toMap().dump(), row.dump());
    EXPECT_EQ(StudentParent::fromMap(test::sqliteRoundTrip(l.toMap())).toMap().dump(), row.dump());

    EXPECT_EQ(StudentParent::fromMap(Json::parse(R"({"student_id":12,"parent_id":6,"company_id":3})")).relation,
              QStringLiteral("tuteur"));
    // The first three rows each leave out one required id; the last two are complete but hold one
    // value of the wrong kind.
    for (const char* bad : {R"({"parent_id":6,"company_id":3})", R"({"student_id":12,"company_id":3})",
                            R"({"student_id":12,"parent_id":6})", R"({"student_id":"12","parent_id":6,"company_id":3})",
                            R"({"student_id":12,"parent_id":6,"company_id":3,"relation":1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(StudentParent::fromMap(Json::parse(bad)), ConversionError);
    }
}

TEST(StudentParent, ServerLinkTakesParentThenPupilFromTheCaller) {
    const test::FixedClock clock(DateTime::local(2024, 8, 20, 10, 0));
    // Parent 6 goes before pupil 12, the reverse of the column order in the row. Both are
    // integers, so a swap would still compile, and these two checks are what would catch it.
    const StudentParent l = StudentParent::fromJson(
        Json::parse(R"({"id":91,"student_id":400,"parent_id":88,"relation":null,"company_id":"3"})"), 6, 12);
    EXPECT_EQ(l.parentId, 6);
    EXPECT_EQ(l.studentId, 12);
    // An explicit null is treated like a missing relation and gets the default.
    EXPECT_EQ(l.relation, QStringLiteral("tuteur"));
    EXPECT_EQ(l.syncId, QStringLiteral("91"));
    EXPECT_EQ(l.companyId, 3);
    EXPECT_EQ(l.isSynced, 1);
    EXPECT_EQ(l.createdAt, Clock::now());
    EXPECT_EQ(StudentParent::fromJson(Json::parse(R"({"relation":"pere"})"), 6, 12).relation, QStringLiteral("pere"));

    for (const char* bad : {R"({"relation":1})", R"({"company_id":3.0})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(StudentParent::fromJson(Json::parse(bad), 6, 12), ConversionError);
    }
}
