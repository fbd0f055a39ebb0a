/*
 * Checks how an exchange record is read and written by three routes: local database rows through
 * fromMap, server payloads through fromJson, and direct construction in code. Rows are read
 * strictly, while server numbers may come as text and the caller supplies the product and client
 * ids. Most row cases start from one minimal valid row and change a single key, so a failure
 * points at that key. Tests that predict a creation time declare a FixedClock before building the
 * record, because the record takes missing times from the clock.
 */
#include "models/echange_contrevaleur.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
const DateTime kNow = DateTime::local(2024, 6, 1, 10, 0, 0);

// Holds only the keys whose absence makes fromMap throw, so a failing case is caused by the key it
// changes and not by the base row.
const char* const kMinimalRow = R"({"date_echange":"2024-06-01T09:00:00.000","nouveau_produit_id":8,"company_id":3})";

// Parses a fresh copy on each call, so cases cannot affect each other. An existing key is
// overwritten and a new one is appended. Passing nullptr stores an explicit JSON null and does not
// remove the key.
Json withKey(const char* base, const std::string& key, const Json& value) {
    Json j = Json::parse(base);
    j[key] = value;
    return j;
}
} // namespace

TEST(EchangeContrevaleur, RowSurvivesARealSqliteTableUnchanged) {
    const Json row = Json::parse(
        R"({"id":11,"sync_id":"5","numero_echange":"ECH24060001","client_id":null,"type_client":"externe",)"
        R"("externe_nom":"Paul","externe_telephone":"+243","externe_boutique":"Chez Paul",)"
        R"("date_echange":"2024-06-01T09:00:00.000","ancien_produit_id":7,"ancien_produit_nom":"Téléphone A",)"
        R"("ancien_produit_currency":"USD","nouveau_produit_id":8,"nouveau_produit_currency":"CDF",)"
        R"("quantite_ancien":1.0,"quantite_nouveau":2.0,"prix_ancien":50.0,"prix_nouveau":90000.0,)"
        R"("total_ancien":50.0,"total_nouveau":180000.0,"difference_a_payer":40000.0,"montant_paye":50000.0,)"
        R"("monnaie":10000.0,"payment_method":"cash","statut":"complete","notes":null,"created_by":2,)"
        R"("company_id":3,"is_synced":0,"pending_action":"create","created_at":"2024-06-01T09:00:01.000"})");
    const EchangeContrevaleur e = EchangeContrevaleur::fromMap(row);
    EXPECT_EQ(e.toMap().dump(), row.dump()); // the 31 columns, in order
    // SQLite may hand values back in its own storage kinds, so the row is read again after a real
    // table and must still give the same text, including 1.0 and not 1.
    EXPECT_EQ(EchangeContrevaleur::fromMap(test::sqliteRoundTrip(e.toMap())).toMap().dump(), row.dump());
}

