#pragma once

#include "core/date_time.h"
#include "core/deletion.h"
#include "core/json.h"
#include "models/compte_comptable.h"
#include "models/ecriture_journal.h"
#include "models/user.h"
#include "utils/plan_comptable_calculator.h"
#include "viewmodels/form_errors.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kesoru {
class DatabaseService;
}

namespace kesoru::plan_comptable {

inline const QString kRefus = QStringLiteral("Vous n'avez pas la permission d'accéder au plan comptable.");

// Administrators, and users with `manage_plan_comptable`; nobody without a user.
bool aAcces(const std::optional<User>& user);

// The company's accounts by number and its entries newest first, pending deletions left out.
struct Donnees {
    std::vector<CompteComptable> comptes;
    std::vector<EcritureJournal> ecritures;
};
Donnees charger(int64_t companyId, DatabaseService& db);

// Both ends included: the first day at 00:00:00, the last at 23:59:59.
struct Periode {
    DateTime debut;
    DateTime fin;
    static Periode du(const QDate& premier, const QDate& dernier);
    // The 1st of the month of `now` to its day.
    static Periode duMois(const DateTime& now);
    QDate premierJour() const;
    QDate dernierJour() const;
};

// Amounts as the screen writes them: whole francs grouped by thousands ("-2 500").
QString fmt(double montant);
// The sign as the amount is shown: -0.4 is written "0" and counts as positive.
bool negatifAffiche(double montant);
QString libelleType(const QString& type);
// "411 - Clients".
QString libelleCompte(const CompteComptable& compte);
inline const std::vector<std::pair<QString, QString>>& types() {
    static const std::vector<std::pair<QString, QString>> t = {{QStringLiteral("actif"), QStringLiteral("Actif")},
                                                               {QStringLiteral("passif"), QStringLiteral("Passif")},
                                                               {QStringLiteral("charge"), QStringLiteral("Charge")},
                                                               {QStringLiteral("produit"), QStringLiteral("Produit")}};
    return t;
}

// What the views show, computed once per change of the lists or of the period. The entries and
// the ledgers' lines point into the `Donnees` they were computed from, which outlive them.
struct Vues {
    std::vector<const EcritureJournal*> ecritures; // of the period, newest first
    std::map<int64_t, CompteSolde> balance;
    BilanResult bilan;
    std::vector<GrandLivreCompte> grandLivreTous;
    QHash<int64_t, QString> libelles; // account id → "411 - Clients"
    // "Compte #id" for an id no loaded account has.
    QString compteLabel(int64_t id) const;
    bool equilibre() const;
};
Vues calculer(const Donnees& donnees, const Periode& periode);

// The ledger of the chosen account, or of the first one when it is gone; none without accounts.
struct GrandLivreChoisi {
    int64_t compteId = 0; // the account shown
    GrandLivreCompte grandLivre;
};
std::optional<GrandLivreChoisi> grandLivreDe(const Donnees& donnees, int64_t choix, const Periode& periode);

// What a save did: the form's messages, or the row written (none when nothing was).
struct Enregistrement {
    FormErrors errors; // under "solde_initial", or "" for the form as a whole
    std::optional<int64_t> id;
};

// --- Accounts
// The account the form opens with: the one edited, or a new "actif" one with a balance of 0.
CompteComptable compteOuvert(const std::optional<CompteComptable>& compte);
// The balance as the form shows it: in full ("1000.5"), so that an unchanged save keeps it.
QString texteSolde(double solde);
// A balance typed in the form, as the account holds it: 0 when blank, not a number when it
// cannot be read (refused under "solde_initial").
double soldeSaisi(const QString& text);
// `saisie`: the form's columns as typed; `charges` is the list shown: a number is free unless
// another account of it holds it.
Enregistrement enregistrerCompte(const CompteComptable& saisie, const std::optional<CompteComptable>& edite,
                                 const std::vector<CompteComptable>& charges, std::optional<int64_t> companyId,
                                 DatabaseService& db);

// --- Entries
// "PC" and the milliseconds since 1970 without their first 5 digits.
QString numeroPiece(const DateTime& now);
// The refusal before the form opens, if any.
std::optional<QString> refusEcriture(const std::vector<CompteComptable>& comptes);
// The entry the form opens with at `ouverture`: its piece number, that day, the first account
// debited and the second credited.
EcritureJournal ecritureOuverte(const std::vector<CompteComptable>& comptes, const DateTime& ouverture);
// What the form holds, as the entry holds it: an amount (0 when it cannot be read), an account's
// local id (0 for none).
double montantSaisi(const QString& text);
int64_t compteSaisi(const QString& text);
// `saisie`: the form's columns as typed. The form opened at `ouverture`: an entry dated that day
// keeps its moment, another day is taken at 00:00:00.
Enregistrement enregistrerEcriture(const EcritureJournal& saisie, const DateTime& ouverture,
                                   const std::vector<CompteComptable>& comptes, std::optional<int64_t> companyId,
                                   const std::optional<User>& user, DatabaseService& db);

// --- Deletions
// The refusal of deleting an account some listed entry uses, if any.
std::optional<QString> refusSuppression(const CompteComptable& compte, const std::vector<EcritureJournal>& ecritures);
// Never pushed and not on its way: deleted. Known to the server, or in a push whose answer may
// yet give it a server id: marked "delete", so the server copy goes too.
Deletion supprimerCompte(const CompteComptable& compte, DatabaseService& db);
Deletion supprimerEcriture(const EcritureJournal& ecriture, DatabaseService& db);

} // namespace kesoru::plan_comptable
