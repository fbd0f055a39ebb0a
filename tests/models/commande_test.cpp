/*
 * Checks an order and its lines as read from local rows and from server payloads. Rows demand the
 * right kind for ids, dates and text but are lenient with amounts, and they do not carry the
 * order's lines. Payloads also convert ids, fall back to alternative keys for the client's name
 * and phone, and may bring the lines along. The reader sets the sync state and creation time
 * itself, with a fixed clock wherever a test checks the current time.
 */
#include "models/commande.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
const DateTime kNow = DateTime::local(2024, 6, 1, 10, 0, 0);

// Lists the columns in the order in which they are written, because the test compares text. A new
// or moved column has to be changed here too.
const char* const kFullRow =
    R"({"id":7,"sync_id":"301","numero_commande":"CMDX202406010003","client_id":14,"client_name":"Marie Kabila",)"
    R"("client_phone":"+243990000001","date_commande":"2024-06-01T09:15:00.000","statut_livraison":"en_cours",)"
    R"("type_reglement":"credit","payment_method":"cash","devise":"CDF","total_ttc":15000.0,"remise_montant":0.0,)"
    R"("montant_paye":5000.0,"statut":"active","notes":null,"created_by":2,"company_id":3,"succursale_id":4,)"
    R"("delivery_id":null,"vente_id":null,"is_synced":0,"pending_action":"settle_debt",)"
    R"("pending_settle_amount":null,"pending_settle_method":null,"created_at":"2024-06-01T09:15:00.250"})";

// Four keys are enough for a row to be accepted; the failure test spoils each of them in turn.
const char* const kMinimalRow =
    R"({"numero_commande":"CMDX202406010001","date_commande":"2024-06-01T09:00:00.000","created_by":1,"company_id":3})";

// Parses the base again on each call, so no change leaks into the next case. A null value leaves
// the key in place with null in it.
Json withKey(const char* base, const std::string& key, const Json& value) {
    Json j = Json::parse(base);
    j[key] = value;
    return j;
}
} // namespace

TEST(Commande, RowSurvivesARealSqliteTableUnchanged) {
    const Json row = Json::parse(kFullRow);
    const Commande c = Commande::fromMap(row);
    EXPECT_EQ(c.toMap().dump(), row.dump()); // the 26 columns, in order; no items
    EXPECT_FALSE(c.items);

    const Commande back = Commande::fromMap(test::sqliteRoundTrip(c.toMap()));
    EXPECT_FALSE(back.pendingSettleAmount); // NULL is no debt payment, not a payment of 0
    EXPECT_EQ(back.toMap().dump(), row.dump());

    // Works on a copy with an amount set, to show that a real payment survives the database just
    // as its absence does.
    Commande settling = c;
    settling.pendingSettleAmount = 2500.0;
    EXPECT_EQ(Commande::fromMap(test::sqliteRoundTrip(settling.toMap())).pendingSettleAmount, 2500.0);
}

TEST(Commande, RowDefaultsAndLenientAmounts) {
    test::FixedClock clock(kNow);
    // An amount held as text is converted and written back as a real: "1500" becomes 1500.0.
    const Commande c = Commande::fromMap(withKey(kMinimalRow, "total_ttc", "1500"));
    EXPECT_EQ(c.totalTtc, 1500.0);
    EXPECT_EQ(c.toMap()["total_ttc"].dump(), "1500.0");
    EXPECT_EQ(c.statutLivraison, "en_attente");
    EXPECT_EQ(c.typeReglement, "comptant");
    EXPECT_EQ(c.devise, "CDF");
    EXPECT_EQ(c.statut, "active");
    EXPECT_EQ(c.isSynced, 0);
    EXPECT_EQ(c.createdAt, kNow);
    EXPECT_FALSE(c.pendingSettleAmount);
    // Unreadable text gives 0, which differs from an empty amount: 0 is a value, while null leaves
    // the field unset.
    EXPECT_EQ(Commande::fromMap(withKey(kMinimalRow, "pending_settle_amount", "abc")).pendingSettleAmount, 0.0);
}

TEST(Commande, RowFailsOnMissingRequiredKeysAndWrongKinds) {
    // Proves that the base row is accepted, so each failure below is due to the one key that was
    // changed.
    ASSERT_NO_THROW(Commande::fromMap(Json::parse(kMinimalRow)));
    const std::pair<const char*, Json> cases[] = {
        {"numero_commande", nullptr}, {"numero_commande", 12},     {"date_commande", nullptr},
        {"date_commande", 20240601},  {"date_commande", "01/06/2024"}, {"created_by", nullptr},
        {"company_id", "3"},          {"client_id", 4.0},          {"succursale_id", "4"},
        {"is_synced", "0"},           {"notes", 5},                {"created_at", "plus tard"},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(std::string(key) + "=" + value.dump());
        EXPECT_THROW(Commande::fromMap(withKey(kMinimalRow, key, value)), ConversionError);
    }
}

