/*
 * Checks the conversions of a rental payment and the two getters that tell whether it moves money
 * out or in. A row requires a branch and a company, and its ids must be integers; a server read
 * accepts ids and amounts as text and leaves the branch for the caller to fill. The direction of
 * the money follows from the payment type alone, so the getters can be tested on an object with
 * nothing else set.
 */
#include "models/location_payment.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(LocationPayment, RowRoundTripAndDefaults) {
    const Json row = Json::parse(R"({"id":8,"sync_id":"81","reservation_id":300,"numero_reservation":"RES-0042",
        "montant":50000.0,"type":"caution_encaissee","mode_paiement":"mpesa","devise":"USD","created_by":3,
        "succursale_id":2,"company_id":1,"created_at":"2024-06-10T15:30:00.000"})");
    const LocationPayment p = LocationPayment::fromMap(row);
    EXPECT_EQ(p.toMap().dump(), row.dump());
    EXPECT_EQ(LocationPayment::fromMap(test::sqliteRoundTrip(p.toMap())).toMap().dump(), row.dump());

    const LocationPayment bare = LocationPayment::fromMap(Json::parse(R"({"succursale_id":2,"company_id":1})"));
    // A missing creator reads as 0, while a missing reservation stays unset.
    EXPECT_EQ(bare.createdBy, 0);
    EXPECT_EQ(bare.modePaiement, QStringLiteral("cash"));
    EXPECT_EQ(bare.type, QStringLiteral("avance"));
    EXPECT_FALSE(bare.reservationId.has_value());

    // The last three rows have both required ids, so they fail on the wrong kind of one optional
    // field. The text "300" refused here is accepted for the same key in a server payload.
    for (const char* bad : {R"({"company_id":1})", R"({"succursale_id":2})",
                            R"({"succursale_id":2,"company_id":1,"reservation_id":"300"})",
                            R"({"succursale_id":2,"company_id":1,"created_by":"3"})",
                            R"({"succursale_id":2,"company_id":1,"type":5})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(LocationPayment::fromMap(Json::parse(bad)), ConversionError);
    }
}

TEST(LocationPayment, ServerEntry) {
    const test::FixedClock clock(DateTime::local(2024, 6, 10, 16, 0));
    const LocationPayment p = LocationPayment::fromJson(Json::parse(
        R"({"id":81,"reservation_id":"300","montant":"50000","succursale_id":9,"company_id":"4","created_at":"?"})"));
    EXPECT_EQ(p.syncId, QStringLiteral("81"));
    EXPECT_EQ(p.reservationId, 300);
    EXPECT_EQ(p.montant, 50000.0);
    EXPECT_EQ(p.type, QStringLiteral("avance"));
    EXPECT_FALSE(p.isSortie());
    EXPECT_EQ(p.createdBy, 0);
    // The payload says branch 9 and it is ignored, while the company "4" is read.
    EXPECT_EQ(p.succursaleId, 0); // the fetch sets its own branch
    EXPECT_EQ(p.companyId, 4);
    // The date "?" is text but unreadable, so the clock's time is used; a numeric date, as in the
    // list below, throws.
    EXPECT_EQ(p.createdAt, Clock::now());
    EXPECT_FALSE(LocationPayment::fromJson(Json::parse(R"({"reservation_id":null})")).reservationId.has_value());

    for (const char* bad : {R"({"type":1})", R"({"mode_paiement":null,"devise":0})", R"({"numero_reservation":7})",
                            R"({"created_at":1717000000})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(LocationPayment::fromJson(Json::parse(bad)), ConversionError);
    }
}

// A deposit paid back is money out; a fee settled from the deposit moves none.
TEST(LocationPayment, OnlyADepositPaidBackIsMoneyOutAndAFeeFromTheDepositIsNoMoneyIn) {
    // The two getters are not opposites: a fee taken from the deposit is false for both. Totals of
    // money in must therefore use isEntree rather than the negation of isSortie.
    struct Case {
        const char* type;
        bool sortie;
        bool entree;
    } cases[] = {{"caution_remboursee", true, false}, {"avance", false, true},     {"solde", false, true},
                 {"caution_encaissee", false, true},  {"frais_supplementaires", false, false},
                 {"remboursement", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        LocationPayment p;
        p.type = QString::fromUtf8(c.type);
        EXPECT_EQ(p.isSortie(), c.sortie);
        EXPECT_EQ(p.isEntree(), c.entree);
    }
}
