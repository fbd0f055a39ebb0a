/*
 * Checks a teacher record read from a table row and from a server entry, and the joining of its
 * name parts. The row reader requires both ids as integers, while the server reader converts them
 * and falls back to 0. Texts must be texts in both.
 */
#include "models/teacher.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(Teacher, RowRoundTripDefaultsAndFailures) {
    const Json row = Json::parse(R"({"id":4,"sync_id":"70","matricule":"ENS-004","nom":"Tshibanda","prenom":"Marie",
        "telephone":"0990000000","email":null,"qualification":"Licence","date_embauche":"2019-09-01",
        "status":"inactif","succursale_id":4,"company_id":3,"is_synced":0,"pending_action":"update",
        "created_at":"2024-08-20T10:00:00.000"})");
    const Teacher t = Teacher::fromMap(row);
    EXPECT_EQ(t.toMap().dump(), row.dump());
    EXPECT_EQ(Teacher::fromMap(test::sqliteRoundTrip(t.toMap())).toMap().dump(), row.dump());

    // The two ids are the least a row can hold; isSynced then starts at 0, whereas a server entry
    // gets 1.
    const Teacher bare = Teacher::fromMap(Json::parse(R"({"succursale_id":4,"company_id":3})"));
    EXPECT_EQ(bare.status, QStringLiteral("actif"));
    EXPECT_EQ(bare.nom, QString());
    EXPECT_EQ(bare.isSynced, 0);

    for (const char* bad : {R"({"company_id":3})", R"({"succursale_id":4})",
                            R"({"succursale_id":4,"company_id":3,"email":1})",
                            R"({"succursale_id":4,"company_id":3,"status":0})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Teacher::fromMap(Json::parse(bad)), ConversionError);
    }
}

TEST(Teacher, ServerEntry) {
    const test::FixedClock clock(DateTime::local(2024, 8, 20, 10, 0));
    const Teacher t = Teacher::fromJson(
        Json::parse(R"({"id":70,"nom":"Tshibanda","prenom":"Marie","succursale_id":"7","company_id":"x"})"));
    EXPECT_EQ(t.syncId, QStringLiteral("70"));
    // Numeric text is converted, so "7" gives 7, while "x" cannot be read as a number and gives 0
    // without failing.
    EXPECT_EQ(t.succursaleId, 7);
    EXPECT_EQ(t.companyId, 0);
    EXPECT_FALSE(t.matricule.has_value());
    EXPECT_EQ(t.status, QStringLiteral("actif"));
    EXPECT_EQ(t.isSynced, 1);
    EXPECT_EQ(t.createdAt, Clock::now());

    for (const char* bad : {R"({"succursale_id":7.5})", R"({"company_id":null,"succursale_id":{}})",
                            R"({"matricule":4})", R"({"telephone":990000000})", R"({"email":true})",
                            R"({"qualification":1})", R"({"date_embauche":20190901})", R"({"status":1})"}) {
        // Text that is no number passes as an id, but a fraction or an object does not: 7.5 is
        // refused rather than cut to 7.
        SCOPED_TRACE(bad);
        EXPECT_THROW(Teacher::fromJson(Json::parse(bad)), ConversionError);
    }
}

TEST(Teacher, FullNameLeavesOutEmptyParts) {
    // Parts are tested for being empty, not blank. An unset or empty prenom adds no separator, but
    // a prenom of one space counts as a part, so "Tshibanda" is followed by the separator and that
    // space, two spaces in all.
    struct Case {
        const char* nom;
        std::optional<QString> prenom;
        const char* expected;
    } cases[] = {{"Tshibanda", std::nullopt, "Tshibanda"},
                 {"", QStringLiteral("Marie"), "Marie"},
                 {"Tshibanda", QStringLiteral("Marie"), "Tshibanda Marie"},
                 {"", QString(), ""},
                 {"Tshibanda", QStringLiteral(" "), "Tshibanda  "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Built directly and not through a reader, so the name parts are the only thing each case
        // sets.
        Teacher t;
        t.nom = QString::fromUtf8(c.nom);
        t.prenom = c.prenom;
        EXPECT_EQ(t.fullName(), QString::fromUtf8(c.expected));
    }
}
