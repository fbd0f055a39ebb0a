/*
 * Checks how an account record is filled from three sources: a local table row through fromMap, a
 * server payload through fromJson, and the constructor. The two readers differ in strictness: a
 * row needs an integer company_id, while a payload may lack it and has its sync fields and
 * creation time replaced. In all three the class code is derived from the account number when no
 * class is given.
 */
#include "models/compte_comptable.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
// Tests that compare createdAt with this instant install it in a FixedClock first, since the model
// takes the current time as default and a real clock would make the equality fail.
const DateTime kNow = DateTime::local(2024, 6, 1, 10, 0, 0);
}

TEST(CompteComptable, RowSurvivesARealSqliteTableUnchanged) {
    const Json row = Json::parse(
        R"({"id":1,"sync_id":"9","compte_numero":"571","compte_nom":"Caisse","compte_type":"actif","compte_classe":"5",)"
        R"("solde_initial":250000.0,"company_id":3,"is_synced":0,"pending_action":"create",)"
        R"("created_at":"2024-06-01T10:00:00.000"})");
    const CompteComptable c = CompteComptable::fromMap(row);
    // Comparing the dumped text instead of single fields also catches a moved key or a changed
    // number kind: 250000 in place of 250000.0 would fail.
    EXPECT_EQ(c.toMap().dump(), row.dump()); // the 11 columns, in order
    EXPECT_EQ(CompteComptable::fromMap(test::sqliteRoundTrip(c.toMap())).toMap().dump(), row.dump());
}

// The first character of the number is the class, so 571 gives 5 and 601 gives 6, and an empty or
// absent number gives 0. A null class counts as not given, but an empty string counts as given and
// is kept.
TEST(CompteComptable, ClassFollowsTheNumberUnlessGiven) {
    const struct {
        const char* payload;
        const char* classe;
    } cases[] = {
        {R"({"compte_numero":"571"})", "5"},
        {R"({"compte_numero":"601","compte_classe":null})", "6"},
        {R"({"compte_numero":""})", "0"},
        {R"({})", "0"},
        {R"({"compte_numero":"571","compte_classe":"9"})", "9"},
        {R"({"compte_numero":"571","compte_classe":""})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        Json row = Json::parse(c.payload);
        EXPECT_EQ(CompteComptable::fromJson(row).compteClasse, c.classe);
        // fromMap throws without company_id, so the key is added only after fromJson has read the
        // payload without it.
        row["company_id"] = 3;
        EXPECT_EQ(CompteComptable::fromMap(row).compteClasse, c.classe);
    }
    EXPECT_EQ(CompteComptable(3, QStringLiteral("Caisse"), QStringLiteral("571"), QStringLiteral("actif"), 0).compteClasse,
              "5");
    EXPECT_EQ(CompteComptable(3, QStringLiteral("Divers"), QString(), QStringLiteral("charge"), 0).compteClasse, "0");
    EXPECT_EQ(CompteComptable(3, QStringLiteral("Caisse"), QStringLiteral("571"), QStringLiteral("actif"), 0,
                              QStringLiteral("7"))
                  .compteClasse,
              "7");
}

TEST(CompteComptable, ConstructorDefaults) {
    test::FixedClock clock(kNow);
    const CompteComptable c(3, QStringLiteral("Banque"), QStringLiteral("521"), QStringLiteral("actif"), 1500.5);
    EXPECT_EQ(c.companyId, 3);
    EXPECT_EQ(c.compteNom, "Banque");
    EXPECT_EQ(c.compteNumero, "521");
    EXPECT_EQ(c.soldeInitial, 1500.5);
    EXPECT_FALSE(c.id);
    EXPECT_FALSE(c.syncId);
    EXPECT_FALSE(c.pendingAction);
    EXPECT_EQ(c.isSynced, 0);
    EXPECT_EQ(c.createdAt, kNow);
}

TEST(CompteComptable, RowReadingAndFailures) {
    test::FixedClock clock(kNow);
    const CompteComptable c = CompteComptable::fromMap(
        Json::parse(R"({"company_id":3,"solde_initial":"100","created_at":"pas une date"})"));
    // A created_at text that is no date falls back to the clock, and a balance held as text is
    // parsed; neither throws.
    EXPECT_EQ(c.createdAt, kNow);
    EXPECT_EQ(c.soldeInitial, 100.0);
    EXPECT_EQ(c.compteType, "charge");
    EXPECT_EQ(c.isSynced, 0);
    // Each row breaks one rule: company_id is missing or a value has the wrong JSON kind. A
    // numeric created_at throws although unreadable text does not, and 3.0 is refused as an
    // integer.
    for (const char* row : {R"({})", R"({"company_id":3,"created_at":5})", R"({"company_id":3,"compte_numero":571})",
                            R"({"company_id":3,"compte_classe":5})", R"({"company_id":3.0})",
                            R"({"company_id":3,"is_synced":"0"})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(CompteComptable::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(CompteComptable, ServerAccount) {
    test::FixedClock clock(kNow);
    const CompteComptable c = CompteComptable::fromJson(Json::parse(
        R"({"id":9,"compte_numero":"411","compte_nom":"Clients","compte_type":"actif","solde_initial":"abc",)"
        R"("company_id":"3","is_synced":0,"pending_action":"create","created_at":"2020-01-01T00:00:00.000"})"));
    EXPECT_EQ(c.syncId, QStringLiteral("9"));
    EXPECT_FALSE(c.id);
    EXPECT_EQ(c.compteClasse, "4");
    // Text that is no number gives zero instead of an error.
    EXPECT_EQ(c.soldeInitial, 0.0);
    EXPECT_EQ(c.companyId, 3);
    EXPECT_EQ(c.isSynced, 1);
    EXPECT_FALSE(c.pendingAction);
    EXPECT_EQ(c.createdAt, kNow);
    for (const char* payload : {R"({"compte_nom":5})", R"({"compte_numero":411})", R"({"compte_type":true})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(CompteComptable::fromJson(Json::parse(payload)), ConversionError);
    }
}

// The type is compared exactly, so Actif with a capital is not on the debit side.
TEST(CompteComptable, DebitSideAccounts) {
    const std::pair<const char*, bool> cases[] = {{"actif", true},   {"charge", true},  {"passif", false},
                                                  {"produit", false}, {"Actif", false}, {"", false}};
    for (const auto& [type, expected] : cases) {
        CompteComptable c;
        c.compteType = QString::fromUtf8(type);
        EXPECT_EQ(c.estDebiteur(), expected) << type;
    }
}
