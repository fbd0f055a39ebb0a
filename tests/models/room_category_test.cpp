/*
 * Covers RoomCategory as a local row (fromMap and toMap) and as a server payload (fromJson). The
 * row side is strict and needs a name and a company, while the server side fills in defaults and
 * ignores local sync state. A fixed clock makes the default creation time predictable.
 */
#include "models/room_category.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
// Keys follow the order toMap writes, since the round trip compares dumped text rather than
// values.
const char* kFullRow = R"({"id":4,"sync_id":"31","name":"Suite","description":null,"company_id":7,"is_synced":1,)"
                       R"("pending_action":"delete","created_at":"2024-03-01T09:05:03.000"})";
}

TEST(RoomCategory, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(kFullRow);
    const RoomCategory c = RoomCategory::fromMap(row);
    EXPECT_EQ(c.toMap().dump(), row.dump());

    // Reading what SQLite returns must give the same row again, nulls and integers included.
    const Json stored = test::sqliteRoundTrip(c.toMap());
    EXPECT_EQ(RoomCategory::fromMap(stored).toMap().dump(), row.dump());
}

TEST(RoomCategory, RowDefaultsAndFailures) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 14, 3, 7, 120045));
    const RoomCategory c = RoomCategory::fromMap(Json::parse(R"({"name":"Standard","company_id":2})"));
    EXPECT_EQ(c.isSynced, 0);
    // A missing created_at takes the clock's time, kept down to the microsecond: 120045 survives
    // into the text.
    EXPECT_EQ(c.createdAt.toIsoString(), "2024-05-01T14:03:07.120045");
    EXPECT_FALSE(c.id.has_value());

    // The first two rows each lack a required field; the others have both but one value of the
    // wrong kind or an unreadable date.
    for (const char* row : {R"({"company_id":2})", R"({"name":"S"})", R"({"name":"S","company_id":2,"is_synced":1.0})",
                            R"({"name":"S","company_id":"2"})", R"({"name":"S","company_id":2,"created_at":"01/03/2024"})",
                            R"({"name":"S","company_id":2,"description":5})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(RoomCategory::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(RoomCategory, ServerReadIgnoresLocalStateAndAcceptsNumericTextCompany) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    // Here created_at is present and valid, yet the result carries the clock's time: the payload's
    // date is not used. The sync state is likewise set by the read, not copied.
    const RoomCategory c = RoomCategory::fromJson(Json::parse(
        R"({"id":31,"name":"Suite","company_id":"12","is_synced":0,"pending_action":"update","created_at":"2020-01-01"})"));
    EXPECT_EQ(c.syncId, QStringLiteral("31"));
    EXPECT_FALSE(c.id.has_value());
    EXPECT_EQ(c.companyId, 12);
    EXPECT_EQ(c.isSynced, 1);
    EXPECT_FALSE(c.pendingAction.has_value());
    EXPECT_EQ(c.createdAt, DateTime::local(2024, 5, 1, 8));

    const RoomCategory bare = RoomCategory::fromJson(Json::parse("{}"));
    EXPECT_EQ(bare.name, QString());
    EXPECT_FALSE(bare.syncId.has_value());

    struct Case {
        const char* payload;
        // Unreadable text and a missing or null company all give 0 instead of an error.
        int64_t company;
    } cases[] = {{R"({"company_id":12})", 12}, {R"({"company_id":"abc"})", 0}, {R"({})", 0}, {R"({"company_id":null})", 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.payload);
        EXPECT_EQ(RoomCategory::fromJson(Json::parse(k.payload)).companyId, k.company);
    }
    // Leniency stops at numeric text: "12" is accepted above, but the real 12.0 is refused, as is
    // a boolean.
    for (const char* payload : {R"({"company_id":12.0})", R"({"company_id":true})", R"({"name":3})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(RoomCategory::fromJson(Json::parse(payload)), ConversionError);
    }
}