TEST(EchangeContrevaleur, RowQuantitiesDefaultToOneOnlyWhenMissing) {
    const struct {
        Json value;
        // Only null turns into 1.0. A stored 0 is kept as 0.0, and the integer 2 is accepted and
        // widened to 2.0.
        double expected;
    } cases[] = {{nullptr, 1.0}, {0, 0.0}, {2, 2.0}, {2.5, 2.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const auto e = EchangeContrevaleur::fromMap(withKey(kMinimalRow, "quantite_ancien", c.value));
        EXPECT_EQ(e.quantiteAncien, c.expected);
        // This key is absent from the minimal row, so absence is covered here while the first case
        // covers an explicit null.
        EXPECT_EQ(e.quantiteNouveau, 1.0);
    }
    // Quoted digits are refused in a row, although fromJson accepts them for a quantity.
    EXPECT_THROW(EchangeContrevaleur::fromMap(withKey(kMinimalRow, "quantite_nouveau", "2")), ConversionError);
}

TEST(EchangeContrevaleur, RowDefaultsAndCreationTime) {
    test::FixedClock clock(kNow);
    const auto e = EchangeContrevaleur::fromMap(Json::parse(kMinimalRow));
    EXPECT_EQ(e.typeClient, "interne");
    EXPECT_EQ(e.ancienProduitCurrency, "CDF");
    EXPECT_EQ(e.nouveauProduitCurrency, "CDF");
    EXPECT_EQ(e.paymentMethod, "cash");
    EXPECT_EQ(e.statut, "complete");
    EXPECT_EQ(e.isSynced, 0);
    EXPECT_EQ(e.createdAt, kNow);
    // Unreadable text in created_at falls back to the clock, whereas a value that is not text,
    // such as 20240601, throws. The required date_echange has no such fallback.
    EXPECT_EQ(EchangeContrevaleur::fromMap(withKey(kMinimalRow, "created_at", "pas une date")).createdAt, kNow);
}

TEST(EchangeContrevaleur, RowFailsOnMissingRequiredKeysAndWrongKinds) {
    // Three causes are mixed here: null in a required column, a date in the wrong format, and a
    // value of the wrong JSON kind. The id 7.0 fails because it parses as a floating-point number
    // although it is whole, and true is not taken as 1 for is_synced.
    const std::pair<const char*, Json> cases[] = {
        {"date_echange", nullptr}, {"date_echange", 20240601}, {"date_echange", "01/06/2024"},
        {"nouveau_produit_id", nullptr}, {"nouveau_produit_id", "8"}, {"company_id", nullptr},
        {"client_id", "3"}, {"ancien_produit_id", 7.0}, {"created_by", "2"}, {"is_synced", true},
        {"type_client", 1}, {"created_at", 20240601},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(std::string(key) + "=" + value.dump());
        EXPECT_THROW(EchangeContrevaleur::fromMap(withKey(kMinimalRow, key, value)), ConversionError);
    }
}

TEST(EchangeContrevaleur, ServerExchangeTakesTheCallersIds) {
    test::FixedClock clock(kNow);
    // After the payload come the old product, the client and the new product, in that order. The
    // payload holds 98, 99 and 97 for them, so any of those numbers in the result would mean the
    // caller's ids were not used.
    const auto e = EchangeContrevaleur::fromJson(
        Json::parse(R"({"id":5,"client_id":99,"ancien_produit_id":98,"nouveau_produit_id":97,"company_id":"3",)"
                    R"("created_by":"2","prix_nouveau":"90000","is_synced":0,"pending_action":"create",)"
                    R"("created_at":"2020-01-01T00:00:00.000"})"),
        3, std::nullopt, 5);
    EXPECT_EQ(e.ancienProduitId, 3);
    EXPECT_FALSE(e.clientId);
    EXPECT_EQ(e.nouveauProduitId, 5);
    // The server's id is kept as text in syncId, and the local id stays empty.
    EXPECT_EQ(e.syncId, QStringLiteral("5"));
    EXPECT_FALSE(e.id);
    // The payload says 0 and "create", but a record received from the server counts as
    // synchronised with nothing pending.
    EXPECT_EQ(e.isSynced, 1);
    EXPECT_FALSE(e.pendingAction);
    // The payload's 2020 timestamp is ignored, so createdAt is the moment of reading. The next
    // check gets the same time for another reason: date_echange is absent.
    EXPECT_EQ(e.createdAt, kNow);
    EXPECT_EQ(e.dateEchange, kNow);
    EXPECT_EQ(e.companyId, 3);
    EXPECT_EQ(e.createdBy, 2);
    EXPECT_EQ(e.prixNouveau, 90000.0);
    EXPECT_EQ(e.statut, "complete");
}

TEST(EchangeContrevaleur, ServerQuantitiesAreNeverZero) {
    const struct {
        // Each value is a fragment of JSON source. Zero, null and text that is not a number all
        // give 1.0, while "2.5" in quotes is parsed to 2.5. A row, in contrast, keeps a stored
        // zero.
        const char* value;
        double expected;
    } cases[] = {{"0", 1.0}, {"null", 1.0}, {R"("abc")", 1.0}, {R"("2.5")", 2.5}, {"3", 3.0}, {"0.0", 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Json payload = Json::parse(std::string(R"({"quantite_ancien":)") + c.value + "}");
        EXPECT_EQ(EchangeContrevaleur::fromJson(payload, std::nullopt, std::nullopt, 1).quantiteAncien, c.expected);
    }
}

TEST(EchangeContrevaleur, ServerFailsOnBadDateAndTextKinds) {
    // Leniency stops at dates and text: a present but unreadable date throws instead of using the
    // clock, and a number is not converted into a string.
    for (const char* payload : {R"({"date_echange":"hier"})", R"({"externe_nom":5})", R"({"payment_method":1})",
                                R"({"numero_echange":24060001})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(EchangeContrevaleur::fromJson(Json::parse(payload), 1, 2, 3), ConversionError);
    }
}

TEST(EchangeContrevaleur, BuiltInCodeDefaults) {
    test::FixedClock clock(kNow);
    // Designated initialisers must follow the order in which the members are declared. Members
    // left out take their defaults, and createdAt reads the clock at this point, so the clock has
    // to be fixed first.
    const EchangeContrevaleur e{
        .numeroEchange = QStringLiteral("ECH24060002"),
        .typeClient = QStringLiteral("interne"),
        .dateEchange = kNow,
        .nouveauProduitId = 8,
        .paymentMethod = QStringLiteral("cash"),
        .companyId = 3,
    };
    EXPECT_EQ(e.statut, "complete");
    EXPECT_EQ(e.isSynced, 0);
    EXPECT_FALSE(e.id);
    EXPECT_FALSE(e.syncId);
    EXPECT_FALSE(e.pendingAction);
    EXPECT_EQ(e.createdAt, kNow);
}
