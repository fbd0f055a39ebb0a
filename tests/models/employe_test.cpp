/*
 * Checks reading and writing of employee records, from local rows with fromMap and from server
 * payloads with fromJson, and the building of a display name from its parts. The same bad salary
 * throws in a row but becomes zero in a payload, so the two readers must not be merged without
 * care. The face embedding is handled as opaque text and has to come back character for character.
 * Default dates come from the clock, which is fixed before each record that relies on it.
 */
#include "models/employe.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
// Includes a time of day, so a default taken from the clock cannot be confused with a date cut to
// midnight.
const DateTime kNow = DateTime::local(2024, 6, 1, 10, 0, 0);

// Every column filled; the embedding has the irregular spacing and exponent a model may produce.
const char* const kFullRow =
    R"({"id":5,"sync_id":"42","matricule":"EMP-001","company_id":3,"first_name":"Jean","last_name":"Kabila",)"
    R"("sexe":"F","telephone":"+243810000000","email":null,"adresse":"Gombe","num_piece":null,"poste":"Caissière",)"
    R"("departement":null,"type_contrat":"CDD","date_embauche":"2023-01-15T08:00:00.000",)"
    R"("date_fin_contrat":"2024-12-31T00:00:00.000","salaire_base":1200.5,"devise_salaire":"USD",)"
    R"("periodicite":"mensuel","statut":"licencie","notes":null,"photo":"faces/5.jpg",)"
    R"("face_embedding":"[0.12345678901234567, -3e-05,1.0 ,\n2]","created_by":2,"is_synced":0,)"
    R"("pending_action":"create","created_at":"2024-05-01T14:03:07.120045"})";
} // namespace

TEST(Employe, RowSurvivesARealSqliteTableUnchanged) {
    const Json row = Json::parse(kFullRow);
    const Employe e = Employe::fromMap(row);
    EXPECT_EQ(e.toMap().dump(), row.dump()); // the 27 columns, in order, with their kinds

    // The record is stored and read back through SQLite, and the second object, not the first, is
    // used for the checks that follow.
    const Json stored = test::sqliteRoundTrip(e.toMap());
    const Employe back = Employe::fromMap(stored);
    EXPECT_EQ(back.toMap().dump(), row.dump());
    // Parsing the embedding and writing it again would normalise the spacing and turn -3e-05 into
    // another spelling, so equality here shows that the text is left untouched. The \n is an
    // escape in the JSON source and a real newline once parsed, as in this literal.
    EXPECT_EQ(back.faceEmbedding, QStringLiteral("[0.12345678901234567, -3e-05,1.0 ,\n2]"));
    EXPECT_EQ(back.dateFinContrat, DateTime::local(2024, 12, 31));
}

TEST(Employe, RowDefaultsAndWrittenKinds) {
    test::FixedClock clock(kNow);
    // The salary is given as the integer 1200 to show the widening: it is written back as 1200.0,
    // so the column keeps one number kind.
    const Employe e = Employe::fromMap(Json::parse(R"({"company_id":3,"salaire_base":1200})"));
    EXPECT_EQ(e.sexe, "M");
    EXPECT_EQ(e.typeContrat, "CDI");
    EXPECT_EQ(e.deviseSalaire, "CDF");
    EXPECT_EQ(e.periodicite, "mensuel");
    EXPECT_EQ(e.statut, "actif");
    // A missing author gives 0 here and not an empty optional.
    EXPECT_EQ(e.createdBy, 0);
    EXPECT_EQ(e.isSynced, 0);
    EXPECT_EQ(e.dateEmbauche, kNow);
    EXPECT_EQ(e.createdAt, kNow);
    EXPECT_FALSE(e.dateFinContrat);
    const Json m = e.toMap();
    EXPECT_EQ(m["salaire_base"].dump(), "1200.0");
    EXPECT_TRUE(m["date_fin_contrat"].is_null());
    // Three fraction digits are written when there are no microseconds. The full row above keeps
    // its six digits in 07.120045.
    EXPECT_EQ(m["created_at"], "2024-06-01T10:00:00.000");
    // With company_id alone the row is still valid, which makes it the only required key; the
    // missing salary reads as zero.
    EXPECT_EQ(Employe::fromMap(Json::parse(R"({"company_id":3})")).salaireBase, 0.0);
}

