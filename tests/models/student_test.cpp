/*
 * Checks the pupil record in its stored form, in its server form and in the full name it builds.
 * Rows need a branch and a company id, and everything else may be missing. From the server, ids
 * may arrive as text, but the current class, both its id and its name, is taken from the caller.
 * Text fields given as numbers throw ConversionError in both readers.
 */
#include "models/student.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
// The adjacent literals form a single JSON text. It must hold every column toMap writes, because
// whole dumps are compared; a column added to the model has to be added here too.
const char* kFullRow =
    R"({"id":12,"sync_id":"400","matricule":"EL-0012","nom":"Kabongo","postnom":"Mutombo","prenom":"Grâce",)"
    R"("sexe":"F","date_naissance":"2012-04-03","lieu_naissance":"Kinshasa","adresse":null,"pere_nom":"Jean",)"
    R"("mere_nom":null,"tuteur_nom":null,"telephone_contact":"0810000000","numero_id_national":null,)"
    R"("numero_permanent":"NP-77","status":"actif","classe_actuelle_id":9,"classe_actuelle_nom":"4e Scientifique",)"
    R"("succursale_id":4,"company_id":3,"is_synced":0,"pending_action":"create",)"
    R"("created_at":"2024-08-20T10:00:00.000"})";
} // namespace

TEST(Student, RowRoundTripDefaultsAndFailures) {
    const Json row = Json::parse(kFullRow);
    const Student s = Student::fromMap(row);
    EXPECT_EQ(s.toMap().dump(), row.dump());
    EXPECT_EQ(Student::fromMap(test::sqliteRoundTrip(s.toMap())).toMap().dump(), row.dump());

    // Starts after the full row, which has its own created_at; the bare row below takes its time
    // from this clock.
    const test::FixedClock clock(DateTime::local(2024, 8, 20, 10, 0));
    const Student bare = Student::fromMap(Json::parse(R"({"succursale_id":4,"company_id":3})"));
    EXPECT_EQ(bare.sexe, QStringLiteral("M"));
    EXPECT_EQ(bare.status, QStringLiteral("actif"));
    EXPECT_EQ(bare.isSynced, 0);
    EXPECT_EQ(bare.createdAt, Clock::now());
    EXPECT_FALSE(bare.classeActuelleId.has_value());

    // The first two rows each lack one required id. The others have both and carry a single bad
    // value, the last being a creation date in a form the reader does not parse.
    for (const char* bad : {R"({"company_id":3})", R"({"succursale_id":4})",
                            R"({"succursale_id":4,"company_id":3,"classe_actuelle_id":"9"})",
                            R"({"succursale_id":4,"company_id":3,"pere_nom":1})",
                            R"({"succursale_id":4,"company_id":3,"created_at":"03/04/2012"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Student::fromMap(Json::parse(bad)), ConversionError);
    }
}

TEST(Student, ServerCurrentClassComesFromTheCaller) {
    const test::FixedClock clock(DateTime::local(2024, 8, 20, 10, 0));
    const Json payload = Json::parse(R"({"id":"400","nom":"Kabongo","prenom":"Grâce","classe_actuelle_id":901,
        "classe_actuelle_nom":"Autre","succursale_id":"4","company_id":3,"status":"exclu"})");
    // The class id and the class name are independent arguments. Passing one without the other
    // leaves the other empty, and neither falls back on the payload's 901 or "Autre".
    const Student s = Student::fromJson(payload, std::nullopt, QStringLiteral("4e Scientifique"));
    EXPECT_FALSE(s.classeActuelleId.has_value());
    EXPECT_EQ(s.classeActuelleNom, QStringLiteral("4e Scientifique"));
    EXPECT_EQ(Student::fromJson(payload, 9, std::nullopt).classeActuelleId, 9);
    EXPECT_FALSE(Student::fromJson(payload, 9, std::nullopt).classeActuelleNom.has_value());

    EXPECT_EQ(s.syncId, QStringLiteral("400"));
    EXPECT_EQ(s.status, QStringLiteral("exclu")); // carried as the server sends it
    EXPECT_EQ(s.sexe, QStringLiteral("M"));
    EXPECT_EQ(s.isSynced, 1);
    EXPECT_FALSE(s.pendingAction.has_value());
    EXPECT_EQ(s.createdAt, Clock::now());
}

// Text that is not a number and null both give branch 0 from the server, whereas a stored row
// without a branch is rejected.
TEST(Student, ServerBranchAcceptsNumericTextButNoReal) {
    struct Case {
        const char* value;
        int64_t succursale;
    } cases[] = {{R"("7")", 7}, {"7", 7}, {R"("x")", 0}, {"null", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The value is inserted as raw JSON, so its own quotes decide whether the reader sees the
        // text "7" or the number 7.
        const Json payload = Json::parse(std::string(R"({"succursale_id":)") + c.value + "}");
        EXPECT_EQ(Student::fromJson(payload, std::nullopt, std::nullopt).succursaleId, c.succursale);
    }
    // Numeric text is fine for an id, but a real is not, even a whole one such as 3.0. The
    // leniency does not run the other way: a number is refused where text is expected, as with
    // matricule.
    for (const char* bad : {R"({"succursale_id":7.5})", R"({"company_id":3.0})", R"({"matricule":12})",
                            R"({"postnom":1})", R"({"sexe":0})", R"({"date_naissance":20120403})",
                            R"({"numero_permanent":77})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Student::fromJson(Json::parse(bad), std::nullopt, std::nullopt), ConversionError);
    }
}

// A part that is absent or empty adds neither text nor separator. Nothing is trimmed, so "A" with
// a postnom of one space gives "A", the separator and that space, hence the two trailing spaces.
TEST(Student, FullNameSkipsEmptyParts) {
    struct Case {
        const char* nom;
        std::optional<QString> postnom, prenom;
        const char* expected;
    } cases[] = {{"A", std::nullopt, QStringLiteral("C"), "A C"},
                 {"A", QString(), QStringLiteral("C"), "A C"},
                 {"A", QStringLiteral("B"), QStringLiteral("C"), "A B C"},
                 {"", std::nullopt, QStringLiteral("C"), "C"},
                 {"", QString(), std::nullopt, ""},
                 {"A", QStringLiteral(" "), std::nullopt, "A  "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Student s;
        s.nom = QString::fromUtf8(c.nom);
        s.postnom = c.postnom;
        s.prenom = c.prenom;
        EXPECT_EQ(s.fullName(), QString::fromUtf8(c.expected));
    }
}
