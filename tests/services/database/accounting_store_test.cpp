/*
 * Checks AccountingStore against the StoreTest fixture's database by writing accounts and journal
 * entries and reading the lists back. Two builders make records that carry a pending "create", and
 * the fixture's helpers reduce the lists to their numbers, so one comparison covers both order and
 * visibility. Steps inside a test build on one another: ids returned by the inserts feed the later
 * marks, updates and deletes.
 */
#include "services/database/accounting_store.h"

#include "store_fixture.h"

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// The constructor takes the name before the number, the reverse of this helper's order. Both are
// QStrings, so swapping them would still compile.
CompteComptable compte(const char* numero, const char* nom, int64_t companyId = 1) {
    CompteComptable c(companyId, QString::fromUtf8(nom), QString::fromUtf8(numero), QStringLiteral("actif"), 0);
    c.pendingAction = QStringLiteral("create");
    return c;
}

// Accounts 1 and 2 are mere defaults: the ordering test stores its entries without creating any
// account.
EcritureJournal ecriture(const char* piece, DateTime at, int64_t debit = 1, int64_t credit = 2) {
    EcritureJournal e;
    e.numeroPiece = QString::fromUtf8(piece);
    e.dateEcriture = at;
    e.libelle = QStringLiteral("Achat fournitures");
    e.compteDebitId = debit;
    e.compteCreditId = credit;
    e.montant = 150;
    e.companyId = 1;
    e.pendingAction = QStringLiteral("create");
    return e;
}

class AccountingStoreTest : public StoreTest {
protected:
    std::vector<QString> compteNumbers(bool excludePendingDelete = true) {
        std::vector<QString> out;
        for (const CompteComptable& c : store.getAllComptes(1, excludePendingDelete)) out.push_back(c.compteNumero);
        return out;
    }
    // Relies on the default of getAllEcritures, which leaves out entries whose pending action is
    // "delete".
    std::vector<QString> pieces() {
        std::vector<QString> out;
        for (const EcritureJournal& e : store.getAllEcritures(1)) out.push_back(e.numeroPiece);
        return out;
    }

    AccountingStore store{service};
};

// Numbers compare character by character, so "10" comes before "2" and "4011" before "571"; by
// value the order would be 2, 10, 571, 4011. The other company's "1" would sort first if it leaked
// into the list.
TEST_F(AccountingStoreTest, AccountsAreOrderedByTheTextOfTheirNumber) {
    for (const char* numero : {"2", "571", "10", "4011"}) store.insertCompte(compte(numero, "Compte"));
    store.insertCompte(compte("1", "Autre société", 2));
    EXPECT_EQ(compteNumbers(), (std::vector<QString>{QStringLiteral("10"), QStringLiteral("2"), QStringLiteral("4011"),
                                                     QStringLiteral("571")}));
}

// P1 and P3 share a time, so the tie goes to the one inserted later, P3. P4 is a day later and P2
// a day earlier, which gives P4, P3, P1, P2.
TEST_F(AccountingStoreTest, EntriesLatestFirstThenLaterCreatedFirst) {
    const DateTime sameTime = DateTime::local(2025, 3, 7, 9);
    store.insertEcriture(ecriture("P1", sameTime));
    store.insertEcriture(ecriture("P2", DateTime::local(2025, 3, 6, 9)));
    store.insertEcriture(ecriture("P3", sameTime));
    store.insertEcriture(ecriture("P4", DateTime::local(2025, 3, 8, 9)));
    EXPECT_EQ(pieces(), (std::vector<QString>{QStringLiteral("P4"), QStringLiteral("P3"), QStringLiteral("P1"),
                                              QStringLiteral("P2")}));
}

TEST_F(AccountingStoreTest, PendingDeleteHidesUntilARefusalClearsIt) {
    const int64_t caisse = store.insertCompte(compte("571", "Caisse"));
    const int64_t banque = store.insertCompte(compte("521", "Banque"));
    const int64_t id = store.insertEcriture(ecriture("P1", DateTime::local(2025, 3, 7, 9), caisse, banque));
    store.markCompteSynced(caisse, QStringLiteral("8"));
    store.markEcritureSynced(id, QStringLiteral("90"));

    EcritureJournal entry = store.getAllEcritures(1).front();
    entry.pendingAction = QStringLiteral("delete");
    // Back to unsynced, so that the deletion shows up in getUnsyncedEcritures below.
    entry.isSynced = 0;
    EXPECT_EQ(store.updateEcriture(entry), 1);
    EXPECT_TRUE(pieces().empty());
    EXPECT_EQ(store.getAllEcritures(1, false).size(), 1u);
    EXPECT_EQ(store.getUnsyncedEcritures(1).front().pendingAction, QStringLiteral("delete"));
    // The row was hidden, not removed, so clearing the pending action is enough to list it again.
    store.clearEcriturePendingAction(id);
    EXPECT_EQ(pieces(), std::vector<QString>{QStringLiteral("P1")});

    CompteComptable account = *store.getCompteById(caisse, 1);
    account.pendingAction = QStringLiteral("delete");
    EXPECT_EQ(store.updateCompte(account), 1);
    EXPECT_EQ(compteNumbers(), std::vector<QString>{QStringLiteral("521")});
    EXPECT_EQ(compteNumbers(false), (std::vector<QString>{QStringLiteral("521"), QStringLiteral("571")}));
    // The entry's push still finds the account's server id.
    EXPECT_EQ(store.getCompteById(caisse, 1)->syncId, QStringLiteral("8"));
    store.clearComptePendingAction(caisse);
    EXPECT_EQ(compteNumbers().size(), 2u);
}

TEST_F(AccountingStoreTest, UpdatesAreScopedToTheRecordsCompanyAndLocalDeletesRemove) {
    const int64_t id = store.insertCompte(compte("571", "Caisse"));
    CompteComptable foreign = *store.getCompteById(id, 1);
    // The update matches on id and company together, so a changed company in the copy finds no row
    // and returns 0.
    foreign.companyId = 2;
    foreign.compteNom = QStringLiteral("Piraté");
    EXPECT_EQ(store.updateCompte(foreign), 0);
    EXPECT_EQ(store.getCompteById(id, 1)->compteNom, QStringLiteral("Caisse"));
    EXPECT_FALSE(store.getCompteById(id, 2));

    const int64_t entry = store.insertEcriture(ecriture("P1", DateTime::local(2025, 3, 7, 9)));
    EcritureJournal otherEntry = store.getAllEcritures(1).front();
    otherEntry.companyId = 2;
    EXPECT_EQ(store.updateEcriture(otherEntry), 0);

    // Local deletes remove the row itself, unlike a pending delete: even the lists asked to
    // include pending deletes come back empty.
    EXPECT_EQ(store.deleteCompteLocal(id), 1);
    EXPECT_EQ(store.deleteEcritureLocal(entry), 1);
    EXPECT_TRUE(store.getAllComptes(1, false).empty());
    EXPECT_TRUE(store.getAllEcritures(1, false).empty());
    EXPECT_TRUE(store.getUnsyncedComptes(1).empty());
}

} // namespace
