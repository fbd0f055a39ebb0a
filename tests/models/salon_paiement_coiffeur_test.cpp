/*
 * Covers a hairdresser's payout record: its row form, the remaining amount computed from two
 * fields, and the server form. Branch and company are not part of the record, so the tests also
 * check that they are ignored on reading and absent on writing.
 */
#include "models/salon_paiement_coiffeur.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(SalonPaiementCoiffeur, RowHasNoBranchOrCompany) {
    // Keys in toMap's order, with reals written as reals, since both comparisons below are on
    // dumped text.
    const Json row = Json::parse(R"({"id":1,"sync_id":"61","coiffeur_id":42,"coiffeur_nom":"Mamie",
        "total_prestations":54000.0,"montant_paye":50000.0,"devise":"CDF","mode_paiement":"cash","caissier_nom":null,
        "created_by":2,"created_at":"2024-05-01T18:00:00.000"})");
    const SalonPaiementCoiffeur p = SalonPaiementCoiffeur::fromMap(row);
    EXPECT_EQ(p.toMap().dump(), row.dump());
    EXPECT_EQ(SalonPaiementCoiffeur::fromMap(test::sqliteRoundTrip(p.toMap())).toMap().dump(), row.dump());

    // A stray company_id in the row is not a column of this record.
    const Json withCompany = Json::parse(R"({"company_id":"x","succursale_id":[]})");
    // Both stray values have kinds that a strict id would refuse, text and a list, so the read
    // succeeds only because they are not looked at. The row also shows that no column is required.
    EXPECT_FALSE(SalonPaiementCoiffeur::fromMap(withCompany).toMap().contains("company_id"));
    EXPECT_THROW(SalonPaiementCoiffeur::fromMap(Json::parse(R"({"coiffeur_id":"42"})")), ConversionError);
}

TEST(SalonPaiementCoiffeur, ResteIsWhatRemainsOwedNeverNegative) {
    struct Case {
        // The result stops at zero: 50 earned with 80 paid gives 0, not -30, while 80 earned with
        // 50 paid leaves 30.
        double total, paye, reste;
    } cases[] = {{50, 80, 0}, {80, 50, 30}, {80, 80, 0}, {100.25, 0, 100.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " / " << c.paye);
        SalonPaiementCoiffeur p;
        p.totalPrestations = c.total;
        p.montantPaye = c.paye;
        EXPECT_DOUBLE_EQ(p.reste(), c.reste);
    }
}

TEST(SalonPaiementCoiffeur, ServerEntry) {
    // Must stay alive to the end of the test, because the creation time is compared with a later
    // call to Clock::now().
    const test::FixedClock clock(DateTime::local(2024, 5, 1, 18, 0));
    const SalonPaiementCoiffeur p = SalonPaiementCoiffeur::fromJson(Json::parse(R"({"id":61,"coiffeur_id":"42",
        "total_prestations":"54000","montant_paye":50000,"caissier_prenom":"Paul","caissier_nom":"Kabila",
        "company_id":1,"created_at":"bientôt"})"));
    EXPECT_EQ(p.syncId, QStringLiteral("61"));
    EXPECT_EQ(p.coiffeurId, 42);
    EXPECT_EQ(p.totalPrestations, 54000.0);
    // 54000 - 50000, the first amount having arrived as text.
    EXPECT_EQ(p.reste(), 4000.0);
    EXPECT_EQ(p.caissierNom, QStringLiteral("Paul Kabila"));
    EXPECT_FALSE(p.createdBy.has_value());
    // Unreadable date text falls back to the clock instead of failing.
    EXPECT_EQ(p.createdAt, Clock::now());
    EXPECT_FALSE(p.toMap().contains("company_id"));
    // Text fields refuse numbers, and created_at tolerates bad text but not another kind: true
    // throws where "bientôt" did not.
    for (const char* bad : {R"({"coiffeur_nom":1})", R"({"devise":1})", R"({"created_at":true})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SalonPaiementCoiffeur::fromJson(Json::parse(bad)), ConversionError);
    }
}
