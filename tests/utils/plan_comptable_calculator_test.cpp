/*
 * Checks the accounting figures of a period against sums worked out by hand. Accounts and journal
 * entries go in; signed balances, ledgers with a running balance and a balance sheet come out. The
 * sheet is built from the balances, so computeBalance has to run before computeBilan. A debit
 * raises a signed balance and a credit lowers it, whatever the account type. The combined
 * computePeriode is held to the results of the separate computations, and it points into the
 * caller's entries, so that vector must stay alive and unmoved while the result is read.
 */
#include "utils/plan_comptable_calculator.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {

using Calc = PlanComptableCalculator;

// Takes the number before the name, while the constructor wants the name first. Both are strings,
// so a swap would still compile and only show up in the ledger labels.
CompteComptable compte(int64_t id, const char* numero, const char* nom, const char* type, double initial) {
    CompteComptable c(1, QString::fromUtf8(nom), QString::fromUtf8(numero), QString::fromUtf8(type), initial);
    c.id = id;
    return c;
}

// The debit account comes before the credit account. Both are plain integers, so swapping them
// compiles and silently flips the sign of the movement on both accounts.
EcritureJournal ecriture(int64_t debit, int64_t credit, double montant, DateTime at, const char* libelle = "") {
    EcritureJournal e;
    e.compteDebitId = debit;
    e.compteCreditId = credit;
    e.montant = montant;
    e.dateEcriture = at;
    e.libelle = QString::fromUtf8(libelle);
    return e;
}

const DateTime kDebut = DateTime::local(2025, 3, 1, 0, 0, 0);
// The period ends on the whole second, with no fraction. Both bounds belong to the period, so an
// entry one microsecond past this instant is already outside.
const DateTime kFin = DateTime::local(2025, 3, 31, 23, 59, 59);

// Cash, capital, sales and expenses; the sale of 500 then the expense of 200.
struct WorkedExample : ::testing::Test {
    // The openings cancel out: 1000 on the actif side against 1000 on the passif side. Each entry
    // debits and credits the same amount, so the signed balances must keep summing to 0.
    std::vector<CompteComptable> comptes = {compte(1, "571", "Caisse", "actif", 1000), compte(2, "101", "Capital", "passif", 1000),
                                            compte(3, "701", "Ventes", "produit", 0), compte(4, "601", "Achats", "charge", 0)};
    // Newest first, as the screen holds them.
    std::vector<EcritureJournal> ecritures = {ecriture(4, 1, 200, DateTime::local(2025, 3, 12, 9, 0), "Achat farine"),
                                              ecriture(1, 3, 500, DateTime::local(2025, 3, 10, 9, 0), "Vente pain")};
};

