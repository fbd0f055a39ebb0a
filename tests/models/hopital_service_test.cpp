/*
 * Checks the conversions of a hospital service and, above all, of its price. A row accepts an
 * integer or a real price but no text, while a server payload also accepts numeric text and turns
 * unreadable text into zero. The currency falls back to "CDF" on both sides, and a server read
 * ends up synced whatever the payload claims.
 */
#include "models/hopital_service.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(HopitalService, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":1,"sync_id":"11","nom":"Maternité","description":null,"prix":15000.0,"devise":"USD",)"
        R"("succursale_id":2,"company_id":3,"is_synced":1,"pending_action":null,"created_at":"2024-03-01T09:05:03.000"})");
    const HopitalService s = HopitalService::fromMap(row);
    EXPECT_EQ(s.toMap().dump(), row.dump());
    EXPECT_EQ(HopitalService::fromMap(test::sqliteRoundTrip(s.toMap())).toMap().dump(), row.dump());
}

TEST(HopitalService, RowDefaultsAndFailures) {
    const HopitalService s = HopitalService::fromMap(Json::parse(R"({"succursale_id":2,"company_id":3,"prix":5000})"));
    EXPECT_EQ(s.nom, QString());
    EXPECT_EQ(s.devise, QStringLiteral("CDF"));
    // The integer 5000 is held as a real and written as 5000.0, so a row with an integer price
    // does not dump back to the same text.
    EXPECT_EQ(s.toMap()["prix"].dump(), "5000.0");

    // The text price that throws in a row is the kind that a server read accepts.
    for (const char* row : {R"({"succursale_id":2,"company_id":3,"prix":"5000"})", R"({"company_id":3})",
                            R"({"succursale_id":2,"company_id":3,"nom":1})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(HopitalService::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(HopitalService, ServerRead) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const HopitalService s = HopitalService::fromJson(Json::parse(
        R"({"id":11,"nom":"Pédiatrie","prix":"12500.5","succursale_id":2,"company_id":"3","is_synced":0,"pending_action":"x"})"));
    EXPECT_EQ(s.syncId, QStringLiteral("11"));
    EXPECT_EQ(s.prix, 12500.5);
    EXPECT_EQ(s.devise, QStringLiteral("CDF"));
    // The company arrives as the text "3" and is parsed, while 3.0 in the list below throws.
    EXPECT_EQ(s.companyId, 3);
    EXPECT_EQ(s.isSynced, 1);
    EXPECT_FALSE(s.pendingAction.has_value());
    EXPECT_EQ(s.createdAt, DateTime::local(2024, 5, 1, 8));
    // The inner space makes "12 500" unreadable, so the price becomes 0.0 rather than 12500 or 12.
    EXPECT_EQ(HopitalService::fromJson(Json::parse(R"({"prix":"12 500"})")).prix, 0.0);

    for (const char* payload : {R"({"prix":true})", R"({"prix":[1]})", R"({"description":3})", R"({"company_id":3.0})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(HopitalService::fromJson(Json::parse(payload)), ConversionError);
    }
}
