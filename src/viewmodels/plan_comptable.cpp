/*
 * Loads a company's accounts and journal entries, computes the views of a period from them, and
 * checks and writes what the forms hold. charger fills a Donnees that calculer and grandLivreDe
 * read; their results point into it, so it must stay alive and unchanged while they are in use.
 * Typed text goes through soldeSaisi, montantSaisi or compteSaisi, whose fallback values the save
 * functions then refuse or accept. Saves and deletions go straight to the store and leave a loaded
 * Donnees as it was, so it has to be loaded again to show them.
 */
#include "viewmodels/plan_comptable.h"

#include "core/clock.h"
#include "models/product.h"
#include "services/database/accounting_store.h"
#include "services/database/database_service.h"
#include "utils/money_format.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace kesoru::plan_comptable {

namespace {

QDate jourDe(const DateTime& t) { return {t.year(), t.month(), t.day()}; }

// `id` stays empty, which tells the caller that no row was written.
Enregistrement refus(const QString& key, const QString& message) {
    Enregistrement out;
    out.errors[key] = message;
    return out;
}

} // namespace

bool aAcces(const std::optional<User>& user) { return user && (user->isAdmin() || user->canManagePlanComptable()); }

Donnees charger(int64_t companyId, DatabaseService& db) {
    const AccountingStore store(db);
    Donnees d;
    d.comptes = store.getAllComptes(companyId);
    d.ecritures = store.getAllEcritures(companyId);
    return d;
}

Periode Periode::du(const QDate& premier, const QDate& dernier) {
    return {DateTime::local(premier.year(), premier.month(), premier.day(), 0, 0, 0),
            DateTime::local(dernier.year(), dernier.month(), dernier.day(), 23, 59, 59)};
}

// Stops at today, not at the month's end: on 14 March it runs from 1 March 00:00:00 to 14 March
// 23:59:59.
Periode Periode::duMois(const DateTime& now) {
    const QDate today = jourDe(now);
    return du(QDate(today.year(), today.month(), 1), today);
}

QDate Periode::premierJour() const { return jourDe(debut); }
QDate Periode::dernierJour() const { return jourDe(fin); }

QString fmt(double montant) { return money::groupe(montant); }

bool negatifAffiche(double montant) { return money::arrondi(montant, 0) < 0; }

QString libelleType(const QString& type) {
    for (const auto& [value, label] : types())
        if (value == type) return label;
    return type;
}

QString libelleCompte(const CompteComptable& compte) { return compte.compteNumero + QStringLiteral(" - ") + compte.compteNom; }

QString Vues::compteLabel(int64_t id) const {
    const auto it = libelles.constFind(id);
    return it != libelles.constEnd() ? *it : QStringLiteral("Compte #") + QString::number(id);
}

// The totals are sums of doubles, so a gap below one franc counts as balanced: 1000.4 against 1000
// passes, 1001 against 1000 does not.
bool Vues::equilibre() const { return std::abs(bilan.totalActif - bilan.passifPlusResultat) < 1; }

Vues calculer(const Donnees& donnees, const Periode& periode) {
    // The loaded entries are newest first already; the period keeps that order.
    PlanComptablePeriode p =
        PlanComptableCalculator::computePeriode(donnees.comptes, periode.debut, donnees.ecritures, periode.fin);
    Vues v;
    v.ecritures = std::move(p.ecritures);
    v.balance = std::move(p.balance);
    v.bilan = p.bilan;
    v.grandLivreTous = std::move(p.grandLivreTous);
    v.libelles.reserve(qsizetype(donnees.comptes.size()));
    // Accounts without an id are left out, and the first account keeps the label if an id comes
    // twice.
    for (const CompteComptable& c : donnees.comptes)
        if (c.id && !v.libelles.contains(*c.id)) v.libelles.insert(*c.id, libelleCompte(c));
    return v;
}

std::optional<GrandLivreChoisi> grandLivreDe(const Donnees& donnees, int64_t choix, const Periode& periode) {
    if (donnees.comptes.empty()) return std::nullopt;
    // An account without an id never equals `choix`, so it can only be shown through the fallback
    // to the first one.
    const auto it = std::find_if(donnees.comptes.begin(), donnees.comptes.end(),
                                 [&](const CompteComptable& c) { return c.id == choix; });
    const CompteComptable& compte = it != donnees.comptes.end() ? *it : donnees.comptes.front();
    GrandLivreChoisi out;
    // The id of the account really shown, which differs from `choix` after the fallback; the
    // caller can realign its selection on it.
    out.compteId = compte.id.value_or(0);
    out.grandLivre = PlanComptableCalculator::computeGrandLivreCompte(
        compte, PlanComptableCalculator::parId(donnees.comptes), periode.debut, donnees.ecritures, periode.fin);
    return out;
}

