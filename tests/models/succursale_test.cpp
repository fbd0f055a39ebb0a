/*
 * Checks a branch record that is read from the server, written as a table row or a server payload,
 * and refused when a value has the wrong kind. One full payload, kServerBranch, feeds most tests,
 * and the rejection test changes one key of it at a time. The two readers agree on those cases but
 * differ over a null date, which the server reader replaces with the current time.
 */
#include "models/succursale.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

#include <string>

using namespace kesoru;

namespace {

// is_synced and sync_id are present although neither written form contains them, so the order test
// also proves that they are dropped. The two dates use different spellings on purpose: a space
// without a fraction, and a T with microseconds.
constexpr const char* kServerBranch = R"({
    "id": 4, "secteur_id": 6, "nom": "Boulangerie Gombe", "code": "GOM", "adresse": "Av. du Commerce 12",
    "telephone": null, "email": "gombe@kesoru.cd", "responsable": "Jean-Pierre Mbala", "horaires": "7h–19h",
    "logo": null, "status": "actif", "company_id": 3, "created_by": 12,
    "created_at": "2024-01-15 08:30:00", "updated_at": "2024-05-01T14:03:07.120045", "type_succursale": "production",
    "is_synced": 1, "sync_id": "4"
})";

} // namespace

TEST(Succursale, WritesRowAndServerFormsInTheirOrder) {
    const Succursale s = Succursale::fromJson(Json::parse(kServerBranch));
    // A date without a fraction gains three digits, so 08:30:00 becomes 08:30:00.000, while the
    // six digits of updated_at are kept.
    EXPECT_EQ(s.toMap().dump(),
              R"({"id":4,"secteur_id":6,"nom":"Boulangerie Gombe","code":"GOM","adresse":"Av. du Commerce 12",)"
              R"("telephone":null,"email":"gombe@kesoru.cd","responsable":"Jean-Pierre Mbala","horaires":"7h–19h",)"
              R"("logo":null,"status":"actif","company_id":3,"created_by":12,"created_at":"2024-01-15T08:30:00.000",)"
              R"("updated_at":"2024-05-01T14:03:07.120045","type_succursale":"production"})");
    // The server form leaves out horaires, logo, created_by and both dates, and puts
    // type_succursale before company_id.
    EXPECT_EQ(s.toJson().dump(),
              R"({"id":4,"secteur_id":6,"nom":"Boulangerie Gombe","code":"GOM","adresse":"Av. du Commerce 12",)"
              R"("telephone":null,"email":"gombe@kesoru.cd","responsable":"Jean-Pierre Mbala","status":"actif",)"
              R"("type_succursale":"production","company_id":3})");
}

TEST(Succursale, ServerPayloadWithoutOptionalKeysGetsDefaultsAndTheTimeOfReading) {
    // The clock must be fixed before fromJson runs, because the absent created_at and the null
    // updated_at are both filled from it.
    test::FixedClock clock(DateTime::local(2024, 3, 1, 9, 5, 3));
    const Succursale s = Succursale::fromJson(
        Json::parse(R"({"secteur_id": 1, "nom": "Hôtel", "code": "H1", "company_id": 3, "updated_at": null})"));
    EXPECT_EQ(s.toMap().dump(),
              R"({"id":null,"secteur_id":1,"nom":"Hôtel","code":"H1","adresse":null,"telephone":null,"email":null,)"
              R"("responsable":null,"horaires":null,"logo":null,"status":"actif","company_id":3,"created_by":null,)"
              R"("created_at":"2024-03-01T09:05:03.000","updated_at":"2024-03-01T09:05:03.000","type_succursale":"vente"})");
}

TEST(Succursale, RejectsMissingOrWrongKinds) {
    const Json base = Json::parse(kServerBranch);
    const struct {
        const char* key;
        const char* value; // nullptr removes the key
    } cases[] = {
        {"id", "3.0"},           {"id", R"("4")"},          {"secteur_id", nullptr}, {"secteur_id", "6.0"},
        {"nom", nullptr},        {"nom", "5"},              {"code", "null"},        {"company_id", nullptr},
        {"company_id", R"("3")"}, {"adresse", "12"},        {"horaires", "false"},   {"logo", "[]"},
        {"created_by", "1.5"},   {"status", "1"},           {"type_succursale", "2"},
        {"created_at", R"("15/01/2024")"}, {"updated_at", "1714572187"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value : "(absent)"));
        // A fresh copy per case keeps earlier changes out, so the altered key is the one fault the
        // error can name.
        Json payload = base;
        // The text "null" stores a JSON null, which is not the same as removing the key: code is
        // tested with the first, nom with the second.
        if (c.value) payload[c.key] = Json::parse(c.value);
        else payload.erase(c.key);
        for (auto convert : {&Succursale::fromJson, &Succursale::fromMap}) {
            try {
                convert(payload);
                ADD_FAILURE() << "no failure";
            } catch (const ConversionError& e) {
                EXPECT_EQ(e.key(), c.key);
            }
        }
    }
}

TEST(Succursale, RowMustCarryBothDates) {
    for (const char* key : {"created_at", "updated_at"}) {
        SCOPED_TRACE(key);
        Json row = Json::parse(kServerBranch);
        row[key] = nullptr;
        // A null date is allowed from the server but not in a row, so a stored record that lost
        // its date is not silently given the time of reading.
        EXPECT_NO_THROW(Succursale::fromJson(row));
        EXPECT_THROW(Succursale::fromMap(row), ConversionError);
    }
}

TEST(Succursale, SurvivesARealSqliteTable) {
    const Succursale s = Succursale::fromJson(Json::parse(kServerBranch));
    const Json stored = test::sqliteRoundTrip(s.toMap());
    EXPECT_TRUE(stored["telephone"].is_null());
    EXPECT_EQ(Succursale::fromMap(stored).toMap().dump(), s.toMap().dump());
}
