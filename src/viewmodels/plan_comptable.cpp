#include "viewmodels/plan_comptable.h"

#include "core/clock.h"
#include "core/readers.h"
#include "models/product.h"
#include "services/database/accounting_store.h"
#include "services/database/database_service.h"
#include "utils/money_format.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace kesoru::plan_comptable {

namespace {

QString champ(const Json& values, std::string_view key) {
    const Json* v = lookup(values, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}

QDate jourDe(const DateTime& t) { return {t.year(), t.month(), t.day()}; }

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
    for (const CompteComptable& c : donnees.comptes)
        if (c.id && !v.libelles.contains(*c.id)) v.libelles.insert(*c.id, libelleCompte(c));
    return v;
}

std::optional<GrandLivreChoisi> grandLivreDe(const Donnees& donnees, int64_t choix, const Periode& periode) {
    if (donnees.comptes.empty()) return std::nullopt;
    const auto it = std::find_if(donnees.comptes.begin(), donnees.comptes.end(),
                                 [&](const CompteComptable& c) { return c.id == choix; });
    const CompteComptable& compte = it != donnees.comptes.end() ? *it : donnees.comptes.front();
    GrandLivreChoisi out;
    out.compteId = compte.id.value_or(0);
    out.grandLivre = PlanComptableCalculator::computeGrandLivreCompte(
        compte, PlanComptableCalculator::parId(donnees.comptes), periode.debut, donnees.ecritures, periode.fin);
    return out;
}

// --- Accounts

SaisieCompte SaisieCompte::of(const Json& values) {
    return {champ(values, "compte_numero"), champ(values, "compte_nom"), champ(values, "compte_type"),
            champ(values, "solde_initial")};
}

Json valeursCompte(const std::optional<CompteComptable>& compte) {
    if (!compte) return {{"compte_numero", ""}, {"compte_nom", ""}, {"compte_type", "actif"}, {"solde_initial", "0"}};
    return {{"compte_numero", compte->compteNumero.toStdString()},
            {"compte_nom", compte->compteNom.toStdString()},
            {"compte_type", compte->compteType.toStdString()},
            {"solde_initial", Product::formatQuantity(compte->soldeInitial).toStdString()}};
}

Enregistrement enregistrerCompte(const SaisieCompte& saisie, const std::optional<CompteComptable>& edite,
                                 const std::vector<CompteComptable>& charges, std::optional<int64_t> companyId,
                                 DatabaseService& db) {
    const QString numero = saisie.numero.trimmed();
    const QString nom = saisie.nom.trimmed();
    if (numero.isEmpty() || nom.isEmpty()) return refus(QString(), QStringLiteral("Veuillez remplir tous les champs"));
    double solde = 0;
    if (!saisie.solde.trimmed().isEmpty()) {
        const std::optional<double> lu = money::lireMontant(saisie.solde);
        if (!lu) return refus(QStringLiteral("solde_initial"), QStringLiteral("Solde initial invalide"));
        solde = *lu;
    }
    const std::optional<int64_t> editeId = edite ? edite->id : std::nullopt;
    for (const CompteComptable& c : charges)
        if (c.id != editeId && c.compteNumero == numero)
            return refus(QString(), QStringLiteral("Un compte avec le numéro \"") + numero + QStringLiteral("\" existe déjà"));
    const QString type = saisie.type.isEmpty() ? QStringLiteral("actif") : saisie.type;
    Enregistrement out;
    if (!companyId) return out; // no session: nothing to write to
    const AccountingStore store(db);
    if (editeId) {
        if (store.editCompte(*editeId, *companyId, numero, nom, type, solde) == 0)
            throw std::runtime_error("le compte n'existe plus");
        out.id = editeId;
        return out;
    }
    CompteComptable c(*companyId, nom, numero, type, solde);
    c.isSynced = 0;
    c.pendingAction = QStringLiteral("create");
    c.createdAt = Clock::now();
    out.id = store.insertCompte(c);
    return out;
}

// --- Entries

QString numeroPiece(const DateTime& now) {
    return QStringLiteral("PC") + QString::number(now.millisecondsSinceEpoch()).mid(5);
}

std::optional<QString> refusEcriture(const std::vector<CompteComptable>& comptes) {
    if (comptes.size() < 2) return QStringLiteral("Créez au moins 2 comptes avant d'ajouter une écriture");
    return std::nullopt;
}

Json valeursEcriture(const std::vector<CompteComptable>& comptes, const DateTime& ouverture) {
    Json v = {{"numero_piece", numeroPiece(ouverture).toStdString()},
              {"date_ecriture", ouverture.toDateOnly().toStdString()},
              {"libelle", ""},
              {"montant", ""}};
    if (comptes.size() >= 2) {
        v["compte_debit_id"] = QString::number(comptes[0].id.value_or(0)).toStdString();
        v["compte_credit_id"] = QString::number(comptes[1].id.value_or(0)).toStdString();
    }
    return v;
}

SaisieEcriture SaisieEcriture::of(const Json& values) {
    return {champ(values, "numero_piece"),    champ(values, "date_ecriture"),    champ(values, "libelle"),
            champ(values, "compte_debit_id"), champ(values, "compte_credit_id"), champ(values, "montant")};
}

Enregistrement enregistrerEcriture(const SaisieEcriture& saisie, const DateTime& ouverture,
                                   const std::vector<CompteComptable>& comptes, std::optional<int64_t> companyId,
                                   const std::optional<User>& user, DatabaseService& db) {
    const QString piece = saisie.piece.trimmed();
    const QString libelle = saisie.libelle.trimmed();
    const double montant = money::lireMontant(saisie.montant).value_or(0);
    if (piece.isEmpty() || libelle.isEmpty() || !(montant > 0))
        return refus(QString(), QStringLiteral("Veuillez remplir tous les champs obligatoires"));
    const auto compteDe = [&](const QString& text) -> std::optional<int64_t> {
        bool ok = false;
        const int64_t id = text.toLongLong(&ok);
        if (!ok) return std::nullopt;
        for (const CompteComptable& c : comptes)
            if (c.id == id) return id;
        return std::nullopt;
    };
    const std::optional<int64_t> debit = compteDe(saisie.debit);
    const std::optional<int64_t> credit = compteDe(saisie.credit);
    if (!debit || !credit || *debit == *credit)
        return refus(QString(), QStringLiteral("Les comptes débit et crédit doivent être différents"));
    Enregistrement out;
    if (!companyId) return out;
    const QDate jour = QDate::fromString(saisie.date, Qt::ISODate);
    DateTime quand = ouverture;
    if (jour.isValid() && jour != jourDe(ouverture)) quand = DateTime::local(jour.year(), jour.month(), jour.day());

    EcritureJournal e;
    e.numeroPiece = piece;
    e.dateEcriture = quand;
    e.libelle = libelle;
    e.compteDebitId = *debit;
    e.compteCreditId = *credit;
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
    return connuDuServeur ? Deletion::MarkedForServer : Deletion::Removed;
}
} // namespace

Deletion supprimerCompte(const CompteComptable& compte, DatabaseService& db) {
    const AccountingStore store(db);
    const int64_t id = compte.id.value_or(0);
    return supprimerSelon(store.isCompteKnownToServer(id), [&] { store.markComptePendingDelete(id); },
                          [&] { store.deleteCompteLocal(id); });
}

Deletion supprimerEcriture(const EcritureJournal& ecriture, DatabaseService& db) {
    const AccountingStore store(db);
    const int64_t id = ecriture.id.value_or(0);
    return supprimerSelon(store.isEcritureKnownToServer(id), [&] { store.markEcriturePendingDelete(id); },
                          [&] { store.deleteEcritureLocal(id); });
}

} // namespace kesoru::plan_comptable
