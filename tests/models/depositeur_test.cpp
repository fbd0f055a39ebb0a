/*
 * Checks that a depositor is read from server JSON without failing on odd values, and that the
 * active flag and full name follow from the fields read. Scalars of another kind become text, and
 * a missing status means inactive.
 */
#include "models/depositeur.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(Depositeur, ServerEntry) {
    const Depositeur d = Depositeur::fromJson(Json::parse(
        R"({"id":"12","nom":"Kabila","prenom":"Marie","email":null,"telephone":243810000000,"code":"DEP-01",)"
        R"("succursale_nom":"Dépôt Limete","status":"actif","code_depositeur":"X","user_id":4,"company_id":3})"));
    EXPECT_EQ(d.id, 12);
    EXPECT_EQ(d.nom, "Kabila");
    EXPECT_EQ(d.prenom, "Marie");
    EXPECT_FALSE(d.email);
    // The number sent is larger than 32 bits and must turn into its exact digits, with no exponent
    // or rounding.
    EXPECT_EQ(d.telephone, QStringLiteral("243810000000"));
    EXPECT_EQ(d.code, QStringLiteral("DEP-01"));
    EXPECT_EQ(d.succursaleNom, QStringLiteral("Dépôt Limete"));
    EXPECT_TRUE(d.isActif());
    EXPECT_EQ(d.nomComplet(), "Marie Kabila");
}

TEST(Depositeur, MissingValuesAndStatus) {
    // The full name is first name, one space, last name, without trimming: Kabila alone gets a
    // leading space, and two missing names give a single space. The status is compared exactly, so
    // Actif is not active.
    const struct {
        const char* payload;
        bool actif;
        const char* nomComplet;
    } cases[] = {
        {R"({"nom":"Kabila"})", false, " Kabila"},
        {R"({"prenom":"Marie","status":"Actif"})", false, "Marie "},
        {R"({"prenom":"Marie","nom":"Kabila","status":"inactif"})", false, "Marie Kabila"},
        {R"({"status":"actif"})", true, " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const Depositeur d = Depositeur::fromJson(Json::parse(c.payload));
        EXPECT_EQ(d.isActif(), c.actif);
        EXPECT_EQ(d.nomComplet(), QString::fromUtf8(c.nomComplet));
    }
    EXPECT_EQ(Depositeur::fromJson(Json::parse("{}")).status, "inactif");
}

TEST(Depositeur, NeverFailsOnAMap) {
    // An id that is a list falls back to 0, while 5 and true become the texts "5" and "true". The
    // status 1 does not count as active.
    const Json odd = Json::parse(
        R"({"id":[1],"nom":5,"prenom":true,"email":{"a":1},"telephone":1.5,"code":[],"succursale_nom":0,"status":1})");
    Depositeur d;
    ASSERT_NO_THROW(d = Depositeur::fromJson(odd));
    EXPECT_EQ(d.id, 0);
    EXPECT_EQ(d.nom, "5");
    EXPECT_EQ(d.prenom, "true");
    EXPECT_FALSE(d.isActif());
}
