/*
 * Tests PendingTaxPayment from creation in memory to storage and back. A new record has no id yet,
 * so toMap must still write the key with null. Reading fills missing text, currency, mode and date
 * with defaults but throws on a missing required id or a wrong kind. Dates are written with
 * milliseconds, or with microseconds when there are any.
 */
#include "models/pending_tax_payment.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
// The three required ids and nothing else, so the tests can see each default and break one key at
// a time.
const char* kMinimalRow = R"({"tax_type_id":4,"succursale_id":2,"company_id":3})";
}

TEST(PendingTaxPayment, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":1,"local_batch_id":"TAX-1714568587120045","nom":"Boutique Lumière","tax_type_id":4,)"
        R"("tax_type_nom_cache":"Marché","champ_extra_valeur":null,"montant":500.0,"devise":"USD","mode_paiement":"mpesa",)"
        R"("succursale_id":2,"company_id":3,"created_at":"2024-05-01T14:03:07.120045"})");
    const PendingTaxPayment p = PendingTaxPayment::fromMap(row);
    EXPECT_EQ(p.toMap().dump(), row.dump());
    EXPECT_EQ(PendingTaxPayment::fromMap(test::sqliteRoundTrip(p.toMap())).toMap().dump(), row.dump());
}

TEST(PendingTaxPayment, QueuedRecordHasANullIdAndSurvivesAnInsert) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 14, 3, 7, 120045));
    // Built under the frozen clock, as the record takes its created_at when it is constructed and
    // the test never sets it.
    PendingTaxPayment p;
    p.localBatchId = QStringLiteral("TAX-1714568587120045");
    p.nom = QStringLiteral("Boutique");
    p.taxTypeId = 4;
    p.montant = 500;
    p.succursaleId = 2;
    p.companyId = 3;
    const Json row = p.toMap();
    ASSERT_TRUE(row.contains("id"));
    EXPECT_TRUE(row["id"].is_null());
    // 500 is assigned as an integer but the field is a double, so it must be written as 500.0 to
    // match what is read back from the table.
    EXPECT_EQ(row["montant"].dump(), "500.0");
    EXPECT_EQ(row["created_at"], "2024-05-01T14:03:07.120045");

    const Json stored = test::sqliteRoundTrip(row);
    EXPECT_EQ(PendingTaxPayment::fromMap(stored).toMap().dump(), row.dump());
}

TEST(PendingTaxPayment, RowDefaults) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const PendingTaxPayment p = PendingTaxPayment::fromMap(Json::parse(kMinimalRow));
    EXPECT_EQ(p.devise, QStringLiteral("CDF"));
    EXPECT_EQ(p.modePaiement, QStringLiteral("cash"));
    EXPECT_EQ(p.localBatchId, QString());
    EXPECT_EQ(p.nom, QString());
    EXPECT_EQ(p.createdAt, DateTime::local(2024, 5, 1, 8));
    // Three decimals here, against six in the queued record above: the extra digits appear when
    // the time has microseconds, such as .120045.
    EXPECT_EQ(p.toMap()["created_at"], "2024-05-01T08:00:00.000");
}

TEST(PendingTaxPayment, RowFailures) {
    for (const char* key : {"tax_type_id", "succursale_id", "company_id"}) {
        SCOPED_TRACE(key);
        Json row = Json::parse(kMinimalRow);
        row.erase(key);
        EXPECT_THROW(PendingTaxPayment::fromMap(row), ConversionError);
        // Puts the erased key back as text, so the same loop checks both a missing id and an id of
        // the wrong kind.
        row[key] = "4";
        EXPECT_THROW(PendingTaxPayment::fromMap(row), ConversionError);
    }
    // An id of 1.0 is refused even though it is whole, since an integer column accepts no double.
    // A numeric timestamp is refused too: created_at must be date text.
    for (const char* extra : {R"({"montant":"500"})", R"({"id":"1"})", R"({"id":1.0})", R"({"nom":5})",
                              R"({"created_at":"01/05/2024"})", R"({"created_at":1714568587})"}) {
        SCOPED_TRACE(extra);
        Json row = Json::parse(kMinimalRow);
        row.update(Json::parse(extra));
        EXPECT_THROW(PendingTaxPayment::fromMap(row), ConversionError);
    }
}
