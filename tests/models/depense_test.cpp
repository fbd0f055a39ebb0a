/*
 * Checks an expense record read from a local row and from a server payload. A row must have its
 * voucher number, reason, category, date, creator and company, and its amount must be a number. A
 * payload may lack these and gets defaults instead, with the amount accepted as text. In both
 * readers a present value of the wrong kind still throws ConversionError.
 */
#include "models/depense.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
const DateTime kNow = DateTime::local(2024, 6, 1, 10, 0, 0);
// Has the six required keys and no amount. Setting any of the six to null makes fromMap throw,
// while the columns left out take defaults or stay empty.
const char* const kMinimalRow = R"({"numero_bon":"SORX202406010001","motif":"Carburant","categorie":"transport",)"
                                R"("date_depense":"2024-06-01T08:00:00.000","created_by":2,"company_id":3})";

// Works on a newly parsed copy, so one case can't spoil the row for the next.
Json withKey(const char* base, const std::string& key, const Json& value) {
    Json j = Json::parse(base);
    j[key] = value;
    return j;
}
} // namespace

TEST(Depense, RowSurvivesARealSqliteTableUnchanged) {
    const Json row = Json::parse(
        R"({"id":8,"sync_id":"120","numero_bon":"SORX202406010001","motif":"Facture SNEL","categorie":"electricite",)"
        R"("montant":85000.0,"devise":"FC","compte_tresorerie":"mpesa","nature_sortie":"charge",)"
        R"("date_depense":"2024-06-01T08:00:00.000","beneficiaire":"SNEL","reference":null,"description":null,)"
        R"("created_by":2,"company_id":3,"is_synced":0,"pending_action":"update","created_at":"2024-06-01T08:00:05.000"})");
    const Depense d = Depense::fromMap(row);
    EXPECT_EQ(d.toMap().dump(), row.dump()); // the 18 columns, in order
    EXPECT_EQ(Depense::fromMap(test::sqliteRoundTrip(d.toMap())).toMap().dump(), row.dump());
}

TEST(Depense, RowDefaults) {
    test::FixedClock clock(kNow);
    // The amount goes in as the integer 12500 and must come out as 12500.0, so that rows keep one
    // number kind.
    const Depense d = Depense::fromMap(withKey(kMinimalRow, "montant", 12500));
    EXPECT_EQ(d.devise, "FC");
    EXPECT_EQ(d.compteTresorerie, "cash");
    EXPECT_EQ(d.natureSortie, "charge");
    EXPECT_EQ(d.isSynced, 0);
    EXPECT_EQ(d.createdAt, kNow);
    EXPECT_EQ(d.toMap()["montant"].dump(), "12500.0");
}

TEST(Depense, RowFailsOnMissingRequiredKeysAndWrongKinds) {
    // Proves that the base row can be read, so each throw in the loop is due to the one value
    // replaced.
    ASSERT_NO_THROW(Depense::fromMap(Json::parse(kMinimalRow)));
    // created_at is optional but not lenient: when missing it takes the clock, yet unreadable text
    // throws.
    const std::pair<const char*, Json> cases[] = {
        {"numero_bon", nullptr}, {"motif", nullptr},          {"categorie", nullptr},
        {"date_depense", nullptr}, {"created_by", nullptr},   {"company_id", nullptr},
        {"montant", "12500"},    {"date_depense", "01/06/2024"}, {"created_at", "hier"},
        {"devise", 1},           {"beneficiaire", 5},         {"created_by", "2"},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(std::string(key) + "=" + value.dump());
        EXPECT_THROW(Depense::fromMap(withKey(kMinimalRow, key, value)), ConversionError);
    }
}

TEST(Depense, ServerExpenseIsReadLeniently) {
    test::FixedClock clock(kNow);
    const Depense d = Depense::fromJson(Json::parse(
        R"({"id":120,"montant":"12500","created_by":"2","company_id":3,"is_synced":0,"pending_action":"delete",)"
        R"("created_at":"2020-01-01T00:00:00.000","local_id":8})"));
    // A missing category becomes autre and a missing date becomes the current time; a row lacking
    // either would throw.
    EXPECT_EQ(d.categorie, "autre");
    EXPECT_EQ(d.montant, 12500.0);
    EXPECT_EQ(d.numeroBon, "");
    EXPECT_EQ(d.motif, "");
    EXPECT_EQ(d.devise, "FC");
    EXPECT_EQ(d.dateDepense, kNow);
    EXPECT_EQ(d.createdBy, 2);
    // The server id 120 goes to syncId, and neither it nor local_id 8 fills the local id.
    EXPECT_EQ(d.syncId, QStringLiteral("120"));
    EXPECT_FALSE(d.id);
    EXPECT_EQ(d.isSynced, 1);
    EXPECT_FALSE(d.pendingAction);
    EXPECT_EQ(d.createdAt, kNow);

    // Defaults cover what is missing, not what is malformed: a date in another format throws
    // instead of becoming the current time.
    for (const char* payload : {R"({"motif":5})", R"({"categorie":null,"devise":1})", R"({"date_depense":"01/03/2024"})",
                                R"({"date_depense":20240301})", R"({"reference":true})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(Depense::fromJson(Json::parse(payload)), ConversionError);
    }
}
