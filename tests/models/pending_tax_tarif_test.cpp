/*
 * Tests PendingTaxTarif rows: an unchanged round trip, the defaults for missing columns and the
 * rows that must be refused. The tax type and the company are required, and a tariff without a
 * period is read as "unique".
 */
#include "models/pending_tax_tarif.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(PendingTaxTarif, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":2,"local_batch_id":"TARIF-1714568587120045","tax_type_id":4,"tax_type_nom_cache":null,"montant":1500.0,)"
        R"("devise":"CDF","periodicite":"journaliere","company_id":3,"created_at":"2024-05-01T14:03:07.120"})");
    const PendingTaxTarif t = PendingTaxTarif::fromMap(row);
    // The source has .120 seconds, and the dump must show the same three decimals, not a longer or
    // shorter fraction.
    EXPECT_EQ(t.toMap().dump(), row.dump());
    EXPECT_EQ(PendingTaxTarif::fromMap(test::sqliteRoundTrip(t.toMap())).toMap().dump(), row.dump());
}

TEST(PendingTaxTarif, RowDefaultsAndFailures) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const PendingTaxTarif t = PendingTaxTarif::fromMap(Json::parse(R"({"tax_type_id":4,"company_id":3,"montant":500})"));
    EXPECT_EQ(t.periodicite, QStringLiteral("unique"));
    EXPECT_EQ(t.devise, QStringLiteral("CDF"));
    EXPECT_EQ(t.localBatchId, QString());
    EXPECT_EQ(t.createdAt, DateTime::local(2024, 5, 1, 8));
    const Json m = t.toMap();
    EXPECT_TRUE(m["id"].is_null());
    // 500 came in as an integer and leaves as 500.0, because the amount is held as a double.
    EXPECT_EQ(m["montant"].dump(), "500.0");

    // The amount may be missing but not text, and the same goes for periodicite, which refuses a
    // number instead of using its default.
    for (const char* row : {R"({"company_id":3})", R"({"tax_type_id":4})", R"({"tax_type_id":4,"company_id":3,"montant":"500"})",
                            R"({"tax_type_id":4,"company_id":3,"periodicite":1})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(PendingTaxTarif::fromMap(Json::parse(row)), ConversionError);
    }
}
