/*
 * Covers a parent's row round trip and the reading of a server entry. Rows need an integer
 * company_id, whereas a payload may leave it out or send it as text. Contact details must be text
 * in either source, and a wrong kind raises ConversionError.
 */
#include "models/school_parent.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(SchoolParent, RowRoundTripAndFailures) {
    const Json row = Json::parse(R"({"id":6,"sync_id":"88","nom_complet":"Jean Kabongo","telephone":"0810000000",
        "telephone2":null,"adresse":"Av. Lumumba 12","profession":"Commerçant","company_id":3,"is_synced":1,
        "pending_action":null,"created_at":"2024-08-20T10:00:00.000"})");
    const SchoolParent p = SchoolParent::fromMap(row);
    EXPECT_EQ(p.toMap().dump(), row.dump());
    EXPECT_EQ(SchoolParent::fromMap(test::sqliteRoundTrip(p.toMap())).toMap().dump(), row.dump());
    // A missing name reads as an empty string, so company_id alone is enough for a row.
    EXPECT_EQ(SchoolParent::fromMap(Json::parse(R"({"company_id":3})")).nomComplet, QString());

    // The phone number is refused as a number instead of being turned into text; in that form
    // 0810000000 would already have lost its leading zero.
    for (const char* bad : {R"({})", R"({"company_id":"3"})", R"({"company_id":3,"telephone2":810000000})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SchoolParent::fromMap(Json::parse(bad)), ConversionError);
    }
}

TEST(SchoolParent, ServerEntry) {
    const test::FixedClock clock(DateTime::local(2024, 8, 20, 10, 0));
    // The children array has no counterpart among the columns of the row above, and its presence
    // does not make the read fail.
    const SchoolParent p = SchoolParent::fromJson(Json::parse(R"({"id":88,"nom_complet":"Jean Kabongo",
        "profession":"Commerçant","children":[1,2]})"));
    EXPECT_EQ(p.syncId, QStringLiteral("88"));
    EXPECT_EQ(p.companyId, 0); // the payload gave none
    EXPECT_EQ(p.profession, QStringLiteral("Commerçant"));
    EXPECT_EQ(p.isSynced, 1);
    EXPECT_EQ(p.createdAt, Clock::now());
    EXPECT_EQ(SchoolParent::fromJson(Json::parse(R"({"company_id":"3"})")).companyId, 3);

    for (const char* bad : {R"({"nom_complet":1})", R"({"telephone":810000000})", R"({"adresse":[]})",
                            R"({"company_id":3.5})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SchoolParent::fromJson(Json::parse(bad)), ConversionError);
    }
}
