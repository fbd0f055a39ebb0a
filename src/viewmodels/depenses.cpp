#include "viewmodels/depenses.h"

#include "core/clock.h"
#include "services/database/database_service.h"
#include "services/database/depenses_store.h"
#include "services/database/numbering.h"
#include "utils/depense_documents.h"
#include "utils/money_format.h"

#include <algorithm>

namespace kesoru::depenses {

namespace {

std::optional<QString> trimmedOrNone(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

QString textOf(const Json& values, const char* key, const char* fallback = "") {
    const auto it = values.find(key);
    if (it == values.end() || !it->is_string()) return QString::fromUtf8(fallback);
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

bool peutGerer(const std::optional<User>& user) {
    if (!user) return false;
    return user->isAdmin() || user->manageExpense;
}

std::vector<Depense> charger(int64_t companyId, const QDate& du, const QDate& au, DatabaseService& db) {
    const DateTime debut = DateTime::local(du.year(), du.month(), du.day(), 0, 0, 0);
    const DateTime fin = DateTime::local(au.year(), au.month(), au.day(), 23, 59, 59);
    return DepensesStore(db).getDepensesBetween(companyId, debut, fin);
}

Totaux totaux(const std::vector<Depense>& depenses, double taux) {
    Totaux t;
    for (const Depense& d : depenses) {
        const double fc = valeurFc(d, taux);
        ++t.nombre;
        t.montant += fc;
        (estInvestissement(d) ? t.investis : t.charges) += fc;
    }
    return t;
}

QString francs(double value) { return money::fixe(value, 0) + QStringLiteral(" FC"); }

Saisie Saisie::of(const Json& values) {
    Saisie s;
    s.motif = textOf(values, "motif");
    s.categorie = textOf(values, "categorie", "autre");
    s.montant = textOf(values, "montant");
    s.devise = textOf(values, "devise", "FC");
    s.compteTresorerie = textOf(values, "compte_tresorerie", "cash");
    s.natureSortie = textOf(values, "nature_sortie", "charge");
    s.date = textOf(values, "date_depense");
    s.beneficiaire = textOf(values, "beneficiaire");
    s.reference = textOf(values, "reference");
    s.description = textOf(values, "description");
    return s;
}

QDate premierJourDepense() { return QDate(2020, 1, 1); }

Enregistrement enregistrer(const Saisie& saisie, const DateTime& ouverture, std::optional<int64_t> companyId,
                           const std::optional<User>& user, DatabaseService& db) {
    Enregistrement out;
    const QString motif = saisie.motif.trimmed();
    if (motif.isEmpty()) {
        out.errors[QStringLiteral("motif")] = QStringLiteral("Le motif est requis");
        return out;
    }
    const std::optional<double> montant = money::lireMontant(saisie.montant);
    if (!montant || *montant <= 0) {
        out.errors[QStringLiteral("montant")] = QStringLiteral("Montant invalide");
        return out;
    }
    if (!companyId || !user) {
        out.errors[QString()] = kSessionInvalide;
        return out;
    }
    const QDate jourChoisi = QDate::fromString(saisie.date, Qt::ISODate);
    const DateTime today = Clock::now();
    if (jourChoisi.isValid() &&
        (jourChoisi < premierJourDepense() || jourChoisi > QDate(today.year(), today.month(), today.day()))) {
        out.errors[QStringLiteral("date_depense")] = QStringLiteral("La date doit être entre le 01/01/2020 et aujourd'hui");
        return out;
    }
    DateTime quand = ouverture;
    if (jourChoisi.isValid() && jourChoisi != QDate(ouverture.year(), ouverture.month(), ouverture.day()))
        quand = DateTime::local(jourChoisi.year(), jourChoisi.month(), jourChoisi.day());

    Depense d;
    d.numeroBon = Numbering(db).genererNumeroBonLocal(*companyId);
    d.motif = motif;
    d.categorie = saisie.categorie;
    d.montant = *montant;
    d.devise = saisie.devise == QLatin1String("USD") ? QStringLiteral("USD") : QStringLiteral("FC");
    d.compteTresorerie = saisie.compteTresorerie;
    d.natureSortie = saisie.natureSortie;
    d.dateDepense = quand;
    d.beneficiaire = trimmedOrNone(saisie.beneficiaire);
    d.reference = trimmedOrNone(saisie.reference);
    d.description = trimmedOrNone(saisie.description);
    d.createdBy = user->id;
    d.companyId = *companyId;
    d.isSynced = 0;
    d.pendingAction = QStringLiteral("create");
    d.createdAt = Clock::now();
    out.id = DepensesStore(db).insertDepense(d);
    return out;
}

Deletion supprimer(const Depense& depense, DatabaseService& db) {
    const DepensesStore store(db);
    const int64_t id = depense.id.value_or(0);
    // The row as it stands now: the listed copy may predate its push.
    if (store.isDepenseKnownToServer(id)) {
        store.markDepensePendingDelete(id);
        return Deletion::MarkedForServer;
    }
    store.deleteDepenseLocal(id);
    return Deletion::Removed;
}

} // namespace kesoru::depenses
