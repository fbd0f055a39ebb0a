/*
 * Checks the two ways a ProductionMouvement is read. fromMap() takes local rows, demands a
 * production number and a company, and is strict about ids, flags and dates; fromJson() takes
 * server payloads, converts numeric text and fills gaps. Rows must also come back unchanged from
 * toMap() and from an SQLite round trip. The faulty rows are built by withKey() from one minimal
 * valid row, so a failure points at the single key that was changed.
 */
#include "models/production_mouvement.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
const DateTime kNow = DateTime::local(2024, 6, 1, 5, 0, 0);
const char* const kMinimalRow = R"({"numero_production":"PRODX202406010001","company_id":3})";

// Parses the base text anew on each call, so one case can't leak into the next. An existing key is
// replaced and a new one is added.
Json withKey(const char* base, const std::string& key, const Json& value) {
    Json j = Json::parse(base);
    j[key] = value;
    return j;
}
} // namespace

TEST(ProductionMouvement, RowSurvivesARealSqliteTableUnchanged) {
    const Json row = Json::parse(
        R"({"id":6,"sync_id":null,"numero_production":"PRODX202406010001","recette_id":4,"recette_nom":"Pain de mie",)"
        R"("unite_produit":"pièce","quantite_reference_saisie":50.0,"multiplicateur":2.0,)"
        R"("quantite_produite_reelle":80.0,"cout_total_matieres":123456.789,"notes":null,"created_by":2,)"
        R"("company_id":3,"succursale_id":4,"is_synced":0,"pending_action":"create",)"
        R"("created_at":"2024-06-01T05:00:00.000"})");
    const ProductionMouvement m = ProductionMouvement::fromMap(row);
    EXPECT_EQ(m.toMap().dump(), row.dump()); // the 17 columns, in order
    EXPECT_EQ(ProductionMouvement::fromMap(test::sqliteRoundTrip(m.toMap())).toMap().dump(), row.dump());
}

// Numeric text is converted, and unreadable text or null gives 0.0 instead of an error.
TEST(ProductionMouvement, RowFiguresAreReadLeniently) {
    const struct {
        Json value;
        double expected;
    } cases[] = {{"12.5", 12.5}, {"abc", 0.0}, {12, 12.0}, {nullptr, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const auto m = ProductionMouvement::fromMap(withKey(kMinimalRow, "quantite_produite_reelle", c.value));
        EXPECT_EQ(m.quantiteProduiteReelle, c.expected);
    }
}

// A null in a required column throws just as a wrong kind does, and created_at must be readable
// text, so a number fails too.
TEST(ProductionMouvement, RowFailsOnMissingNumberOrCompanyAndWrongKinds) {
    const std::pair<const char*, Json> cases[] = {
        {"numero_production", nullptr}, {"company_id", nullptr},  {"company_id", "3"},
        {"recette_id", 4.0},            {"created_at", "hier"},   {"created_at", 1717218000},
        {"is_synced", "1"},             {"notes", 3},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(std::string(key) + "=" + value.dump());
        EXPECT_THROW(ProductionMouvement::fromMap(withKey(kMinimalRow, key, value)), ConversionError);
    }
}

// The payload's id becomes syncId as text while the local id stays unset. Its is_synced 0 and
// pending_action "create" are overridden with 1 and none.
TEST(ProductionMouvement, ServerRunKeepsItsOwnTime) {
    test::FixedClock clock(kNow);
    const auto m = ProductionMouvement::fromJson(Json::parse(
        R"({"id":31,"recette_id":"12","multiplicateur":"2","created_by":null,"company_id":"3",)"
        R"("is_synced":0,"pending_action":"create","created_at":"2024-05-30 05:10:00"})"));
    EXPECT_EQ(m.syncId, QStringLiteral("31"));
    EXPECT_FALSE(m.id);
    EXPECT_EQ(m.numeroProduction, "");
    EXPECT_EQ(m.recetteId, 12);
    EXPECT_EQ(m.multiplicateur, 2.0);
    EXPECT_FALSE(m.createdBy);
    EXPECT_EQ(m.companyId, 3);
    EXPECT_EQ(m.isSynced, 1);
    EXPECT_FALSE(m.pendingAction);
    EXPECT_EQ(m.createdAt, DateTime::local(2024, 5, 30, 5, 10, 0));
    // Only a missing created_at takes the clock's time here; the unreadable "hier" below throws.
    EXPECT_EQ(ProductionMouvement::fromJson(Json::parse("{}")).createdAt, kNow);

    for (const char* payload : {R"({"created_at":"hier"})", R"({"numero_production":1})", R"({"recette_nom":2})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(ProductionMouvement::fromJson(Json::parse(payload)), ConversionError);
    }
}
