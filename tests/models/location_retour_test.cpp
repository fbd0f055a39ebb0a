/*
 * Checks how a LocationRetour is read from a local database row and from a server payload, two
 * paths with different rules. Row reading is strict: a missing id or a wrong kind throws
 * ConversionError. Server reading converts amounts leniently but still rejects non-text where text
 * is expected. The row tests go from parsed JSON to the object and back through toMap, directly
 * and through SQLite.
 */
#include "models/location_retour.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(LocationRetour, RowRoundTripAndFailures) {
    const Json row = Json::parse(R"({"id":4,"sync_id":"12","numero_retour":"RET-0007","numero_reservation":"RES-0042",
        "client_nom":"Jean Mbala","montant_frais_supplementaires":15000.0,"montant_caution_remboursee":35000.0,
        "montant_ajoute_solde":0.0,"devise":"CDF","succursale_id":2,"company_id":1,
        "created_at":"2024-06-12T18:00:00.000"})");
    const LocationRetour r = LocationRetour::fromMap(row);
    // Comparing dumped text also checks number kinds: 15000.0 written back as 15000 would fail
    // here.
    EXPECT_EQ(r.toMap().dump(), row.dump());
    EXPECT_EQ(LocationRetour::fromMap(test::sqliteRoundTrip(r.toMap())).toMap().dump(), row.dump());

    for (const char* bad : {R"({"company_id":1})", R"({"succursale_id":2})",
                            R"({"succursale_id":2,"company_id":1,"numero_retour":7})",
                            R"({"succursale_id":2,"company_id":1,"created_at":"12/06/2024"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(LocationRetour::fromMap(Json::parse(bad)), ConversionError);
    }
}

TEST(LocationRetour, ServerEntryLeavesBranchAndCompanyToTheFetch) {
    const test::FixedClock clock(DateTime::local(2024, 6, 12, 18, 0));
    // The name comes from first_name, as last_name is null, and client_nom "Autre" loses to it.
    // The array given as an amount reads as 0.0, while the text "15000" is converted. Branch 2 and
    // company 1 are in the payload, yet both fields stay 0.
    const LocationRetour r = LocationRetour::fromJson(Json::parse(R"({"id":12,"numero_retour":"RET-0007",
        "first_name":"Jean","last_name":null,"client_nom":"Autre","montant_frais_supplementaires":"15000",
        "montant_ajoute_solde":[1],"succursale_id":2,"company_id":1})"));
    EXPECT_EQ(r.syncId, QStringLiteral("12"));
    EXPECT_EQ(r.clientNom, QStringLiteral("Jean"));
    EXPECT_EQ(r.montantFraisSupplementaires, 15000.0);
    EXPECT_EQ(r.montantAjouteSolde, 0.0);
    EXPECT_EQ(r.succursaleId, 0);
    EXPECT_EQ(r.companyId, 0);
    EXPECT_EQ(r.createdAt, Clock::now());
    EXPECT_EQ(LocationRetour::fromJson(Json::parse(R"({})")).clientNom, QStringLiteral("Client"));

    for (const char* bad : {R"({"numero_retour":7})", R"({"numero_reservation":true})", R"({"devise":1})",
                            R"({"created_at":{}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(LocationRetour::fromJson(Json::parse(bad)), ConversionError);
    }
}
