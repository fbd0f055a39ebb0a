/*
 * Covers LocationSalle in both directions: rows that must survive fromMap, toMap and SQLite
 * unchanged, and server payloads with looser numbers. The recurring concern is the optional rate,
 * where none and 0 are different answers. A null rate has to stay empty through storage, while an
 * unreadable server value becomes 0.
 */
#include "models/location_salle.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
// Adjacent raw strings join into one JSON object. It mixes null and filled optional columns so
// that one round trip exercises both.
const char* kFullRow =
    R"({"id":2,"sync_id":"9","nom":"Salle des fêtes","categorie_id":null,"categorie_nom":null,"capacite":300,)"
    R"("prix_jour":150000.0,"prix_6h":null,"prix_soiree":90000.0,"caution":50000.0,"devise":"CDF",)"
    R"("etat":"disponible","code_barre":null,"description":"Climatisée","equipements_inclus":"Sono, 200 chaises",)"
    R"("succursale_id":4,"company_id":1,"created_by":7,"is_synced":1,"pending_action":null,)"
    R"("created_at":"2024-03-01T09:05:03.000"})";
} // namespace

TEST(LocationSalle, RowRoundTripKeepsANullRateNone) {
    const Json row = Json::parse(kFullRow);
    const LocationSalle s = LocationSalle::fromMap(row);
    EXPECT_FALSE(s.prix6h.has_value());
    EXPECT_EQ(s.prixSoiree, 90000.0);
    EXPECT_EQ(s.toMap().dump(), row.dump());

    // The second trip goes through SQLite, where a null rate could come back as 0. The stored
    // value is checked before it is read again, which tells a storage fault from a reading fault.
    const Json stored = test::sqliteRoundTrip(s.toMap());
    EXPECT_TRUE(stored["prix_6h"].is_null());
    const LocationSalle back = LocationSalle::fromMap(stored);
    EXPECT_FALSE(back.prix6h.has_value());
    EXPECT_EQ(back.toMap().dump(), row.dump());
}

TEST(LocationSalle, RowFailures) {
    // The first two rows each lack one required id. The others have both ids and break one column,
    // so the throw can be traced to that column.
    for (const char* row : {R"({"company_id":1})", R"({"succursale_id":4})",
                            R"({"succursale_id":4,"company_id":1,"capacite":"300"})",
                            R"({"succursale_id":4,"company_id":1,"equipements_inclus":5})",
                            R"({"succursale_id":4,"company_id":1,"created_at":"hier"})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(LocationSalle::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(LocationSalle, ServerRatesAndCapacity) {
    struct Case {
        const char* payload;
        std::optional<int64_t> capacite;
        std::optional<double> prix6h;
    } cases[] = {
        {R"({"capacite":"120","prix_6h":"30000"})", 120, 30000.0},
        {R"({"capacite":"12.5","prix_6h":45000})", 0, 45000.0},
        {R"({"capacite":120.9,"prix_6h":"abc"})", 120, 0.0}, // present but unreadable: 0, not none
        {R"({"capacite":null,"prix_6h":null})", std::nullopt, std::nullopt},
        {R"({})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const LocationSalle s = LocationSalle::fromJson(Json::parse(c.payload), std::nullopt);
        EXPECT_EQ(s.capacite, c.capacite);
        EXPECT_EQ(s.prix6h, c.prix6h);
    }
    EXPECT_FALSE(LocationSalle::fromJson(Json::parse(R"({"prix_soiree":null})"), 1).prixSoiree.has_value());
}

TEST(LocationSalle, ServerEntry) {
    const test::FixedClock clock(DateTime::local(2024, 5, 1, 14, 3, 7));
    // The category comes from the second argument, so 6 wins over the payload's categorie_id 99.
    // Ids and price sent as text are converted, and with no created_at the date is the fixed
    // clock's time.
    const LocationSalle s = LocationSalle::fromJson(
        Json::parse(R"({"id":"31","categorie_id":99,"equipements_inclus":"Projecteur","succursale_id":"4",
                        "company_id":"1","prix_jour":"150000"})"),
        6);
    EXPECT_EQ(s.syncId, QStringLiteral("31"));
    EXPECT_EQ(s.categorieId, 6);
    EXPECT_EQ(s.equipementsInclus, QStringLiteral("Projecteur"));
    EXPECT_EQ(s.succursaleId, 4);
    EXPECT_EQ(s.companyId, 1);
    EXPECT_EQ(s.prixJour, 150000.0);
    EXPECT_EQ(s.isSynced, 1);
    EXPECT_EQ(s.createdAt, Clock::now());
    // Unlike the numbers, text fields are not converted: a list of equipment throws instead of
    // being joined or dropped.
    EXPECT_THROW(LocationSalle::fromJson(Json::parse(R"({"equipements_inclus":["Sono"]})"), 1), ConversionError);
}