TEST(Employe, RowFailsOnMissingCompanyWrongKindsAndBadDates) {
    // The first row lacks the company; each of the others has it and adds one bad value. The
    // embedding given as a JSON array fails because the column must hold text, even though that
    // text looks like an array.
    for (const char* row : {
             R"({"first_name":"Jean"})",
             R"({"company_id":3,"salaire_base":"1200.5"})",
             R"({"company_id":3,"salaire_base":true})",
             R"({"company_id":3,"sexe":1})",
             R"({"company_id":3,"face_embedding":[0.1,0.2]})",
             R"({"company_id":3,"created_by":1.5})",
             R"({"company_id":"3"})",
             R"({"company_id":3,"is_synced":"1"})",
             R"({"company_id":3,"date_embauche":"15/01/2023"})",
             R"({"company_id":3,"date_fin_contrat":"bientôt"})",
             R"({"company_id":3,"created_at":20240501})",
         }) {
        SCOPED_TRACE(row);
        EXPECT_THROW(Employe::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(Employe, ServerEmployeeIsSynchronisedAndHasNoLocalId) {
    test::FixedClock clock(kNow);
    // The payload carries is_synced 0, pending_action "update" and a 2020 creation time. None of
    // them reaches the record, which is marked as synchronised, with nothing pending and the
    // clock's time. Numbers in quotes are accepted for company_id and created_by.
    const Employe e = Employe::fromJson(Json::parse(
        R"({"id":42,"company_id":"3","first_name":"Jean","created_by":"2","is_synced":0,"pending_action":"update",)"
        R"("created_at":"2020-01-01T00:00:00.000","date_fin_contrat":null})"));
    EXPECT_EQ(e.syncId, QStringLiteral("42"));
    EXPECT_FALSE(e.id);
    EXPECT_EQ(e.isSynced, 1);
    EXPECT_FALSE(e.pendingAction);
    EXPECT_EQ(e.createdAt, kNow);
    EXPECT_EQ(e.dateEmbauche, kNow);
    EXPECT_EQ(e.companyId, 3);
    EXPECT_EQ(e.createdBy, 2);
    EXPECT_EQ(e.sexe, "M");
    EXPECT_FALSE(e.dateFinContrat);
    // An empty payload is readable: nothing is required from the server, and without an id there
    // is no syncId.
    EXPECT_FALSE(Employe::fromJson(Json::parse("{}")).syncId);
}

TEST(Employe, ServerSalaryIsReadLeniently) {
    // Spaces around the digits are tolerated, so " 900 " gives 900.0. Text that is not a number, a
    // boolean or null gives 0.0 without an exception, while a row throws on both text and true.
    const struct {
        const char* value;
        double expected;
    } cases[] = {{R"("1200.5")", 1200.5}, {R"(" 900 ")", 900.0}, {R"("abc")", 0.0},
                 {"750", 750.0},          {"true", 0.0},         {"null", 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Json payload = Json::parse(std::string(R"({"salaire_base":)") + c.value + "}");
        EXPECT_EQ(Employe::fromJson(payload).salaireBase, c.expected);
    }
}

TEST(Employe, ServerFailsOnlyOnTextKindsAndDates) {
    // Unlike the salary, text fields and dates do not fall back when a value of the wrong kind is
    // present. An explicit null end date is accepted and leaves the field empty.
    for (const char* payload : {
             R"({"first_name":5})",
             R"({"statut":false})",
             R"({"face_embedding":[0.1,0.2]})",
             R"({"date_embauche":"01/03/2024"})",
             R"({"date_fin_contrat":20241231})",
         }) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(Employe::fromJson(Json::parse(payload)), ConversionError);
    }
}

TEST(Employe, FullNameKeepsNonBlankPartsUntrimmed) {
    // A part made only of spaces or tabs is dropped together with the separator, so " " and "\t"
    // give an empty name. The remaining parts are joined by one space without trimming: "Jean "
    // and " Kabila" give three spaces, one from each part and one from the join.
    const struct {
        const char* first;
        const char* last;
        const char* expected;
    } cases[] = {
        {"   ", "Kabila", "Kabila"},  {" Jean", "Kabila", " Jean Kabila"}, {"Jean", "", "Jean"},
        {"Jean ", " Kabila", "Jean   Kabila"}, {" ", "\t", ""},           {"Élodie", "Mbuyi", "Élodie Mbuyi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Employe e;
        // The source literals hold accented letters such as É, so they are decoded as UTF-8 on
        // both sides of the comparison.
        e.firstName = QString::fromUtf8(c.first);
        e.lastName = QString::fromUtf8(c.last);
        EXPECT_EQ(e.fullName(), QString::fromUtf8(c.expected));
    }
}
