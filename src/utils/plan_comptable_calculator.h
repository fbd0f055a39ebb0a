#pragma once

#include "core/date_time.h"
#include "models/compte_comptable.h"
#include "models/ecriture_journal.h"

#include <QString>

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace kesoru {

// One account's movements over a period. Balances are debit-positive, in francs.
struct CompteSolde {
    double totalDebit = 0;
    double totalCredit = 0;
    double solde = 0; // signed opening balance + totalDebit − totalCredit
};

// One line of an account's ledger.
struct GrandLivreLigne {
    const EcritureJournal* ecriture = nullptr; // one of the entries given, which outlive the ledger
    double debit = 0;
    double credit = 0;
    double solde = 0; // the account's running balance after this line
    QString contrepartie; // "411 - Clients", or "Compte #id" when the other account is unknown
};

// The ledger of one account: its lines oldest first and the balance they end on.
struct GrandLivreCompte {
    CompteComptable compte;
    std::vector<GrandLivreLigne> lignes;
    double soldeFinal = 0; // the signed opening balance when there is no line
};

// The balance-sheet totals.
struct BilanResult {
    double totalActif = 0;
    double totalCharges = 0;
    double totalProduits = 0;
    double resultat = 0; // totalProduits − totalCharges: positive for a profit
    double passifPlusResultat = 0;
};

// Everything one change of the lists or of the period computes.
struct PlanComptablePeriode {
    std::vector<const EcritureJournal*> ecritures; // of the period, in the order given
    std::map<int64_t, CompteSolde> balance;
    BilanResult bilan;
    std::vector<GrandLivreCompte> grandLivreTous;
};

// The arithmetic of the double-entry chart of accounts, pure: no input or output, no state.
// Periods are inclusive instants; nothing is carried forward from before `debut`, so an account
// opens every period on its signed initial balance.
class PlanComptableCalculator {
public:
    // The initial balance as a debit-positive figure: debit for "actif" and "charge", credit
    // for every other type.
    static double soldeInitialSigne(const CompteComptable& compte);
    // The entries neither before `debut` nor after `fin`, in the order given.
    static std::vector<EcritureJournal> _filtrePeriode(std::span<const EcritureJournal> ecritures,
                                                       const DateTime& debut, const DateTime& fin);
    // By account id; accounts without an id get no entry, entries on accounts not listed count
    // for none.
    static std::map<int64_t, CompteSolde> computeBalance(std::span<const CompteComptable> comptes,
                                                         const DateTime& debut,
                                                         std::span<const EcritureJournal> ecritures,
                                                         const DateTime& fin);
    // `comptesParId` names the counterparts only.
    static GrandLivreCompte computeGrandLivreCompte(const CompteComptable& compte,
                                                    const std::map<int64_t, CompteComptable>& comptesParId,
                                                    const DateTime& debut,
                                                    std::span<const EcritureJournal> ecritures,
                                                    const DateTime& fin);
    // In the order of `comptes`, leaving out the accounts with no line and an initial balance of
    // exactly 0.
    static std::vector<GrandLivreCompte> computeGrandLivreTous(std::span<const CompteComptable> comptes,
                                                               const DateTime& debut,
                                                               std::span<const EcritureJournal> ecritures,
                                                               const DateTime& fin);
    // `balance` is what `computeBalance` gave for the same accounts. A type other than the four
    // counts in no total.
    static BilanResult computeBilan(const std::map<int64_t, CompteSolde>& balance,
                                    std::span<const CompteComptable> comptes);

    // The period's entries, balance, sheet and ledgers at once, each entry's instant read once for
    // all of them; the same figures as the functions above. The entries outlive the result.
    static PlanComptablePeriode computePeriode(std::span<const CompteComptable> comptes, const DateTime& debut,
                                               std::span<const EcritureJournal> ecritures, const DateTime& fin);

    // The map of accounts by id that the ledgers name their counterparts from.
    static std::map<int64_t, CompteComptable> parId(std::span<const CompteComptable> comptes);
};

} // namespace kesoru
