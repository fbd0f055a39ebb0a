/*
 * Checks how a fee is built from a stored row with fromMap, from a server payload with fromJson,
 * and written back with toMap. The row reader insists on company_id and on exact JSON kinds, while
 * the server reader also takes the amount and the company id as text. Both report a value of the
 * wrong kind by throwing ConversionError. The school year id of a server fee is handed in by the
 * caller rather than read from the payload.
 */
#include "models/school_fee.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(SchoolFee, RowRoundTripDefaultsAndFailures) {
    const Json row = Json::parse(R"({"id":3,"sync_id":"60","nom":"Minerval 1er trimestre","type":"minerval",
        "devise":"USD","montant":150.0,"school_year_id":1,"company_id":3,"is_synced":1,"pending_action":null,
        "created_at":"2024-08-20T10:00:00.000"})");
    const SchoolFee f = SchoolFee::fromMap(row);
    EXPECT_EQ(f.toMap().dump(), row.dump());
    // The same row must also come back unchanged after a pass through SQLite, where a column's
    // storage could alter the kind of a value.
    EXPECT_EQ(SchoolFee::fromMap(test::sqliteRoundTrip(f.toMap())).toMap().dump(), row.dump());

    const SchoolFee bare = SchoolFee::fromMap(Json::parse(R"({"company_id":3,"montant":15000})"));
    EXPECT_EQ(bare.isSynced, 0); // whatever the column default says
    EXPECT_EQ(bare.type, QStringLiteral("autre"));
    EXPECT_EQ(bare.devise, QStringLiteral("CDF"));
    // The row holds the integer 15000, but the amount is kept as a double, so the map writes it as
    // a real.
    EXPECT_EQ(bare.toMap()["montant"].dump(), "15000.0");

    for (const char* bad : {R"({})", R"({"company_id":3,"montant":"15000"})", R"({"company_id":3,"montant":true})",
                            R"({"company_id":3,"type":1})", R"({"company_id":3,"school_year_id":"1"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SchoolFee::fromMap(Json::parse(bad)), ConversionError);
    }
}

TEST(SchoolFee, ServerAmountAndCompanyAcceptNumericText) {
    // Text that is not a number, blank text, null and a missing key all read as zero instead of
    // failing: "quinze" gives 0.0 and "x" gives 0.
    struct Case {
        const char* payload;
        double montant;
        int64_t company;
    } cases[] = {{R"({"montant":"15000","company_id":"7"})", 15000.0, 7},
                 {R"({"montant":"quinze","company_id":"x"})", 0.0, 0},
                 {R"({"montant":150.5,"company_id":7})", 150.5, 7},
                 {R"({"montant":"  ","company_id":null})", 0.0, 0},
                 {R"({})", 0.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const SchoolFee f = SchoolFee::fromJson(Json::parse(c.payload), std::nullopt);
        EXPECT_EQ(f.montant, c.montant);
        EXPECT_EQ(f.companyId, c.company);
    }
    for (const char* bad : {R"({"montant":true})", R"({"montant":false})", R"({"montant":[1]})",
                            R"({"company_id":7.5})", R"({"nom":1})", R"({"type":null,"devise":1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SchoolFee::fromJson(Json::parse(bad), 1), ConversionError);
    }
}

TEST(SchoolFee, ServerYearComesFromTheCaller) {
    // Must outlive the createdAt check below: the payload has no created_at, so the record takes
    // the current time, and both readings have to agree.
    const test::FixedClock clock(DateTime::local(2024, 8, 20, 10, 0));
    const Json payload = Json::parse(R"({"id":60,"nom":"Inscription","type":"inscription","school_year_id":8,
        "montant":"25000","is_synced":0})");
    const SchoolFee f = SchoolFee::fromJson(payload, std::nullopt);
    // The payload's school_year_id of 8 is ignored. Without a caller's id the field stays empty,
    // and with 1 it becomes 1.
    EXPECT_FALSE(f.schoolYearId.has_value());
    EXPECT_EQ(SchoolFee::fromJson(payload, 1).schoolYearId, 1);
    EXPECT_EQ(f.syncId, QStringLiteral("60"));
    EXPECT_EQ(f.type, QStringLiteral("inscription"));
    // The payload says is_synced 0, yet a record read from the server counts as synced.
    EXPECT_EQ(f.isSynced, 1);
    EXPECT_FALSE(f.pendingAction.has_value());
    EXPECT_EQ(f.createdAt, Clock::now());
}
