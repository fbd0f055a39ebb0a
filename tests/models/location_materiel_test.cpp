/*
 * Checks the conversions of a piece of rental equipment. Amounts are read leniently even from a
 * database row, where numeric text is accepted, but the ids in a row must be integers. A server
 * read takes the category id from the caller and the category name from the payload, and it
 * converts the payload's ids more loosely than a row does. Text fields are strict on both sides.
 */
#include "models/location_materiel.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
// The row mixes real amounts, nulls and a date with microseconds, so the round trip also shows
// that nulls stay as keys and that the date is not shortened.
const char* kFullRow =
    R"({"id":5,"sync_id":"40","nom":"Chaise pliante","categorie_id":3,"categorie_nom":"Mobilier",)"
    R"("quantite_totale":120.0,"prix_jour":500.0,"caution":2000.5,"devise":"USD","etat":"maintenance",)"
    R"("code_barre":"CH-01","description":null,"succursale_id":2,"company_id":1,"created_by":null,)"
    R"("is_synced":0,"pending_action":"create","created_at":"2024-05-01T14:03:07.120045"})";
} // namespace

TEST(LocationMateriel, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(kFullRow);
    const LocationMateriel m = LocationMateriel::fromMap(row);
    EXPECT_EQ(m.toMap().dump(), row.dump());
    EXPECT_EQ(LocationMateriel::fromMap(test::sqliteRoundTrip(m.toMap())).toMap().dump(), row.dump());
}

TEST(LocationMateriel, RowDefaultsLenientAmountsAndFailures) {
    const LocationMateriel m =
        LocationMateriel::fromMap(Json::parse(R"({"succursale_id":2,"company_id":1,"prix_jour":"2500"})"));
    EXPECT_EQ(m.quantiteTotale, 0.0); // not one unit
    EXPECT_EQ(m.prixJour, 2500.0);
    EXPECT_EQ(m.devise, QStringLiteral("CDF"));
    EXPECT_EQ(m.etat, QStringLiteral("disponible"));
    EXPECT_EQ(m.isSynced, 0);

    // Leniency stops at the amounts: the real 2.0 as branch, the text "3" as category and 1.5 as
    // creator all throw.
    for (const char* row : {R"({"company_id":1})", R"({"succursale_id":2})", R"({"succursale_id":2.0,"company_id":1})",
                            R"({"succursale_id":2,"company_id":1,"categorie_id":"3"})",
                            R"({"succursale_id":2,"company_id":1,"created_by":1.5})",
                            R"({"succursale_id":2,"company_id":1,"devise":1})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(LocationMateriel::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(LocationMateriel, ServerTakesTheCategoryFromTheCaller) {
    const test::FixedClock clock(DateTime::local(2024, 5, 1, 14, 3, 7));
    const Json payload = Json::parse(R"({"id":77,"nom":"Groupe électrogène","categorie_id":3,"categorie_nom":"Énergie",
        "prix_jour":"2500","caution":" 1e3 ","succursale_id":"2","company_id":1.9,"created_by":"x","etat":"loue"})");
    const LocationMateriel none = LocationMateriel::fromJson(payload, std::nullopt);
    // The payload's categorie_id 3 is not used as a fallback when the caller has no category.
    EXPECT_FALSE(none.categorieId.has_value());
    EXPECT_EQ(LocationMateriel::fromJson(payload, 8).categorieId, 8);

    EXPECT_EQ(none.syncId, QStringLiteral("77"));
    EXPECT_EQ(none.categorieNom, QStringLiteral("Énergie"));
    EXPECT_EQ(none.quantiteTotale, 0.0);
    EXPECT_EQ(none.prixJour, 2500.0);
    // Spaces are trimmed and exponents are understood, so " 1e3 " gives 1000.0.
    EXPECT_EQ(none.caution, 1000.0);
    EXPECT_EQ(none.succursaleId, 2);
    // A real id is cut to its whole part here, 1.9 to 1, where a row would throw.
    EXPECT_EQ(none.companyId, 1);
    EXPECT_EQ(none.createdBy, 0); // present but unreadable: _toInt gives 0, not none
    EXPECT_EQ(none.etat, QStringLiteral("loue"));
    EXPECT_EQ(none.isSynced, 1);
    EXPECT_FALSE(none.pendingAction.has_value());
    EXPECT_EQ(none.createdAt, Clock::now());
    // An explicit null means no creator and stays unset, unlike the unreadable text "x" above.
    EXPECT_FALSE(LocationMateriel::fromJson(Json::parse(R"({"created_by":null})"), 1).createdBy.has_value());

    // Numbers are converted loosely, but a text field holding a number, a boolean or a list
    // throws.
    for (const char* bad : {R"({"nom":1})", R"({"categorie_nom":3})", R"({"devise":true})", R"({"etat":0})",
                            R"({"code_barre":123})", R"({"description":[]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(LocationMateriel::fromJson(Json::parse(bad), 1), ConversionError);
    }
}