// --- Accounts

CompteComptable compteOuvert(const std::optional<CompteComptable>& compte) {
    if (compte) return *compte;
    CompteComptable c;
    c.compteType = QStringLiteral("actif");
    return c;
}

QString texteSolde(double solde) { return Product::formatQuantity(solde); }

double soldeSaisi(const QString& text) {
    if (text.trimmed().isEmpty()) return 0;
    // NaN keeps unreadable text apart from a typed 0; enregistrerCompte looks for it with isnan.
    return money::lireMontant(text).value_or(std::numeric_limits<double>::quiet_NaN());
}

// The checks run from the form's own fields to the list shown, and nothing is written until all
// have passed. A result with neither errors nor id means there was no company, so an empty
// `errors` alone does not prove a save.
Enregistrement enregistrerCompte(const CompteComptable& saisie, const std::optional<CompteComptable>& edite,
                                 const std::vector<CompteComptable>& charges, std::optional<int64_t> companyId,
                                 DatabaseService& db) {
    const QString numero = saisie.compteNumero.trimmed();
    const QString nom = saisie.compteNom.trimmed();
    if (numero.isEmpty() || nom.isEmpty()) return refus(QString(), QStringLiteral("Veuillez remplir tous les champs"));
    const double solde = saisie.soldeInitial;
    if (std::isnan(solde)) return refus(QStringLiteral("solde_initial"), QStringLiteral("Solde initial invalide"));
    const std::optional<int64_t> editeId = edite ? edite->id : std::nullopt;
    // When account 7 is edited, row 7 is skipped and may keep its number. For a new account
    // editeId is empty, so the number is compared with every listed account that has an id.
    for (const CompteComptable& c : charges)
        if (c.id != editeId && c.compteNumero == numero)
            return refus(QString(), QStringLiteral("Un compte avec le numéro \"") + numero + QStringLiteral("\" existe déjà"));
    const QString type = saisie.compteType.isEmpty() ? QStringLiteral("actif") : saisie.compteType;
    Enregistrement out;
    if (!companyId) return out; // no session: nothing to write to
    const AccountingStore store(db);
    if (editeId) {
        // A result of 0 is taken as the row having gone since the list was loaded. It is thrown,
        // not returned as a form message, because no change to the fields would help.
        if (store.editCompte(*editeId, *companyId, numero, nom, type, solde) == 0)
            throw std::runtime_error("le compte n'existe plus");
        out.id = editeId;
        return out;
    }
    // The name comes before the number here, while editCompte above takes the number first. Both
    // are QString, so the compiler would not catch a swap.
    CompteComptable c(*companyId, nom, numero, type, solde);
    // These two marks flag the row as a local creation the server does not have yet.
    c.isSynced = 0;
    c.pendingAction = QStringLiteral("create");
    c.createdAt = Clock::now();
    out.id = store.insertCompte(c);
    return out;
}

// --- Entries

QString numeroPiece(const DateTime& now) {
    // For 1712345678901 the leading "17123" is dropped, which gives "PC45678901".
    return QStringLiteral("PC") + QString::number(now.millisecondsSinceEpoch()).mid(5);
}

std::optional<QString> refusEcriture(const std::vector<CompteComptable>& comptes) {
    if (comptes.size() < 2) return QStringLiteral("Créez au moins 2 comptes avant d'ajouter une écriture");
    return std::nullopt;
}

EcritureJournal ecritureOuverte(const std::vector<CompteComptable>& comptes, const DateTime& ouverture) {
    EcritureJournal e;
    e.numeroPiece = numeroPiece(ouverture);
    e.dateEcriture = ouverture;
    // Two different accounts are proposed, so the defaults pass the debit and credit check on
    // saving. With fewer than two the ids keep their initial values; refusEcriture is there to
    // stop the form before that.
    if (comptes.size() >= 2) {
        e.compteDebitId = comptes[0].id.value_or(0);
        e.compteCreditId = comptes[1].id.value_or(0);
    }
    return e;
}

double montantSaisi(const QString& text) { return money::lireMontant(text).value_or(0); }

int64_t compteSaisi(const QString& text) {
    bool ok = false;
    const int64_t id = text.toLongLong(&ok);
    return ok ? id : 0;
}