// First and last name come before client_name and are joined with a blank only when both are
// filled in. Names made of blanks count as empty, so "  " and " " give way to "Paul". With nothing
// usable the name is none, not an empty text.
TEST(Commande, ServerClientNameRules) {
    const struct {
        const char* payload;
        std::optional<QString> expected;
    } cases[] = {
        {R"({"first_name":"Marie","client_name":"X"})", QStringLiteral("Marie")},
        {R"({"first_name":"Marie","last_name":"Kabila"})", QStringLiteral("Marie Kabila")},
        {R"({"last_name":"Kabila","first_name":null})", QStringLiteral("Kabila")},
        {R"({"client_name":"Boutique Lumière"})", QStringLiteral("Boutique Lumière")},
        {R"({"first_name":"  ","last_name":" ","client_name":"Paul"})", QStringLiteral("Paul")},
        {R"({"first_name":"","last_name":""})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(Commande::fromJson(Json::parse(c.payload)).clientName, c.expected);
    }
}

TEST(Commande, ServerOrderWithLines) {
    test::FixedClock clock(kNow);
    const Json payload = Json::parse(R"({
        "id":301, "numero_commande":"CMD-2024-0042", "client_id":"55", "client_phone":null,
        "client_phone_saved":"+243990000002", "total_ttc":"15000", "montant_paye":5000, "created_by":"2",
        "company_id":3, "succursale_id":null, "vente_id":"x", "is_synced":0, "pending_action":"create",
        "pending_settle_amount":100, "created_at":"2020-01-01T00:00:00.000",
        "items":[{"id":"900","produit_id":61,"nom_produit":"Pain","quantite":"2","prix_unitaire":500,"total_ligne":1000},
                 {"produit_id":62,"product_name":"Croissant","quantite":1.5}]})");
    // Kept to show that reading leaves the payload untouched.
    const Json before = payload;
    const Commande c = Commande::fromJson(payload);
    EXPECT_EQ(payload, before);
    EXPECT_EQ(c.syncId, QStringLiteral("301"));
    EXPECT_FALSE(c.id);
    EXPECT_EQ(c.clientId, 55);
    // The saved phone is used because the first one is null; further down, a filled client_phone
    // wins over it.
    EXPECT_EQ(c.clientPhone, QStringLiteral("+243990000002"));
    // The payload has no order date, so the current time is used.
    EXPECT_EQ(c.dateCommande, kNow);
    EXPECT_EQ(c.totalTtc, 15000.0);
    EXPECT_EQ(c.createdBy, 2);
    EXPECT_FALSE(c.succursaleId);
    // An unreadable id becomes 0, while the null branch id above stays empty.
    EXPECT_EQ(c.venteId, 0);
    EXPECT_EQ(c.isSynced, 1);
    EXPECT_FALSE(c.pendingAction);
    // The payload's 100 is not taken over, just like its pending action.
    EXPECT_FALSE(c.pendingSettleAmount);
    EXPECT_EQ(c.createdAt, kNow);
    // Stops the test here if there are no lines, since the next steps dereference the list.
    ASSERT_TRUE(c.items);
    ASSERT_EQ(c.items->size(), 2u);
    const CommandeDetail& first = (*c.items)[0];
    EXPECT_EQ(first.id, 900);
    EXPECT_EQ(first.produitId, 61);
    // The payload's lines name no order, and the server's 301 is not put in its place.
    EXPECT_FALSE(first.commandeId);
    EXPECT_EQ(first.quantite, 2.0);
    EXPECT_EQ(first.totalLigne, 1000.0);
    const CommandeDetail& second = (*c.items)[1];
    EXPECT_FALSE(second.id);
    // This line has no nom_produit, so the name is taken from product_name.
    EXPECT_EQ(second.nomProduit, QStringLiteral("Croissant"));
    EXPECT_EQ(second.quantite, 1.5);

    EXPECT_EQ(Commande::fromJson(Json::parse(R"({"client_phone":"1","client_phone_saved":"2"})")).clientPhone,
              QStringLiteral("1"));
    // Null items mean that no list was given, which is kept apart from a list.
    EXPECT_FALSE(Commande::fromJson(Json::parse(R"({"items":null})")).items);
}

// One bad line makes the whole order fail, and so does a list that is really an object. The saved
// phone is checked for its kind when it has to stand in for a null one.
TEST(Commande, ServerFailsOnBadDatesTextKindsAndLines) {
    for (const char* payload : {
             R"({"date_commande":"01/06/2024"})",
             R"({"numero_commande":42})",
             R"({"client_name":5})",
             R"({"client_phone":null,"client_phone_saved":5})",
             R"({"devise":2})",
             R"({"notes":["a"]})",
             R"({"items":{"id":1}})",
             R"({"items":[1]})",
             R"({"items":[{"nom_produit":5}]})",
         }) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(Commande::fromJson(Json::parse(payload)), ConversionError);
    }
}

// Quantities and amounts are lenient, so even true or "abc" does not fail. Ids must be integers
// and the name must be text, although all of them may be absent.
TEST(CommandeDetail, RowReadsItsColumnsAndFailsOnlyOnIdsAndName) {
    const CommandeDetail d = CommandeDetail::fromMap(Json::parse(
        R"({"id":1,"commande_id":7,"produit_id":61,"nom_produit":"Pain","quantite":"2","prix_unitaire":500,"total_ligne":1000.0})"));
    EXPECT_EQ(d.commandeId, 7);
    EXPECT_EQ(d.nomProduit, QStringLiteral("Pain"));
    EXPECT_EQ(d.quantite, 2.0);
    EXPECT_EQ(d.prixUnitaire, 500.0);
    EXPECT_NO_THROW(CommandeDetail::fromMap(Json::parse(R"({"quantite":true,"total_ligne":"abc"})")));
    for (const char* row : {R"({"id":"1"})", R"({"commande_id":7.0})", R"({"produit_id":"61"})", R"({"nom_produit":5})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(CommandeDetail::fromMap(Json::parse(row)), ConversionError);
    }
}
