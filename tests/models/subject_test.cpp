/*
 * Checks the two ways a Subject is read: from a local table row, where a wrong kind or a missing
 * company_id fails, and from a server entry, which is read more loosely. The server test fixes the
 * clock first because createdAt is compared with Clock::now().
 */
#include "models/subject.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(Subject, RowRoundTripAndFailures) {
    const Json row = Json::parse(R"({"id":3,"sync_id":"50","nom":"Mathématiques","code":null,"company_id":3,
        "is_synced":1,"pending_action":null,"created_at":"2024-08-20T10:00:00.000"})");
    const Subject s = Subject::fromMap(row);
    // The dumps are compared as text, so the null members must be written as null and not left
    // out.
    EXPECT_EQ(s.toMap().dump(), row.dump());
    EXPECT_EQ(Subject::fromMap(test::sqliteRoundTrip(s.toMap())).toMap().dump(), row.dump());

    for (const char* bad : {R"({})", R"({"company_id":3,"code":12})", R"({"company_id":3,"id":"3"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Subject::fromMap(Json::parse(bad)), ConversionError);
    }
}

TEST(Subject, ServerEntry) {
    const test::FixedClock clock(DateTime::local(2024, 8, 20, 10, 0));
    const Subject s =
        Subject::fromJson(Json::parse(R"({"id":50,"nom":"Mathématiques","code":"MATH","company_id":"3"})"));
    EXPECT_EQ(s.syncId, QStringLiteral("50"));
    EXPECT_EQ(s.code, QStringLiteral("MATH"));
    EXPECT_EQ(s.companyId, 3);
    EXPECT_EQ(s.isSynced, 1);
    EXPECT_EQ(s.createdAt, Clock::now());
    // A missing company_id gives 0 here, while the row reader refuses the same empty object.
    EXPECT_EQ(Subject::fromJson(Json::parse("{}")).companyId, 0);
    // The text "3" above is read as 3, but the fraction 3.5 is refused rather than cut to 3.
    for (const char* bad : {R"({"code":12})", R"({"company_id":3.5})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Subject::fromJson(Json::parse(bad)), ConversionError);
    }
}
