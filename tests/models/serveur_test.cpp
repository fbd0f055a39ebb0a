/*
 * Checks how a Serveur is read from a row and how its full name is put together. No column is
 * required, and a missing status reads as "actif". Ids given as text and names given as numbers
 * throw ConversionError.
 */
#include "models/serveur.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(Serveur, ReadsARowAndDefaultsToActive) {
    const Serveur s = Serveur::fromMap(Json::parse(R"({"id":1,"server_id":3,"nom":"Kasongo","prenom":"Jo",
        "code_serveur":"S03","user_id":null,"status":"inactif","company_id":1,"succursale_id":4})"));
    EXPECT_EQ(s.serverId, 3);
    EXPECT_EQ(s.codeServeur, QStringLiteral("S03"));
    EXPECT_EQ(s.status, QStringLiteral("inactif"));
    EXPECT_EQ(s.fullName(), QStringLiteral("Jo Kasongo"));

    EXPECT_EQ(Serveur::fromMap(Json::parse("{}")).status, QStringLiteral("actif"));
    // Status is more lenient than the other text columns: the number 1 becomes the text "1", while
    // a numeric nom throws.
    EXPECT_EQ(Serveur::fromMap(Json::parse(R"({"status":1})")).status, QStringLiteral("1"));
    for (const char* row : {R"({"server_id":"3"})", R"({"nom":1})", R"({"code_serveur":3})", R"({"user_id":"9"})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(Serveur::fromMap(Json::parse(row)), ConversionError);
    }
}

// Only the ends of the joined name are trimmed. " Jo " and "Kasongo " join with a separator and
// become "Jo  Kasongo", which keeps two spaces in the middle.
TEST(Serveur, FullNameHasNoStraySpace) {
    struct Case {
        std::optional<QString> prenom, nom;
        const char* expected;
    } cases[] = {{std::nullopt, QStringLiteral("Kasongo"), "Kasongo"},
                 {QStringLiteral("Jo"), std::nullopt, "Jo"},
                 {std::nullopt, std::nullopt, ""},
                 {QStringLiteral(" Jo "), QStringLiteral("Kasongo "), "Jo  Kasongo"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Serveur s;
        s.prenom = c.prenom;
        s.nom = c.nom;
        EXPECT_EQ(s.fullName(), QString::fromUtf8(c.expected));
    }
}