TEST_F(WorkedExample, BalancesLedgerAndSheetAgree) {
    // Account 1 opens at 1000, gains the sale of 500 and loses the expense of 200, which gives
    // 1300. The four expected balances sum to 0: 1300 - 1000 - 500 + 200.
    const auto balance = Calc::computeBalance(comptes, kDebut, ecritures, kFin);
    const std::pair<int64_t, double> soldes[] = {{1, 1300}, {2, -1000}, {3, -500}, {4, 200}};
    for (const auto& [id, solde] : soldes) EXPECT_DOUBLE_EQ(balance.at(id).solde, solde) << id;
    EXPECT_DOUBLE_EQ(balance.at(1).totalDebit, 500);
    EXPECT_DOUBLE_EQ(balance.at(1).totalCredit, 200);

    const GrandLivreCompte caisse = Calc::computeGrandLivreCompte(comptes[0], Calc::parId(comptes), kDebut, ecritures, kFin);
    ASSERT_EQ(caisse.lignes.size(), 2u);
    EXPECT_DOUBLE_EQ(caisse.lignes[0].debit, 500);
    EXPECT_DOUBLE_EQ(caisse.lignes[0].credit, 0);
    EXPECT_DOUBLE_EQ(caisse.lignes[0].solde, 1500);
    EXPECT_EQ(caisse.lignes[0].contrepartie, QStringLiteral("701 - Ventes"));
    EXPECT_DOUBLE_EQ(caisse.lignes[1].credit, 200);
    EXPECT_DOUBLE_EQ(caisse.lignes[1].solde, 1300);
    EXPECT_EQ(caisse.lignes[1].contrepartie, QStringLiteral("601 - Achats"));
    EXPECT_DOUBLE_EQ(caisse.soldeFinal, 1300);

    // Credit balances show as positive amounts here: the -500 of account 3 becomes 500 of
    // produits. The result is 500 - 200 = 300, and the passif of 1000 plus 300 meets the actif of
    // 1300.
    const BilanResult bilan = Calc::computeBilan(balance, comptes);
    EXPECT_DOUBLE_EQ(bilan.totalActif, 1300);
    EXPECT_DOUBLE_EQ(bilan.totalProduits, 500);
    EXPECT_DOUBLE_EQ(bilan.totalCharges, 200);
    EXPECT_DOUBLE_EQ(bilan.resultat, 300);
    EXPECT_DOUBLE_EQ(bilan.passifPlusResultat, 1300);

    // The ledger of every account gives each account's own ledger, in the accounts' order.
    const std::vector<GrandLivreCompte> tous = Calc::computeGrandLivreTous(comptes, kDebut, ecritures, kFin);
    // Account 2 has no movement but is still listed, because its opening balance is not 0.
    ASSERT_EQ(tous.size(), 4u);
    for (size_t i = 0; i < tous.size(); ++i) {
        const GrandLivreCompte seul = Calc::computeGrandLivreCompte(comptes[i], Calc::parId(comptes), kDebut, ecritures, kFin);
        EXPECT_EQ(tous[i].compte.id, comptes[i].id);
        ASSERT_EQ(tous[i].lignes.size(), seul.lignes.size());
        EXPECT_DOUBLE_EQ(tous[i].soldeFinal, seul.soldeFinal);
        EXPECT_DOUBLE_EQ(tous[i].soldeFinal, balance.at(*comptes[i].id).solde);
    }
}

// The period computed at once gives what each computation gives, its lines pointing at the
// entries given.
TEST_F(WorkedExample, ThePeriodAtOnceGivesEachComputationsFigures) {
    // Both entries must be added before computePeriode runs. The result holds pointers into this
    // vector, and a later insertion could shift or reallocate its elements.
    ecritures.insert(ecritures.begin() + 1, ecriture(1, 2, 900, DateTime::local(2025, 4, 1, 9, 0), "Avril"));
    ecritures.push_back(ecriture(3, 1, 50, DateTime::local(2025, 3, 10, 9, 0), "Avoir"));
    const PlanComptablePeriode p = Calc::computePeriode(comptes, kDebut, ecritures, kFin);

    ASSERT_EQ(p.ecritures.size(), 3u) << "April is left out";
    // The given order is kept, newest first, and the April entry at index 1 is skipped, so the
    // result points at indexes 0, 2 and 3.
    EXPECT_EQ(p.ecritures[0], &ecritures[0]);
    EXPECT_EQ(p.ecritures[1], &ecritures[2]);
    EXPECT_EQ(p.ecritures[2], &ecritures[3]);

    const auto balance = Calc::computeBalance(comptes, kDebut, ecritures, kFin);
    ASSERT_EQ(p.balance.size(), balance.size());
    for (const auto& [id, s] : balance) {
        EXPECT_DOUBLE_EQ(p.balance.at(id).totalDebit, s.totalDebit) << id;
        EXPECT_DOUBLE_EQ(p.balance.at(id).totalCredit, s.totalCredit) << id;
        EXPECT_DOUBLE_EQ(p.balance.at(id).solde, s.solde) << id;
    }
    const BilanResult bilan = Calc::computeBilan(balance, comptes);
    EXPECT_DOUBLE_EQ(p.bilan.totalActif, bilan.totalActif);
    EXPECT_DOUBLE_EQ(p.bilan.passifPlusResultat, bilan.passifPlusResultat);
    EXPECT_DOUBLE_EQ(p.bilan.resultat, bilan.resultat);

    const std::vector<GrandLivreCompte> tous = Calc::computeGrandLivreTous(comptes, kDebut, ecritures, kFin);
    ASSERT_EQ(p.grandLivreTous.size(), tous.size());
    for (size_t i = 0; i < tous.size(); ++i) {
        SCOPED_TRACE(tous[i].compte.compteNumero.toStdString());
        ASSERT_EQ(p.grandLivreTous[i].lignes.size(), tous[i].lignes.size());
        for (size_t k = 0; k < tous[i].lignes.size(); ++k) {
            const GrandLivreLigne& a = p.grandLivreTous[i].lignes[k];
            const GrandLivreLigne& b = tous[i].lignes[k];
            // Compares addresses, not contents: both ledgers must refer to the very same entry
            // object.
            EXPECT_EQ(a.ecriture, b.ecriture);
            // With the next check, this proves that the pointer lies inside the caller's vector
            // and not in some filtered copy that would be gone once the call returns.
            EXPECT_GE(a.ecriture, ecritures.data());
            EXPECT_LT(a.ecriture, ecritures.data() + ecritures.size());
            EXPECT_DOUBLE_EQ(a.solde, b.solde);
            EXPECT_EQ(a.contrepartie, b.contrepartie);
        }
        EXPECT_DOUBLE_EQ(p.grandLivreTous[i].soldeFinal, tous[i].soldeFinal);
    }
    // The two entries of the 10th keep the order they were given in.
    const std::vector<GrandLivreLigne>& caisse = p.grandLivreTous[0].lignes;
    ASSERT_EQ(caisse.size(), 3u);
    EXPECT_EQ(caisse[0].ecriture->libelle, QStringLiteral("Vente pain"));
    EXPECT_EQ(caisse[1].ecriture->libelle, QStringLiteral("Avoir"));
    // 1000 + 500 - 50 - 200 = 1250, with the expense of the 12th as the last line.
    EXPECT_DOUBLE_EQ(caisse[2].solde, 1250);
}

