/*
 * Covers PendingSchoolPayment rows, which are read by fromMap and written by toMap. A payment may
 * have no fee attached, and that null must survive the round trip. The student, branch and company
 * are required, while the other columns have defaults but still reject a wrong kind.
 */
#include "models/pending_school_payment.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(PendingSchoolPayment, GeneralPaymentRoundTrip) {
    // A general payment has no school_fee_id but keeps its label in fee_nom_cache, so the label
    // must not depend on a fee being set.
    const Json row = Json::parse(R"({"id":1,"local_batch_id":"REC-1717000000","student_id":12,"school_fee_id":null,
        "fee_nom_cache":"Paiement général","montant":5000.0,"devise":"CDF","mode_paiement":"orange_money",
        "succursale_id":4,"company_id":3,"created_at":"2024-09-02T08:00:00.000"})");
    const PendingSchoolPayment p = PendingSchoolPayment::fromMap(row);
    EXPECT_FALSE(p.schoolFeeId.has_value());
    EXPECT_EQ(p.feeNomCache, QStringLiteral("Paiement général"));
    EXPECT_EQ(p.toMap().dump(), row.dump());
    EXPECT_EQ(PendingSchoolPayment::fromMap(test::sqliteRoundTrip(p.toMap())).toMap().dump(), row.dump());
}

TEST(PendingSchoolPayment, RowDefaultsAndFailures) {
    // Freezes the time so that the created_at default can be compared exactly with Clock::now()
    // further down.
    const test::FixedClock clock(DateTime::local(2024, 9, 2, 8, 0));
    const char* base = R"({"student_id":12,"succursale_id":4,"company_id":3})";
    const PendingSchoolPayment p = PendingSchoolPayment::fromMap(Json::parse(base));
    EXPECT_EQ(p.localBatchId, QString());
    EXPECT_EQ(p.modePaiement, QStringLiteral("cash"));
    EXPECT_EQ(p.montant, 0.0);
    EXPECT_EQ(p.createdAt, Clock::now());

    for (const char* key : {"student_id", "succursale_id", "company_id"}) {
        SCOPED_TRACE(key);
        // The base is parsed afresh in every pass, so one removed key does not carry over to the
        // next case.
        Json r = Json::parse(base);
        r.erase(key);
        EXPECT_THROW(PendingSchoolPayment::fromMap(r), ConversionError);
    }
    for (const char* patch : {R"({"montant":"5000"})", R"({"local_batch_id":17})", R"({"school_fee_id":"3"})",
                              R"({"mode_paiement":true})"}) {
        SCOPED_TRACE(patch);
        Json r = Json::parse(base);
        // The patch leaves the three required ids in place, so the throw comes from the wrong
        // kind. An optional column is no exception: school_fee_id may be null but not the text
        // "3".
        r.update(Json::parse(patch));
        EXPECT_THROW(PendingSchoolPayment::fromMap(r), ConversionError);
    }
}