Enregistrement enregistrerEcriture(const EcritureJournal& saisie, const DateTime& ouverture,
                                   const std::vector<CompteComptable>& comptes, std::optional<int64_t> companyId,
                                   const std::optional<User>& user, DatabaseService& db) {
    const QString piece = saisie.numeroPiece.trimmed();
    const QString libelle = saisie.libelle.trimmed();
    const double montant = saisie.montant;
    // `!(montant > 0)` also catches NaN, which `montant <= 0` would let through, and isfinite
    // rejects infinity. Unreadable text arrives as 0 from montantSaisi and is refused here too.
    if (piece.isEmpty() || libelle.isEmpty() || !(montant > 0) || !std::isfinite(montant))
        return refus(QString(), QStringLiteral("Veuillez remplir tous les champs obligatoires"));
    // Membership in the list shown also rules out the 0 that compteSaisi gives for no account, as
    // long as no listed account has that id.
    const auto liste = [&](int64_t id) {
        return std::any_of(comptes.begin(), comptes.end(), [&](const CompteComptable& c) { return c.id == id; });
    };
    const int64_t debit = saisie.compteDebitId;
    const int64_t credit = saisie.compteCreditId;
    if (!liste(debit) || !liste(credit) || debit == credit)
        return refus(QString(), QStringLiteral("Les comptes débit et crédit doivent être différents"));
    Enregistrement out;
    if (!companyId) return out;
    const QDate jour = jourDe(saisie.dateEcriture);
    // Only the day of the typed date counts. For a form opened on 14 March at 15:42, an entry
    // dated 14 March is saved at 15:42 and one dated 10 March at 00:00:00.
    const DateTime quand = jour != jourDe(ouverture) ? DateTime::local(jour.year(), jour.month(), jour.day()) : ouverture;

    // Built afresh instead of copying `saisie`, so only the checked and trimmed values below reach
    // the store.
    EcritureJournal e;
    e.numeroPiece = piece;
    e.dateEcriture = quand;
    e.libelle = libelle;
    e.compteDebitId = debit;
    e.compteCreditId = credit;
    e.montant = montant;
    if (user) e.createdBy = user->id;
    e.companyId = *companyId;
    e.isSynced = 0;
    e.pendingAction = QStringLiteral("create");
    e.createdAt = Clock::now();
    out.id = AccountingStore(db).insertEcriture(e);
    return out;
}

// --- Deletions

std::optional<QString> refusSuppression(const CompteComptable& compte, const std::vector<EcritureJournal>& ecritures) {
    // Entries already marked for deletion do not hold the account back, and an account without an
    // id counts as unused.
    const bool utilise = compte.id && std::any_of(ecritures.begin(), ecritures.end(), [&](const EcritureJournal& e) {
                             return e.pendingAction != QStringLiteral("delete") &&
                                    (e.compteDebitId == *compte.id || e.compteCreditId == *compte.id);
                         });
    if (!utilise) return std::nullopt;
    return QStringLiteral("Impossible de supprimer ce compte : il est utilisé dans une ou plusieurs écritures du journal");
}

namespace {
// The row as it stands now decides: the listed copy may predate its push.
Deletion supprimerSelon(bool connuDuServeur, const std::function<void()>& marquer, const std::function<void()>& effacer) {
    (connuDuServeur ? marquer : effacer)();
    // The flag that chose the action also chooses the result, so the two cannot disagree.
    return connuDuServeur ? Deletion::MarkedForServer : Deletion::Removed;
}
} // namespace

// Whether entries still use the account is not checked here; refusSuppression has to be asked
// first.
Deletion supprimerCompte(const CompteComptable& compte, DatabaseService& db) {
    const AccountingStore store(db);
    const int64_t id = compte.id.value_or(0);
    // The store is asked at the moment of deletion because a push may have changed the row since
    // `compte` was loaded.
    return supprimerSelon(store.isCompteKnownToServer(id), [&] { store.markComptePendingDelete(id); },
                          [&] { store.deleteCompteLocal(id); });
}

Deletion supprimerEcriture(const EcritureJournal& ecriture, DatabaseService& db) {
    const AccountingStore store(db);
    const int64_t id = ecriture.id.value_or(0);
    // Same rule as for accounts: exactly one of the two actions runs, chosen by the stored row and
    // not by the copy passed in.
    return supprimerSelon(store.isEcritureKnownToServer(id), [&] { store.markEcriturePendingDelete(id); },
                          [&] { store.deleteEcritureLocal(id); });
}

} // namespace kesoru::plan_comptable