// Puts a single entry of 500 on or just beside each bound and asks the filter, the balance and the
// ledger separately, so none of the three can treat a bound differently from the others.
TEST_F(WorkedExample, ThePeriodHoldsBothEndsToTheMicrosecond) {
    const struct {
        const char* name;
        DateTime at;
        bool counted;
    } cases[] = {
        {"exactly debut", kDebut, true},
        {"exactly fin", kFin, true},
        {"a microsecond before debut", kDebut.addMicroseconds(-1), false},
        {"a microsecond after fin", kFin.addMicroseconds(1), false},
        {"one second after fin", kFin.addSeconds(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<EcritureJournal> one = {ecriture(1, 3, 500, c.at)};
        EXPECT_EQ(Calc::_filtrePeriode(one, kDebut, kFin).size(), c.counted ? 1u : 0u);
        const auto balance = Calc::computeBalance(comptes, kDebut, one, kFin);
        // Inside the period the balance is 1000 + 500. Outside it stays at the opening 1000, even
        // when the entry is dated before the start.
        EXPECT_DOUBLE_EQ(balance.at(1).solde, c.counted ? 1500 : 1000) << "nothing carried forward";
        EXPECT_EQ(Calc::computeGrandLivreCompte(comptes[0], Calc::parId(comptes), kDebut, one, kFin).lignes.size(),
                  c.counted ? 1u : 0u);
    }
}

TEST_F(WorkedExample, AnAccountWithoutMovementKeepsItsSignedOpeningBalance) {
    const auto balance = Calc::computeBalance(comptes, kDebut, {}, kFin);
    EXPECT_DOUBLE_EQ(balance.at(2).totalDebit, 0);
    EXPECT_DOUBLE_EQ(balance.at(2).totalCredit, 0);
    EXPECT_DOUBLE_EQ(balance.at(2).solde, -1000) << "a passif opens on the credit side";
    // Listed with no line when its initial balance is not 0; left out when it is.
    const std::vector<GrandLivreCompte> tous = Calc::computeGrandLivreTous(comptes, kDebut, {}, kFin);
    // Accounts 3 and 4 open at 0 and have no line, so only 1 and 2 remain.
    ASSERT_EQ(tous.size(), 2u);
    EXPECT_EQ(tous[0].compte.compteNumero, QStringLiteral("571"));
    EXPECT_TRUE(tous[0].lignes.empty());
    EXPECT_DOUBLE_EQ(tous[0].soldeFinal, 1000);
    EXPECT_DOUBLE_EQ(tous[1].soldeFinal, -1000);
}

TEST(PlanComptableCalculator, UnknownAccountsAndForeignTypes) {
    const std::vector<CompteComptable> comptes = {compte(1, "571", "Caisse", "actif", 0),
                                                  compte(2, "890", "Divers", "hors_bilan", 300)};
    CompteComptable sansId = compte(0, "999", "Brouillon", "actif", 50);
    // The helper always sets an id, so it has to be removed afterwards to get an account that was
    // never stored.
    sansId.id.reset();
    std::vector<CompteComptable> avecSansId = comptes;
    avecSansId.push_back(sansId);
    const std::vector<EcritureJournal> ecritures = {ecriture(1, 42, 700, DateTime::local(2025, 3, 5, 8, 0)),
                                                    ecriture(2, 1, 100, DateTime::local(2025, 3, 6, 8, 0))};

    // Account 42 is used by an entry but is not in the list, so it gets no balance either. Account
    // 1 still takes the full movement: 0 + 700 - 100 = 600.
    const auto balance = Calc::computeBalance(avecSansId, kDebut, ecritures, kFin);
    EXPECT_EQ(balance.size(), 2u) << "no entry for an account without id";
    EXPECT_DOUBLE_EQ(balance.at(1).solde, 600);
    EXPECT_DOUBLE_EQ(balance.at(2).solde, -300 + 100) << "a foreign type takes the credit sign";

    const GrandLivreCompte caisse = Calc::computeGrandLivreCompte(comptes[0], Calc::parId(comptes), kDebut, ecritures, kFin);
    ASSERT_EQ(caisse.lignes.size(), 2u);
    // A counterpart that is not in the map is labelled by its id, so the line is kept and stays
    // traceable.
    EXPECT_EQ(caisse.lignes[0].contrepartie, QStringLiteral("Compte #42"));
    EXPECT_EQ(caisse.lignes[1].contrepartie, QStringLiteral("890 - Divers"));

    // The two sides need not meet here: 600 of actif faces 0, since the other side of the 700
    // belongs to an unknown account and the type of account 2 has no place in the sheet.
    const BilanResult bilan = Calc::computeBilan(balance, avecSansId);
    EXPECT_DOUBLE_EQ(bilan.totalActif, 600) << "the foreign account and the one without id count nowhere";
    EXPECT_DOUBLE_EQ(bilan.totalCharges, 0);
    EXPECT_DOUBLE_EQ(bilan.totalProduits, 0);
    EXPECT_DOUBLE_EQ(bilan.passifPlusResultat, 0);
}

// The balance adds 70 to both totals, so it stays at 10. The ledger writes one line per entry and
// takes the debit side first, so it ends at 10 + 70 = 80. Here the two figures differ by design of
// the line rule.
TEST(PlanComptableCalculator, AnEntryOnOneAccountTwiceCountsOnBothSidesButIsOneDebitLine) {
    const std::vector<CompteComptable> comptes = {compte(1, "571", "Caisse", "actif", 10)};
    const std::vector<EcritureJournal> ecritures = {ecriture(1, 1, 70, DateTime::local(2025, 3, 5, 8, 0))};
    const auto balance = Calc::computeBalance(comptes, kDebut, ecritures, kFin);
    EXPECT_DOUBLE_EQ(balance.at(1).totalDebit, 70);
    EXPECT_DOUBLE_EQ(balance.at(1).totalCredit, 70);
    EXPECT_DOUBLE_EQ(balance.at(1).solde, 10);
    // The braced list copies both ledgers, so the first one outlives the temporary vector that
    // at(0) reads from.
    for (const GrandLivreCompte& g : {Calc::computeGrandLivreTous(comptes, kDebut, ecritures, kFin).at(0),
                                      Calc::computeGrandLivreCompte(comptes[0], Calc::parId(comptes), kDebut, ecritures, kFin)}) {
        ASSERT_EQ(g.lignes.size(), 1u);
        EXPECT_DOUBLE_EQ(g.lignes[0].debit, 70);
        EXPECT_DOUBLE_EQ(g.soldeFinal, 80);
    }
}

} // namespace
