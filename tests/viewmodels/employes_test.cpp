/*
 * Checks the employee view-model helpers for searching a list, deriving card details and saving a
 * form through StaffStore. The search and card tests work on Employe values held in memory. The
 * save tests run on the StoreTest fixture and read the rows back with SQL, so they cover what
 * reached the table as well as the returned Resultat.
 */
#include "viewmodels/employes.h"

#include "services/database/store_fixture.h"
#include "support/fixed_clock.h"

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// Text goes through fromUtf8 so accented names survive. The company is fixed at 1, which is the
// one the listing test asks for.
Employe employe(const char* prenom, const char* nom, const char* poste, const char* matricule = "",
                const char* statut = "actif") {
    Employe e;
    e.companyId = 1;
    e.firstName = QString::fromUtf8(prenom);
    e.lastName = QString::fromUtf8(nom);
    e.poste = QString::fromUtf8(poste);
    e.matricule = QString::fromUtf8(matricule);
    e.statut = QString::fromUtf8(statut);
    return e;
}

// Comparing full names checks both which employees came back and their order.
QStringList names(const std::vector<Employe>& list) {
    QStringList out;
    for (const Employe& e : list) out << e.fullName();
    return out;
}

TEST(EmployesSearch, MatchesNameJobOrStaffNumberInAnyCase) {
    const std::vector<Employe> all = {employe("Zoé", "Kasa", "Caissière", "EMP-007"),
                                      employe("Albert", "Mbuyi", "Gardien", "EMP-012")};
    // Blank text keeps the whole list. "ZOÉ k" matches across first and last name and needs case
    // folding of the accented letter, and " emp-012 " matches only once its outer spaces are
    // dropped.
    const struct {
        const char* typed;
        QStringList expected;
    } cases[] = {
        {"   ", {"Zoé Kasa", "Albert Mbuyi"}},
        {"ZOÉ k", {"Zoé Kasa"}},
        {"gard", {"Albert Mbuyi"}},
        {"emp-0", {"Zoé Kasa", "Albert Mbuyi"}},
        {" emp-012 ", {"Albert Mbuyi"}},
        {"kasa\ncaiss", {}}, // fields are not run together
        {"chauffeur", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(names(employes::filtrer(all, QString::fromUtf8(c.typed))), c.expected);
    }
}

TEST(EmployesCard, InitialAndServerId) {
    // An empty first name gives "?" even though a last name is present.
    Employe e = employe("", "Kasa", "x");
    EXPECT_EQ(employes::initiale(e), "?");
    e.firstName = QStringLiteral("élodie");
    EXPECT_EQ(employes::initiale(e), "É");
    EXPECT_FALSE(employes::aIdServeur(e));
    // A null QString assigned to syncId counts as having no server id, just like a syncId never
    // set.
    e.syncId = QString();
    EXPECT_FALSE(employes::aIdServeur(e));
    e.syncId = QStringLiteral("41");
    EXPECT_TRUE(employes::aIdServeur(e));
    EXPECT_FALSE(employes::estEnrole(e));
    e.faceEmbedding = QStringLiteral("[0.5]");
    EXPECT_TRUE(employes::estEnrole(e));
}

class EmployesSaveTest : public StoreTest {
protected:
    FixedClock clock{DateTime::local(2026, 12, 17, 9, 5)};
};

TEST_F(EmployesSaveTest, WritesTheNewRowForCreation) {
    // The padded texts show trimming: "  Zoé " is stored as "Zoé", while a telephone made only of
    // spaces becomes NULL.
    Employe s;
    s.firstName = QStringLiteral("  Zoé ");
    s.lastName = QStringLiteral("Kasa");
    s.poste = QStringLiteral(" Caissière ");
    s.telephone = QStringLiteral("   ");
    s.departement = QStringLiteral(" Ventes ");
    s.sexe = QStringLiteral("F");
    s.typeContrat = QStringLiteral("CDD");
    // A decimal comma is accepted, so "12,5" is stored as 12.5.
    s.salaireBase = employes::salaireSaisi(QStringLiteral("12,5"));
    s.deviseSalaire = QStringLiteral("USD");
    s.dateEmbauche = DateTime::local(2026, 12, 17, 8, 59, 30);
    const employes::Resultat r = employes::enregistrer(s, 1, 7, StaffStore());
    // Fatal on failure, because the next line dereferences r.id.
    ASSERT_EQ(r.kind, employes::Resultat::Kind::Enregistre);
    const Json row = one("SELECT * FROM employes WHERE id = ?", {*r.id});
    EXPECT_EQ(row["first_name"], "Zoé");
    EXPECT_EQ(row["poste"], "Caissière");
    EXPECT_TRUE(row["telephone"].is_null());
    EXPECT_EQ(row["departement"], "Ventes");
    EXPECT_EQ(row["salaire_base"].get<double>(), 12.5);
    EXPECT_EQ(row["devise_salaire"], "USD");
    EXPECT_EQ(row["sexe"], "F");
    EXPECT_EQ(row["type_contrat"], "CDD");
    // The form never set these three values; an absent matricule is stored as empty text, not
    // NULL.
    EXPECT_EQ(row["matricule"], "");
    EXPECT_EQ(row["statut"], "actif");
    EXPECT_EQ(row["periodicite"], "mensuel");
    // Together these mark a row that the server does not know yet: a pending creation, not synced,
    // with no server id.
    EXPECT_EQ(row["pending_action"], "create");
    EXPECT_EQ(row["is_synced"], 0);
    EXPECT_EQ(row["created_by"], 7);
    EXPECT_TRUE(row["sync_id"].is_null());
    EXPECT_TRUE(row["face_embedding"].is_null());
    EXPECT_EQ(row["date_embauche"], "2026-12-17T08:59:30.000");
}

TEST_F(EmployesSaveTest, SalaryTextsThatAreNotAmountsStoreZero) {
    // "1e400" is beyond the range of a double (about 1.8e308), and "nan" and "inf" name values
    // that are not finite. Each ends up as 0.0, and the save still succeeds.
    for (const char* typed : {"", "abc", "nan", "inf", "1e400"}) {
        SCOPED_TRACE(typed);
        Employe s;
        s.firstName = s.lastName = s.poste = QStringLiteral("x");
        s.salaireBase = employes::salaireSaisi(QString::fromUtf8(typed));
        const auto r = employes::enregistrer(s, 1, 7, StaffStore());
        ASSERT_TRUE(r.id);
        EXPECT_EQ(one("SELECT salaire_base FROM employes WHERE id = ?", {*r.id})["salaire_base"].get<double>(), 0.0);
    }
}

TEST_F(EmployesSaveTest, MissingFieldOrSessionWritesNothing) {
    Employe full;
    full.firstName = full.lastName = full.poste = QStringLiteral("x");
    Employe blankJob = full;
    // Spaces alone count as a missing field.
    blankJob.poste = QStringLiteral("  ");
    EXPECT_EQ(employes::enregistrer(blankJob, 1, 7, StaffStore()).message, "Prénom, nom et poste sont requis");
    EXPECT_EQ(employes::enregistrer(full, std::nullopt, 7, StaffStore()).message, "Session invalide, reconnectez-vous.");
    EXPECT_EQ(employes::enregistrer(full, 1, std::nullopt, StaffStore()).kind,
              employes::Resultat::Kind::SessionInvalide);
    // Counted after all three refusals, so a row written by any of them would show here.
    EXPECT_EQ(countOf("employes"), 0);
}

TEST_F(EmployesSaveTest, DismissedEmployeesAreNeverListed) {
    StaffStore store;
    // Inserted straight through the store, so the filtering seen below comes from getAllEmployes,
    // which leaves out the "licencie" row.
    store.insertEmploye(employe("Zoé", "Kasa", "x"));
    store.insertEmploye(employe("Paul", "Ngoy", "x", "", "licencie"));
    EXPECT_EQ(names(store.getAllEmployes(1)), QStringList{"Zoé Kasa"});
}

} // namespace
